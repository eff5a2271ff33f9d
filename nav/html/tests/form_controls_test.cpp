// The form controls that open native controls, on the host's main window: in-place editing of
// text and password inputs, the option list of a select and the full-view editor of a textarea.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nav/draw/draw.h"
#include "nav/env/applet.h"
#include "nav/env/class_ids.h"
#include "nav/host/host.h"
#include "nav/host/tests/host_fixture.h"
#include "nav/html/html_focus.h"
#include "nav/html/html_form.h"
#include "nav/html/html_paint.h"
#include "nav/html/html_state.h"
#include "nav/html/html_view.h"
#include "nav/html/tests/form_fixture.h"
#include "nav/services/controls.h"
#include "nav/shell/shell.h"
#include "nav/web/web.h"
#include "platform/api/edit_list_combo.h"
#include "platform/win/window_state.h"

namespace {

using formtest::Note;

// Puts a layout view on the host's main window, so the controls under test are real Win32 windows.
// A test lays out one page, moves the focus or activates an item, lets paint() or pump() bring the
// native control up to date, then compares the window, the view's form slots and the notes
// gathered in notes_.
class FormControls : public hosttest::HostFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.device().update_setting("fonts", "default_face", "TestFixed"));
    Shell_Register();
    Draw_Register();
    Controls_Register();
    Web_Register();
    Controls_SetListMenuBar(Host_SetMenuBarList);
    start_host();
    open_host_window();
    // A fatal failure inside open_host_window only leaves that helper, so it has to be asked for
    // here before the host's state is used.
    if (HasFatalFailure()) return;
    env_ = Host_State().env;
    ASSERT_NE(env_, nullptr);
    void* graphics = nullptr;
    ASSERT_EQ(IShell_CreateInstance(env_->shell, CLSID_GRAPHICS, &graphics), NAV_SUCCESS);
    graphics_ = static_cast<IGraphics*>(graphics);
    ASSERT_EQ(HtmlView_NewLayoutView(env_->shell, env_->display, graphics_, &view_), NAV_SUCCESS);
    ASSERT_NE(view_->inline_text, nullptr) << "the hidden in-place control";
  }
  // Takes things down in the reverse order of SetUp: the view goes before the graphics object it
  // was given, and both go before the window and the host. The menu bar hook outlives a fixture,
  // so it is cleared for the tests that follow.
  void TearDown() override {
    HtmlView_FreeLayoutView(view_);
    Nav_ReleaseAndClear(graphics_);
    close_host_window();
    end_host();
    Controls_SetListMenuBar(nullptr);
    platform::win::end_thread(GetCurrentThreadId());
  }

  void page(const std::string& html, std::uint32_t properties = HTML_PROP_INLINE_EDIT) {
    std::strncpy(view_->base_address, "http://h/", sizeof view_->base_address - 1);
    view_->properties = properties;
    ASSERT_EQ(HtmlView_LoadPage(view_, html.data(), static_cast<int>(html.size())), 1);
    ASSERT_EQ(HtmlView_LayOut(view_, 240, 280), 1);
    HtmlFocus_ChooseAfterLayout(view_);
    view_->notify = formtest::record;
    view_->notify_user = &notes_;
  }
  // In-place editing starts, moves and saves its text during a paint, so tests call this after a
  // focus change or typing before they look at the field.
  void paint() {
    HtmlPaint_Paint(view_, HTML_NO_PEN, HTML_NO_PEN);
    pump();
  }
  // Gives the stream offset of the item of this kind with zero-based index n, or -1 when there are
  // fewer. The count n drops only on items of the right kind, because the kind is compared first.
  int nth(int kind, int n = 0) const {
    for (int o = 0; o < view_->stream_length; o = HtmlDoc_Next(view_, o))
      if (HtmlDoc_Kind(view_, o) == kind && n-- == 0) return o;
    return -1;
  }
  // Looked up afresh on each call, since the window comes and goes; null while no field is open.
  // The in-place control and the full-view editor both appear under this one id.
  HWND field() const { return GetDlgItem(window_, CTL_ID_FIELD); }
  EditState* edit() const { return Edit_State(env_); }
  std::uint32_t inline_properties() const { return static_cast<TextCtlObject*>(view_->inline_text)->properties; }
  bool password_style() const { return (GetWindowLongW(field(), GWL_STYLE) & ES_PASSWORD) != 0; }
  std::string slot_text(int slot) const { return HtmlForm_Text(view_, slot); }

  // The pointers start as null because TearDown also runs when SetUp stops early.
  EnvContext* env_ = nullptr;
  IGraphics* graphics_ = nullptr;
  HtmlView* view_ = nullptr;
  std::vector<Note> notes_;
};

