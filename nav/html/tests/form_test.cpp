// Form controls, focus and links, submission and page state on a laid-out view record: the
// controls' defaults and drawing, the queries a submission sends, address resolution, the focus
// keys, access keys and anchors, and the page-state text.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "nav/env/applet.h"
#include "nav/env/helpers.h"
#include "nav/html/html_sizes.h"
#include "nav/html/html_url.h"
#include "nav/html/tests/form_fixture.h"

namespace {

using formtest::Forms;
using formtest::Note;
using painttest::kBlack;
using painttest::kWhite;

// The tests here lay a small page out, drive it as keys and the pen would or write the view's
// choice and text arrays directly, and then read the recorded notifications, the view's fields or
// the painted pixels. Laying out clears the recorded notifications, so what a test finds there
// came after the layout. Controls are known by their item offsets, which belong to one layout, and
// a radio group or select holds the offset of its chosen item in a slot. Submission tests go
// through a helper that activates a submit input and hands back the notification it caused.
class Submit : public Forms {
 protected:
  // Other items don't use up n: the conditions short-circuit, so the count goes down just at
  // submit inputs. A missing one records a failure and gives -1, and the test runs on.
  int submit(int n = 0) {
    for (const htmltest::Item& it : items())
      if (it.kind == HTML_INPUT && u8(it.offset + HtmlInputItem::type) == HTML_INPUT_SUBMIT && n-- == 0) return it.offset;
    ADD_FAILURE() << "no submit input";
    return -1;
  }
  // Activates the submit input and returns the one notification it sent.
  Note send(int n = 0) {
    // Forgets notifications of earlier activations, so that the count below covers this one alone
    // and a test can send twice from one page.
    notes_.clear();
    HtmlFocus_Activate(view_, submit(n));
    // An ASSERT cannot stand in a function that returns a value, so the check goes on and the next
    // line covers the empty case.
    EXPECT_EQ(notes_.size(), 1u);
    return notes_.empty() ? Note{} : notes_.back();
  }
};

TEST_F(Submit, FormsSendTheirQueryAsTheirMethodSays) {
  const std::string fields = "<input name=a value=1><input name=b value=\"x y\">";
  struct Case {
    std::string page;
    const char* method;
    const char* address;
    const char* data;  // null: no data
  };
  // A get query follows the address after "?", and without fields there is no "?". A post keeps
  // the address bare and passes the same query as data. The unchecked box c is left out, while d,
  // checked but without a value, sends "on". In the last case the unmarked radio e sends "on"
  // because a group without a mark chooses its first radio; the reset input sends nothing, nor
  // does a submit input without a name.
  const Case cases[] = {
      {"<form action=act>" + fields + "<input type=submit value=Go></form>", "get", "http://h/dir/act?a=1&b=x+y", nullptr},
      {"<form action=act><input type=submit value=Go></form>", "get", "http://h/dir/act", nullptr},
      {"<form action=act method=post>" + fields + "<input type=submit></form>", "post", "http://h/dir/act", "a=1&b=x+y"},
      {"<form action=/q><input type=checkbox name=c value=v><input type=checkbox name=d checked>"
       "<input type=submit></form>",
       "get", "http://h/q?d=on", nullptr},
      {"<form action=q><input type=hidden name=h value=s><input type=radio name=r value=a>"
       "<input type=radio name=r value=b checked><input type=radio name=e><select name=s><option value=1>One"
       "<option value=2 selected>Two</select><textarea name=t>hi there</textarea><input type=reset name=x value=r>"
       "<input type=submit></form>",
       "get", "http://h/dir/q?h=s&r=b&e=on&s=2&t=hi+there", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    page(c.page);
    const Note n = send();
    EXPECT_EQ(n.code, HTML_NOTIFY_SUBMIT);
    EXPECT_EQ(n.viewer, view_);
    EXPECT_EQ(n.element, submit());
    EXPECT_EQ(n.method, c.method);
    EXPECT_EQ(n.address, c.address);
    // The recorder stores "" for a null pointer, so has_data is what tells no data from empty
    // data.
    EXPECT_EQ(n.has_data, c.data != nullptr);
    if (c.data) {
      EXPECT_EQ(n.data, c.data);
    }
  }
}

TEST_F(Submit, OnlyTheActivatedButtonIsSentAndTextsAreTheSlots) {
  page("<form action=act><input name=q value=old><input type=submit name=s value=one>"
       "<input type=submit name=s value=\"t&wo\"></form>");
  // Changes the slot while the page's own value stays "old"; the addresses below show that a
  // submission reads the slot.
  set_text(named("q"), "new text");
  // The "&" of the value becomes %26, as a bare one would start a new field. Input 1 goes first
  // and input 0 second from the same page, and neither query holds the other button's value.
  EXPECT_EQ(send(1).address, "http://h/dir/act?q=new+text&s=t%26wo");
  EXPECT_EQ(send(0).address, "http://h/dir/act?q=new+text&s=one");
}

TEST_F(Submit, AQueryThatWouldOverflowEndsWithTheLastWholeField) {
  std::string html = "<form action=act>";
  const std::string value(100, 'x');
  // Counting from 10 keeps the field names at three characters, so the fields are equally long and
  // the expected size can be computed.
  for (int i = 10; i < 40; ++i) html += "<input type=hidden name=f" + std::to_string(i) + " value=" + value + ">";
  page(html + "<input type=submit></form>");
  const std::string address = send().address;
  // "http://h/dir/act?" and 19 fields of "fNN=" + 100 bytes, joined by "&".
  EXPECT_EQ(address.size(), 17u + 19 * 105 - 1);
  // The fields run from f10 to f28. With them the address has 17 + 1995 - 1 = 2011 characters; f29
  // would make it 2116 and is dropped whole instead of being cut.
  EXPECT_EQ(address.substr(address.size() - 105), "&f28=" + value);
}

TEST_F(Submit, NothingIsSentOutsideAFormWithoutAnActionOrWithoutANotifyFunction) {
  // The first page has no form around the button, the second has a form without an action.
  for (const char* html : {"<input type=submit>", "<form><input name=a value=1><input type=submit></form>"}) {
    page(html);
    HtmlFocus_Activate(view_, submit());
    EXPECT_TRUE(notes_.empty()) << html;
  }
  page("<form action=act><input type=submit></form>");
  // Must come after page(), which sets the recording function again.
  view_->notify = nullptr;
  HtmlFocus_Activate(view_, submit());
  EXPECT_TRUE(notes_.empty());
}

TEST_F(Submit, ControlsWithoutStateSendNothing) {
  page("<form action=act><input name=q value=1><input type=checkbox name=c checked><select name=s><option>x"
       "</select><textarea name=t>t</textarea><input type=hidden name=h value=kept><input type=submit></form>");
  // As after a failed allocation of the state arrays.
  Helper_Free(view_->choices);
  Helper_Free(view_->text_values);
  // The pointers have to be cleared after the frees, as the submission, the save and the repaint
  // below would otherwise read released memory.
  view_->choices = nullptr;
  view_->text_values = nullptr;
  // The hidden input is still sent, since its value does not come from the released arrays.
  EXPECT_EQ(send().address, "http://h/dir/act?h=kept");
  // Without the arrays the saved text is the three numbers with no query after them.
  EXPECT_EQ(save(), "0,0," + std::to_string(view_->focus));
  clear();
  // Nothing is compared here: drawing the checked box, the select and the texts without their
  // arrays just has to run through.
  repaint();
}

TEST_F(Forms, DefaultsChooseTheFirstOrTheLastMarkedRadioAndOption) {
  page("<input type=radio name=r value=a><input type=radio name=r value=b>"
       "<input type=radio name=t checked><input type=radio name=t><input type=radio name=t checked>"
       "<select name=s><option>A<option>B</select>"
       "<select name=u><option selected>A<option>B<option selected>C</select><select name=v></select>");
  // A radio's choice is the offset of the chosen radio of its group. Group r has no mark, so its
  // first radio is chosen.
  EXPECT_EQ(choice(nth(HTML_INPUT, 0)), nth(HTML_INPUT, 0));
  // Inputs 2 to 4 form group t. Input 3 is itself unmarked, but the slot it shares answers with
  // input 4, the later of the two marked ones.
  EXPECT_EQ(choice(nth(HTML_INPUT, 3)), nth(HTML_INPUT, 4));
  EXPECT_EQ(input_slot(nth(HTML_INPUT, 0)), input_slot(nth(HTML_INPUT, 1))) << "one slot per group";
  EXPECT_EQ(chosen_label(named("s")), "A");
  EXPECT_EQ(chosen_label(named("u")), "C");
  // A select without options has nothing to choose, not even a first option as a default.
  EXPECT_EQ(choice(named("v")), -1);
}

TEST_F(Forms, AResetRestoresEveryControlOfThePage) {
  page("<form action=a><input name=q value=start><input type=checkbox name=c><input type=radio name=r checked>"
       "<input type=radio name=r><input type=reset></form>"
       "<form action=b><textarea name=t>words</textarea><select name=s><option>A<option>B</select></form>");
  // The inputs in page order are q, c, the two radios and the reset, so index 3 is the second
  // radio and index 4 the reset input.
  const int q = named("q"), c = named("c"), r2 = nth(HTML_INPUT, 3), t = named("t"), s = named("s");
  set_text(q, "typed");
  set_text(t, "other");
  HtmlFocus_Activate(view_, c);
  HtmlFocus_Activate(view_, r2);
  // A select's slot holds the offset of an option item; option 1 of the page is B.
  view_->choices[u8(s + HtmlSelectItem::slot)] = nth(HTML_OPTION, 1);
  // A checkbox keeps 0 or 1 in its slot, unlike a radio, whose slot holds an item offset.
  EXPECT_EQ(choice(c), 1);
  EXPECT_EQ(choice(r2), r2);
  // The reset input belongs to the first form, yet the textarea and the select of the second one
  // go back to their defaults too.
  HtmlFocus_Activate(view_, nth(HTML_INPUT, 4));
  EXPECT_EQ(text_of(q), "start");
  EXPECT_EQ(choice(c), 0);
  EXPECT_EQ(choice(r2), nth(HTML_INPUT, 2));
  EXPECT_EQ(text_of(t), "words");
  EXPECT_EQ(chosen_label(s), "A");
}

// ---- drawing ----

class ControlDrawing : public Forms {
 protected:
  // Paints a page from a cleared screen and returns its top rows, row by row, so that two pages
  // can be compared pixel for pixel. The width of 240 matches the default width of page().
  std::vector<NavRGB> picture(const std::string& html, int rows = 60) {
    clear();
    page(html);
    // Takes the focus away before painting, so the pictures don't depend on which control the
    // layout focused.
    view_->focus = -1;
    repaint();
    std::vector<NavRGB> out;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < 240; ++x) out.push_back(at(x, y));
    return out;
  }
  // Reads the two-byte value at byte 2 of the item, the bottom edge from which the drawing tests
  // measure upwards.
  int bottom_of(int item) const { return u16(item + 2); }
};

TEST_F(ControlDrawing, APasswordShowsAStarForEachByte) {
  const auto password = picture("<input type=password value=abc>");
  shot("form_password");
  EXPECT_EQ(password, picture("<input type=text value=***>"));
  // Two stars must give another picture, which shows that the comparison above would notice a
  // wrong number of them.
  EXPECT_NE(password, picture("<input type=text value=**>"));
}

TEST_F(ControlDrawing, ACheckedBoxShowsItsTick) {
  picture("<input type=checkbox checked>");
  shot("form_checkbox");
  // The points scale with the line height. With lh = 16, q is 4 and half is 8: the tick is probed
  // at (6, b - 9) and (13, b - 11), and the frame at (4, b - 13).
  const int lh = h(), q = lh / 4, half = lh / 2, x = 2, b = bottom_of(nth(HTML_INPUT));
  EXPECT_EQ(at(x + q, b - half - 1), kBlack);
  EXPECT_EQ(at(x + 3 * lh / 4 - 1, b - half - 3), kBlack);
  picture("<input type=checkbox>");
  // The same point is white in the unchecked box, so the black found before belongs to the tick.
  // The value b is still the one of the checked page, as both pages have the same layout.
  EXPECT_EQ(at(x + q, b - half - 1), kWhite);
  EXPECT_EQ(at(x + q - 2, b - 3 * lh / 4 - 1), kBlack) << "the box's frame";
}

TEST_F(ControlDrawing, ATooWideTextInputIsCutToTheBlock) {
  // The parser holds the size to the characters of a line in the normal font; in the largest
  // size half a line height per character is more than the block holds.
  const auto wide = picture("<font size=4><input size=100></font>");
  shot("form_wide");
  const int lh = HtmlPaint_LineHeightOfSize(view_, 3), b = bottom_of(nth(HTML_INPUT));
  // Makes sure the case is real: uncut, the input would be wider than the 236 pixels left by a
  // margin of 2 on both sides, and without that the edge below would prove nothing about cutting.
  ASSERT_GT(lh + u8(nth(HTML_INPUT) + HtmlInputItem::size_chars) * lh / 2, 236);
  // Ends as the last column that is not white in a row just above the bottom, or stays -1 when
  // nothing was drawn. With lh = 24 the edge is expected at 2 + 6 + 212 + 12 = 232, give or take
  // one.
  int right = -1;
  for (int x = 0; x < 240; ++x)
    if (at(x, b - 2) != kWhite) right = x;
  // Content width 236 from x = 2: the input is 236 - lh wide plus half a line of frame, and its
  // shadow one pixel right.
  EXPECT_NEAR(right, 2 + lh / 4 + (236 - lh) + lh / 2, 1);
}

TEST_F(ControlDrawing, ATextareaShowsItsFirstLine) {
  const auto two = picture("<textarea cols=8>ab\r\ncd</textarea>");
  shot("form_textarea");
  EXPECT_EQ(two, picture("<textarea cols=8>ab</textarea>"));
  // Had "cd" been joined to the first line, the picture would be this one, so the two must differ.
  EXPECT_NE(two, picture("<textarea cols=8>abcd</textarea>"));
}

TEST_F(ControlDrawing, ThePenHitsAControl) {
  clear();
  // The break puts the controls on the second line, so a hit test that ignored the line's vertical
  // position would fail.
  page("<br><input type=checkbox name=c><input type=submit value=Go>");
  const int box = named("c");
  const int lh = h(), b = bottom_of(box);
  // With a pen position, repaint() returns the offset of the item under it. The first point lies
  // inside the box; the second, at the same height, is to the right of both controls and hits
  // nothing.
  EXPECT_EQ(repaint(2 + lh / 4, b - lh / 2), box);
  EXPECT_EQ(repaint(200, b - lh / 2), -1);
}

// ---- addresses ----

TEST(HtmlUrl, ResolvesAgainstTheBase) {
  struct Case {
    const char* base;
    const char* address;
    const char* resolved;
  };
  const Case cases[] = {
      {"http://h/dir/index.htm", "x", "http://h/dir/x"},
      {"http://h/dir/index.htm", "./x", "http://h/dir/x"},
      {"http://h/dir/index.htm", "/x", "http://h/x"},
      {"http://h/dir/index.htm", "#a", "#a"},
      {"http://h/dir/index.htm", "tel:1", "tel:1"},
      {"http://h/dir/index.htm", "mailto:a", "mailto:a"},
      {"http://h/dir/index.htm", "https://o/p", "https://o/p"},
      {"http://h/dir/index.htm", "", ""},
      {"index.htm", "x", "http://x"},
      {"dir/index.htm", "x", "http://dir/x"},
      {"file:///data/p.htm", "x", "file:///data/x"},
      {"http://h", "x", "http://h/x"},
      {"http://h", "/x", "http://h/x"},
  };
  for (const Case& c : cases) {
    char out[64];
    EXPECT_STREQ(HtmlUrl_Resolve(c.base, c.address, out, sizeof out), c.resolved) << c.base << " + " << c.address;
  }
  char small[12];
  // The directory takes 11 characters and the terminator the twelfth, so nothing of the address
  // fits: the result is cut, but still terminated.
  EXPECT_STREQ(HtmlUrl_Resolve("http://h/d/", "abcdefgh", small, sizeof small), "http://h/d/");
  char host[8], path[8];
  // Eight bytes hold seven characters of the host and the terminator.
  EXPECT_STREQ(HtmlUrl_Host("http://host.example/p", host, sizeof host), "host.ex");
  EXPECT_STREQ(HtmlUrl_Path("http://h/a/b", path, sizeof path), "/a/b");
  // The search starts at index 2, past the slash at 1, and the result counts from the start of the
  // text, not from the starting index.
  EXPECT_EQ(HtmlUrl_IndexOfFrom("a/b/c", '/', 2), 3);
  EXPECT_EQ(HtmlUrl_LastIndexOf("a/b/c", '/'), 3);
  EXPECT_EQ(HtmlUrl_LastIndexOf("abc", '/'), -1);
}

// ---- focus, links and anchors ----

class Focus : public Forms {
 protected:
  // Links l0, l1, ... each on a line of its own.
  static std::string link_lines(int n) {
    std::string html;
    for (int i = 0; i < n; ++i) html += "<a href=l" + std::to_string(i) + ">link " + std::to_string(i) + "</a><br>";
    return html;
  }
  // Gives "" when no item has the focus, which a test cannot tell from a focused item without
  // text.
  std::string focused_text() const {
    for (const htmltest::Item& it : items())
      if (it.offset == view_->focus) return it.text;
    return "";
  }
};

TEST_F(Focus, DownOnTheLastShownItemScrollsOneLineAndFocusesWhatCameIntoView) {
  page(link_lines(20), "http://h/", 0, 240, 100);
  ASSERT_EQ(focused_text(), "link 0");
  // Holds the focused link as it was before the latest press. When the loop ends, that is the link
  // from which Down had to scroll.
  std::string last_in_view;
  while (view_->first_line == 0) {
    last_in_view = focused_text();
    HtmlFocus_MoveKey(view_, HTML_FOCUS_DOWN);
    ASSERT_FALSE(notes_.empty());
  }
  EXPECT_EQ(view_->first_line, 1);
  EXPECT_EQ(view_->scroll_offset, 0);
  // Skips the five characters of "link ", so "link 6" gives 6 and the newly focused link must be
  // "link 7".
  const int shown = std::stoi(last_in_view.substr(5));
  EXPECT_EQ(focused_text(), "link " + std::to_string(shown + 1));
  EXPECT_EQ(notes_.back().code, HTML_NOTIFY_FOCUS);
  EXPECT_EQ(notes_.back().kind, HTML_ELEM_LINK);
  EXPECT_EQ(notes_.back().element, view_->focus);
  // Up comes back over the same stops.
  HtmlFocus_MoveKey(view_, HTML_FOCUS_UP);
  EXPECT_EQ(focused_text(), last_in_view);
}

TEST_F(Focus, InATallTableEachKeyScrollsOneLineHeight) {
  std::string cell;
  for (int i = 0; i < 20; ++i) cell += "row " + std::to_string(i) + "<br>";
  page("<table border=1><tr><td>" + cell + "</td></tr></table>", "http://h/", 0, 240, 100);
  ASSERT_EQ(view_->first_line, 0);
  // The whole table is one line of the page. If it were no taller than one and a half text lines,
  // the scrolling inside a line checked below would not come about.
  ASSERT_GE(HtmlPaint_LineHeight(view_, 0), 3 * view_->line_height / 2) << "the table is a tall line";
  const int lh = view_->line_height;
  // Down moves the offset within the line and leaves the line itself: at a line height of 16 the
  // offsets are 16, 32 and 48, and Up returns through 32 and 16 to 0.
  for (int press = 1; press <= 3; ++press) {
    HtmlFocus_MoveKey(view_, HTML_FOCUS_DOWN);
    EXPECT_EQ(view_->scroll_offset, press * lh);
  }
  for (int press = 2; press >= 0; --press) {
    HtmlFocus_MoveKey(view_, HTML_FOCUS_UP);
    EXPECT_EQ(view_->scroll_offset, press * lh);
  }
  // One more Up at the top of the page must not take the offset below 0.
  HtmlFocus_MoveKey(view_, HTML_FOCUS_UP);
  EXPECT_EQ(view_->scroll_offset, 0);
  EXPECT_EQ(view_->first_line, 0);
}

TEST_F(Focus, AWrappedLinkIsOneStop) {
  page("<a href=a>a link long enough to wrap over lines</a> <a href=b>next</a>", "http://h/", 0, 120, 200);
  // A link broken over several lines has one item per piece, and the pieces share a group number.
  // Group 0 is the first link of the page.
  int runs = 0;
  for (const htmltest::Item& it : items())
    if (it.kind == HTML_LINK && u8(it.offset + HtmlLinkItem::group) == 0) ++runs;
  ASSERT_GE(runs, 2) << "the first link wraps";
  // A single Down has to pass the remaining pieces of the first link.
  HtmlFocus_MoveKey(view_, HTML_FOCUS_DOWN);
  EXPECT_EQ(focused_text(), "next");
}

TEST_F(Focus, AccessKeysFocusAndActivateImageLinksAtOnce) {
  page("<a href=x accesskey=1>one</a><br><a href=pic accesskey=2><img src=p.png width=8 height=8></a>"
       "<br><a href=two>two</a>");
  // With no focus at the start, key 1 has to move it, which accounts for the focus notification
  // that comes before the link's.
  view_->focus = -1;
  EXPECT_EQ(HtmlFocus_AccessKey(view_, KEY_1), 1);
  ASSERT_EQ(notes_.size(), 2u);
  EXPECT_EQ(notes_[0].code, HTML_NOTIFY_FOCUS);
  EXPECT_EQ(notes_[1].code, HTML_NOTIFY_LINK);
  EXPECT_EQ(notes_[1].address, "http://h/dir/x");
  EXPECT_EQ(notes_[1].method, "get");
  EXPECT_FALSE(notes_[1].has_data);
  EXPECT_EQ(focused_text(), "one");
  notes_.clear();
  EXPECT_EQ(HtmlFocus_AccessKey(view_, KEY_2), 1);
  ASSERT_EQ(notes_.size(), 1u);
  EXPECT_EQ(notes_[0].code, HTML_NOTIFY_LINK);
  EXPECT_EQ(notes_[0].address, "http://h/dir/pic");
  EXPECT_EQ(focused_text(), "one") << "an image link is activated without the focus";
  // A key that no link of the page claims returns 0.
  EXPECT_EQ(HtmlFocus_AccessKey(view_, KEY_3), 0);
}

TEST_F(Focus, AnchorsAreFoundByTheirExactName) {
  page("<a name=Top>top</a><br>" + link_lines(30) + "<a name=end></a>the end<br><a href=z>last</a>", "http://h/", 0,
       240, 100);
  const int first = view_->first_line, offset = view_->scroll_offset, focus = view_->focus;
  // "#top" fails because the page's name is "Top" and case counts. A failed jump leaves the line,
  // the offset and the focus as they were.
  for (const char* missing : {"#missing", "#top", "#", ""}) {
    EXPECT_EQ(HtmlState_GoTo(view_, missing), 0) << missing;
    EXPECT_EQ(view_->first_line, first);
    EXPECT_EQ(view_->scroll_offset, offset);
    EXPECT_EQ(view_->focus, focus);
  }
  EXPECT_EQ(HtmlState_GoTo(view_, "#end"), 1);
  EXPECT_GT(view_->first_line, 20);
  EXPECT_LE(view_->first_line, HtmlPaint_LastFirstLine(view_, 100));
  // The focus goes to the link that follows the anchor, which itself is no stop.
  EXPECT_EQ(focused_text(), "last");
  EXPECT_TRUE(notes_.empty()) << "a jump notifies nothing";
  EXPECT_EQ(HtmlState_GoTo(view_, "#Top"), 1);
  EXPECT_EQ(view_->first_line, 0);
}

TEST_F(Focus, QueriesFindElementsAndNames) {
  page("<form action=a><input name=first><input type=submit><select name=s><option>x</select></form>"
       "<a href=1>a</a><hr>");
  // The index counts from 0 among elements of the same name, and the case of the name does not
  // matter.
  EXPECT_EQ(HtmlElem_Find(view_, "INPUT", 1), nth(HTML_INPUT, 1));
  EXPECT_EQ(HtmlElem_Find(view_, "a", 0), nth(HTML_LINK));
  EXPECT_EQ(HtmlElem_Find(view_, "hr", 0), nth(HTML_RULE));
  EXPECT_EQ(HtmlElem_Find(view_, "input", 2), -1);
  EXPECT_EQ(HtmlElem_Find(view_, "div", 0), -1);
  char out[4];
  // The result is the size the full value needs with its terminator, 5 + 1 = 6, although the
  // four-byte buffer receives a cut "fir". A caller can tell from this that the value was cut.
  EXPECT_EQ(HtmlElem_GetAttr(view_, nth(HTML_INPUT), "Name", out, sizeof out), 6);
  EXPECT_STREQ(out, "fir");
  EXPECT_EQ(HtmlElem_GetAttr(view_, nth(HTML_SELECT), "name", out, sizeof out), 2);
  EXPECT_STREQ(out, "s");
  // -4 stands for an attribute the element does not have; asking an input for its "value" gives -1
  // instead.
  EXPECT_EQ(HtmlElem_GetAttr(view_, nth(HTML_INPUT, 1), "name", out, sizeof out), -4);
  EXPECT_EQ(HtmlElem_GetAttr(view_, nth(HTML_LINK), "name", out, sizeof out), -4);
  EXPECT_EQ(HtmlElem_GetAttr(view_, nth(HTML_INPUT), "value", out, sizeof out), -1);
  EXPECT_EQ(HtmlElem_NotSupported(), -1);
}

// Links answer their "href" as the page wrote it (every chunk of a long one) and the access
// key that points at them; other items have neither.
TEST_F(Focus, QueriesAnswerTheHrefAndAccessKeyOfLinks) {
  const std::string long_href = "p/" + std::string(600, 'x');
  page("<a accesskey=select href=\"../next.html?a=1\">n</a> <a href=" + long_href +
       ">long</a> <a accesskey=Select href=y>y</a> <a>bare</a> <input name=i accesskey=up>");
  char out[2048];
  const int first = nth(HTML_LINK);
  // The 16 characters come back as written, not resolved against the page's address, and the
  // terminator makes 17.
  EXPECT_EQ(HtmlElem_GetAttr(view_, first, "HREF", out, sizeof out), 17);
  EXPECT_STREQ(out, "../next.html?a=1");
  EXPECT_EQ(HtmlElem_GetAttr(view_, first, "accesskey", out, sizeof out), 7);
  EXPECT_STREQ(out, "select");
  char small[4];
  EXPECT_EQ(HtmlElem_GetAttr(view_, first, "href", small, sizeof small), 17);
  EXPECT_STREQ(small, "../");
  // A null buffer of size 0 is a way to ask for the size needed.
  EXPECT_EQ(HtmlElem_GetAttr(view_, first, "href", nullptr, 0), 17);
  const int long_run = nth(HTML_LINK, 1);
  // 602 characters and the terminator, 603 in all.
  EXPECT_EQ(HtmlElem_GetAttr(view_, long_run, "href", out, sizeof out), static_cast<int>(long_href.size()) + 1);
  EXPECT_EQ(std::string(out), long_href);
  EXPECT_EQ(HtmlElem_GetAttr(view_, long_run, "accesskey", out, sizeof out), -4);
  // "Select" names no entry of the access-key table: the link has no key.
  EXPECT_EQ(HtmlElem_GetAttr(view_, nth(HTML_LINK, 2), "accesskey", out, sizeof out), -4);
  EXPECT_EQ(HtmlElem_GetAttr(view_, nth(HTML_LINK, 3), "href", out, sizeof out), -4) << "a link without href";
  const int input = nth(HTML_INPUT);
  EXPECT_EQ(HtmlElem_GetAttr(view_, input, "href", out, sizeof out), -4);
  // The page does give this input an access key, but the query answers it for links alone.
  EXPECT_EQ(HtmlElem_GetAttr(view_, input, "accesskey", out, sizeof out), -4);
  EXPECT_EQ(HtmlElem_GetAttr(view_, first + 1, "href", out, sizeof out), -4) << "not the start of an item";
  EXPECT_EQ(HtmlElem_GetAttr(view_, -1, "href", out, sizeof out), -4);
}

// Links sharing an access key each answer it (the key press goes to the last of them); a page
// loaded after them answers only its own keys.
TEST_F(Focus, LinksSharingAnAccessKeyEachAnswerIt) {
  page("<a href=a accesskey=#>a</a> <a href=b accesskey=1>b</a> <a href=c accesskey=#>c</a> <a href=d>d</a>");
  char out[16];
  // Pairs of link index and expected key. The returned size is 2, one character and the
  // terminator.
  const std::pair<int, const char*> cases[] = {{0, "#"}, {1, "1"}, {2, "#"}};
  for (const auto& [n, key] : cases) {
    EXPECT_EQ(HtmlElem_GetAttr(view_, nth(HTML_LINK, n), "accesskey", out, sizeof out), 2) << n;
    EXPECT_STREQ(out, key) << n;
  }
  EXPECT_EQ(HtmlElem_GetAttr(view_, nth(HTML_LINK, 3), "accesskey", out, sizeof out), -4);
  page("<a href=z>z</a> <a href=y accesskey=2>y</a>");
  // The first link of the old page had "#". The new page's first link would answer it too if the
  // keys outlived the load.
  EXPECT_EQ(HtmlElem_GetAttr(view_, nth(HTML_LINK, 0), "accesskey", out, sizeof out), -4) << "no key of the old page";
  EXPECT_EQ(HtmlElem_GetAttr(view_, nth(HTML_LINK, 1), "accesskey", out, sizeof out), 2);
  EXPECT_STREQ(out, "2");
}

// ---- page state ----

const char* kStatePage =
    "<form action=a><input name=q value=one><input type=password name=pw><input type=checkbox name=c value=v>"
    "<input type=checkbox name=d><input type=radio name=r value=a><input type=radio name=r value=b>"
    "<select name=s><option value=1>One<option value=\"2 2\">Two</select><textarea name=t>first</textarea>"
    "<input type=submit name=go value=Go></form>";

class State : public Forms {
 protected:
  // Moves the controls away from their defaults, using texts with a space, "&" and a line break
  // that need escaping in a query. Input 5 is the radio with value b and option 1 the one with
  // value "2 2". Setting the focus field directly sends no notification.
  void change_everything() {
    set_text(named("q"), "typed & more");
    set_text(named("pw"), "secret");
    set_text(named("t"), "line\nnext");
    HtmlFocus_Activate(view_, named("c"));
    HtmlFocus_Activate(view_, named("d"));
    HtmlFocus_Activate(view_, nth(HTML_INPUT, 5));
    view_->choices[u8(named("s") + HtmlSelectItem::slot)] = nth(HTML_OPTION, 1);
    view_->focus = named("t");
  }
  // A snapshot to compare before and after a restore. googletest finds PrintTo by its name and
  // uses it to show both sides of a failed comparison.
  struct Values {
    std::vector<int> choices;
    std::vector<std::string> texts;
    int focus;
    bool operator==(const Values&) const = default;
    friend void PrintTo(const Values& v, std::ostream* os) {
      *os << "focus " << v.focus << " choices";
      for (int c : v.choices) *os << " " << c;
      *os << " texts";
      for (const std::string& t : v.texts) *os << " \"" << t << "\"";
    }
  };
  // Choices are read per control, so both radios of a group contribute their shared choice, while
  // texts are read slot by slot.
  Values values() const {
    Values v{{}, {}, view_->focus};
    // The choices of the controls (a radio group's later radios leave counted slots unused).
    for (const htmltest::Item& it : items()) {
      const int type = it.kind == HTML_INPUT ? u8(it.offset + HtmlInputItem::type) : -1;
      if (it.kind == HTML_SELECT || type == HTML_INPUT_CHECKBOX || type == HTML_INPUT_RADIO)
        v.choices.push_back(choice(it.offset));
    }
    for (int t = 0; t < view_->text_count; ++t) v.texts.push_back(HtmlForm_Text(view_, t));
    return v;
  }
};

TEST_F(State, ASavedStateComesBackAfterALayout) {
  page(kStatePage);
  change_everything();
  const Values before = values();
  char saved[HTML_STATE_SIZE];
  // The variant with passwords is needed because the comparison below covers the password's slot
  // too.
  ASSERT_GT(HtmlState_SaveWithPasswords(view_, saved, sizeof saved), 0);
  page(kStatePage);
  // Shows that the new layout really went back to the defaults; otherwise the restore could pass
  // without doing anything.
  EXPECT_NE(values(), before);
  EXPECT_EQ(HtmlState_Restore(view_, saved), 1) << saved;
  EXPECT_EQ(values(), before) << saved;
  // Restoring the values is silent. The one notification is for the focus, which lands on the
  // textarea.
  ASSERT_EQ(notes_.size(), 1u);
  EXPECT_EQ(notes_[0].code, HTML_NOTIFY_FOCUS);
  EXPECT_EQ(notes_[0].kind, HTML_ELEM_TEXT);
}

TEST_F(State, TheStateThatLeavesTheViewHoldsNoPassword) {
  page(kStatePage);
  change_everything();
  const std::string saved = save();
  EXPECT_EQ(saved.find("secret"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("pw="), std::string::npos) << saved;
  // Unlike a submission, the state includes the named submit input although it was not activated.
  // The rest follows the same rules: the space becomes "+", "&" becomes %26, the line break %0A,
  // and the box without a value "on".
  EXPECT_EQ(saved.substr(saved.find('?')), "?q=typed+%26+more&c=v&d=on&r=b&s=2+2&t=line%0Anext&go=Go");
  page(kStatePage);
  ASSERT_EQ(HtmlState_Restore(view_, saved.c_str()), 1);
  EXPECT_EQ(text_of(named("pw")), "");
  EXPECT_EQ(text_of(named("q")), "typed & more");
  // Asked with a null buffer, the save returns the size a buffer should have.
  EXPECT_EQ(HtmlState_Save(view_, nullptr, 0), HTML_STATE_SIZE);
}

TEST_F(State, ATextWithoutQueryChangesNoValue) {
  page(kStatePage);
  change_everything();
  const Values before = values();
  const int text = named("q");
  // The text holds just the three numbers. Without a "?" the values are left alone, whereas a
  // query, even one naming other controls, does affect them.
  ASSERT_EQ(HtmlState_Restore(view_, ("0,0," + std::to_string(text)).c_str()), 1);
  Values after = values();
  EXPECT_EQ(after.focus, text);
  // The focus was meant to change, so it is evened out before the rest is compared.
  after.focus = before.focus;
  EXPECT_EQ(after, before);
}

TEST_F(State, APageWithoutNamedControlsSavesTheThreeNumbers) {
  page("<a href=x>link</a><input type=submit value=nameless>");
  EXPECT_EQ(save(), "0,0," + std::to_string(view_->focus));
}

TEST_F(State, ASelectTheTextDoesNotNameHasNoChoice) {
  page("<form action=a><select name=s><option value=1>One<option value=2>Two</select><select name=e></select>"
       "<input type=submit></form>");
  // The layout had chosen "One". Since there is a query and it does not mention the select, that
  // default is dropped and no option is chosen.
  ASSERT_EQ(HtmlState_Restore(view_, "0,0,-1?other=1"), 1);
  EXPECT_EQ(choice(named("s")), -1);
  EXPECT_EQ(choice(named("e")), -1);
  clear();
  repaint();
  notes_.clear();
  HtmlFocus_Activate(view_, nth(HTML_INPUT));
  ASSERT_EQ(notes_.size(), 1u);
  // A select without a choice is still sent, with an empty value.
  EXPECT_EQ(notes_[0].address, "http://h/dir/a?s=&e=");
}

TEST_F(State, NumbersFromAnotherLayoutAreHeldToThisOne) {
  page("<p>" + std::string(300, 'w') + " words<br><a href=x>link</a><br>" + "<input name=q><br>more<br>more", "http://h/",
       0, 240, 80);
  bool inside = true;
  // Offset 17 must not be the start of an item, or the restore below would not meet a focus number
  // that fits nothing.
  for (const htmltest::Item& it : items())
    if (it.offset == 17) inside = false;
  ASSERT_TRUE(inside) << "offset 17 lies inside an item";
  const int last = HtmlPaint_LastFirstLine(view_, 80);
  ASSERT_EQ(HtmlState_Restore(view_, "0,999,17"), 1);
  EXPECT_EQ(view_->first_line, last);
  EXPECT_GE(view_->scroll_offset, 0);
  EXPECT_TRUE(view_->focus == -1 || HtmlFocus_IsStop(view_, view_->focus));
  const int chosen = view_->focus;
  HtmlFocus_ChooseAfterLayout(view_);
  EXPECT_EQ(view_->focus, chosen) << "chosen as after a layout";
  ASSERT_EQ(HtmlState_Restore(view_, "99999,1,-1"), 1);
  EXPECT_LE(view_->scroll_offset, HtmlPaint_LineHeight(view_, 1));
  clear();
  repaint();
  // Painting and moving from the corrected position just have to run through; no result is
  // compared.
  HtmlFocus_MoveKey(view_, HTML_FOCUS_DOWN);
  HtmlFocus_MoveKey(view_, HTML_FOCUS_UP);
}

}  // namespace
