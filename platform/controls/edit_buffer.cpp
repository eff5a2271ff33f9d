/*
 * Edits UTF-16 text held in one string, with an anchor and a caret as offsets into it; the
 * selection is what lies between them. Typing and erasing come down to replace_selection(), which
 * applies the limit, takes the undo snapshot and leaves the caret after the inserted text. Erasing
 * with nothing selected first moves the anchor over the neighbouring character, so it becomes a
 * selection too. Line boundaries are not stored: each question about lines scans the text again
 * through line_starts().
 */
#include "platform/controls/edit_buffer.h"

#include <algorithm>

namespace platform::controls {

namespace {

bool high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool low_surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

void EditBuffer::set_text(std::u16string_view text) {
  text_ = text;
  anchor_ = caret_ = 0;
  has_undo_ = false;
  modified_ = false;
}

// The caret may end up before the anchor, since start and end are not swapped. In a text of 12
// units, select(0, -1) gives anchor 0 and caret 12.
void EditBuffer::select(long start, long end) {
  const auto n = static_cast<long>(text_.size());
  if (start < 0) {
    anchor_ = caret_;
    return;
  }
  if (end < 0 || end > n) end = n;
  start = std::min(start, n);
  anchor_ = static_cast<std::size_t>(start);
  caret_ = static_cast<std::size_t>(end);
}

void EditBuffer::remember_for_undo() {
  undo_ = {text_, anchor_, caret_};
  has_undo_ = true;
}

// The selection's own length counts as room. With limit 10, a full text and 3 units selected, 7
// are kept, so an insert of 5 is cut to 3. If nothing fits, a selection is still deleted.
bool EditBuffer::replace_selection(std::u16string_view insert, bool undoable) {
  const std::size_t start = selection_start(), end = selection_end();
  const std::size_t kept = text_.size() - (end - start);
  const std::size_t room = kept >= limit_ ? 0 : limit_ - kept;
  if (insert.size() > room) {
    insert = insert.substr(0, room);
    // Never half a surrogate pair.
    if (!insert.empty() && high_surrogate(insert.back())) insert.remove_suffix(1);
  }
  if (insert.empty() && start == end) return false;
  // Taken before the text, anchor and caret change, so undo() can bring all three back.
  if (undoable) remember_for_undo();
  text_.replace(start, end - start, insert);
  anchor_ = caret_ = start + insert.size();
  modified_ = true;
  return true;
}

// In "a\r\nb" a step left from 3 lands on the LF at 2, sees the CR before it and goes on to 1.
std::size_t EditBuffer::step_left(std::size_t p) const {
  if (p == 0) return 0;
  --p;
  if (p > 0 && ((low_surrogate(text_[p]) && high_surrogate(text_[p - 1])) || (text_[p] == u'\n' && text_[p - 1] == u'\r')))
    --p;
  return p;
}

std::size_t EditBuffer::step_right(std::size_t p) const {
  if (p >= text_.size()) return text_.size();
  ++p;
  if (p < text_.size() &&
      ((high_surrogate(text_[p - 1]) && low_surrogate(text_[p])) || (text_[p - 1] == u'\r' && text_[p] == u'\n')))
    ++p;
  return p;
}

bool EditBuffer::erase_backward() {
  if (!has_selection()) {
    if (caret_ == 0) return false;
    anchor_ = step_left(caret_);
  }
  return replace_selection({});
}

bool EditBuffer::erase_forward() {
  if (!has_selection()) {
    if (caret_ >= text_.size()) return false;
    anchor_ = step_right(caret_);
  }
  return replace_selection({});
}

void EditBuffer::move(Motion motion, bool extend) {
  std::size_t to = caret_;
  const std::size_t line = line_of(caret_);
  switch (motion) {
    case Motion::Left:
      // Without Shift an arrow drops a selection at its near end.
      to = (!extend && has_selection()) ? selection_start() : step_left(caret_);
      break;
    case Motion::Right: to = (!extend && has_selection()) ? selection_end() : step_right(caret_); break;
    case Motion::LineStart: to = line_start(line); break;
    case Motion::LineEnd: to = line_start(line) + line_length(line); break;
    case Motion::TextStart: to = 0; break;
    case Motion::TextEnd: to = text_.size(); break;
    case Motion::Up:
    case Motion::Down: {
      const bool up = motion == Motion::Up;
      if (up ? line == 0 : line + 1 >= line_count()) break;
      // The column counts UTF-16 units: from column 8, a line of length 3 puts the caret at its
      // end.
      const std::size_t column = caret_ - line_start(line);
      const std::size_t target = up ? line - 1 : line + 1;
      to = line_start(target) + std::min(column, line_length(target));
      // Never between the halves of a pair.
      if (to > 0 && to < text_.size() && low_surrogate(text_[to]) && high_surrogate(text_[to - 1])) --to;
      break;
    }
  }
  caret_ = to;
  if (!extend) anchor_ = to;
}

bool EditBuffer::undo() {
  if (!has_undo_) return false;
  // The present state becomes the next snapshot and has_undo_ stays set, which is what makes a
  // second undo act as a redo.
  Snapshot now{text_, anchor_, caret_};
  text_ = std::move(undo_.text);
  anchor_ = std::min(undo_.anchor, text_.size());
  caret_ = std::min(undo_.caret, text_.size());
  undo_ = std::move(now);
  modified_ = true;
  return true;
}

// "ab\r\ncd" gives {0, 4}, and an empty text gives {0}. The list is never empty, and line_of()
// relies on that when it subtracts one. A CR alone starts no line.
std::vector<std::size_t> EditBuffer::line_starts() const {
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < text_.size(); ++i)
    if (text_[i] == u'\n') starts.push_back(i + 1);
  return starts;
}

std::size_t EditBuffer::line_of(std::size_t position) const {
  auto starts = line_starts();
  auto it = std::upper_bound(starts.begin(), starts.end(), position);
  return static_cast<std::size_t>(it - starts.begin()) - 1;
}

std::size_t EditBuffer::line_start(std::size_t line) const {
  auto starts = line_starts();
  return line < starts.size() ? starts[line] : text_.size();
}

std::size_t EditBuffer::line_length(std::size_t line) const {
  auto starts = line_starts();
  if (line >= starts.size()) return 0;
  std::size_t end = line + 1 < starts.size() ? starts[line + 1] - 1 : text_.size();  // before the LF
  if (end > starts[line] && end <= text_.size() && line + 1 < starts.size() && text_[end - 1] == u'\r') --end;
  return end - starts[line];
}

}  // namespace platform::controls
