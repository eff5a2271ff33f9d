// The form controls: state slots and defaults, drawing, in-place editing, activation, the option
// list and the full-view editor.
#include "nav/html/html_form.h"

#include <algorithm>
#include <cstring>

#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/html/html_draw.h"
#include "nav/html/html_focus.h"
#include "nav/html/html_image.h"
#include "nav/html/html_sizes.h"
#include "nav/html/html_state.h"
#include "nav/services/controls.h"
#include "nav/shell/shell.h"

namespace {

constexpr int kLabelSize = 260;
constexpr std::uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000;
// The first two values replace the whole property word of the in-place control; the third is added
// to the properties the full-view editor already has.
constexpr std::uint32_t kInlineText = 0x90000, kInlinePassword = 0x490000, kEditorProperties = 0xB0000;

const std::uint8_t* stream(const HtmlView* view) { return view->stream; }

// Does nothing for a slot that does not exist, including HTML_NO_SLOT and the case where the array
// could not be allocated, so callers store without checking first.
void set_choice(HtmlView* view, int slot, int value) {
  if (HtmlForm_HasChoiceSlot(view, slot)) view->choices[slot] = value;
}
// A slot number as its byte: 255 (none) for one that a byte cannot hold.
std::uint8_t slot_byte(int slot) { return static_cast<std::uint8_t>(slot < HTML_NO_SLOT ? slot : HTML_NO_SLOT); }

// Copies the chunked string at `reference` into a text slot (at most 259 bytes).
void copy_string(HtmlView* view, int reference, int slot) {
  if (char* out = HtmlForm_TextSlot(view, slot)) HtmlDoc_ReadString(view->stream, reference, view->stream_length, out, HTML_TEXT_SLOT_SIZE);
}

NavRect rect_of(int x, int y, int w, int h) {
  return NavRect{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(w),
                 static_cast<std::int16_t>(h)};
}

// All four edges count as inside. A paint without a pen position matches nothing, which keeps
// plain repaints from hitting a control.
bool pen_in(const HtmlPaintBlock& b, int left, int right, int top, int bottom) {
  return b.pen_x != HTML_NO_PEN && b.pen_y != HTML_NO_PEN && left <= b.pen_x && b.pen_x <= right && top <= b.pen_y &&
         b.pen_y <= bottom;
}

void repaint(HtmlView* view) {
  HtmlPaint_Paint(view, HTML_NO_PEN, HTML_NO_PEN);
  IDisplay_Update(view->display, 0);
}

// The text slot of a text or password input or a textarea; 255 for other items.
int text_slot_of(const HtmlView* view, int item) {
  const std::uint8_t* s = stream(view);
  // The type byte has this meaning only in an input item, so the kind is tested before it is read.
  if (s[item] == HTML_INPUT &&
      (s[item + HtmlInputItem::type] == HTML_INPUT_TEXT || s[item + HtmlInputItem::type] == HTML_INPUT_PASSWORD))
    return s[item + HtmlInputItem::slot];
  if (s[item] == HTML_TEXTAREA) return s[item + HtmlTextareaItem::slot];
  return HTML_NO_SLOT;
}

// Maps an item's mode byte to the control's mode: 4 gives 5, 3 stays 3, and every other byte gives
// 0.
int text_input_mode(int byte) { return byte == 4 ? 5 : byte == 3 ? 3 : 0; }

// The text of an option item (bytes 7 onwards) into out.
const char* option_text(const HtmlView* view, int option, char* out, int size) {
  // The item length includes its header; a record shorter than the header gives a negative length,
  // which is raised to 0 below and yields an empty label.
  const int length = HtmlDoc_Length(view, option) - HtmlOptionItem::header;
  return HtmlPaint_CopyBytes(reinterpret_cast<const char*>(view->stream), option + HtmlOptionItem::header,
                             std::max(length, 0), out, size);
}

// The geometry and colours of one control as the walk draws it.
class ControlPainter {
 public:
  ControlPainter(HtmlView* view, HtmlPaintBlock* block, HtmlPaintWalk* walk, int item)
      : view_(view), s_(view->stream), block_(block), walk_(walk), item_(item) {
    // Control sizes derive from the line height: 16 gives a quarter of 4 and a half of 8. The left
    // edge and the bottom are copied here, so x_ still marks the control's start after the walk
    // has moved on.
    lh_ = view->line_height;
    q_ = lh_ / 4;
    half_ = lh_ / 2;
    b_ = walk->bottom;
    x_ = walk->x;
    focused_ = item == view->focus;
  }

  void paint() {
    switch (s_[item_]) {
      case HTML_INPUT: input(); break;
      case HTML_SELECT: select(); break;
      case HTML_TEXTAREA: textarea(); break;
      default: break;
    }
  }

