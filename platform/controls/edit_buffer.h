// The text of an edit control and what typing does to it: the selection and caret, the text
// limit, the one-step undo, and the lines of a multi-line field. No window and no drawing here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::controls {

class EditBuffer {
 public:
  // The largest limit; a limit of 0 asks for it.
  static constexpr std::size_t kMaxLimit = 0x7FFFFFFE;
  // What a field holds unless told otherwise.
  static constexpr std::size_t kDefaultLimit = 30000;

  enum class Motion { Left, Right, LineStart, LineEnd, Up, Down, TextStart, TextEnd };

  const std::u16string& text() const { return text_; }
  std::size_t size() const { return text_.size(); }
  std::size_t caret() const { return caret_; }
  std::size_t anchor() const { return anchor_; }
  std::size_t selection_start() const { return std::min(anchor_, caret_); }
  std::size_t selection_end() const { return std::max(anchor_, caret_); }
  bool has_selection() const { return anchor_ != caret_; }

  // Replaces everything; the caret goes to the start and nothing is left to undo.
  void set_text(std::u16string_view text);

  // EM_SETSEL: a negative start removes the selection (the caret stays), a negative end (or one
  // past the text) means the end of the text; the caret goes to `end`.
  void select(long start, long end);

  std::size_t limit() const { return limit_; }
  void set_limit(std::size_t limit) { limit_ = limit == 0 || limit > kMaxLimit ? kMaxLimit : limit; }

  // Puts `insert` in place of the selection, cut to what the limit leaves room for. False when
  // nothing changed (no room at all, or an empty insert over no selection). `undoable` false
  // keeps the previous undo step.
  bool replace_selection(std::u16string_view insert, bool undoable = true);
  // Backspace and Delete: the selection, else the character before or after the caret (a
  // surrogate pair and a CR LF line break go as one).
  bool erase_backward();
  bool erase_forward();

  void move(Motion motion, bool extend);

  // The state before the last change comes back; undoing again brings the change back.
  bool can_undo() const { return has_undo_; }
  bool undo();
  void forget_undo() { has_undo_ = false; }

  bool modified() const { return modified_; }
  void set_modified(bool m) { modified_ = m; }

  // Lines end at CR LF or LF.
  std::size_t line_count() const { return line_starts().size(); }
  std::size_t line_of(std::size_t position) const;
  std::size_t line_start(std::size_t line) const;
  std::size_t line_length(std::size_t line) const;

 private:
  struct Snapshot {
    std::u16string text;
    std::size_t anchor = 0;
    std::size_t caret = 0;
  };
  std::vector<std::size_t> line_starts() const;
  void remember_for_undo();
  std::size_t step_left(std::size_t p) const;
  std::size_t step_right(std::size_t p) const;

  std::u16string text_;
  std::size_t anchor_ = 0;
  std::size_t caret_ = 0;
  std::size_t limit_ = kDefaultLimit;
  bool has_undo_ = false;
  Snapshot undo_;
  bool modified_ = false;
};

}  // namespace platform::controls
