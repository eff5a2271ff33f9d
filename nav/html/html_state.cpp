// Form submission, the page-state text and its restore, anchor jumps.
#include "nav/html/html_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/html/html_focus.h"
#include "nav/html/html_form.h"
#include "nav/html/html_image.h"
#include "nav/html/html_parse.h"
#include "nav/html/html_sizes.h"
#include "nav/html/html_url.h"
#include "nav/shell/shell.h"
#include "nav/web/web.h"

namespace {

// Sends a form, writes a page's position and control values as a text, puts such a text back and
// jumps to anchors, all by walking the item stream from offset 0 with HtmlDoc_Next. A control
// leads to its current value through a slot number in its item and to its form through the form
// item's offset. Saving writes the pairs in stream order and restoring relies on that order to
// tell controls of the same name apart. Values pass through the shell's web utility in both
// directions. The position code reads line_start, line_count and rect, so the page must be laid
// out first.
constexpr int kField = 1024;               // an action, a name or a value
// The worst case of URL encoding turns one byte into three ("%XX"), so a value of 1023 bytes needs
// 3069 bytes and its NUL.
constexpr int kEncoded = 3 * kField + 1;   // a value URL-encoded
constexpr int kNameSize = 256;
constexpr int kAnchorSize = 256;

// A block of scratch buffers freed with the scope.
class Scratch {
 public:
  // The allocation may fail: the callers test the object before they take an address with at(),
  // and the offsets they pass must stay within the size asked for here.
  explicit Scratch(std::size_t bytes) : block_(static_cast<char*>(NAV_ALLOC(bytes))) {}
  ~Scratch() { Helper_Free(block_); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  explicit operator bool() const { return block_ != nullptr; }
  char* at(std::size_t offset) const { return block_ + offset; }

 private:
  char* block_;
};

int reference_at(const std::uint8_t* s, int offset) { return HtmlDoc_U16(s, offset); }

const char* read_string(const HtmlView* view, int reference, char* out, int size) {
  return HtmlDoc_ReadString(view->stream, reference, view->stream_length, out, size);
}

// The offset of the item `offset` names when it is an item of `kind`, else -1.
int item_of_kind(const HtmlView* view, int offset, int kind) {
  // The offset was read from the stream, so it is not used until the walk below has met it as the
  // start of an item; an offset into the middle of an item gives -1. The walk can stop early
  // because item offsets only rise.
  if (offset == HTML_NONE || offset >= view->stream_length) return -1;
  for (int o = 0; o < view->stream_length; o = HtmlDoc_Next(view, o)) {
    if (o == offset) return HtmlDoc_Kind(view, o) == kind ? o : -1;
    if (o > offset) break;
  }
  return -1;
}

// The name reference of a named control kind (input, select, textarea), HTML_NONE otherwise.
int name_of(const HtmlView* view, int o) {
  switch (HtmlDoc_Kind(view, o)) {
    case HTML_INPUT: return reference_at(view->stream, o + HtmlInputItem::name);
    case HTML_SELECT: return reference_at(view->stream, o + HtmlSelectItem::name);
    case HTML_TEXTAREA: return reference_at(view->stream, o + HtmlTextareaItem::name);
    default: return HTML_NONE;
  }
}

// Appends `part` to out (room bytes with the NUL) when it fits whole. -> false when it does not.
bool append_whole(char* out, int room, const char* part) {
  // The NUL counts towards the room: with a room of 8, "a=1" (3) and "&b=2" (4) just fit as 3 + 4
  // + 1. One byte more and out stays as it was, which lets the callers end on a whole pair.
  const std::size_t used = std::strlen(out), n = std::strlen(part);
  if (used + n + 1 > static_cast<std::size_t>(room)) return false;
  std::memcpy(out + used, part, n + 1);
  return true;
}

// The value a control sends with the form, or null when it sends nothing.
const char* submitted_value(HtmlView* view, int o, int submit, char* value) {
  const std::uint8_t* s = view->stream;
  switch (s[o]) {
    case HTML_INPUT: {
      // Read ahead of the type switch because the check box, radio, hidden and submit cases all
      // look at it. Text and password fields ignore it and send what their slot holds now.
      read_string(view, reference_at(s, o + HtmlInputItem::value), value, kField);
      const int slot = s[o + HtmlInputItem::slot];
      switch (s[o + HtmlInputItem::type]) {
        case HTML_INPUT_TEXT:
        case HTML_INPUT_PASSWORD: return HtmlForm_HasTextSlot(view, slot) ? HtmlForm_Text(view, slot) : nullptr;
        case HTML_INPUT_CHECKBOX:
          if (HtmlForm_Choice(view, slot) != 1) return nullptr;
          return value[0] ? value : "on";
        case HTML_INPUT_RADIO:
          // The buttons of a radio group share one slot, which holds the item offset of the chosen
          // button, whereas a check box's slot holds 1 when checked. That is why the two
          // comparisons differ.
          if (HtmlForm_Choice(view, slot) != o) return nullptr;
          return value[0] ? value : "on";
        case HTML_INPUT_HIDDEN: return value;
        // With several submit inputs in a form, just the one that was pressed sends its value.
        // saved_value passes -1 as `submit`, which no item offset equals.
        case HTML_INPUT_SUBMIT: return o == submit ? value : nullptr;
        default: return nullptr;
      }
    }
    case HTML_TEXTAREA: {
      const int slot = s[o + HtmlTextareaItem::slot];
      return HtmlForm_HasTextSlot(view, slot) ? HtmlForm_Text(view, slot) : nullptr;
    }
    case HTML_SELECT: {
      if (!HtmlForm_HasChoiceSlot(view, s[o + HtmlSelectItem::slot])) return nullptr;
      // A select without a chosen option still takes part, with an empty value. Emptying the
      // buffer first keeps the value of the control handled before it from being sent here.
      value[0] = '\0';
      const int option = HtmlForm_ChosenOption(view, o);
      if (option >= 0)
        HtmlDoc_ReadString(s, reference_at(s, option + HtmlOptionItem::value),
                           HtmlDoc_U16(s, o + HtmlSelectItem::end_option), value, kField);
      return value;
    }
    default: return nullptr;
  }
}

int form_of(const HtmlView* view, int o) {
  switch (HtmlDoc_Kind(view, o)) {
    case HTML_INPUT: return reference_at(view->stream, o + HtmlInputItem::form);
    case HTML_SELECT: return reference_at(view->stream, o + HtmlSelectItem::form);
    case HTML_TEXTAREA: return reference_at(view->stream, o + HtmlTextareaItem::form);
    // No form item has a negative offset, so -1 keeps other kinds of item out of the comparison in
    // HtmlForm_Submit.
    default: return -1;
  }
}

// The value a named control keeps in the state text (already encoded into `encoded`), or null
// when it keeps none.
const char* saved_value(HtmlView* view, int o, bool with_passwords, char* value, char* encoded) {
  // `value` and `encoded` are scratch space, so the result holds until the next call with the same
  // buffers. Unlike submitted_value this keeps submit inputs that have a value and leaves out
  // hidden ones; an unchecked box has no pair, and its absence is what a restore takes as
  // unchecked.
  const std::uint8_t* s = view->stream;
  const char* plain = nullptr;
  switch (s[o]) {
    case HTML_SELECT: {
      if (!HtmlForm_HasChoiceSlot(view, s[o + HtmlSelectItem::slot])) return nullptr;
      plain = submitted_value(view, o, -1, value);
      break;
    }
    case HTML_TEXTAREA:
      if (!HtmlForm_HasTextSlot(view, s[o + HtmlTextareaItem::slot])) return nullptr;
      plain = HtmlForm_Text(view, s[o + HtmlTextareaItem::slot]);
      break;
    case HTML_INPUT: {
      const int type = s[o + HtmlInputItem::type], slot = s[o + HtmlInputItem::slot];
      const int value_ref = reference_at(s, o + HtmlInputItem::value);
      // A password without `with_passwords` falls through to the last branch and returns null, so
      // no pair with its name reaches the text.
      if (type == HTML_INPUT_TEXT || (type == HTML_INPUT_PASSWORD && with_passwords)) {
        if (!HtmlForm_HasTextSlot(view, slot)) return nullptr;
        plain = HtmlForm_Text(view, slot);
      } else if ((type == HTML_INPUT_CHECKBOX && HtmlForm_Choice(view, slot) == 1) ||
                 (type == HTML_INPUT_RADIO && HtmlForm_Choice(view, slot) == o)) {
        if (!HtmlForm_HasChoiceSlot(view, slot)) return nullptr;
        // A box or button without a value attribute is kept as the bare word "on", which
        // Restorer::apply accepts without comparing values.
        if (value_ref == HTML_NONE) return "on";
        plain = read_string(view, value_ref, value, kField);
      } else if (type == HTML_INPUT_SUBMIT && value_ref != HTML_NONE) {
        plain = read_string(view, value_ref, value, kField);
      } else {
        return nullptr;
      }
      break;
    }
    default: return nullptr;
  }
  HtmlState_UrlEncode(view, plain, encoded, kEncoded);
  return encoded;
}

int save(HtmlView* view, char* out, int size, bool with_passwords) {
  // Asking for the size comes before the check for a negative size, so a null out gives
  // HTML_STATE_SIZE whatever the size is.
  if (!out || size == 0) return HTML_STATE_SIZE;
  if (size < 0) return 0;
  // The last part holds one whole pair: a separator, a name of up to 255 bytes, "=", an encoded
  // value of up to 3072 and the NUL make 3330 of its 3331 bytes.
  Scratch scratch(kNameSize + kField + kEncoded + kNameSize + kEncoded + 2);
  if (!scratch) return 0;
  char* name = scratch.at(0);
  char* value = scratch.at(kNameSize);
  char* encoded = scratch.at(kNameSize + kField);
  char* pair = scratch.at(kNameSize + kField + kEncoded);
  std::snprintf(out, static_cast<std::size_t>(size), "%li,%li,%li", static_cast<long>(view->scroll_offset),
                static_cast<long>(view->first_line), static_cast<long>(view->focus));
  // The "?" is written with the first pair that is really kept, not with the first named control.
  // A page that keeps no value therefore gives a text without "?", and restoring that text moves
  // the position but leaves the controls alone.
  bool first = true;
  for (int o = 0; o < view->stream_length; o = HtmlDoc_Next(view, o)) {
    const int name_ref = name_of(view, o);
    if (name_ref == HTML_NONE) continue;
    // Restorer::pair reads names with the same limit, so a long name gives the same text on saving
    // and on restoring and the two still compare equal.
    read_string(view, name_ref, name, kNameSize);
    const char* saved = saved_value(view, o, with_passwords, value, encoded);
    if (!saved) continue;
    std::snprintf(pair, kNameSize + kEncoded + 2, first ? "?%s=%s" : "&%s=%s", name, saved);
    // A pair that does not fit whole ends the text: it never ends inside a pair.
    if (!append_whole(out, size, pair)) break;
    first = false;
  }
  return static_cast<int>(std::strlen(out)) + 1;
}

// The line that holds the item: the first whose next line starts after it; -1 for none.
int line_of(const HtmlView* view, int item) {
  for (int l = 0; l < view->line_count; ++l)
    if (view->line_start[l + 1] > item) return l;
  return -1;
}

// Nothing in the view changes until both the anchor and its line are found, so a result of 0
// leaves the position and the focus as they were. Of several anchors with the same name the first
// in the stream wins.
int go_to_anchor(HtmlView* view, const char* name) {
  char text[kAnchorSize];
  int anchor = -1;
  for (int o = 0; o < view->stream_length && anchor < 0; o = HtmlDoc_Next(view, o))
    if (HtmlDoc_Kind(view, o) == HTML_ANCHOR && std::strcmp(read_string(view, o, text, sizeof text), name) == 0) anchor = o;
  if (anchor < 0) return 0;
  const int line = line_of(view, anchor);
  if (line < 0) return 0;
  const int h = view->rect.dy;
  const int baseline = HtmlDoc_RangeBaseline(view, view->line_start[line], anchor);
  // An anchor near the page end cannot become the top line without leaving blank space below it.
  // The first line is then held at the last useful one and the anchor shows further down the view.
  view->first_line = std::min(line, HtmlPaint_LastFirstLine(view, h));
  view->scroll_offset = baseline;
  // Must follow the new first_line and come before the focus search, which takes end_line as its
  // limit.
  view->end_line = HtmlPaint_PageEnd(view, view->first_line, h);
  // The search band is measured from the anchor's own line, not from first_line. When first_line
  // was held back, focusable items above the anchor but inside the view are therefore passed over.
  const int top = HtmlDoc_LineBottom(view, line - 1) + baseline;
  view->focus = HtmlDoc_FindFocusable(view, -1, line, view->end_line, top, top + h, true);
  return 1;
}

// The position part of a state text: scroll offset, first shown line, focus, each when given;
// held to what the page as it is laid out now can show.
void restore_position(HtmlView* view, const char* position, char* field) {
  const int h = view->rect.dy;
  // An empty field keeps the view's present value: ",5" sets the first line to 5 and leaves the
  // scroll offset and the focus for the checks below.
  if (HtmlParse_GetField(position, 1, ',', field, kField, true) && field[0])
    view->scroll_offset = Helper_atoi(field);
  if (HtmlParse_GetField(position, 2, ',', field, kField, true) && field[0])
    view->first_line = Helper_atoi(field);
  if (HtmlParse_GetField(position, 3, ',', field, kField, true) && field[0]) view->focus = Helper_atoi(field);

  // The numbers belong to the layout they were saved from: a line past the last useful first
  // line, an offset outside its line or a focus that is not a focus stop of this layout would
  // make the painter and the focus read the stream wrongly.
  view->first_line = std::clamp(view->first_line, 0, std::max(HtmlPaint_LastFirstLine(view, h), 0));
  view->scroll_offset = std::clamp(view->scroll_offset, 0, std::max(HtmlPaint_LineHeight(view, view->first_line), 0));
  view->end_line = HtmlPaint_PageEnd(view, view->first_line, h);
  // A page whose last line ends above the view bottom has nothing to scroll, so a position saved
  // from a longer layout goes back to the top and the end line is worked out again.
  if (HtmlDoc_LineBottom(view, view->line_count - 1) < h && (view->first_line != 0 || view->scroll_offset != 0)) {
    view->first_line = view->scroll_offset = 0;
    view->end_line = HtmlPaint_PageEnd(view, 0, h);
  }
  // A focus of -1 means none and is kept. A stale one is cleared before a new one is chosen, and
  // this comes last so that the choice is made with the shown lines settled.
  if (view->focus != -1 && !HtmlFocus_IsStop(view, view->focus)) {
    view->focus = -1;
    HtmlFocus_ChooseAfterLayout(view);
  }
}

// Clears every value to "nothing": check boxes unchecked, radio groups and selects without a
// choice, texts empty.
void clear_values(HtmlView* view) {
  // A save leaves out unchecked boxes and groups without a choice, so the old values must go
  // before the pairs are applied; otherwise a box that the page checks by default would stay
  // checked.
  if (view->choices)
    for (int k = 0; k < view->choice_count; ++k) view->choices[k] = -1;
  if (view->text_values) std::memset(view->text_values, 0, static_cast<std::size_t>(view->text_count) * HTML_TEXT_SLOT_SIZE);
  // The choice slots serve three kinds of control, and -1 means "no choice" for radio groups and
  // selects. Check boxes use 0 and 1, so a second pass over the stream sets theirs to 0.
  const std::uint8_t* s = view->stream;
  for (int o = 0; o < view->stream_length; o = HtmlDoc_Next(view, o))
    if (s[o] == HTML_INPUT && s[o + HtmlInputItem::type] == HTML_INPUT_CHECKBOX && HtmlForm_HasChoiceSlot(view, s[o + HtmlInputItem::slot]))
      view->choices[s[o + HtmlInputItem::slot]] = 0;
}

// Applies saved pairs to the controls in the order they were written. The three buffers belong to
// the caller and are overwritten while searching, so the name and the saved value passed to pair()
// must not lie in them.
class Restorer {
 public:
  Restorer(HtmlView* view, char* name, char* value, char* encoded) : view_(view), name_(name), value_(value), encoded_(encoded) {}