 private:
  void colour(std::uint32_t c) { HtmlPaint_SetColor(view_, c); }
  std::uint32_t body_colour(std::uint32_t normal) const { return focused_ ? block_->focus_colour : normal; }
  std::uint32_t line_colour() const { return focused_ ? block_->focus_text_colour : block_->frame_colour; }
  // The last control drawn under the pen wins, because each match overwrites the block's hit.
  void hit(int left, int right, int top, int bottom) {
    if (pen_in(*block_, left, right, top, bottom)) block_->hit = item_;
  }
  // Puts back the clip of the surrounding block after a control has narrowed it to its own body;
  // otherwise later items would be cut to that body.
  void block_clip() { HtmlPaint_SetClip(view_, walk_->clip); }

  // The black shadow and the body one pixel up and left of it, filled and outlined.
  void shadowed_body(int w, int h, std::uint32_t fill_colour) {
    // The order matters: the body must cover all of the shadow but its right and bottom edge. With
    // line height 16, x 10, bottom 40 and h 18, the shadow starts at (15, 22) and the body at (14,
    // 21).
    colour(kBlack);
    HtmlPaint_FillRoundRect(view_, x_ + q_ + 1, b_ - h, w, h, q_, q_);
    colour(body_colour(fill_colour));
    HtmlPaint_FillRoundRect(view_, x_ + q_, b_ - h - 1, w, h, q_, q_);
    colour(line_colour());
    HtmlPaint_FrameRoundRect(view_, x_ + q_, b_ - h - 1, w, h, q_, q_);
  }

  void input() {
    const int type = s_[item_ + HtmlInputItem::type];
    // A hidden input leaves before the walk advances, so it takes no room on the line.
    if (type == HTML_INPUT_HIDDEN) return;
    // Each character counts as half a line height: 10 characters at line height 16 make 80 pixels.
    // The control advances the walk by that plus one line height, so in a content width of 90 the
    // text part shrinks to 74.
    int w = s_[item_ + HtmlInputItem::size_chars] * lh_ / 2;
    if (lh_ + w > walk_->content.dx) w = walk_->content.dx - lh_;
    const int h = HtmlDoc_ControlHeight(view_, HTML_INPUT, type, false);
    switch (type) {
      case HTML_INPUT_TEXT:
      case HTML_INPUT_PASSWORD: text_input(type, w, h); break;
      case HTML_INPUT_SUBMIT:
      // A button is as wide as its label, so the width computed from the character count is
      // replaced before the walk advances.
      case HTML_INPUT_RESET: w = button(h); break;
      case HTML_INPUT_CHECKBOX: checkbox(); break;
      case HTML_INPUT_RADIO: radio(); break;
      default: break;
    }
    block_clip();
    walk_->x += lh_ + w;
  }

  // All four conditions must hold; if one fails, the field is drawn as a plain box with its stored
  // value.
  bool edited_in_place() const {
    return (view_->properties & HTML_PROP_INLINE_EDIT) && focused_ && view_->inline_edit_allowed && view_->inline_text;
  }

  void text_input(int type, int w, int h) {
    const char* value = HtmlForm_Text(view_, s_[item_ + HtmlInputItem::slot]);
    // The in-place control covers the field itself, so this path does no hit test and draws no
    // shadow or text.
    if (edited_in_place()) {
      in_place(type, value, w, h);
      return;
    }
    hit(x_ + q_ + 1, x_ + q_ + 1 + half_ + w, b_ - h, b_);
    shadowed_body(w + half_, h, kWhite);
    // Keeps a long value inside the body; input() restores the block's clip afterwards.
    HtmlPaint_ClipTo(view_, x_ + q_, b_ - h - 1, w + half_, h, walk_->clip);
    char stars[HTML_TEXT_SLOT_SIZE];
    // Masks with one star per byte of the stored UTF-8, so a two-byte character shows as two
    // stars. The buffer must outlive the draw call below, hence its declaration outside this
    // branch.
    if (type == HTML_INPUT_PASSWORD) {
      const std::size_t n = std::min<std::size_t>(std::strlen(value), sizeof stars - 1);
      std::memset(stars, '*', n);
      stars[n] = '\0';
      value = stars;
    }
    HtmlPaint_DrawTextIn(view_, value, x_ + half_ - 1, b_ - 2, w, h);
  }

