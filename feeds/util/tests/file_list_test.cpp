/*
 * Runs file searches over a small real directory tree and compares the entries found, for several
 * depths, patterns and bad inputs. The fixture builds the tree anew for each test, and the tests
 * read results back by index from the list that Find fills. One list can take several searches in
 * a row, so both the return value (entries added) and the total count are checked.
 */
#include "feeds/util/file_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/testing/temp_device.h"

namespace {

class FileListTest : public ::testing::Test {
 protected:
  FileListTest() {
    // Sub.opml is a directory whose name matches the pattern: it must be walked like any other,
    // yet not be listed as a file.
    for (const char* f : {"Feeds/top.opml", "Feeds/notes.txt", "Feeds/a/one.opml", "Feeds/a/b/two.opml",
                          "Feeds/c/three.opml", "Feeds/c/Sub.opml/inner.opml", "Other/else.opml"})
      dev.write_file(f, "<opml/>");
    // A link back up the tree: a walk that followed it would never end.
    std::filesystem::create_directory_symlink(dev.fs() / "Feeds", dev.fs() / "Feeds/a/loop");
  }

  // A set drops order and duplicates, so callers that care about a repeated entry must also
  // compare GetCount with the expected size.
  static std::set<std::u16string> paths(CFileList& list) {
    std::set<std::u16string> out;
    for (int i = 0; i < list.GetCount(); ++i) out.insert(list.GetAt(i)->path);
    return out;
  }

  platform::test::TempDevice dev;
};

// Depth 0 stays in the named directory and 1 adds its direct subdirectories, so two.opml in a\b is
// missed. -1 goes all the way down, while another negative such as -2 acts like 0.
TEST_F(FileListTest, DepthDecidesHowFarTheSearchGoes) {
  struct Case {
    int depth;
    std::set<std::u16string> expected;
  } cases[] = {
      {0, {u"\\Feeds\\top.opml"}},
      {-2, {u"\\Feeds\\top.opml"}},
      {1, {u"\\Feeds\\top.opml", u"\\Feeds\\a\\one.opml", u"\\Feeds\\c\\three.opml"}},
      {-1,
       {u"\\Feeds\\top.opml", u"\\Feeds\\a\\one.opml", u"\\Feeds\\a\\b\\two.opml", u"\\Feeds\\c\\three.opml",
        u"\\Feeds\\c\\Sub.opml\\inner.opml"}},
  };
  // A fresh list per case, since Find adds to what the list already holds.
  for (const auto& c : cases) {
    CFileList list;
    int added = list.Find(u"\\Feeds\\*.opml", c.depth);
    EXPECT_EQ(added, static_cast<int>(c.expected.size())) << c.depth;
    EXPECT_EQ(list.GetCount(), added);
    EXPECT_EQ(paths(list), c.expected) << c.depth;
  }
}

TEST_F(FileListTest, EntriesOfTheLastSearchComeFirst) {
  CFileList list;
  EXPECT_EQ(list.Find(u"\\Feeds\\*.opml", 0), 1);
  EXPECT_EQ(list.Find(u"\\Other\\*.opml", 0), 1);
  ASSERT_EQ(list.GetCount(), 2);
  // The second search put its entry in front, moving top.opml from index 0 to 1.
  EXPECT_EQ(list.GetAt(0)->name, u"else.opml");
  EXPECT_EQ(list.GetAt(0)->path, u"\\Other\\else.opml");
  EXPECT_EQ(list.GetAt(1)->name, u"top.opml");
  // Walking back and forth from the cursor finds the same entries.
  EXPECT_EQ(list.GetAt(0)->name, u"else.opml");
  EXPECT_EQ(list.GetAt(1)->name, u"top.opml");
  // Both ends are checked: an index equal to the count and a negative one give null.
  EXPECT_EQ(list.GetAt(2), nullptr);
  EXPECT_EQ(list.GetAt(-1), nullptr);
  list.RemoveAll();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetAt(0), nullptr);
}

// An unmatched pattern, a missing directory, an empty pattern and a null one are alike: 0 entries
// and no error value.
TEST_F(FileListTest, SearchesThatFindNothing) {
  CFileList list;
  EXPECT_EQ(list.Find(u"\\Feeds\\*.xml", -1), 0);
  EXPECT_EQ(list.Find(u"\\Missing\\*.opml", -1), 0);
  EXPECT_EQ(list.Find(u"", -1), 0);
  EXPECT_EQ(list.Find(nullptr, 0), 0);
  EXPECT_EQ(list.GetCount(), 0);
}

// At the root the directory part is just the separator, and joining it to a name must not give
// "\\\\Feeds". Depth 1 reaches the files in Feeds and Other but not Feeds\a.
TEST_F(FileListTest, RootPatternKeepsOneSeparator) {
  CFileList list;
  list.Find(u"\\*.opml", 1);
  EXPECT_EQ(paths(list), (std::set<std::u16string>{u"\\Feeds\\top.opml", u"\\Other\\else.opml"}));
}

}  // namespace
