// The viewer object's slots: creation through the shell, the rectangle and page loading, keys
// and pen, the scroll bar, the option list and the editor, and the relayout of a rotation.
#include <string>

#include "nav/html/html_form.h"
#include "nav/html/html_sizes.h"
#include "nav/html/tests/scripted_web.h"
#include "nav/html/tests/viewer_fixture.h"

namespace {

using viewertest::Viewer;

// Links "l1" .. "lN", one a line, addresses "/pN.html".
std::string links(int n) {
  // The addresses are relative: links(1) gives <body><a href="p1.html">l1</a><br></body>, and the
  // viewer completes "p1.html" with the base address.
  std::string page = "<body>";
  for (int i = 1; i <= n; ++i) page += "<a href=\"p" + std::to_string(i) + ".html\">l" + std::to_string(i) + "</a><br>";
  return page + "</body>";
}

class ViewerSlots : public Viewer {
 protected:
  std::string page_address(int i) const {
    // This keeps the base up to its last slash, so ".../page/index.html" and 3 give
    // ".../page/p3.html", the address expected in a notification.
    return base_.substr(0, base_.rfind('/') + 1) + "p" + std::to_string(i) + ".html";
  }
  int line_of(int offset) const {
    for (int i = 0; i < view_->line_count; ++i)
      if (view_->line_start[i + 1] > offset) return i;
    return -1;
  }
  // Moves the open option list's selection as the user's keys in its window would.
  void choose(int line) {
    // The selection is set in the native list box, counted from 0. LB_SETCURSEL sends no selection
    // notification to the list's parent, so the choice stays pending until a key closes the list.
    auto* list = static_cast<MenuCtlObject*>(view_->option_list);
    ASSERT_NE(list->state->window, nullptr);
    SendMessageW(list->state->window, LB_SETCURSEL, static_cast<WPARAM>(line), 0);
  }
  // The screen y of the middle of the line holding the item.
  int middle_of(int offset) const {
    const int line = line_of(offset);
    return (HtmlDoc_LineBottom(view_, line - 1) + HtmlDoc_LineBottom(view_, line)) / 2 -
           HtmlDoc_LineBottom(view_, view_->first_line - 1) - view_->scroll_offset;
  }
};

TEST_F(ViewerSlots, SetDataWithoutARectangleOnlyStoresThePageAndTheFirstRectangleLaysItOutOnce) {
  // The route is added before the page is set, so an image request could be answered as soon as it
  // is made.
  picture_route("/page/a.png", painttest::png_of("pix 1 1\nb #0000FF\n---\nb\n"));
  set_data("<body><img src=\"a.png\">text</body>");
  EXPECT_NE(view_->text, nullptr);
  // Without a rectangle the text is kept, but there is no layout, no notification and no image
  // request yet.
  EXPECT_EQ(view_->stream_length, 0);
  EXPECT_TRUE(seen_.empty());
  EXPECT_TRUE(server_.requests().empty());

  set_rect(240, 320);
  ASSERT_TRUE(pump_until([&] { return loaded(); }));
  EXPECT_GT(view_->stream_length, 0);
  EXPECT_EQ(server_.requests().size(), 1u);
  // The count is saved because seen_ is not cleared: the repeated rectangle must leave both it and
  // the number of requests unchanged.
  const std::size_t notified = seen_.size();

  set_rect(240, 320);
  drain();
  EXPECT_EQ(seen_.size(), notified) << "the same rectangle does nothing";
  EXPECT_EQ(server_.requests().size(), 1u) << "one image pass";
  NavRect r{};
  IHtmlViewer_GetRect(viewer_, &r);
  EXPECT_EQ(r.dx, 240);
  EXPECT_EQ(r.dy, 320);
  // These slots are called straight through the object's ops table to pin down their fixed
  // answers: -1, 0 and the viewer itself. slot4 is null, so it must not be called.
  EXPECT_EQ(NavOps<IHtmlViewerOps>(viewer_)->Slot9(viewer_), -1);
  EXPECT_EQ(NavOps<IHtmlViewerOps>(viewer_)->Slot17(viewer_), 0);
  EXPECT_EQ(NavOps<IHtmlViewerOps>(viewer_)->Slot13(viewer_), viewer_);
  EXPECT_EQ(NavOps<IHtmlViewerOps>(viewer_)->slot4, nullptr);
  // An unknown option and a null base address are both refused with an error code.
  EXPECT_EQ(IHtmlViewer_SetOption(viewer_, 0x12345, 0), NAV_EREFUSED);
  EXPECT_EQ(IHtmlViewer_SetOption(viewer_, HTMLOPT_BASE_ADDRESS, 0), NAV_EREFUSED);
}

TEST_F(ViewerSlots, KeysMoveTheFocusAndSelectAndTapsActivateLinks) {
  show(links(3));
  shot("links");
  const std::vector<int> runs = all_of(HTML_LINK);
  ASSERT_EQ(runs.size(), 3u);
  // Loading alone puts the focus on the first link, before any key.
  EXPECT_EQ(view_->focus, runs[0]);
  // The notifications of the load are dropped, so the counts below belong to the keys alone.
  seen_.clear();
  EXPECT_EQ(key(KEY_DOWN), 1);
  EXPECT_EQ(view_->focus, runs[1]);
  EXPECT_EQ(key(KEY_UP), 1);
  EXPECT_EQ(view_->focus, runs[0]);
  // Each move reports once, and entry 0 is the move down, which names the link that gained the
  // focus.
  ASSERT_EQ(count(HTML_NOTIFY_FOCUS), 2);
  EXPECT_EQ(of_code(HTML_NOTIFY_FOCUS)[0].element, runs[1]);
  EXPECT_EQ(of_code(HTML_NOTIFY_FOCUS)[0].kind, HTML_ELEM_LINK);
  EXPECT_EQ(key(KEY_SELECT), 1);
  ASSERT_EQ(count(HTML_NOTIFY_LINK), 1);
  EXPECT_EQ(of_code(HTML_NOTIFY_LINK)[0].address, page_address(1));
  EXPECT_EQ(of_code(HTML_NOTIFY_LINK)[0].method, "get");
  EXPECT_EQ(key(KEY_4), 0) << "keys it has no use for";

  seen_.clear();
  // The pen going down is enough: the same event moves the focus to the third link and activates
  // it, with no pen up needed.
  EXPECT_EQ(pen(EVT_PEN_DOWN, 4, middle_of(runs[2])), 1);
  EXPECT_EQ(view_->focus, runs[2]);
  ASSERT_EQ(count(HTML_NOTIFY_LINK), 1);
  EXPECT_EQ(of_code(HTML_NOTIFY_LINK)[0].address, page_address(3));
  // The point is far to the right of and below the three short lines, so the event is not used and
  // returns 0.
  EXPECT_EQ(pen(EVT_PEN_DOWN, 200, 300), 0) << "nothing under the pen";
}

TEST_F(ViewerSlots, TheScrollBarJumpsAndDrags) {
  IHtmlViewer_SetProperties(viewer_, HTML_PROP_SCROLL_BAR);
  show(links(60), 240, 200);
  const int doc = HtmlDoc_LineBottom(view_, view_->line_count - 1);
  // More than twice the view's height of 200, so the page has a good distance to scroll.
  ASSERT_GT(doc, 400);
  // Five pixels in from the right edge of the 240 wide view, inside the scroll bar's column.
  const int x = 235;
  // Below the thumb: to the end.
  EXPECT_EQ(pen(EVT_PEN_DOWN, x, 150), 1);
  const int end_line = view_->first_line;
  EXPECT_GT(end_line, 0);
  // end_line is one past the last line shown, so it equals line_count when the end of the page is
  // visible.
  EXPECT_EQ(view_->end_line, view_->line_count);
  shot("scrolled_to_end");
  // Above the thumb: to the top.
  EXPECT_EQ(pen(EVT_PEN_DOWN, x, 2), 1);
  EXPECT_EQ(view_->first_line, 0);
  EXPECT_EQ(view_->scroll_offset, 0);
  // On the view's bottom edge below the thumb: nothing.
  EXPECT_EQ(pen(EVT_PEN_DOWN, x, 200), 0);
  EXPECT_EQ(view_->first_line, 0);
  // On the thumb: a drag that pen moves in the column continue.
  EXPECT_EQ(pen(EVT_PEN_DOWN, x, 5), 0);
  EXPECT_NE(view_->drag_x, 0x7FFFFFFF);
  // A move outside the column scrolls nothing but does not end the drag either, as the next move
  // shows.
  pen(EVT_PEN_MOVE, 100, 60);
  EXPECT_EQ(view_->first_line, 0) << "outside the column";
  pen(EVT_PEN_MOVE, x, 60);
  const int dragged = view_->first_line;
  EXPECT_GT(dragged, 0);
  // y = 60 of 200 must land between the top and the end, which shows that the drag follows the pen
  // and does not jump.
  EXPECT_LT(dragged, end_line);
  pen(EVT_PEN_MOVE, x + 1, 120);
  EXPECT_GT(view_->first_line, dragged);
  // A pen elsewhere ends the drag.
  pen(EVT_PEN_DOWN, 100, 5);
  const int stay = view_->first_line;
  // This move is back in the column, where it would scroll if the drag were still on.
  pen(EVT_PEN_MOVE, x, 190);
  EXPECT_EQ(view_->first_line, stay);
}

TEST_F(ViewerSlots, TheOptionListRecordsTheChoiceOrKeepsTheOldOne) {
  show("<body><form action=\"send\"><select name=\"s\"><option value=\"a\">A<option value=\"b\">B"
       "<option value=\"c\">C</select><input type=submit value=Go></form></body>");
  const int select = first_of(HTML_SELECT);
  ASSERT_GE(select, 0);
  // The select is the first item that can take the focus, so the first KEY_SELECT below opens its
  // list.
  ASSERT_EQ(view_->focus, select);
  seen_.clear();
  EXPECT_EQ(key(KEY_SELECT), 1);
  ASSERT_NE(view_->option_list, nullptr);
  EXPECT_EQ(count(HTML_NOTIFY_OPENED), 1);
  // The list window takes the user's keys itself; here its selection is moved for them.
  choose(2);
  EXPECT_EQ(key(KEY_DOWN), 1) << "other keys go to the list";
  EXPECT_EQ(key(KEY_SELECT), 1);
  EXPECT_EQ(view_->option_list, nullptr);
  EXPECT_EQ(count(HTML_NOTIFY_CLOSED), 1);

  // Clear keeps the choice.
  EXPECT_EQ(key(KEY_SELECT), 1);
  ASSERT_NE(view_->option_list, nullptr);
  // The pending selection is now "a"; if the clear key took it, the address submitted below would
  // hold s=a.
  choose(0);
  EXPECT_EQ(key(KEY_CLR), 1);
  EXPECT_EQ(view_->option_list, nullptr);
  EXPECT_EQ(count(HTML_NOTIFY_CLOSED), 2);

  seen_.clear();
  // Down moves the focus from the select to the submit button, and selecting that sends the form
  // with the stored choice.
  EXPECT_EQ(key(KEY_DOWN), 1);
  EXPECT_EQ(key(KEY_SELECT), 1);
  ASSERT_EQ(count(HTML_NOTIFY_SUBMIT), 1);
  EXPECT_NE(of_code(HTML_NOTIFY_SUBMIT)[0].address.find("s=c"), std::string::npos)
      << of_code(HTML_NOTIFY_SUBMIT)[0].address;
}

TEST_F(ViewerSlots, TheEditorTakesOrDropsItsTextByKeyAndBySoftKeyEvent) {
  show("<body><form action=\"send\"><textarea name=\"t\" rows=2 cols=10>old</textarea>"
       "<input type=submit value=Go></form></body>");
  const int area = first_of(HTML_TEXTAREA);
  ASSERT_EQ(view_->focus, area);
  // The textarea's item holds only a slot number; the text itself is read from the view by that
  // number.
  const int slot = view_->stream[area + HtmlTextareaItem::slot];
  struct Case {
    bool by_event;
    bool take;
  };
  // The rounds share one page, so the text taken in one round is what the next one starts from.
  for (const Case c : {Case{false, true}, Case{false, false}, Case{true, true}, Case{true, false}}) {
    SCOPED_TRACE(std::string(c.by_event ? "event 0x200 " : "soft key ") + (c.take ? "takes" : "drops"));
    // A copy is needed, since the slot's content can change when the editor closes.
    const std::string before = HtmlForm_Text(view_, slot);
    seen_.clear();
    EXPECT_EQ(key(KEY_SELECT), 1);
    ASSERT_NE(view_->editor, nullptr);
    EXPECT_EQ(count(HTML_NOTIFY_OPENED), 1);
    const std::u16string typed = c.by_event ? u"event" : u"typed";
    EditState* edit = Edit_State(env_);
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(edit->edit_window, nullptr);
    // The text is put straight into the native edit window, as typing would leave it, and the
    // form's slot sees it only if the editor takes it.
    SetWindowTextW(edit->edit_window, typed.c_str());
    if (c.by_event)
      EXPECT_EQ(IHtmlViewer_HandleEvent(viewer_, HTML_EVT_SOFTKEY, c.take ? 0 : 1, 0), 1);
    else
      EXPECT_EQ(key(c.take ? KEY_SOFT1 : KEY_SOFT2), 1);
    EXPECT_EQ(view_->editor, nullptr);
    EXPECT_EQ(count(HTML_NOTIFY_CLOSED), 1);
    // Parameter 0 of the event takes the text like KEY_SOFT1, and 1 drops it like KEY_SOFT2. After
    // a drop the slot must still hold what it held before the editor opened.
    EXPECT_EQ(std::string(HtmlForm_Text(view_, slot)), c.take ? (c.by_event ? "event" : "typed") : before);
    // Taking the text moves the focus on; come back for the next round.
    view_->focus = area;
  }
}

TEST_F(ViewerSlots, RotationKeepsTheFocusedLinkAndTheTypedText) {
  std::string page = "<body><form action=\"send\"><input type=text name=\"q\" size=8></form>";
  for (int i = 1; i <= 8; ++i)
    page += "<a href=\"p" + std::to_string(i) + ".html\">a link that wraps at the narrow width number " +
            std::to_string(i) + "</a> ";
  page += "</body>";
  show(page, 240, 320);
  const int input = first_of(HTML_INPUT);
  ASSERT_GE(input, 0);
  // Each slot is a block of HTML_TEXT_SLOT_SIZE bytes in text_values, so slot 2 starts at twice
  // that size. Writing there sets the text without opening an editor.
  const int slot = view_->stream[input + HtmlInputItem::slot];
  // Typed text, with the focus on the fifth link.
  std::snprintf(view_->text_values + slot * HTML_TEXT_SLOT_SIZE, HTML_TEXT_SLOT_SIZE, "%s", "typed");
  // The text input comes before the links and has the focus first, so five moves down end on link
  // 5, not link 6.
  for (int i = 0; i < 5; ++i) key(KEY_DOWN);
  ASSERT_EQ(view_->stream[view_->focus], HTML_LINK);
  // focus is an offset into the stream and may differ after a relayout, so the link is recognised
  // by its group number.
  const int group = view_->stream[view_->focus + HtmlLinkItem::group];

  set_rect(320, 240);
  shot("rotated");
  set_rect(240, 320);
  ASSERT_GE(view_->focus, 0);
  ASSERT_EQ(view_->stream[view_->focus], HTML_LINK);
  EXPECT_EQ(view_->stream[view_->focus + HtmlLinkItem::group], group);
  seen_.clear();
  key(KEY_SELECT);
  ASSERT_EQ(count(HTML_NOTIFY_LINK), 1);
  // Activating the link proves that the focus is still on the fifth address, not merely on some
  // link.
  EXPECT_EQ(of_code(HTML_NOTIFY_LINK)[0].address, page_address(5));
  // The input is looked up again, because its offset and slot come from the latest layout.
  EXPECT_STREQ(HtmlForm_Text(view_, view_->stream[first_of(HTML_INPUT) + HtmlInputItem::slot]), "typed");

  // Without a focus the typed text survives too.
  view_->focus = -1;
  // With no focused item to carry over, the relayout must still keep the form's values.
  set_rect(320, 240);
  set_rect(240, 320);
  EXPECT_STREQ(HtmlForm_Text(view_, view_->stream[first_of(HTML_INPUT) + HtmlInputItem::slot]), "typed");
}

TEST_F(ViewerSlots, ResetDropsThePageAndAnEmptyRectangleClosesTheEditors) {
  show("<body><select name=\"s\"><option>A<option>B</select></body>");
  // The list must be open when the rectangle becomes empty, or the check after it would prove
  // nothing.
  key(KEY_SELECT);
  ASSERT_NE(view_->option_list, nullptr);
  set_rect(0, 0);
  EXPECT_EQ(view_->option_list, nullptr);
  IHtmlViewer_Reset(viewer_);
  EXPECT_EQ(view_->text, nullptr);
  EXPECT_EQ(view_->text_length, 0);
  EXPECT_EQ(view_->image_slots, 0);
  // With no page left, a new rectangle and a key must still work, and the key still counts as
  // handled.
  set_rect(240, 320);
  EXPECT_EQ(key(KEY_DOWN), 1);
}

}  // namespace