  // The frame of the in-place control and the control itself over it; the painter shows the
  // control after the whole paint.
  void in_place(int type, const char* value, int w, int h) {
    const NavRect r = rect_of(x_ + q_ + 1, b_ - h, w + half_, h);
    colour(kBlack);
    HtmlPaint_FrameRect(view_, r.x, r.y, r.dx, r.dy);
    colour(kWhite);
    // The fill is inset by one pixel on each side so that the black frame just drawn stays
    // visible.
    HtmlPaint_FillRect(view_, r.x + 1, r.y + 1, r.dx - 2, r.dy - 2);
    ITextCtl* control = view_->inline_text;
    const ITextCtlOps* ops = NavOps<ITextCtlOps>(control);
    ops->SetRect(control, &r);
    ops->SetProperties(control, type == HTML_INPUT_PASSWORD ? kInlinePassword : kInlineText);
    ops->SetMaxSize(control, s_[item_ + HtmlInputItem::max_length]);
    char16_t text[HTML_TEXT_SLOT_SIZE] = {};
    Helper_Utf8ToWide(value, -1, text, HTML_TEXT_SLOT_SIZE);
    // The text is loaded from the slot whenever the walk draws the edited field, so typed text has
    // to be committed to the slot before then to survive a repaint.
    ops->SetText(control, text, -1);
    ops->SetInputMode(control, text_input_mode(s_[item_ + HtmlInputItem::input_mode]));
    // The cursor goes behind the last character, so typing continues the existing value.
    ops->SetCursorPos(control, static_cast<std::int32_t>(Helper_wcslen(text)));
    // Remembers which field the control stands for; HtmlForm_CommitInlineEdit finds the slot to
    // write through it.
    view_->inline_item = item_;
  }

  int button(int h) {
    char value[kLabelSize];
    // The label is read from the page's value attribute on every paint; buttons have no slot.
    HtmlDoc_ReadString(s_, HtmlDoc_U16(s_, item_ + HtmlInputItem::value), view_->stream_length, value, sizeof value);
    const int w = HtmlPaint_TextWidth(view_, value);
    hit(x_ + q_ + 1, x_ + q_ + 1 + half_ + w, b_ - h, b_);
    shadowed_body(w + half_, h, block_->button_colour);
    HtmlPaint_DrawTextIn(view_, value, x_ + half_ - 1, b_ - 2, w, h);
    return w;
  }

  void checkbox() {
    // At line height 16 the box is 12 pixels square, starting 2 right of x and 14 above the
    // bottom.
    const int bx = x_ + q_ - 2, by = b_ - 3 * lh_ / 4 - 2, side = half_ + 4;
    hit(bx, bx + side, by, by + side);
    if (focused_) {
      colour(block_->focus_colour);
      HtmlPaint_FillRect(view_, bx, by, side, side);
    }
    colour(block_->frame_colour);
    HtmlPaint_FrameRect(view_, bx, by, side, side);
    // Only 1 means ticked; a checkbox without a slot reads as -1 and is drawn empty.
    if (HtmlForm_Choice(view_, s_[item_ + HtmlInputItem::slot]) != 1) return;
    colour(line_colour());
    const int x = x_, b = b_, q = q_, half = half_, three = 3 * lh_ / 4;
    // The tick is a short stroke down and a longer one up, each drawn twice one pixel apart to
    // thicken it. At line height 16 it runs from (x + 4, b - 9) through (x + 7, b - 6) to (x + 11,
    // b - 10).
    HtmlPaint_DrawLine(view_, x + q, b - half - 1, x + half - 1, b - q - 2);
    HtmlPaint_DrawLine(view_, x + q, b - half - 2, x + half - 1, b - q - 3);
    HtmlPaint_DrawLine(view_, x + half - 1, b - q - 2, x + three - 1, b - half - 2);
    HtmlPaint_DrawLine(view_, x + half - 1, b - q - 3, x + three - 1, b - half - 3);
  }

  void radio() {
    const int bx = x_ + q_ - 2, by = b_ - 3 * lh_ / 4 - 2, side = half_ + 3;
    hit(bx, bx + side, by, by + side);
    if (focused_) {
      colour(block_->focus_colour);
      HtmlPaint_FillEllipse(view_, bx, by, side, side);
    }
    colour(block_->frame_colour);
    HtmlPaint_FrameEllipse(view_, bx, by, side, side);
    // A radio's slot holds the offset of the chosen item, not a flag, so at most one member of the
    // group matches. At line height 16 the dot is 7 pixels wide at x + 4, centred in the 11 pixel
    // ring at x + 2.
    if (HtmlForm_Choice(view_, s_[item_ + HtmlInputItem::slot]) == item_)
      HtmlPaint_FillEllipse(view_, x_ + q_, b_ - 3 * lh_ / 4, half_ - 1, half_ - 1);
  }

