/*
 * Keeps an ordered list of texts with a selection and a first visible line, and corrects those
 * indexes as items come and go. Both kinds of adding end in insert. Callers pass the number of
 * visible lines wherever scrolling matters, since nothing here knows the window's size.
 */
#include "platform/controls/list_model.h"

#include <algorithm>

#include "platform/base/text.h"

namespace platform::controls {

int ListModel::add(std::u16string_view text, bool sorted) {
  int at = count();
  if (sorted) {
    // A binary search, so it needs the items already in this order.
    auto it = std::upper_bound(items_.begin(), items_.end(), text,
                               [](std::u16string_view t, const Item& i) { return compare_nocase(t, i.text) < 0; });
    at = static_cast<int>(it - items_.begin());
  }
  return insert(at, text);
}

int ListModel::insert(int index, std::u16string_view text) {
  if (index < 0) index = count();
  if (index > count()) return kNone;
  items_.insert(items_.begin() + index, Item{std::u16string(text), 0});
  // Keeps the selection on its item: with 3 selected, inserting at 3 makes it 4. kNone is below
  // every index and stays.
  if (selection_ >= index) ++selection_;
  return index;
}

int ListModel::erase(int index) {
  if (!valid(index)) return kNone;
  items_.erase(items_.begin() + index);
  if (selection_ == index) selection_ = kNone;
  else if (selection_ > index) --selection_;
  if (top_ > 0 && top_ >= count()) top_ = std::max(0, count() - 1);
  return count();
}

void ListModel::clear() {
  items_.clear();
  selection_ = kNone;
  top_ = 0;
}

bool ListModel::select(int index) {
  if (index != kNone && !valid(index)) return false;
  selection_ = index;
  return true;
}

void ListModel::set_top(int index, int visible) {
  const int last_top = std::max(0, count() - std::max(1, visible));
  top_ = std::clamp(index, 0, last_top);
}

void ListModel::show(int index, int visible) {
  if (!valid(index)) return;
  visible = std::max(1, visible);
  if (index < top_) top_ = index;
  else if (index >= top_ + visible) top_ = index - visible + 1;
}

int ListModel::find(int after, std::u16string_view prefix, bool exact) const {
  const int n = count();
  if (n == 0) return kNone;
  const auto folded = fold_case(prefix);
  int start = after < 0 || after >= n ? 0 : after + 1;
  // Makes n steps, so the item at `after` is itself tried, last of all.
  for (int k = 0; k < n; ++k) {
    int i = (start + k) % n;
    const auto& t = items_[static_cast<std::size_t>(i)].text;
    if (exact ? equal_nocase(t, prefix) : (t.size() >= prefix.size() && fold_case(std::u16string_view(t).substr(0, prefix.size())) == folded))
      return i;
  }
  return kNone;
}

}  // namespace platform::controls