  // One saved pair: the next control of that name from the resume point takes the value.
  void pair(const char* name, const char* saved) {
    // The search starts after the last matched control, which is how repeated names are told
    // apart: with two text fields "q", "q=a&q=b" puts a in the first and b in the second. A pair
    // that finds no taker leaves the resume point where it was, so later pairs can still match.
    for (int o = resume_; o < view_->stream_length; o = HtmlDoc_Next(view_, o)) {
      const int name_ref = name_of(view_, o);
      if (name_ref == HTML_NONE || std::strcmp(read_string(view_, name_ref, name_, kNameSize), name) != 0) continue;
      if (apply(o, saved)) {
        resume_ = HtmlDoc_Next(view_, o);
        return;
      }
    }
  }

 private:
  bool encoded_equals(int value_ref, const char* saved) {
    // The page's value is encoded and compared with the saved text as it stands, so the saved
    // value needs no decoding and no further buffer.
    HtmlState_UrlEncode(view_, read_string(view_, value_ref, value_, kField), encoded_, kEncoded);
    return std::strcmp(encoded_, saved) == 0;
  }

  void decode_into(int slot, const char* saved) {
    // The callers check HtmlForm_HasTextSlot first. Decoding clears the slot before it starts, so
    // the field ends up empty when the web utility cannot be made.
    char* out = HtmlForm_TextSlot(view_, slot);
    HtmlState_UrlDecode(view_, saved, out, HTML_TEXT_SLOT_SIZE);
  }