  void select() {
    const int rows = s_[item_ + HtmlSelectItem::rows];
    const int h = HtmlDoc_ControlHeight(view_, HTML_SELECT, rows, false);
    // The longest option sets the width. The limit leaves room for the one and a half line heights
    // added when the walk advances: at line height 16 in a view 96 wide, w is at most 72.
    int w = s_[item_ + HtmlSelectItem::longest] * lh_ / 2;
    if (w + 3 * lh_ / 2 > view_->rect.dx) w = view_->rect.dx - 3 * lh_ / 2;
    hit(x_ + q_ + 1, x_ + q_ + 1 + w + lh_ + 1, b_ - h, b_);
    colour(kBlack);
    HtmlPaint_FillRoundRect(view_, x_ + q_ + 1, b_ - h, w + lh_ + 1, h, q_, q_);
    colour(body_colour(kWhite));
    HtmlPaint_FillRoundRect(view_, x_ + q_, b_ - h - 1, w + lh_ + 1, h, q_, q_);
    colour(line_colour());
    // The drop-down arrow appears only on a select that shows a single row.
    if (rows == 1) HtmlPaint_DrawArrow(view_, x_ + w + 3 * lh_ / 4 - 2, b_ - h + (h - half_) / 2 - 1, half_, half_);
    HtmlPaint_FrameRoundRect(view_, x_ + q_, b_ - h - 1, w + lh_ + 1, h, q_, q_);
    // The label is cut before the arrow: at line height 16 and w 80 the clip ends at x + 88, and
    // the arrow starts at x + 90.
    HtmlPaint_ClipTo(view_, x_ + q_, b_ - h - 1, w + q_, h, walk_->clip);
    char label[kLabelSize] = "";
    // A select with no valid choice gives -1 and keeps the empty label.
    const int option = HtmlForm_ChosenOption(view_, item_);
    if (option >= 0) option_text(view_, option, label, sizeof label);
    HtmlPaint_DrawText(view_, label, x_ + half_ - 1, b_ - 2);
    block_clip();
    walk_->x += w + half_ + lh_;
  }

  void textarea() {
    const int h = HtmlDoc_ControlHeight(view_, HTML_TEXTAREA, 0, false);
    int w = s_[item_ + HtmlTextareaItem::columns] * lh_ / 2;
    if (w + lh_ > view_->rect.dx) w = view_->rect.dx - lh_;
    char label[kLabelSize];
    // Only the first line of the text is shown on the page; the rest is seen in the full-view
    // editor.
    HtmlPaint_FirstLine(HtmlForm_Text(view_, s_[item_ + HtmlTextareaItem::slot]), label, sizeof label);
    hit(x_ + q_, x_ + q_ + half_ + w, b_ - h, b_);
    colour(body_colour(kWhite));
    HtmlPaint_FillRect(view_, x_ + q_, b_ - h, w + half_, h);
    colour(block_->frame_colour);
    HtmlPaint_FrameRect(view_, x_ + q_, b_ - h, w + half_, h);
    HtmlPaint_DrawTextIn(view_, label, x_ + half_ - 1, b_ - 1, w, h);
    block_clip();
    walk_->x += w + lh_;
  }

  HtmlView* view_;
  const std::uint8_t* s_;
  // The block carries the colours and receives the hit; the walk carries the position, which each
  // visible control advances past itself.
  HtmlPaintBlock* block_;
  HtmlPaintWalk* walk_;
  int item_;
  int lh_, q_, half_, b_, x_;
  bool focused_;
};

// Returns a reference the caller owns and must release, or null when the shell cannot create the
// class.
template <class T>
T* create(HtmlView* view, std::uint32_t clsid) {
  void* object = nullptr;
  if (IShell_CreateInstance(view->shell, clsid, &object) != NAV_SUCCESS) return nullptr;
  return static_cast<T*>(object);
}

void notify_opened(HtmlView* view, int kind) {
  // Fields not set here are sent as zero.
  HtmlNotify record{};
  record.code = HTML_NOTIFY_OPENED;
  record.kind = kind;
  HtmlNotify_Send(view, &record);
}

void notify_closed(HtmlView* view) {
  HtmlNotify record{};
  record.code = HTML_NOTIFY_CLOSED;
  HtmlNotify_Send(view, &record);
}

// The number of option items before `offset`.
int options_before(const HtmlView* view, int offset) {
  int n = 0;
  for (int o = 0; o < offset && o < view->stream_length; o = HtmlDoc_Next(view, o))
    if (HtmlDoc_Kind(view, o) == HTML_OPTION) ++n;
  return n;
}

// The n-th (from 1) option item of the page, -1 when there is none.
int nth_option(const HtmlView* view, std::uint32_t n) {
  std::uint32_t count = 0;
  // Counting starts at 1, so 0 finds nothing. This is the inverse of the numbering
  // HtmlForm_OpenOptionList gives its menu items.
  for (int o = 0; o < view->stream_length; o = HtmlDoc_Next(view, o))
    if (HtmlDoc_Kind(view, o) == HTML_OPTION && ++count == n) return o;
  return -1;
}

void release_editor(HtmlView* view) {
  Nav_ReleaseAndClear(view->editor);
  Nav_ReleaseAndClear(view->editor_keys);
}

}  // namespace