TEST_F(FormControls, AFocusedTextInputIsEditedInPlace) {
  page("<form action=go><input name=q value=hello maxlength=20 size=10 mode=numeric><br>"
       "<input type=password name=pw value=abc><br><input name=z><input type=submit></form>");
  const int q = nth(HTML_INPUT, 0), pw = nth(HTML_INPUT, 1), z = nth(HTML_INPUT, 2);
  ASSERT_EQ(view_->focus, q);
  paint();
  ASSERT_EQ(view_->inline_item, q);
  ASSERT_NE(field(), nullptr);
  EXPECT_EQ(inline_properties(), 0x90000u);
  EXPECT_FALSE(password_style());
  EXPECT_EQ(edit()->max_size, 20);
  char16_t text[32] = {};
  GetWindowTextW(field(), reinterpret_cast<LPWSTR>(text), 32);
  EXPECT_EQ(std::u16string(text), u"hello");
  // The control sits where the input is drawn: one pixel right of the body, H pixels high.
  const int lh = view_->line_height, b = HtmlDoc_Y(view_->stream, q), h = lh + 3;
  RECT r{};
  GetWindowRect(field(), &r);
  // GetWindowRect answers in screen coordinates, so the client area's origin is subtracted before
  // comparing with page positions.
  POINT origin{0, 0};
  ClientToScreen(window_, &origin);
  // With a line height of 16, h is 19, the left edge is 2 + 4 + 1 = 7 and size=10 gives a width of
  // 80 + 8 = 88. The item's y is its bottom edge, so the top is b - h.
  EXPECT_EQ(r.left - origin.x, 2 + lh / 4 + 1 + env_->origin_x);
  EXPECT_EQ(r.top - origin.y, b - h + env_->origin_y);
  EXPECT_EQ(r.right - r.left, 10 * lh / 2 + lh / 2);
  EXPECT_EQ(r.bottom - r.top, h);

  // What is typed is in the slot after the next paint, and in the next submission.
  SetWindowTextW(field(), u"typed");
  paint();
  EXPECT_EQ(slot_text(0), "typed");

  // A password gets the password style; the input focused after it does not.
  HtmlFocus_SetFocus(view_, pw);
  paint();
  EXPECT_EQ(view_->inline_item, pw);
  EXPECT_EQ(inline_properties(), 0x490000u);
  ASSERT_NE(field(), nullptr);
  EXPECT_TRUE(password_style());
  HtmlFocus_SetFocus(view_, z);
  paint();
  EXPECT_EQ(view_->inline_item, z);
  ASSERT_NE(field(), nullptr);
  EXPECT_FALSE(password_style());

  notes_.clear();
  HtmlFocus_Activate(view_, nth(HTML_INPUT, 3));
  ASSERT_EQ(notes_.size(), 1u);
  // An empty input is still sent, as z=, while the submit button without a name adds nothing.
  EXPECT_EQ(notes_[0].address, "http://h/go?q=typed&pw=abc&z=");
}

TEST_F(FormControls, WithoutTheInPlacePropertyActivatingATextInputOnlyRepaints) {
  page("<input name=q value=hello>", 0);
  HtmlFocus_Activate(view_, view_->focus);
  pump();
  EXPECT_EQ(view_->inline_item, -1);
  EXPECT_EQ(field(), nullptr);
  EXPECT_TRUE(notes_.empty());
}

TEST_F(FormControls, TheOptionListShowsTheOptionsAndTakesTheChoice) {
  page("<select name=a><option>x<option>y</select><br>"
       "<select name=b><option>one<option selected>two<option>three</select>", 0);
  const int b = nth(HTML_SELECT, 1);
  HtmlFocus_Activate(view_, b);
  ASSERT_NE(view_->option_list, nullptr);
  ASSERT_EQ(notes_.size(), 1u);
  EXPECT_EQ(notes_[0].code, HTML_NOTIFY_OPENED);
  EXPECT_EQ(notes_[0].kind, HTML_ELEM_SELECT);
  EXPECT_EQ(notes_[0].viewer, nullptr);
  const ListState& list = static_cast<MenuCtlObject*>(view_->option_list)->list;
  ASSERT_EQ(list.count, 3u);
  // The numbers run over the whole page from 1: the first select's options take 1 and 2, so this
  // list holds 3 to 5. The selection below is a row of this list instead, counted from 0.
  EXPECT_EQ(list.data[0], 3u);
  EXPECT_EQ(list.data[2], 5u);
  EXPECT_EQ(std::u16string(list.texts[1]), u"two");
  EXPECT_EQ(list.selection, 1);

  // No focus notification while the list is open.
  HtmlFocus_Notify(view_, b);
  EXPECT_EQ(notes_.size(), 1u);

  // The list's window exists only once the messages have run, and the selection is set through
  // that window.
  pump();
  ASSERT_NE(list.window, nullptr);
  SendMessageW(list.window, LB_SETCURSEL, 2, 0);
  EXPECT_EQ(HtmlForm_EndOptionList(view_, 1), 1);
  EXPECT_EQ(view_->option_list, nullptr);
  // The choice is kept as the option's stream offset, not as a row: row 2 here is "three", the
  // fifth option of the page, hence index 4.
  EXPECT_EQ(HtmlForm_Choice(view_, view_->stream[b + HtmlSelectItem::slot]), nth(HTML_OPTION, 4));
  ASSERT_EQ(notes_.size(), 2u);
  EXPECT_EQ(notes_[1].code, HTML_NOTIFY_CLOSED);

  // Clear leaves the choice.
  HtmlFocus_Activate(view_, b);
  pump();
  SendMessageW(static_cast<MenuCtlObject*>(view_->option_list)->list.window, LB_SETCURSEL, 0, 0);
  EXPECT_EQ(HtmlForm_EndOptionList(view_, 0), 1);
  EXPECT_EQ(HtmlForm_Choice(view_, view_->stream[b + HtmlSelectItem::slot]), nth(HTML_OPTION, 4));
  EXPECT_EQ(HtmlForm_EndOptionList(view_, 1), 0) << "no list";
}