  // -> true when the control counts as matched.
  bool apply(int o, const char* saved) {
    std::uint8_t* s = view_->stream;
    switch (s[o]) {
      case HTML_SELECT: {
        const int slot = s[o + HtmlSelectItem::slot];
        // A control without a slot still counts as matched: its pair is used up and the next pair
        // of that name goes to the control after it.
        if (!HtmlForm_HasChoiceSlot(view_, slot)) return true;
        const int first = HtmlDoc_U16(s, o + HtmlSelectItem::first_option);
        // The end offset comes from the stream item, so it is cut to the stream's length before
        // the walk relies on it.
        const int end = std::min<int>(HtmlDoc_U16(s, o + HtmlSelectItem::end_option), view_->stream_length);
        for (int p = first; p < end; p = HtmlDoc_Next(view_, p)) {
          if (s[p] != HTML_OPTION) continue;
          const int value_ref = reference_at(s, p + HtmlOptionItem::value);
          if (value_ref == HTML_NONE) {
            // No break here: an option without a value matches an empty saved value, and a later
            // option that matches too replaces it. An option whose own value matches ends the
            // search. When none matches, the select keeps the -1 from clear_values.
            if (saved[0] == '\0') view_->choices[slot] = p;
          } else if (encoded_equals(value_ref, saved)) {
            view_->choices[slot] = p;
            break;
          }
        }
        return true;
      }
      case HTML_TEXTAREA: {
        const int slot = s[o + HtmlTextareaItem::slot];
        if (HtmlForm_HasTextSlot(view_, slot)) decode_into(slot, saved);
        return true;
      }
      case HTML_INPUT: {
        const int type = s[o + HtmlInputItem::type], slot = s[o + HtmlInputItem::slot];
        if (type == HTML_INPUT_TEXT || type == HTML_INPUT_PASSWORD) {
          if (!HtmlForm_HasTextSlot(view_, slot)) return true;
          // An edit still open on this field is cancelled before its slot is overwritten, so the
          // restored text is written last.
          if (view_->inline_item == o) HtmlForm_CancelInlineEdit(view_);
          decode_into(slot, saved);
          return true;
        }
        // Submit inputs with a value have pairs in the text too. They are matched without a
        // change, so that the resume point moves past them.
        if (type != HTML_INPUT_CHECKBOX && type != HTML_INPUT_RADIO) return true;
        if (!HtmlForm_HasChoiceSlot(view_, slot)) return true;
        const int value_ref = reference_at(s, o + HtmlInputItem::value);
        if (std::strcmp(saved, "on") != 0) {
          if (value_ref == HTML_NONE) return true;
          // The one case where a named control refuses its pair: the search then goes on to the
          // next control of that name. With buttons a, b and c in a group, "size=b" is refused by
          // a and taken by b.
          if (!encoded_equals(value_ref, saved)) return false;
        }
        // A group's slot takes the item offset of the button, a check box's slot takes 1, the same
        // forms that submitted_value tests.
        view_->choices[slot] = type == HTML_INPUT_CHECKBOX ? 1 : o;
        return true;
      }
      default: return false;
    }
  }

