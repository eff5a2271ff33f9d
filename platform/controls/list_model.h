// The items of a list box or combo box: texts with one data value each, the current selection
// and the first visible line. No window and no drawing here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::controls {

class ListModel {
 public:
  static constexpr int kNone = -1;

  int count() const { return static_cast<int>(items_.size()); }
  bool valid(int index) const { return index >= 0 && index < count(); }

  // Appends, or with `sorted` places the text after every item that does not sort after it
  // (letter case ignored). Answers the new item's index.
  int add(std::u16string_view text, bool sorted);
  // Before `index`; -1 (or the count) appends. kNone when the index is past the end.
  int insert(int index, std::u16string_view text);
  // Answers the items left, or kNone for a bad index.
  int erase(int index);
  void clear();

  const std::u16string& text(int index) const { return items_[static_cast<std::size_t>(index)].text; }
  std::intptr_t data(int index) const { return items_[static_cast<std::size_t>(index)].data; }
  void set_data(int index, std::intptr_t data) { items_[static_cast<std::size_t>(index)].data = data; }

  int selection() const { return selection_; }
  // kNone clears the selection; false for any other index that names no item.
  bool select(int index);

  int top() const { return top_; }
  // Keeps the top within what `visible` lines can show.
  void set_top(int index, int visible);
  // Scrolls as little as needed to show `index` in `visible` lines.
  void show(int index, int visible);

  // The first item after `after` (searching all items, wrapping; -1 starts at the top) whose
  // text begins with `prefix`, or equals it with `exact`, letter case ignored; kNone if none.
  int find(int after, std::u16string_view prefix, bool exact) const;

 private:
  struct Item {
    std::u16string text;
    std::intptr_t data = 0;
  };
  std::vector<Item> items_;
  int selection_ = kNone;
  int top_ = 0;
};

}  // namespace platform::controls
