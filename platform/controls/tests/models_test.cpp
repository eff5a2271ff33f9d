// The text and list models behind the controls.
#include <gtest/gtest.h>

#include "platform/controls/edit_buffer.h"
#include "platform/controls/list_model.h"

using platform::controls::EditBuffer;
using platform::controls::ListModel;
using Motion = EditBuffer::Motion;

namespace {

EditBuffer typed(std::u16string_view text, std::size_t limit = 0) {
  EditBuffer b;
  if (limit) b.set_limit(limit);
  for (char16_t c : text) b.replace_selection(std::u16string_view(&c, 1));
  return b;
}

}  // namespace

TEST(EditBuffer, TheLimitCutsInsertsAndRefusesWhenFull) {
  struct Case {
    std::u16string start;
    long sel_start, sel_end;
    std::u16string insert;
    std::u16string expect;
    bool changed;
  };
  const Case cases[] = {
      {u"0123456789", 10, 10, u"x", u"0123456789", false},  // full: nothing more goes in
      {u"01234567", 8, 8, u"abcd", u"01234567ab", true},     // cut to the room left
      {u"0123456789", 2, 5, u"ab", u"01ab56789", true},      // a replaced selection makes room
      {u"0123456789", 0, -1, u"", u"", true},                // erasing everything
      {u"012345678", 9, 9, u"\U0001F600", u"012345678", false},  // never half a pair
  };
  for (const auto& c : cases) {
    EditBuffer b;
    b.set_limit(10);
    b.set_text(c.start);
    b.select(c.sel_start, c.sel_end);
    EXPECT_EQ(b.replace_selection(c.insert), c.changed) << std::string(c.expect.begin(), c.expect.end());
    EXPECT_EQ(b.text(), c.expect);
  }
  EditBuffer b = typed(u"abcdefghijk", 10);
  EXPECT_EQ(b.text(), u"abcdefghij");
  b.set_limit(0);
  EXPECT_EQ(b.limit(), EditBuffer::kMaxLimit);
}

TEST(EditBuffer, SelectionFollowsTheSetSelRules) {
  EditBuffer b;
  b.set_text(u"hello");
  EXPECT_EQ(b.caret(), 0u);  // new text puts the caret at the start
  b.select(0, -1);
  EXPECT_EQ(b.selection_start(), 0u);
  EXPECT_EQ(b.selection_end(), 5u);
  b.select(4, 1);  // the caret goes to the end given, which may lie before the start
  EXPECT_EQ(b.caret(), 1u);
  EXPECT_EQ(b.anchor(), 4u);
  b.select(-1, 0);
  EXPECT_FALSE(b.has_selection());
  EXPECT_EQ(b.caret(), 1u);
  b.select(2, 99);
  EXPECT_EQ(b.selection_end(), 5u);
  // Right without Shift drops the selection at its far end; with Shift it extends.
  b.select(1, 3);
  b.move(Motion::Right, false);
  EXPECT_EQ(b.caret(), 3u);
  EXPECT_FALSE(b.has_selection());
  b.move(Motion::Right, true);
  EXPECT_EQ(b.selection_start(), 3u);
  EXPECT_EQ(b.selection_end(), 4u);
}

TEST(EditBuffer, ErasingTakesPairsAndLineBreaksWhole) {
  EditBuffer b;
  b.set_text(u"a\r\nb\U0001F600c");
  b.select(3, 3);  // after the CR LF
  EXPECT_TRUE(b.erase_backward());
  EXPECT_EQ(b.text(), u"ab\U0001F600c");
  b.select(2, 2);
  EXPECT_TRUE(b.erase_forward());
  EXPECT_EQ(b.text(), u"abc");
  b.select(0, 0);
  EXPECT_FALSE(b.erase_backward());
  b.select(3, 3);
  EXPECT_FALSE(b.erase_forward());
}