// ---- slots and values ----

void HtmlForm_InitState(HtmlView* view) {
  // Old arrays go first and the pointers are cleared, so with a count of zero or a failed
  // allocation the slot checks refuse access instead of reaching freed memory. Pointers from
  // HtmlForm_TextSlot and HtmlForm_Text are invalid after this call.
  Helper_Free(view->choices);
  view->choices = nullptr;
  Helper_Free(view->text_values);
  view->text_values = nullptr;
  if (view->choice_count > 0)
    view->choices = static_cast<std::int32_t*>(NAV_ALLOC(sizeof(std::int32_t) * static_cast<std::size_t>(view->choice_count)));
  if (view->text_count > 0)
    view->text_values = static_cast<char*>(NAV_ALLOC(static_cast<std::size_t>(view->text_count) * HTML_TEXT_SLOT_SIZE));
  // Slots start as empty strings. The choices need no clearing, since the walk below stores a
  // value for each slot it hands out.
  if (view->text_values) std::memset(view->text_values, 0, static_cast<std::size_t>(view->text_count) * HTML_TEXT_SLOT_SIZE);

  std::uint8_t* s = view->stream;
  // Radios take their group's slot on the way: a reset starts every group afresh.
  for (int o = 0; o < view->stream_length; o = HtmlDoc_Next(view, o))
    if (s[o] == HTML_INPUT && s[o + HtmlInputItem::type] == HTML_INPUT_RADIO) s[o + HtmlInputItem::slot] = HTML_NO_SLOT;

  // Slots are numbered in page order. Text fields, passwords and textareas count with t;
  // checkboxes, radio groups and selects count with k. From number 255 on, items get HTML_NO_SLOT
  // and keep no state.
  int t = 0, k = 0;
  char name[HTML_TEXT_SLOT_SIZE];
  for (int o = 0; o < view->stream_length; o = HtmlDoc_Next(view, o)) {
    switch (s[o]) {
      case HTML_INPUT: {
        const int type = s[o + HtmlInputItem::type];
        if (type == HTML_INPUT_TEXT || type == HTML_INPUT_PASSWORD) {
          s[o + HtmlInputItem::slot] = slot_byte(t);
          copy_string(view, HtmlDoc_U16(s, o + HtmlInputItem::value), s[o + HtmlInputItem::slot]);
          ++t;
        } else if (type == HTML_INPUT_CHECKBOX) {
          s[o + HtmlInputItem::slot] = slot_byte(k);
          set_choice(view, s[o + HtmlInputItem::slot], s[o + HtmlInputItem::checked] ? 1 : 0);
          // The number is used up even when the byte could not hold it, so the sequence does not
          // repeat.
          ++k;
        } else if (type == HTML_INPUT_RADIO && s[o + HtmlInputItem::slot] == HTML_NO_SLOT) {
          const int slot = slot_byte(k);
          s[o + HtmlInputItem::slot] = static_cast<std::uint8_t>(slot);
          const int name_ref = HtmlDoc_U16(s, o + HtmlInputItem::name);
          if (name_ref != HTML_NONE) {
            // The first radio of a group is the default until a later checked one replaces it. For
            // radios of one name at 40, 60 and 80, the choice is 40 if none is checked, 60 if only
            // 60 is, and 80 if both later ones are.
            set_choice(view, slot, o);
            HtmlDoc_ReadString(s, name_ref, view->stream_length, name, sizeof name);
            HtmlForm_GroupRadios(view, o, name, slot);
          } else {
            // A radio without a name is a group of its own and starts with nothing chosen.
            set_choice(view, slot, -1);
          }
          ++k;
        }
        break;
      }
      case HTML_TEXTAREA:
        s[o + HtmlTextareaItem::slot] = slot_byte(t);
        copy_string(view, HtmlDoc_U16(s, o + HtmlTextareaItem::content), s[o + HtmlTextareaItem::slot]);
        ++t;
        break;
      case HTML_SELECT: {
        const int slot = slot_byte(k);
        s[o + HtmlSelectItem::slot] = static_cast<std::uint8_t>(slot);
        // The first option is taken as a default, then each option marked selected replaces it, so
        // the last marked one wins. A select without options keeps -1.
        int choice = -1;
        const int first = HtmlDoc_U16(s, o + HtmlSelectItem::first_option);
        // The end offset comes from the page data, so it is limited to the stream before the walk.
        const int end = std::min<int>(HtmlDoc_U16(s, o + HtmlSelectItem::end_option), view->stream_length);
        for (int p = first; p < end; p = HtmlDoc_Next(view, p))
          if (s[p] == HTML_OPTION && (choice == -1 || s[p + HtmlOptionItem::selected] == 1)) choice = p;
        set_choice(view, slot, choice);
        ++k;
        break;
      }
      default:
        break;
    }
  }
}