TEST_F(FormControls, TheEditorEditsTheTextareaInFullView) {
  page("<input type=password name=q value=typed><br><textarea name=t maxlength=30>first\nsecond</textarea><br>"
       "<a href=after>after</a>");
  const int t = nth(HTML_TEXTAREA);
  // What was typed in place is kept when the editor takes the one field over.
  paint();
  ASSERT_NE(field(), nullptr);
  ASSERT_TRUE(password_style());
  SetWindowTextW(field(), u"changed");
  notes_.clear();
  HtmlFocus_SetFocus(view_, t);
  // Moving the focus may leave a note of its own; dropping it lets the count below cover the
  // activation alone.
  notes_.clear();
  HtmlFocus_Activate(view_, t);
  // No paint came between, so activating the textarea itself must save the in-place text before
  // the field is reused.
  EXPECT_EQ(slot_text(0), "changed");
  ASSERT_NE(view_->editor, nullptr);
  ASSERT_NE(view_->editor_keys, nullptr);
  ASSERT_EQ(notes_.size(), 1u);
  EXPECT_EQ(notes_[0].code, HTML_NOTIFY_OPENED);
  EXPECT_EQ(notes_[0].kind, HTML_ELEM_TEXT);
  EXPECT_EQ(std::u16string(edit()->title), u"Enter Text..");
  EXPECT_EQ(edit()->max_size, 30);
  EXPECT_EQ(std::u16string(edit()->initial_text), u"first\nsecond");
  const SoftKeyState& keys = static_cast<SoftKeyCtlObject*>(view_->editor_keys)->keys;
  ASSERT_EQ(keys.count, 2u);
  EXPECT_EQ(std::u16string(keys.buttons[0].text), u"OK");
  EXPECT_EQ(std::u16string(keys.buttons[1].text), u"CANCEL");
  EXPECT_EQ(static_cast<TextCtlObject*>(view_->editor)->properties, 0xB0000u);
  pump();
  ASSERT_NE(field(), nullptr);
  EXPECT_FALSE(password_style()) << "the password input's style ended with it";
  EXPECT_NE(GetWindowLongW(field(), GWL_STYLE) & ES_MULTILINE, 0);

  HtmlFocus_Notify(view_, t);
  EXPECT_EQ(notes_.size(), 1u) << "no focus notification while the editor is open";

  SetWindowTextW(field(), u"new words");
  // The argument is the index of the soft key: 0 is OK, 1 is CANCEL, and 2 has no button and is
  // refused with 0.
  EXPECT_EQ(HtmlView_EndEdit(view_, 0), 1);
  EXPECT_EQ(view_->editor, nullptr);
  EXPECT_EQ(view_->editor_keys, nullptr);
  EXPECT_EQ(slot_text(1), "new words");
  // Only a lower bound, because the focus moving on after the close may add notes; the close must
  // still come directly after the open.
  ASSERT_GE(notes_.size(), 2u);
  EXPECT_EQ(notes_[1].code, HTML_NOTIFY_CLOSED);
  EXPECT_EQ(view_->focus, nth(HTML_LINK)) << "the focus moves on";

  // Cancel drops the text.
  HtmlFocus_Activate(view_, t);
  pump();
  SetWindowTextW(field(), u"dropped");
  EXPECT_EQ(HtmlView_EndEdit(view_, 1), 1);
  EXPECT_EQ(slot_text(1), "new words");
  EXPECT_EQ(HtmlView_EndEdit(view_, 2), 0);
}

}  // namespace