  HtmlView* view_;
  char* name_;
  char* value_;
  char* encoded_;
  int resume_ = 0;
};

}  // namespace

void HtmlForm_Submit(HtmlView* view, int submit) {
  if (submit < 0 || submit >= view->stream_length || HtmlDoc_Kind(view, submit) != HTML_INPUT) return;
  Scratch scratch(3 * kField + kEncoded + kNameSize);
  if (!scratch) return;
  char* action = scratch.at(0);
  char* name = scratch.at(kField);
  char* value = scratch.at(2 * kField);
  char* field = scratch.at(3 * kField);
  const std::uint8_t* s = view->stream;
  // The form reference is checked to be the start of a real form item before the action and the
  // method are read from it. A submit input outside a form gives -1 and ends here.
  const int form = item_of_kind(view, reference_at(s, submit + HtmlInputItem::form), HTML_FORM);
  if (form < 0) return;
  read_string(view, reference_at(s, form + HtmlFormItem::action), action, kField);
  const bool post = s[form + HtmlFormItem::method] == 1;
  // Resolves straight into view->address, which also collects the query of a get form, so the
  // address must be complete before the loop appends to it.
  HtmlUrl_Resolve(view->base_address, action, view->address, sizeof view->address);
  if (view->address[0] == '\0' || !view->notify) return;

  // One loop serves both methods: a get form writes on behind the address, a post form fills the
  // work buffer from empty. Each has its own room limit for append_whole.
  char* out = post ? view->work : view->address;
  const int room = post ? HTML_WORK_SIZE : static_cast<int>(sizeof view->address);
  if (post) view->work[0] = '\0';
  if (!post) append_whole(view->address, room, "?");
  for (int o = 0; o < view->stream_length; o = HtmlDoc_Next(view, o)) {
    if (form_of(view, o) != form) continue;
    const int name_ref = name_of(view, o);
    if (name_ref == HTML_NONE || read_string(view, name_ref, name, kField)[0] == '\0') continue;
    const char* sent = submitted_value(view, o, submit, value);
    if (!sent) continue;
    // name=value& as one field: one that does not fit whole ends the query.
    const int n = std::snprintf(field, kNameSize, "%s=", name);
    // The name and its "=" may take 255 bytes; a control with a longer name is left out and the
    // loop goes on with the next.
    if (n < 0 || n >= kNameSize) continue;
    // One byte is held back for the "&" that strcat adds. After "city=" (5 bytes) the value gets
    // 3329 - 5 - 1 = 3323 bytes with its NUL, so the field fills its buffer at most exactly.
    HtmlForm_AppendEncoded(view, sent, field + n, kEncoded + kNameSize - n - 1);
    std::strcat(field, "&");
    if (!append_whole(out, room, field)) break;
  }
  // The last "&", or the "?" of a get form without fields.
  if (const std::size_t used = std::strlen(out); used > 0 && (out[used - 1] == '&' || out[used - 1] == '?'))
    out[used - 1] = '\0';

  const std::size_t length = std::strlen(view->address);
  // The receiver gets its own copy of the address, so it stays whole even if view->address is
  // rewritten during the notification. It is freed as soon as HtmlNotify_Send returns, so the
  // receiver must not keep the pointer; the post data points directly into view->work.
  char* copy = static_cast<char*>(NAV_ALLOC(length + 1));
  if (!copy) return;
  std::memcpy(copy, view->address, length + 1);
  HtmlNotify record{};
  record.code = HTML_NOTIFY_SUBMIT;
  record.viewer = view;
  record.element = submit;
  record.address = copy;
  record.method = post ? view->method_post : view->method_get;
  record.data = post ? view->work : nullptr;
  HtmlImage_CancelFetch(view);
  HtmlNotify_Send(view, &record);
  Helper_Free(copy);
}

int HtmlState_Save(HtmlView* view, char* out, int size) { return save(view, out, size, false); }

int HtmlState_SaveWithPasswords(HtmlView* view, char* out, int size) { return save(view, out, size, true); }

int HtmlState_Restore(HtmlView* view, const char* text) {
  if (!text) return 0;
  // Six blocks of kField and one for an encoded value. The Restorer's name, value and encoded
  // blocks are separate from pair_name and saved, because its search overwrites them while it
  // still compares against those two.
  Scratch scratch(6 * static_cast<std::size_t>(kField) + kEncoded);
  if (!scratch) return 0;
  char* position = scratch.at(0);
  char* field = scratch.at(kField);
  char* name = scratch.at(2 * kField);
  char* value = scratch.at(3 * kField);
  char* saved = scratch.at(4 * kField);
  char* pair_name = scratch.at(5 * kField);
  char* encoded = scratch.at(6 * kField);

  const char* query = std::strchr(text, '?');
  const std::size_t position_length = query ? static_cast<std::size_t>(query - text) : std::strlen(text);
  HtmlPaint_CopyBytes(text, 0, static_cast<int>(std::min<std::size_t>(position_length, kField - 1)), position, kField);
  // The position is restored even when no values follow. The controls are cleared only when there
  // is a "?", so a bare position text leaves what the user entered.
  restore_position(view, position, field);

  if (query) {
    clear_values(view);
    Restorer restorer(view, name, value, encoded);
    for (int n = 1; HtmlParse_GetField(query + 1, n, '&', field, kField, false); ++n) {
      // The first "=" splits the pair, so "a=b=c" gives the name a and the value "b=c". A field
      // without "=" or with nothing before it is skipped.
      const char* equals = std::strchr(field, '=');
      if (!equals || equals == field) continue;
      HtmlPaint_CopyBytes(field, 0, static_cast<int>(equals - field), pair_name, kField);
      HtmlPaint_CopyBytes(equals + 1, 0, static_cast<int>(std::strlen(equals + 1)), saved, kField);
      restorer.pair(pair_name, saved);
    }
  }
  HtmlFocus_Notify(view, view->focus);
  return 1;
}

int HtmlState_GoTo(HtmlView* view, const char* text) {
  if (!text || text[0] == '\0') return 0;
  if (text[0] == '#') return go_to_anchor(view, text + 1);
  return HtmlState_Restore(view, text);
}

void HtmlForm_AppendEncoded(HtmlView* view, const char* value, char* out, int space) {
  if (space <= 0) return;
  const int n = HtmlState_UrlEncode(view, value, out, space);
  // The encoder's length can reach the whole space: with space 4 and n 4 the NUL goes to out[3]
  // instead of behind the buffer. A failed encoding gives n 0 and so an empty text.
  out[std::min(n, space - 1)] = '\0';
}

namespace {

// Encoding and decoding differ only in the method called, so the object's creation, length
// handling and release are shared here. The web utility is made and released within a single call.
template <class Coder>
int with_web_util(HtmlView* view, const char* value, char* out, int size, Coder code) {
  if (!out || size <= 0) return 0;
  // Cleared before the first possible failure, so a result of 0 comes with an empty text that
  // callers can use without checking it.
  std::memset(out, 0, static_cast<std::size_t>(size));
  if (!value) return 0;
  void* object = nullptr;
  if (IShell_CreateInstance(view->shell, CLSID_WEBUTIL, &object) != NAV_SUCCESS || !object) return 0;
  auto* util = static_cast<IWebUtil*>(object);
  // Goes in as the room in out and comes back as the number of bytes produced.
  std::int32_t n = size;
  code(util, value, static_cast<std::int32_t>(std::strlen(value)), out, &n);
  Nav_ReleaseAndClear(util);
  return n;
}

}  // namespace

int HtmlState_UrlEncode(HtmlView* view, const char* value, char* out, int size) {
  return with_web_util(view, value, out, size, IWebUtil_UrlEncodeV);
}

int HtmlState_UrlDecode(HtmlView* view, const char* value, char* out, int size) {
  return with_web_util(view, value, out, size, IWebUtil_UrlDecodeV);
}
