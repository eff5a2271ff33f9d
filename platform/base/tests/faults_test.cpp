/*
 * Checks how faults are armed and when they fire. A fault is armed by inject_fault or by a key and
 * value line, and a call of injected_fault names a site, with up to two paths, and gets back the
 * error to fail with or nothing. What is armed, with its pass counts, outlives a single call and
 * is shared by the tests, so they start from clear_faults to keep an earlier entry from firing in
 * them.
 */
#include "platform/base/faults.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/api/errors.h"

using namespace platform;

TEST(Faults, ArmedFaultsFireTheirCountThenStop) {
  clear_faults();
  EXPECT_FALSE(injected_fault("file.open"));
  // The count of 2 is used up by matching calls of either form: an entry armed without a subject
  // also matches a call that brings one, so the third call finds nothing left.
  inject_fault("file.open", ERROR_SHARING_VIOLATION, 2);
  EXPECT_EQ(injected_fault("file.open"), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(injected_fault("file.open", u"\\x"), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(injected_fault("file.open"));
  clear_faults();
}

TEST(Faults, SubjectNarrowsAFaultToOnePlace) {
  clear_faults();
  // The key splits into the site before the colon and the subject after it. The subject is
  // compared without regard to case, and a value without a count keeps failing until it is
  // cleared.
  EXPECT_TRUE(load_fault_line("file.open:\\Storage Card\\Nav\\mviewer.bar", "5"));
  EXPECT_FALSE(injected_fault("file.open", u"\\other.txt"));
  EXPECT_EQ(injected_fault("file.open", u"\\STORAGE CARD\\nav\\MVIEWER.BAR"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(injected_fault("file.open", u"\\Storage Card\\Nav\\mviewer.bar"), ERROR_ACCESS_DENIED);  // until cleared
  EXPECT_FALSE(injected_fault("registry.set", u"\\Storage Card\\Nav\\mviewer.bar"));
  clear_faults();
  EXPECT_TRUE(load_fault_line("serial.open", "55,1"));
  EXPECT_EQ(injected_fault("serial.open"), 55u);
  EXPECT_FALSE(injected_fault("serial.open"));
}

// Table of value forms. An error may be followed by how many passes fail (-1 when left out,
// meaning no limit) and by the first pass that fails, counted from 1; kill takes only that first
// pass, so "kill,0x10" starts at pass 16. Spaces around the parts are ignored, while zeros, empty
// parts, trailing text and surplus parts make the whole value unreadable, as does 99999999999,
// which does not fit in 32 bits.
TEST(Faults, AValueIsAnErrorWithItsPassesOrAKillOrNothingIsArmed) {
  struct Case {
    const char* value;
    std::optional<FaultValue> read;
  } cases[] = {
      {"5", FaultValue{5, -1, 1, false}},
      {"0x70, 2", FaultValue{0x70, 2, 1, false}},
      {" 112 ,1 ", FaultValue{112, 1, 1, false}},
      {"5,2,1", FaultValue{5, 2, 1, false}},
      {"29, 1, 3", FaultValue{29, 1, 3, false}},
      {"kill", FaultValue{0, -1, 1, true}},
      {" kill , 5", FaultValue{0, -1, 5, true}},
      {"kill,0x10", FaultValue{0, -1, 16, true}},
      {"garbage", std::nullopt},
      {"0", std::nullopt},
      {"5,0", std::nullopt},
      {"5,", std::nullopt},
      {"5,x", std::nullopt},
      {"-5", std::nullopt},
      {"5x", std::nullopt},
      {"", std::nullopt},
      {"99999999999", std::nullopt},
      {"5,1,0", std::nullopt},
      {"5,1,", std::nullopt},
      {"error,1,2,3", std::nullopt},
      {"5,1,2,3", std::nullopt},
      {"kill,x", std::nullopt},
      {"kill,0", std::nullopt},
      {"kill,", std::nullopt},
      {"kill,1,2", std::nullopt},
      {"KILL", std::nullopt},
      {"killed", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = parse_fault_value(c.value);
    // Must stop the test on a mismatch: the comparisons below dereference c.read on the strength
    // of read alone.
    ASSERT_EQ(read.has_value(), c.read.has_value()) << c.value;
    if (read) {
      EXPECT_EQ(read->error, c.read->error) << c.value;
      EXPECT_EQ(read->times, c.read->times) << c.value;
      EXPECT_EQ(read->from, c.read->from) << c.value;
      EXPECT_EQ(read->kill, c.read->kill) << c.value;
    }
  }
  clear_faults();
  EXPECT_FALSE(load_fault_line("serial.open", "garbage"));
  // A key with no site before its colon is refused as well. The calls below show that a refused
  // line leaves nothing armed, not even under an empty site name.
  EXPECT_FALSE(load_fault_line(":COM3", "5"));
  EXPECT_FALSE(load_fault_line("file.write", "kill,x"));
  EXPECT_FALSE(injected_fault("serial.open"));
  EXPECT_FALSE(injected_fault("", u"COM3"));
  EXPECT_FALSE(injected_fault("file.write"));
}

// Every call of a site is one pass for each entry it matches; each entry fails the passes of
// its own window.
TEST(Faults, EachEntryCountsItsOwnPasses) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> lines;  // key, value
    std::vector<std::pair<const char16_t*, DWORD>> calls;    // subject, error (0: none)
  } cases[] = {
      {"error,1,N fails only the N-th pass",
       {{"file.write", "29,1,3"}},
       {{u"\\a", 0}, {u"\\b", 0}, {u"\\a", 29}, {u"\\a", 0}, {u"\\a", 0}}},
      {"error,T,N fails T passes from the N-th",
       {{"file.write", "29,2,2"}},
       {{u"\\a", 0}, {u"\\a", 29}, {u"\\a", 29}, {u"\\a", 0}}},
      {"a subject counts only its own calls",
       {{"file.write:\\Nav\\x.db", "29,1,2"}},
       {{u"\\Nav\\y.db", 0}, {u"\\NAV\\X.DB", 0}, {u"\\Nav\\y.db", 0}, {u"\\nav\\x.db", 29}, {u"\\Nav\\x.db", 0}}},
      {"two entries count the same calls, each for itself",
       {{"file.write", "29,1,2"}, {"file.write:\\a", "112,1,3"}},
       {{u"\\a", 0}, {u"\\a", 29}, {u"\\a", 112}, {u"\\a", 0}}},
      {"where both act, the first entry's error is answered",
       {{"file.write", "29,1,2"}, {"file.write:\\a", "112,2,1"}},
       {{u"\\a", 112}, {u"\\a", 29}, {u"\\a", 0}}},
      {"without a count, every pass from the first",
       {{"file.write:\\a", "5"}},
       {{u"\\a", 5}, {u"\\b", 0}, {u"\\a", 5}, {u"\\a", 5}}},
  };
  for (const auto& c : cases) {
    // Pass counts would otherwise carry over from the previous case and shift its windows.
    clear_faults();
    for (const auto& [key, value] : c.lines) ASSERT_TRUE(load_fault_line(key, value)) << c.what;
    int pass = 0;
    for (const auto& [subject, error] : c.calls) {
      ++pass;
      // 0 can stand for no fault because a line with error 0 is refused. In the case where both
      // entries act, pass 1 gives 112 from the second entry, pass 2 gives 29 from the first but
      // still uses up the second's last failure, and so pass 3 is free.
      EXPECT_EQ(injected_fault("file.write", subject).value_or(0), error) << c.what << ", call " << pass;
    }
  }
  clear_faults();
}

TEST(Faults, AMoveIsOnePassMatchedByEitherPath) {
  clear_faults();
  // One failure, at the second matching move. The unrelated move in between must not advance the
  // count, or the move from MVIEWER.CNF would be pass 3 and succeed.
  ASSERT_TRUE(load_fault_line("file.move:\\Nav\\mviewer.cnf", "5,1,2"));
  EXPECT_FALSE(injected_fault("file.move", u"\\Nav\\mviewer.cnf.new", u"\\Nav\\mviewer.cnf"));  // pass 1
  EXPECT_FALSE(injected_fault("file.move", u"\\Nav\\other.new", u"\\Nav\\other"));            // not matched
  EXPECT_EQ(injected_fault("file.move", u"\\Nav\\MVIEWER.CNF", u"\\Nav\\x"), 5u);              // pass 2, the source
  EXPECT_FALSE(injected_fault("file.move", u"\\Nav\\mviewer.cnf.new", u"\\Nav\\mviewer.cnf"));
  clear_faults();
  inject_fault("file.move", ERROR_ACCESS_DENIED, 1, u"\\b", 1);
  EXPECT_EQ(injected_fault("file.move", u"\\a", u"\\b"), ERROR_ACCESS_DENIED);  // the target
  EXPECT_FALSE(injected_fault("file.move", u"\\a", u"\\b"));
  // The last argument is the first pass that fails: the move out of \b is pass 1 and goes through,
  // the move onto \b is pass 2 and fails. The entry armed before has spent its single failure and
  // no longer interferes.
  inject_fault("file.move", ERROR_ACCESS_DENIED, 1, u"\\b", 2);
  EXPECT_FALSE(injected_fault("file.move", u"\\b", u"\\c"));
  EXPECT_EQ(injected_fault("file.move", u"\\c", u"\\b"), ERROR_ACCESS_DENIED);
  clear_faults();
}
