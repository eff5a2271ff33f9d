/*
 * Exercises a growable array whose copies share one buffer, and the counted pointer often stored
 * in it. The tests watch count, capacity and sharing across appends and removals, and use an
 * element type that counts its live instances to catch an object released too early, too late or
 * not at all. Strings as elements check that values with their own storage survive moves between
 * buffers.
 */
#include "feeds/zr/zr_array.h"

#include <gtest/gtest.h>

#include <string>

#include "feeds/zr/zr_safe_object.h"

namespace {

// Counts live instances so tests can see every release.
struct Tracked : CZrSafeObject {
  // Shared by the tests of the program, so each test that uses it sets it to 0 first.
  static inline int alive = 0;
  Tracked() { ++alive; }
  ~Tracked() override { --alive; }
};

}  // namespace

// The steps fit an eighth of the count, held between 4 and 1024: 100 grows by 12, 16 by 4 instead
// of 2, and 20000 by 1024 instead of 2500.
TEST(ZrArray, GrowthRule) {
  struct Case {
    int count;
    int capacity_after_append;
  } cases[] = {{100, 112}, {16, 20}, {20000, 21024}, {3, 7}};
  for (const auto& c : cases) {
    CZrArray<long> a;
    a.SetSize(c.count, 0);  // capacity exactly count
    ASSERT_EQ(a.GetCapacity(), c.count);
    a.Append() = 7;
    EXPECT_EQ(a.GetCapacity(), c.capacity_after_append) << c.count;
    EXPECT_EQ(a.GetCount(), c.count + 1);
    EXPECT_EQ(a[c.count], 7);
    EXPECT_EQ(a[0], 0);  // new places are zero
  }
}

TEST(ZrArray, CopiesShareElementsUntilAReallocation) {
  CZrArray<long> a;
  // The second argument is room beyond the count: 2 + 2 = 4 places.
  a.SetSize(2, 2);  // capacity 4
  CZrArray<long> b = a;
  EXPECT_TRUE(a.SharesWith(b));
  // The buffer has a free place, so the append is done in the shared buffer and a sees it too,
  // count included.
  b.Append() = 42;
  EXPECT_EQ(a.GetCount(), 3);
  EXPECT_EQ(a[2], 42);
  b.Append();
  b.Append();  // past capacity: b moves to a new buffer
  EXPECT_EQ(b.GetCount(), 5);
  // The elements moved to b's new buffer; a keeps the old one, now empty.
  EXPECT_EQ(a.GetCount(), 0);
  EXPECT_FALSE(a.SharesWith(b));
  a = a;  // self-assignment is harmless
  b = b;
  EXPECT_EQ(b.GetCount(), 5);
}

TEST(ZrArray, UserWordSurvivesReallocation) {
  CZrArray<long> a;
  a.SetSize(1, 0);
  a.SetUserWord(3);
  // Starting at capacity 1, fifty appends force several reallocations, and the word must be
  // carried along each time.
  for (int i = 0; i < 50; ++i) a.Append();
  EXPECT_EQ(a.GetUserWord(), 3);
}

TEST(ZrArray, RemoveAtBounds) {
  CZrArray<long> a;
  a.SetSize(4);
  for (int i = 0; i < 4; ++i) a[i] = i;
  // An index equal to the count or below 0 is ignored.
  a.RemoveAt(4, 1);
  a.RemoveAt(-1, 1);
  EXPECT_EQ(a.GetCount(), 4);
  a.RemoveAt(1, 2);
  ASSERT_EQ(a.GetCount(), 2);
  EXPECT_EQ(a[0], 0);
  EXPECT_EQ(a[1], 3);
  // Five are asked for but one is left from there, so the removal is cut to that one.
  a.RemoveAt(a.GetCount() - 1, 5);
  EXPECT_EQ(a.GetCount(), 1);
}

TEST(ZrArray, HoldersReleaseTheirObjects) {
  Tracked::alive = 0;
  {
    CZrArray<CZrSafeObjectPtr<Tracked>> list;
    for (int i = 0; i < 3; ++i) list.Append() = new Tracked;
    EXPECT_EQ(Tracked::alive, 3);
    // Count 0 releases the three objects, while the second argument still leaves five empty
    // places.
    list.SetSize(0, 5);
    EXPECT_EQ(Tracked::alive, 0);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetCapacity(), 5);
    for (int i = 0; i < 40; ++i) list.Append() = new Tracked;  // moves across buffers
    // 40 objects less 10 leave 30; the others go when the list leaves its scope.
    list.RemoveAt(0, 10);
    EXPECT_EQ(Tracked::alive, 30);
  }
  EXPECT_EQ(Tracked::alive, 0);
}

TEST(ZrArray, ElementsWithStateMoveSafely) {
  CZrArray<std::u16string> a;
  // Many string implementations keep short texts inside the object, so elements must be moved
  // properly and not as raw bytes.
  for (int i = 0; i < 100; ++i) a.Append() = std::u16string(i % 20, u'x');
  a.RemoveAt(0, 50);
  EXPECT_EQ(a.GetCount(), 50);
  // Element 50 is now first, and 50 % 20 is 10. The remaining lengths still include 0 and 19,
  // which the sort brings to the two ends.
  EXPECT_EQ(a[0], std::u16string(10, u'x'));
  a.Sort([](const std::u16string& x, const std::u16string& y) { return int(x.size()) - int(y.size()); });
  EXPECT_TRUE(a[0].empty());
  EXPECT_EQ(a[49].size(), 19u);
}

TEST(ZrSafeObject, SelfAssignmentKeepsTheOnlyReference) {
  Tracked::alive = 0;
  CZrSafeObjectPtr<Tracked> p = new Tracked;
  // Giving up the old reference before taking the new one would destroy the object here, as p
  // holds the sole reference.
  p = p.get();
  EXPECT_EQ(Tracked::alive, 1);
  EXPECT_EQ(p->GetRefCount(), 1);
  p = nullptr;
  EXPECT_EQ(Tracked::alive, 0);
}