// Gives the slot to later radios of the same name. Looking only forward is enough because the
// caller goes in page order, and radios already in a group are skipped.
void HtmlForm_GroupRadios(HtmlView* view, int from, const char* name, int slot) {
  std::uint8_t* s = view->stream;
  char other[HTML_TEXT_SLOT_SIZE];
  for (int o = HtmlDoc_Next(view, from); o < view->stream_length; o = HtmlDoc_Next(view, o)) {
    if (s[o] != HTML_INPUT || s[o + HtmlInputItem::type] != HTML_INPUT_RADIO || s[o + HtmlInputItem::slot] != HTML_NO_SLOT)
      continue;
    const int name_ref = HtmlDoc_U16(s, o + HtmlInputItem::name);
    if (name_ref == HTML_NONE) continue;
    // Names are compared exactly, including upper and lower case.
    if (std::strcmp(HtmlDoc_ReadString(s, name_ref, view->stream_length, other, sizeof other), name) != 0) continue;
    s[o + HtmlInputItem::slot] = static_cast<std::uint8_t>(slot);
    // Runs after the caller has stored the first radio as default, so a checked radio here
    // overrides it.
    if (s[o + HtmlInputItem::checked]) set_choice(view, slot, o);
  }
}

// The gate for reading and writing choices; it also covers a missing array.
bool HtmlForm_HasChoiceSlot(const HtmlView* view, int slot) {
  return view->choices && slot != HTML_NO_SLOT && slot >= 0 && slot < view->choice_count;
}

bool HtmlForm_HasTextSlot(const HtmlView* view, int slot) {
  return view->text_values && slot != HTML_NO_SLOT && slot >= 0 && slot < view->text_count;
}

// The pointer leads into the shared array, with HTML_TEXT_SLOT_SIZE bytes for each slot; null
// means there is nowhere to store.
char* HtmlForm_TextSlot(HtmlView* view, int slot) {
  return HtmlForm_HasTextSlot(view, slot) ? view->text_values + slot * HTML_TEXT_SLOT_SIZE : nullptr;
}

// A missing slot and a slot with nothing chosen both read as -1.
int HtmlForm_Choice(const HtmlView* view, int slot) { return HtmlForm_HasChoiceSlot(view, slot) ? view->choices[slot] : -1; }

// Never null: a missing slot reads as an empty string.
const char* HtmlForm_Text(const HtmlView* view, int slot) {
  return HtmlForm_HasTextSlot(view, slot) ? view->text_values + slot * HTML_TEXT_SLOT_SIZE : "";
}

int HtmlForm_ChosenOption(const HtmlView* view, int select) {
  const std::uint8_t* s = view->stream;
  const int value = HtmlForm_Choice(view, s[select + HtmlSelectItem::slot]);
  const int first = HtmlDoc_U16(s, select + HtmlSelectItem::first_option);
  const int end = std::min<int>(HtmlDoc_U16(s, select + HtmlSelectItem::end_option), view->stream_length);
  // The stored offset counts only if the walk through this select's own options lands exactly on
  // it and finds an option there; any other value gives -1.
  for (int o = first; o < end; o = HtmlDoc_Next(view, o))
    if (o == value) return s[o] == HTML_OPTION ? o : -1;
  return -1;
}

// ---- drawing and in-place editing ----

void HtmlForm_PaintControl(HtmlView* view, HtmlPaintBlock* block, HtmlPaintWalk* walk, int offset) {
  ControlPainter(view, block, walk, offset).paint();
}

void HtmlForm_CommitInlineEdit(HtmlView* view) {
  const int item = view->inline_item;
  if (item >= 0 && item < view->stream_length) {
    if (char* slot = HtmlForm_TextSlot(view, text_slot_of(view, item))) {
      // The buffer is zeroed and copied whole, so no bytes of a longer earlier value remain behind
      // the new text. Without a control or typed text the slot becomes empty.
      char text[HTML_TEXT_SLOT_SIZE] = {};
      if (view->inline_text)
        if (const char16_t* typed = NavOps<ITextCtlOps>(view->inline_text)->GetTextBuffer(view->inline_text))
          Helper_WideToUtf8(typed, -1, text, sizeof text);
      std::memcpy(slot, text, sizeof text);
    }
  }
  // Runs even when nothing was stored, so the control is hidden after every commit.
  HtmlForm_CancelInlineEdit(view);
}