TEST(EditBuffer, UndoBringsBackTheStateBeforeTheLastChangeAndAgainRedoes) {
  EditBuffer b = typed(u"ab");
  EXPECT_TRUE(b.can_undo());
  b.replace_selection(u"\u4E2D");
  EXPECT_TRUE(b.undo());
  EXPECT_EQ(b.text(), u"ab");  // only the last change goes
  EXPECT_EQ(b.caret(), 2u);
  EXPECT_TRUE(b.undo());
  EXPECT_EQ(b.text(), u"ab\u4E2D");
  b.set_text(u"new");
  EXPECT_FALSE(b.can_undo());
  EXPECT_FALSE(b.undo());
  EXPECT_EQ(b.text(), u"new");
  // A change that keeps the undo step (EM_REPLACESEL without undo) leaves the older state.
  b = typed(u"x");
  b.replace_selection(u"y", false);
  b.undo();
  EXPECT_EQ(b.text(), u"");
}

TEST(EditBuffer, LinesAndVerticalMotion) {
  EditBuffer b;
  b.set_text(u"first\r\nab\nthird line");
  EXPECT_EQ(b.line_count(), 3u);
  EXPECT_EQ(b.line_start(1), 7u);
  EXPECT_EQ(b.line_length(0), 5u);
  EXPECT_EQ(b.line_length(1), 2u);
  EXPECT_EQ(b.line_length(2), 10u);
  EXPECT_EQ(b.line_of(8), 1u);
  b.select(4, 4);
  b.move(Motion::Down, false);  // the column is kept where the next line is long enough
  EXPECT_EQ(b.caret(), 9u);     // "ab" is shorter: its end
  b.move(Motion::Down, false);
  EXPECT_EQ(b.caret(), 12u);
  b.move(Motion::LineEnd, false);
  EXPECT_EQ(b.caret(), b.size());
  b.move(Motion::Down, false);  // no line below
  EXPECT_EQ(b.caret(), b.size());
  b.move(Motion::TextStart, true);
  EXPECT_EQ(b.selection_start(), 0u);
  EXPECT_EQ(b.selection_end(), b.size());
}

TEST(ListModel, AddInsertEraseKeepTheSelectionOnItsItem) {
  ListModel m;
  EXPECT_EQ(m.add(u"pear", true), 0);
  EXPECT_EQ(m.add(u"Apple", true), 0);
  EXPECT_EQ(m.add(u"banana", true), 1);
  EXPECT_EQ(m.add(u"apple", true), 1);  // equal ones keep their order of arrival
  EXPECT_EQ(m.text(3), u"pear");
  EXPECT_TRUE(m.select(2));
  EXPECT_EQ(m.insert(0, u"zero"), 0);
  EXPECT_EQ(m.selection(), 3);
  EXPECT_EQ(m.text(m.selection()), u"banana");
  EXPECT_EQ(m.erase(1), 4);
  EXPECT_EQ(m.selection(), 2);
  EXPECT_EQ(m.erase(2), 3);
  EXPECT_EQ(m.selection(), ListModel::kNone);
  EXPECT_EQ(m.erase(3), ListModel::kNone);
  EXPECT_EQ(m.insert(9, u"far"), ListModel::kNone);
  EXPECT_EQ(m.insert(-1, u"end"), 3);
  EXPECT_FALSE(m.select(4));
  EXPECT_TRUE(m.select(ListModel::kNone));
}

TEST(ListModel, FindWrapsAfterTheStartAndIgnoresCase) {
  ListModel m;
  for (auto t : {u"Alpha", u"beta", u"alpine", u"Beta"}) m.add(t, false);
  EXPECT_EQ(m.find(-1, u"al", false), 0);
  EXPECT_EQ(m.find(0, u"AL", false), 2);
  EXPECT_EQ(m.find(2, u"al", false), 0);  // wraps
  EXPECT_EQ(m.find(-1, u"BETA", true), 1);
  EXPECT_EQ(m.find(1, u"beta", true), 3);
  EXPECT_EQ(m.find(-1, u"gamma", false), ListModel::kNone);
}

TEST(ListModel, ScrollingKeepsTheTopWithinWhatCanShow) {
  ListModel m;
  for (int i = 0; i < 10; ++i) m.add(u"x", false);
  m.set_top(8, 4);
  EXPECT_EQ(m.top(), 6);
  m.show(1, 4);
  EXPECT_EQ(m.top(), 1);
  m.show(9, 4);
  EXPECT_EQ(m.top(), 6);
  m.set_top(-3, 4);
  EXPECT_EQ(m.top(), 0);
}