void HtmlForm_CancelInlineEdit(HtmlView* view) {
  // Drops what was typed. The control is hidden with an empty rectangle rather than released, so
  // the next paint of a focused field can use it again.
  view->inline_item = -1;
  if (view->inline_text) {
    const NavRect none{0, 0, 0, 0};
    NavOps<ITextCtlOps>(view->inline_text)->SetRect(view->inline_text, &none);
  }
}

// ---- activation ----

void HtmlForm_Activate(HtmlView* view, int item) {
  if (item < 0 || item >= view->stream_length) return;
  const std::uint8_t* s = view->stream;
  switch (s[item]) {
    case HTML_INPUT: {
      const int slot = s[item + HtmlInputItem::slot];
      switch (s[item + HtmlInputItem::type]) {
        case HTML_INPUT_TEXT:
        // The repaint itself starts the editing: drawing the focused field places the in-place
        // control over it.
        case HTML_INPUT_PASSWORD: repaint(view); break;
        case HTML_INPUT_CHECKBOX:
          // 0 becomes 1 and any other value becomes 0.
          set_choice(view, slot, HtmlForm_Choice(view, slot) == 0 ? 1 : 0);
          repaint(view);
          break;
        case HTML_INPUT_RADIO:
          // Storing this item's offset in the shared slot also clears the rest of the group;
          // activating the chosen radio again leaves it chosen.
          set_choice(view, slot, item);
          repaint(view);
          break;
        case HTML_INPUT_RESET:
          // Restores the defaults of every control on the page.
          HtmlForm_InitState(view);
          repaint(view);
          break;
        case HTML_INPUT_SUBMIT: HtmlForm_Submit(view, item); break;
        default: break;
      }
      break;
    }
    case HTML_SELECT: HtmlForm_OpenOptionList(view, item); break;
    case HTML_TEXTAREA: {
      const int slot = s[item + HtmlTextareaItem::slot];
      HtmlForm_OpenTextEditor(view, HtmlForm_Text(view, slot), s[item + HtmlTextareaItem::max_length],
                              s[item + HtmlTextareaItem::input_mode], slot);
      break;
    }
    default: break;
  }
}

// ---- the option list ----

void HtmlForm_OpenOptionList(HtmlView* view, int select) {
  const std::uint8_t* s = view->stream;
  const int first = HtmlDoc_U16(s, select + HtmlSelectItem::first_option);
  const int end = std::min<int>(HtmlDoc_U16(s, select + HtmlSelectItem::end_option), view->stream_length);
  // Menu items carry page-wide option numbers, so the options of earlier selects are counted in.
  const int n0 = options_before(view, first);
  HtmlImage_CancelFetch(view);
  Nav_ReleaseAndClear(view->option_list);
  IMenuCtl* list = create<IMenuCtl>(view, CLSID_MENUCTL);
  // Leaves before the opened notification, so a failed creation sends no notification at all.
  if (!list) return;
  view->option_list = list;
  notify_opened(view, HTML_ELEM_SELECT);
  // For the option list this field holds a choice slot; for the full-view editor it holds a text
  // slot.
  view->edit_index = s[select + HtmlSelectItem::slot];
  const IMenuCtlOps* ops = NavOps<IMenuCtlOps>(list);
  ops->SetRect(list, &view->rect);
  const int chosen = HtmlForm_ChosenOption(view, select);
  // Counts options only, so it stays in step with the menu's positions when other items lie
  // between them.
  int i = 0;
  for (int o = first; o < end; o = HtmlDoc_Next(view, o)) {
    if (s[o] != HTML_OPTION) continue;
    char text[256];
    char16_t wide[128] = {};
    option_text(view, o, text, sizeof text);
    Helper_Utf8ToWide(text, -1, wide, 128);
    // With 3 options before this select, its second option gets number 5, and
    // HtmlForm_EndOptionList turns 5 back into an offset with nth_option.
    ops->AddItem(list, nullptr, 0, static_cast<std::uint16_t>(i), wide, static_cast<std::uint32_t>(n0 + i + 1));
    if (o == chosen) ops->SetSel(list, i);
    ++i;
  }
  ops->SetActive(list, 1);
}

int HtmlForm_EndOptionList(HtmlView* view, int take) {
  IMenuCtl* list = view->option_list;
  if (!list) return 0;
  if (take) {
    const IMenuCtlOps* ops = NavOps<IMenuCtlOps>(list);
    std::uint32_t n = 0;
    // If the menu has no data for its selection, the earlier choice stays.
    if (ops->GetItemData(list, ops->GetSel(list), &n)) set_choice(view, view->edit_index, nth_option(view, n));
  }
  // The selection has been read by now, and the notify function runs with the list already gone.
  Nav_ReleaseAndClear(view->option_list);
  notify_closed(view);
  return 1;
}

// ---- the full-view editor ----

void HtmlForm_OpenTextEditor(HtmlView* view, const char* text, int max_length, int input_mode, int slot) {
  HtmlImage_CancelFetch(view);
  char copy[256];
  // The text may point into a slot, so it is copied before the commit below writes to the slots
  // and before the notify function runs.
  HtmlPaint_CopyBytes(text ? text : "", 0, static_cast<int>(std::strlen(text ? text : "")), copy, sizeof copy);
  // The in-place control and the editor share the one text field: what was typed in place is
  // kept before the editor takes the field over.
  HtmlForm_CommitInlineEdit(view);
  release_editor(view);
  ITextCtl* editor = create<ITextCtl>(view, CLSID_TEXTCTL);
  if (!editor) return;
  view->editor = editor;
  // Set only while the opened notification is sent, so code reached from it can tell that the
  // editor is not set up yet.
  view->editor_creating = 1;
  notify_opened(view, HTML_ELEM_TEXT);
  view->edit_index = slot;
  view->editor_creating = 0;
  view->editor_keys = create<ISoftKeyCtl>(view, CLSID_SOFTKEYCTL);

  const int width = view->rect.dx, height = view->rect.dy;
  HtmlPaint_SetColor(view, kWhite);
  HtmlPaint_FillRect(view, 0, 0, width, height);
  HtmlPaint_SetColor(view, kBlack);

  const ITextCtlOps* ops = NavOps<ITextCtlOps>(editor);
  ops->SetTitle(editor, nullptr, 0, u"Enter Text..");
  ops->SetMaxSize(editor, max_length);
  // Stays empty when the soft keys could not be created, and the editor then takes the full
  // height. With a height of 220 and keys 20 high, the editor gets 200.
  NavRect keys_rect{0, 0, 0, 0};
  if (ISoftKeyCtl* keys = view->editor_keys) {
    const ISoftKeyCtlOps* k = NavOps<ISoftKeyCtlOps>(keys);
    // The numbers 0 for OK and 1 for CANCEL are the choices HtmlView_EndEdit accepts.
    k->AddItem(keys, nullptr, 0, 0, u"OK", 0);
    k->AddItem(keys, nullptr, 0, 1, u"CANCEL", 1);
    k->GetRect(keys, &keys_rect);
  }
  const NavRect r = rect_of(0, 0, view->last_rect.dx, view->last_rect.dy - keys_rect.dy);
  // The bits are added, not or-ed, which relies on the new control having none of them set.
  ops->SetProperties(editor, ops->GetProperties(editor) + kEditorProperties);
  ops->SetRect(editor, &r);
  char16_t wide[256] = {};
  Helper_Utf8ToWide(copy, -1, wide, 256);
  ops->SetText(editor, wide, -1);
  // Other mode bytes leave the editor's own mode alone, whereas the in-place control is set to 0
  // for them.
  if (input_mode == 4 || input_mode == 3) ops->SetInputMode(editor, input_mode == 4 ? 5 : 3);
  ops->SetSoftKeyMenu(editor, view->editor_keys);
  ops->SetActive(editor, 1);
}

int HtmlView_EndEdit(HtmlView* view, int choice) {
  if (choice != 0 && choice != 1) return 0;
  // Only OK stores the text; cancelling leaves the slot as it was before the editor opened.
  if (choice == 0 && view->editor) {
    char text[HTML_TEXT_SLOT_SIZE] = {};
    if (const char16_t* typed = NavOps<ITextCtlOps>(view->editor)->GetTextBuffer(view->editor))
      Helper_WideToUtf8(typed, -1, text, sizeof text);
    if (char* slot = HtmlForm_TextSlot(view, view->edit_index)) std::memcpy(slot, text, sizeof text);
  }
  release_editor(view);
  notify_closed(view);
  // Comes after the release because no focus notification is sent while the editor exists. After
  // OK the focus goes on to the next stop; after CANCEL it stays.
  if (choice == 0) HtmlFocus_MoveKey(view, HTML_FOCUS_DOWN);
  return 1;
}

// Closes without storing the text or the choice and without sending the closed notification.
void HtmlForm_CloseEditors(HtmlView* view) {
  release_editor(view);
  Nav_ReleaseAndClear(view->option_list);
}
