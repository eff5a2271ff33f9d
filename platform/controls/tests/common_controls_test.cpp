// The common controls: the report list view (its messages, row heights, custom-draw stages,
// keys and taps), image lists cut from a strip, the progress bar and the up-down control with
// its buddy list box in a dialog. CONTROLS_SHOTS=<folder> keeps pictures of the screens drawn.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>

#include "platform/api/commctrl.h"
#include "platform/api/dialogs.h"
#include "platform/api/shell_ui.h"
#include "platform/controls/tests/controls_test_support.h"
#include "platform/gdi/png.h"

using namespace ctltest;

namespace {

// What the list's parent saw, and how it answers.
struct Host {
  UINT row_height = 0;  // written into WM_MEASUREITEM when above 0
  // Copied before host_proc writes its answer, so these hold what the control proposed.
  std::vector<MEASUREITEMSTRUCT> asked;
  std::vector<NMLISTVIEW> changed;             // LVN_ITEMCHANGED
  std::vector<std::pair<UINT, int>> clicks;    // NM_CLICK and NM_DBLCLK with the row
  // A copy of the custom-draw data, which lives only as long as the notification. The DC is kept
  // as a mere yes or no because its handle means nothing afterwards.
  struct Stage {
    DWORD stage;
    DWORD_PTR row;
    RECT rc;
    UINT state;
    LPARAM param;
    bool dc;
  };
  std::vector<Stage> stages;
  // Decides the reply to each custom-draw stage. While empty, the list draws everything itself.
  std::function<LRESULT(NMLVCUSTOMDRAW&)> answer;
};
// One record for the process, because a window procedure has no access to the test object. The
// fixture resets it around each test.
Host& host() {
  static Host h;
  return h;
}

// Plays the parent of the controls: it records what they send and answers as the test has set up
// in host(). WM_MEASUREITEM returns TRUE only when a height was written, and a custom-draw reply
// goes straight back to the list, which acts on it.
LRESULT host_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  auto& s = host();
  if (m == WM_MEASUREITEM) {
    auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
    s.asked.push_back(*mi);
    if (s.row_height > 0) {
      mi->itemHeight = s.row_height;
      return TRUE;
    }
    return FALSE;
  }
  if (m == WM_NOTIFY) {
    auto* hdr = reinterpret_cast<NMHDR*>(lp);
    if (hdr->code == NM_CUSTOMDRAW) {
      auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(lp);
      s.stages.push_back({cd->nmcd.dwDrawStage, cd->nmcd.dwItemSpec, cd->nmcd.rc, cd->nmcd.uItemState,
                          cd->nmcd.lItemlParam, cd->nmcd.hdc != nullptr});
      return s.answer ? s.answer(*cd) : CDRF_DODEFAULT;
    }
    if (hdr->code == LVN_ITEMCHANGED) s.changed.push_back(*reinterpret_cast<NMLISTVIEW*>(lp));
    if (hdr->code == NM_CLICK || hdr->code == NM_DBLCLK)
      s.clicks.push_back({hdr->code, reinterpret_cast<NMLISTVIEW*>(lp)->iItem});
    return 0;
  }
  return DefWindowProcW(h, m, wp, lp);
}

// The test face's line (12) and two pixels.
constexpr int kRow = kCell + 2;
constexpr int kListId = 7;

// A picture of a window with its children laid over it, as the screen shows them.
void shoot(HWND window, const char* name) {
  // Without the variable, or with an empty one, no picture is made and the tests run the same.
  const char* folder = std::getenv("CONTROLS_SHOTS");
  if (!folder || !*folder) return;
  RECT outer{};
  GetClientRect(window, &outer);
  HDC picture = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateBitmap(outer.right, outer.bottom, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(picture, bitmap);
  // Each window has a surface of its own, so the parent's does not contain its children. The
  // child's client origin is mapped into the parent to find where its pixels belong.
  auto copy = [&](HWND w) {
    RECT r{};
    GetClientRect(w, &r);
    POINT at{0, 0};
    MapWindowPoints(w, window, &at, 1);
    HDC view = platform::create_surface_dc(platform::window_surface(w));
    BitBlt(picture, at.x, at.y, r.right, r.bottom, view, 0, 0, SRCCOPY);
    DeleteDC(view);
  };
  copy(window);
  for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (IsWindowVisible(c)) copy(c);
  // The bitmap is taken out of the DC before it is written to the file and deleted; a bitmap still
  // selected cannot be deleted.
  SelectObject(picture, old);
  DeleteDC(picture);
  EXPECT_TRUE(platform::write_png(bitmap, std::filesystem::path(folder) / name).ok());
  DeleteObject(bitmap);
}

// Puts a host window between the main window and the controls, so that their notifications arrive
// in host_proc. Tests create controls on host_, act on them, and compare what host() recorded with
// what the control reports about itself.
class CommonControls : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    host() = Host{};
    // The class outlives a single test and a second registration of the same name would fail, so
    // the static initialiser registers it once for the process and remembers the result.
    static bool registered = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = host_proc;
      wc.lpszClassName = u"CommonHost";
      wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>(COLOR_WINDOW + 1));
      return RegisterClassW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    host_ = child(u"CommonHost", 0, 1, {0, 0, 240, 268});
  }
  void TearDown() override {
    // Cleared before the base class tears down, so that a late notification does not run the
    // lambda of a finished test.
    host() = Host{};
    ControlsTest::TearDown();
  }

  HWND control(LPCWSTR cls, DWORD style, int id, RECT r) {
    HWND h = CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, host_, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr,
                             nullptr);
    EXPECT_TRUE(h);
    return h;
  }

  // Columns in the order the feed reader inserts them: a number (sub-item 1, 20 wide), the
  // icon (sub-item 0, 30 wide) and the text (sub-item 3, 150 wide).
  HWND list(DWORD style, int rows, int height = 8 * kRow) {
    // The three columns add up to the width of 200. The default height is 8 * 14 = 112 pixels,
    // exactly eight rows.
    HWND l = control(WC_LISTVIEWW, LVS_REPORT | LVS_SINGLESEL | LVS_NOCOLUMNHEADER | style, kListId, {0, 0, 200, height});
    const struct {
      const char16_t* name;
      int sub_item, width;
    } columns[] = {{u"number", 1, 20}, {u"Icon", 0, 30}, {u"text", 3, 150}};
    for (int i = 0; i < 3; ++i) {
      // The column's position and its sub-item differ on purpose: position 0 shows sub-item 1,
      // position 1 shows sub-item 0. Code that mixes up the two fails in the tests below.
      LVCOLUMNW c{LVCF_TEXT | LVCF_SUBITEM | LVCF_WIDTH, LVCFMT_LEFT, columns[i].width,
                  const_cast<LPWSTR>(columns[i].name), 0, columns[i].sub_item};
      EXPECT_EQ(SendMessageW(l, LVM_INSERTCOLUMN, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&c)), i);
    }
    // 7 and 30 have no common factor, so up to 30 rows get different values in a shuffled order:
    // rows 0 to 5 get 0, 7, 14, 21, 28 and 5. The sort tests follow rows by this value.
    for (int i = 0; i < rows; ++i) add(l, i, (i * 7) % 30);
    pump();
    // The pump comes first, so what filling and the first paint reported is thrown away and a test
    // sees only its own effects. The measure requests in asked are kept, because one test counts
    // them from creation on.
    host().changed.clear();
    host().stages.clear();
    return l;
  }
  // Adds a row with texts in sub-items 0 and 3; sub-item 1 stays empty. The control must return
  // the requested position, so callers add rows in ascending order without gaps.
  static void add(HWND l, int at, LPARAM param) {
    std::u16string name = u"R" + number(at), text = u"Text " + number(at);
    LVITEMW item{LVIF_TEXT | LVIF_PARAM, at, 0, 0, 0, name.data(), 0, 0, param};
    EXPECT_EQ(SendMessageW(l, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item)), at);
    LVITEMW sub{0, 0, 3, 0, 0, text.data(), 0, 0, 0};
    EXPECT_EQ(SendMessageW(l, LVM_SETITEMTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&sub)), TRUE);
  }
  // Builds the digits from the last to the first: 25 gives "5", then "25". The loop body runs
  // before the test, so 0 gives "0" and not an empty text. Meant for numbers from 0 up.
  static std::u16string number(int n) {
    std::u16string s;
    do {
      s.insert(s.begin(), static_cast<char16_t>(u'0' + n % 10));
      n /= 10;
    } while (n);
    return s;
  }

  HWND host_ = nullptr;
};

// Returns the text the control copied. The buffer starts full of '#', so the check on the unit
// after the returned length proves that the control wrote a terminator there. For a missing row
// the length is 0 and the first unit must be the terminator.
std::u16string text_at(HWND l, int row, int sub_item, int units = 64) {
  std::u16string buffer(static_cast<std::size_t>(units), u'#');
  LVITEMW item{};
  item.iSubItem = sub_item;
  item.pszText = buffer.data();
  item.cchTextMax = units;
  const LRESULT n = SendMessageW(l, LVM_GETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(buffer[static_cast<std::size_t>(n)], u'\0');
  return buffer.substr(0, static_cast<std::size_t>(n));
}
// The mask 0xFFFF asks for the low sixteen state bits, which include the check bit 0x10 as well as
// selection and focus.
UINT state_of(HWND l, int row) { return static_cast<UINT>(SendMessageW(l, LVM_GETITEMSTATE, static_cast<WPARAM>(row), 0xFFFF)); }
// Bits outside the mask keep their value; a bit in the mask but not in state is cleared.
BOOL set_state(HWND l, int row, UINT state, UINT mask) {
  LVITEMW item{};
  item.state = state;
  item.stateMask = mask;
  return static_cast<BOOL>(SendMessageW(l, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)));
}
// The search starts behind the given row, so -1 takes in row 0 and a row does not find itself. The
// result is -1 when nothing matches.
LRESULT next(HWND l, int after, UINT flags) { return SendMessageW(l, LVM_GETNEXTITEM, static_cast<WPARAM>(after), flags); }
LRESULT top_of(HWND l) { return SendMessageW(l, LVM_GETTOPINDEX, 0, 0); }
// The rectangle is input as well as output: left carries the LVIR_ code and, for a sub-item, top
// carries its number. Without a sub-item the message is LVM_GETITEMRECT, and top is set to 0.
RECT item_rect(HWND l, int row, int code, int sub_item = -1) {
  RECT r{code, sub_item, -1, -1};
  const UINT m = sub_item < 0 ? LVM_GETITEMRECT : LVM_GETSUBITEMRECT;
  if (sub_item < 0) r.top = 0;
  EXPECT_TRUE(SendMessageW(l, m, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r)));
  return r;
}
LPARAM param_of(HWND l, int row) {
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  EXPECT_TRUE(SendMessageW(l, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item)));
  return item.lParam;
}

// Compares instead of subtracting, so that no pair of values can overflow.
int by_param(LPARAM a, LPARAM b, LPARAM) { return a < b ? -1 : a > b ? 1 : 0; }
// Counts on through the whole sort and is not reset, so the same pair of rows can get different
// answers.
int flip = 0;
// Answers -1, 0 and 1 in turn, whatever it is given.
int inconsistent(LPARAM, LPARAM, LPARAM) { return (++flip % 3) - 1; }

// Allows a difference of up to 7 per channel. That covers the low bits a 16-bit bitmap loses: 255
// kept in five bits comes back as 248.
bool near(COLORREF a, COLORREF b) {
  auto close = [](int x, int y) { return x - y < 8 && y - x < 8; };
  return close(GetRValue(a), GetRValue(b)) && close(GetGValue(a), GetGValue(b)) && close(GetBValue(a), GetBValue(b));
}

}  // namespace

TEST_F(CommonControls, TheCommonControlsAreThereInEveryProgram) {
  // The flags may name classes beyond those looked up below: InitCommonControlsEx accepts any
  // structure and rejects just a null pointer.
  INITCOMMONCONTROLSEX init{sizeof init, ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_UPDOWN_CLASS | ICC_DATE_CLASSES};
  EXPECT_TRUE(InitCommonControlsEx(&init));
  EXPECT_TRUE(SHInitExtraControls());
  WNDCLASSW wc{};
  for (LPCWSTR cls : {WC_LISTVIEWW, PROGRESS_CLASSW, UPDOWN_CLASSW}) EXPECT_TRUE(GetClassInfoW(nullptr, cls, &wc));
}

// One list of 30 rows in a view of 8, taken through the messages the feed reader sends.
TEST_F(CommonControls, ListViewMessagesTable) {
  // The cases share this list and run in order, and later ones build on earlier ones. The check
  // bit put on row 4 and the selection put on row 6 are looked for again after the sort. A case
  // moved or left out changes what the following ones find.
  HWND l = list(0, 30);
  const std::u16string long_text(300, u'x');
  struct Case {
    const char* what;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"rows go in at their place; past the end appends; only sub-item 0 inserts",
       [&] {
         EXPECT_EQ(SendMessageW(l, LVM_GETITEMCOUNT, 0, 0), 30);
         LVITEMW sub{LVIF_TEXT, 0, 1, 0, 0, const_cast<LPWSTR>(u"no"), 0, 0, 0};
         EXPECT_EQ(SendMessageW(l, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&sub)), -1);
         sub.iSubItem = 0;
         sub.iItem = -1;
         EXPECT_EQ(SendMessageW(l, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&sub)), -1);
         // Both refused inserts, one for sub-item 1 and one at position -1, must leave the count
         // alone.
         EXPECT_EQ(SendMessageW(l, LVM_GETITEMCOUNT, 0, 0), 30);
       }},
      {"a text per sub-item, sub-items named by their columns",
       [&] {
         EXPECT_EQ(text_at(l, 5, 0), u"R5");
         EXPECT_EQ(text_at(l, 5, 3), u"Text 5");
         LVITEMW n{0, 0, 1, 0, 0, const_cast<LPWSTR>(u"6"), 0, 0, 0};
         EXPECT_TRUE(SendMessageW(l, LVM_SETITEMTEXT, 5, reinterpret_cast<LPARAM>(&n)));
         EXPECT_EQ(text_at(l, 5, 1), u"6");
         // Setting sub-item 1 of row 5 must not reach its neighbour, whose sub-item 1 was not
         // given a text.
         EXPECT_EQ(text_at(l, 6, 1), u"");
       }},
      {"a 300-character text read into 256 units comes cut and terminated",
       [&] {
         LVITEMW t{0, 0, 3, 0, 0, const_cast<LPWSTR>(long_text.c_str()), 0, 0, 0};
         EXPECT_TRUE(SendMessageW(l, LVM_SETITEMTEXT, 9, reinterpret_cast<LPARAM>(&t)));
         // 256 units hold 255 characters and the terminator. The longer read that follows shows
         // that only the copy was cut, not the stored text.
         EXPECT_EQ(text_at(l, 9, 3, 256), long_text.substr(0, 255));
         EXPECT_EQ(text_at(l, 9, 3, 512), long_text);
         char16_t buffer[256];
         LVITEMW get{LVIF_TEXT, 9, 3, 0, 0, buffer, 256, 0, 0};
         EXPECT_TRUE(SendMessageW(l, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&get)));
         EXPECT_EQ(std::u16string(buffer), long_text.substr(0, 255));
       }},
      {"the check bit 0x10 stays through the selection bits, which only one row holds",
       [&] {
         LVITEMW check{LVIF_STATE, 4, 0, 0x10, 0x10, nullptr, 0, 0, 0};
         EXPECT_TRUE(SendMessageW(l, LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&check)));
         EXPECT_TRUE(set_state(l, 4, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED));
         // The selection bits are 0x2 and 0x1, so together with the check bit the state is 0x13.
         // That is the old state reported for row 4 below.
         EXPECT_EQ(state_of(l, 4), 0x10u | LVIS_SELECTED | LVIS_FOCUSED);
         host().changed.clear();
         EXPECT_TRUE(set_state(l, 6, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED));
         EXPECT_EQ(state_of(l, 4), 0x10u);
         EXPECT_EQ(state_of(l, 6), LVIS_SELECTED | LVIS_FOCUSED);
         // Selecting row 6 takes the selection from row 4 first and then gives it to row 6, one
         // notification each. Selection and focus change together and do not make two.
         ASSERT_EQ(host().changed.size(), 2u);
         EXPECT_EQ(host().changed[0].iItem, 4);
         EXPECT_EQ(host().changed[0].uOldState, 0x13u);
         EXPECT_EQ(host().changed[0].uNewState, 0x10u);
         EXPECT_EQ(host().changed[1].iItem, 6);
         // The notification carries the row's own value: 6 * 7 = 42, and 42 % 30 = 12.
         EXPECT_EQ(host().changed[1].lParam, (6 * 7) % 30);
         EXPECT_TRUE(set_state(l, 4, 0, LVIS_SELECTED));  // clearing what is clear changes nothing
         EXPECT_EQ(state_of(l, 4), 0x10u);
       }},
      {"the selected and the focused row are found",
       [&] {
         EXPECT_EQ(next(l, -1, LVNI_SELECTED), 6);
         EXPECT_EQ(next(l, 6, LVNI_SELECTED), -1);
         EXPECT_EQ(next(l, -1, LVNI_FOCUSED), 6);
         EXPECT_EQ(next(l, -1, LVNI_ALL), 0);
         EXPECT_EQ(next(l, 29, LVNI_ALL), -1);
       }},
      {"row 25 scrolled into a view of 8 comes to its bottom",
       [&] {
         EXPECT_EQ(SendMessageW(l, LVM_GETCOUNTPERPAGE, 0, 0), 8);
         EXPECT_TRUE(SendMessageW(l, LVM_ENSUREVISIBLE, 25, FALSE));
         // The view scrolls no further than needed: with eight rows shown, row 25 is the last one
         // when the top is 25 - 7 = 18.
         EXPECT_EQ(top_of(l), 18);
         EXPECT_EQ(item_rect(l, 25, LVIR_BOUNDS).top, 7 * kRow);
         EXPECT_TRUE(SendMessageW(l, LVM_ENSUREVISIBLE, 20, FALSE));
         EXPECT_EQ(top_of(l), 18);  // already shown: no scrolling
         EXPECT_TRUE(SendMessageW(l, LVM_ENSUREVISIBLE, 0, FALSE));
         EXPECT_EQ(top_of(l), 0);
       }},
      {"row 3 lies three rows from the top; its cells follow the columns",
       [&] {
         const RECT b = item_rect(l, 3, LVIR_BOUNDS);
         EXPECT_EQ(b.top, 3 * kRow);
         EXPECT_EQ(b.bottom, 4 * kRow);
         EXPECT_EQ(b.left, 0);
         EXPECT_EQ(b.right, 200 - GetSystemMetrics(SM_CXVSCROLL));  // the rows end at the scroll bar
         const RECT icon = item_rect(l, 3, LVIR_BOUNDS, 0);
         // Sub-item 0 sits in the second column, behind the 20 pixels of the number column, and
         // ends at 20 + 30 = 50.
         EXPECT_EQ(icon.left, 20);
         EXPECT_EQ(icon.right, 50);
         EXPECT_EQ(item_rect(l, 3, LVIR_BOUNDS, 3).left, 50);
         EXPECT_EQ(item_rect(l, 3, LVIR_LABEL).left, 20);  // no images: the label is the whole cell
         // Widths go by column position: 2 is the text column, though its sub-item is 3.
         EXPECT_EQ(SendMessageW(l, LVM_GETCOLUMNWIDTH, 2, 0), 150);
         EXPECT_TRUE(SendMessageW(l, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(0, 0)));
         EXPECT_EQ(item_rect(l, 3, LVIR_BOUNDS, 0).left, 0);
         // The width is put back because later cases rely on the original columns.
         EXPECT_TRUE(SendMessageW(l, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(20, 0)));
       }},
      {"a tap point names its row",
       [&] {
         // The point is 2 * 14 + 3 = 31 pixels down, inside row 2 (28 to 41), and x = 60 lies in
         // the text column, which starts at 50.
         LVHITTESTINFO hit{{60, 2 * kRow + 3}, 0, 0, 0};
         EXPECT_EQ(SendMessageW(l, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 2);
         EXPECT_EQ(hit.flags, LVHT_ONITEMLABEL);
         hit.pt = {60, -4};
         EXPECT_EQ(SendMessageW(l, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), -1);
         EXPECT_EQ(hit.flags, LVHT_ABOVE);
       }},
      {"a sort by lParam moves the rows with their texts and states",
       [&] {
         ASSERT_TRUE(SendMessageW(l, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(&by_param)));
         // The values are 0 to 29 without gaps, so after sorting, each row's value equals its
         // position.
         for (int i = 0; i < 30; ++i) EXPECT_EQ(param_of(l, i), i);
         // The row that was 6 (lParam 12) is now row 12, still selected, its texts along.
         EXPECT_EQ(next(l, -1, LVNI_SELECTED), 12);
         EXPECT_EQ(text_at(l, 12, 3), u"Text 6");
         // The row with the check bit was row 4 with the value 28, so the bit must now be found on
         // row 28.
         EXPECT_EQ(state_of(l, (4 * 7) % 30), 0x10u);
       }},
      {"an inconsistent comparison still leaves every row once",
       [&] {
         ASSERT_TRUE(SendMessageW(l, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(&inconsistent)));
         std::set<LPARAM> params;
         for (int i = 0; i < 30; ++i) params.insert(param_of(l, i));
         // Thirty different values mean that no row was lost or doubled, whatever order the sort
         // ended in.
         EXPECT_EQ(params.size(), 30u);
         EXPECT_EQ(*params.rbegin(), 29);
         EXPECT_FALSE(SendMessageW(l, LVM_SORTITEMS, 0, 0));
       }},
      {"rows and columns that do not exist fail and change nothing",
       [&] {
         // After the inconsistent sort the selected row can be anywhere, so its position is read
         // here and compared at the end.
         const LRESULT selected = next(l, -1, LVNI_SELECTED);
         ASSERT_GE(selected, 0);
         // Rows run from 0 to 29, so 30 is the first index that does not exist.
         LVITEMW item{LVIF_TEXT | LVIF_PARAM, 30, 0, 0, 0, const_cast<LPWSTR>(u"bad"), 0, 0, 5};
         EXPECT_FALSE(SendMessageW(l, LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&item)));
         item.iItem = -1;
         EXPECT_FALSE(SendMessageW(l, LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&item)));
         item.iItem = 2;
         item.iSubItem = 2;  // no column holds sub-item 2
         EXPECT_FALSE(SendMessageW(l, LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&item)));
         EXPECT_FALSE(SendMessageW(l, LVM_SETITEMTEXT, 30, reinterpret_cast<LPARAM>(&item)));
         EXPECT_FALSE(SendMessageW(l, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item)));
         EXPECT_EQ(text_at(l, 40, 0), u"");  // the buffer comes back empty, not as it was
         EXPECT_FALSE(set_state(l, 30, LVIS_SELECTED, LVIS_SELECTED));
         EXPECT_FALSE(SendMessageW(l, LVM_DELETEITEM, 30, 0));
         EXPECT_FALSE(SendMessageW(l, LVM_ENSUREVISIBLE, 40, 0));
         EXPECT_FALSE(SendMessageW(l, LVM_SETCOLUMNWIDTH, 3, MAKELPARAM(10, 0)));
         EXPECT_EQ(SendMessageW(l, LVM_GETCOLUMNWIDTH, 5, 0), 0);
         EXPECT_FALSE(SendMessageW(l, LVM_REDRAWITEMS, 5, 2));
         // Left and top are the request; the two sevens are markers. A call that fails must leave
         // them as they were.
         RECT r{LVIR_BOUNDS, 2, 7, 7};
         EXPECT_FALSE(SendMessageW(l, LVM_GETSUBITEMRECT, 3, reinterpret_cast<LPARAM>(&r)));
         EXPECT_EQ(r.right, 7);
         r = {LVIR_BOUNDS, 0, 7, 7};
         EXPECT_FALSE(SendMessageW(l, LVM_GETITEMRECT, 30, reinterpret_cast<LPARAM>(&r)));
         EXPECT_EQ(r.right, 7);
         LVCOLUMNW c{LVCF_WIDTH, 0, 10, nullptr, 0, 0};
         EXPECT_EQ(SendMessageW(l, LVM_INSERTCOLUMN, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&c)), -1);
         EXPECT_EQ(SendMessageW(l, LVM_GETITEMCOUNT, 0, 0), 30);
         EXPECT_EQ(next(l, -1, LVNI_SELECTED), selected);
         EXPECT_EQ(top_of(l), 0);
         EXPECT_EQ(SendMessageW(l, LVM_GETCOLUMNWIDTH, 2, 0), 150);
       }},
      {"deleting rows keeps the view within the rows",
       [&] {
         set_state(l, 12, LVIS_SELECTED, LVIS_SELECTED);
         SendMessageW(l, LVM_ENSUREVISIBLE, 29, FALSE);
         // The last eight of 30 rows start at 30 - 8 = 22.
         EXPECT_EQ(top_of(l), 22);
         for (int i = 0; i < 10; ++i) EXPECT_TRUE(SendMessageW(l, LVM_DELETEITEM, 0, 0));
         // Ten rows deleted at the front leave 20, and the last full view of those starts at 20 -
         // 8 = 12. The selection moves with its row, from 12 to 2.
         EXPECT_EQ(top_of(l), 12);
         EXPECT_EQ(next(l, -1, LVNI_SELECTED), 2);
         EXPECT_TRUE(SendMessageW(l, LVM_DELETEALLITEMS, 0, 0));
         EXPECT_EQ(SendMessageW(l, LVM_GETITEMCOUNT, 0, 0), 0);
         EXPECT_EQ(top_of(l), 0);
         EXPECT_EQ(next(l, -1, LVNI_SELECTED), -1);
       }},
  };
  for (const auto& c : cases) {
    // Adds the case's name to a failure message. An ASSERT inside a case ends that lambda only,
    // and the next case still runs.
    SCOPED_TRACE(c.what);
    c.check();
  }
}

TEST_F(CommonControls, AnOwnerDrawnListTakesTheRowHeightItsParentAnswers) {
  // Set before the list exists, because the list asks for the height while it is being created.
  host().row_height = 20;
  HWND l = list(LVS_OWNERDRAWFIXED, 0);
  ASSERT_EQ(host().asked.size(), 1u);  // at creation
  EXPECT_EQ(host().asked[0].CtlType, ODT_LISTVIEW);
  EXPECT_EQ(host().asked[0].CtlID, static_cast<UINT>(kListId));
  for (int i = 0; i < 6; ++i) add(l, i, i);
  EXPECT_EQ(host().asked.size(), 2u);  // the first row into the empty list, not the others
  for (int i = 0; i < 6; ++i) {
    const RECT r = item_rect(l, i, LVIR_BOUNDS);
    EXPECT_EQ(r.top, i * 20);
    EXPECT_EQ(r.bottom - r.top, 20);
  }
  // 112 / 20 gives 5: a row cut off at the bottom does not count.
  EXPECT_EQ(SendMessageW(l, LVM_GETCOUNTPERPAGE, 0, 0), 8 * kRow / 20);
  // A new font makes the list ask again, and 3 * 24 = 72. The new size below does the same, and 3
  // * 30 = 90. With creation and the first row that makes the four requests counted.
  host().row_height = 24;
  SendMessageW(l, WM_SETFONT, 0, TRUE);
  EXPECT_EQ(item_rect(l, 3, LVIR_BOUNDS).top, 72);
  host().row_height = 30;
  SetWindowPos(l, nullptr, 0, 0, 200, 150, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(item_rect(l, 3, LVIR_BOUNDS).top, 90);
  EXPECT_EQ(host().asked.size(), 4u);
  // A parent that does not answer leaves the height of the font.
  host().row_height = 0;
  // The host now returns FALSE, so the list must drop the 30 it had and work out the height again.
  SendMessageW(l, WM_SETFONT, 0, TRUE);
  EXPECT_EQ(item_rect(l, 3, LVIR_BOUNDS).top, 3 * kRow);
  // A list that is not owner-drawn asks nothing.
  host().asked.clear();
  HWND plain = list(0, 3);
  EXPECT_TRUE(host().asked.empty());
  EXPECT_EQ(item_rect(plain, 2, LVIR_BOUNDS).top, 2 * kRow);
}

TEST_F(CommonControls, CustomDrawStagesComeInOrderAndSkipDefaultLeavesTheRowUndrawn) {
  HWND l = list(0, 3);
  set_state(l, 1, LVIS_SELECTED, LVIS_SELECTED);
  // Asks for the item stages and the final one. Row 1 is declared done, so the list must neither
  // draw it nor send a post-paint stage for it; rows 0 and 2 get both.
  host().answer = [](NMLVCUSTOMDRAW& cd) -> LRESULT {
    switch (cd.nmcd.dwDrawStage) {
      case CDDS_PREPAINT: return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
      case CDDS_ITEMPREPAINT: return cd.nmcd.dwItemSpec == 1 ? CDRF_SKIPDEFAULT : CDRF_NOTIFYPOSTPAINT;
      default: return CDRF_DODEFAULT;
    }
  };
  host().stages.clear();
  InvalidateRect(l, nullptr, TRUE);
  // Paints at once instead of through the queue, so the stages recorded are those of this single
  // paint.
  UpdateWindow(l);
  const std::vector<std::pair<DWORD, DWORD_PTR>> expected{
      {CDDS_PREPAINT, 0},     {CDDS_ITEMPREPAINT, 0}, {CDDS_ITEMPOSTPAINT, 0}, {CDDS_ITEMPREPAINT, 1},
      {CDDS_ITEMPREPAINT, 2}, {CDDS_ITEMPOSTPAINT, 2}, {CDDS_POSTPAINT, 0}};
  std::vector<std::pair<DWORD, DWORD_PTR>> got;
  // The row number counts only in item stages. For the stages of the whole list it is set to 0
  // before comparing.
  for (auto& s : host().stages) got.push_back({s.stage, s.stage & CDDS_ITEM ? s.row : 0});
  EXPECT_EQ(got, expected);
  ASSERT_EQ(host().stages.size(), expected.size());
  const auto& row1 = host().stages[3];
  EXPECT_TRUE(row1.dc);
  EXPECT_EQ(row1.rc.top, kRow);
  EXPECT_EQ(row1.rc.bottom, 2 * kRow);
  // Three rows need no scroll bar, so the row reaches over the full 200 pixels.
  EXPECT_EQ(row1.rc.right, 200);
  EXPECT_EQ(row1.state, CDIS_SELECTED);
  EXPECT_EQ(row1.param, 7);
  EXPECT_EQ(host().stages[0].rc.bottom, 8 * kRow);  // the prepaint stage has the client area
  // The skipped row shows the background: no highlight, no text; its neighbours are drawn.
  const int text_x = 50 + 2 + 2, mid = kRow / 2;
  // y = 14 + 7 = 21 is the middle of row 1. The points probed below at the same text position in
  // row 2 and in row 0 show that the neighbours were not skipped too.
  EXPECT_TRUE(is_white(probe(l, 100, kRow + mid)));
  EXPECT_TRUE(is_white(probe(l, text_x, kRow + mid)));
  EXPECT_TRUE(is_black(probe(l, text_x, 2 * kRow + mid)));  // "Text 2"
  EXPECT_TRUE(is_black(probe(l, 22 + 2, mid)));             // "R0" in the icon column's label
  // Drawn by default, the selected row is highlighted over its whole width.
  host().answer = nullptr;
  InvalidateRect(l, nullptr, TRUE);
  UpdateWindow(l);
  EXPECT_TRUE(is_highlight(probe(l, 1, kRow + mid)));
  EXPECT_TRUE(is_highlight(probe(l, 190, kRow + mid)));
  EXPECT_TRUE(is_white(probe(l, text_x, kRow + mid)));  // its text in the highlight text colour
}

TEST_F(CommonControls, KeysAndTapsMoveTheOneSelectionAndTellTheParent) {
  HWND l = list(0, 30);
  SetFocus(l);
  pump();
  press(VK_DOWN);
  EXPECT_EQ(next(l, -1, LVNI_SELECTED), 0);  // from no selection, the first row
  press(VK_DOWN);
  press(VK_DOWN);
  EXPECT_EQ(next(l, -1, LVNI_SELECTED), 2);
  EXPECT_EQ(next(l, -1, LVNI_FOCUSED), 2);
  press(VK_NEXT);
  // Page Down moves by one row less than a page: 2 + 7 = 9. Row 9 then stands at the bottom, so
  // the top is 9 - 7 = 2.
  EXPECT_EQ(next(l, -1, LVNI_SELECTED), 9);
  EXPECT_EQ(top_of(l), 2);
  press(VK_END);
  EXPECT_EQ(next(l, -1, LVNI_SELECTED), 29);
  EXPECT_EQ(top_of(l), 22);
  press(VK_HOME);
  EXPECT_EQ(top_of(l), 0);
  press(VK_UP);
  // Already on the first row, so Up neither moves on nor clears the selection.
  EXPECT_EQ(next(l, -1, LVNI_SELECTED), 0);
  // Each move: the row left, then the row chosen.
  ASSERT_GE(host().changed.size(), 3u);
  // The first move has no row to leave and sends one notification, so the second move's pair
  // starts at index 1.
  EXPECT_EQ(host().changed[0].iItem, 0);
  EXPECT_EQ(host().changed[0].uNewState, LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_EQ(host().changed[1].iItem, 0);
  EXPECT_EQ(host().changed[1].uNewState, 0u);
  EXPECT_EQ(host().changed[2].iItem, 1);
  host().changed.clear();
  // y = 3 * 14 + 4 = 46 lies in row 3, which runs from 42 to 55 while the top is row 0.
  tap(l, 100, 3 * kRow + 4);
  EXPECT_EQ(next(l, -1, LVNI_SELECTED), 3);
  EXPECT_EQ(host().clicks, (std::vector<std::pair<UINT, int>>{{NM_CLICK, 3}}));
  EXPECT_EQ(host().changed.size(), 2u);
  // The scroll bar's down arrow scrolls without choosing.
  const int bar = 200 - GetSystemMetrics(SM_CXVSCROLL);
  tap(l, bar + 4, 8 * kRow - 3);
  EXPECT_EQ(top_of(l), 1);
  EXPECT_EQ(next(l, -1, LVNI_SELECTED), 3);
  EXPECT_FALSE(is_white(probe(l, bar + 2, 4 * kRow)));
  // Below the last row of a short list a tap chooses nothing.
  DestroyWindow(l);
  HWND few = list(0, 2);
  host().clicks.clear();
  tap(few, 100, 5 * kRow);
  EXPECT_EQ(next(few, -1, LVNI_SELECTED), -1);
  // The parent hears of the tap even though no row was hit; the row is then -1.
  EXPECT_EQ(host().clicks, (std::vector<std::pair<UINT, int>>{{NM_CLICK, -1}}));
  EXPECT_TRUE(is_white(probe(few, 196, 4)));  // no scroll bar for two rows
}

// A strip of four 16 x 16 images, each of its own colour with magenta corners.
TEST_F(CommonControls, AnImageStripIsCutIntoImagesWhoseMaskedCornersKeepTheBackground) {
  HDC mem = CreateCompatibleDC(nullptr);
  HBITMAP strip = CreateBitmap(64, 16, 1, 16, nullptr);
  HGDIOBJ old = SelectObject(mem, strip);
  const COLORREF colours[4] = {RGB(200, 0, 0), RGB(0, 160, 0), RGB(0, 0, 200), RGB(200, 200, 0)};
  for (int i = 0; i < 4; ++i) {
    RECT r{i * 16, 0, i * 16 + 16, 16};
    HBRUSH b = CreateSolidBrush(colours[i]);
    FillRect(mem, &r, b);
    DeleteObject(b);
    // Marks a 2 x 2 block at each corner. d % 2 steps across and d / 2 steps down, and 14 is where
    // the last two pixels of 16 begin.
    for (int cx : {0, 14})
      for (int cy : {0, 14})
        for (int d = 0; d < 4; ++d) SetPixel(mem, i * 16 + cx + d % 2, cy + d / 2, RGB(255, 0, 255));
  }
  // The strip leaves the DC before the image list reads it; it could not be selected into a second
  // DC while still held here.
  SelectObject(mem, old);
  HIMAGELIST images = ImageList_Create(16, 16, ILC_MASK | ILC_COLOR16, 4, 4);
  ASSERT_TRUE(images);
  // The result is the index of the first image added, and the strip's 64 / 16 = 4 images follow
  // from there.
  EXPECT_EQ(ImageList_AddMasked(images, strip, RGB(255, 0, 255)), 0);
  EXPECT_EQ(ImageList_GetImageCount(images), 4);
  int cx = 0, cy = 0;
  EXPECT_TRUE(ImageList_GetIconSize(images, &cx, &cy));
  EXPECT_EQ(cx, 16);
  EXPECT_EQ(cy, 16);

  HBITMAP target = CreateBitmap(40, 20, 1, 32, nullptr);
  SelectObject(mem, target);
  RECT all{0, 0, 40, 20};
  HBRUSH grey = CreateSolidBrush(RGB(90, 90, 90));
  FillRect(mem, &all, grey);
  DeleteObject(grey);
  EXPECT_TRUE(ImageList_Draw(images, 2, mem, 2, 2, ILD_TRANSPARENT));
  EXPECT_TRUE(ImageList_Draw(images, 3, mem, 20, 2, ILD_NORMAL));
  // Image 2 is drawn at (2, 2), so its pixels run from 2 to 17. Four points are its outermost
  // corners, and (3, 3) is the inner pixel of the first block.
  for (POINT corner : {POINT{2, 2}, POINT{17, 2}, POINT{2, 17}, POINT{17, 17}, POINT{3, 3}})
    EXPECT_EQ(GetPixel(mem, corner.x, corner.y), RGB(90, 90, 90)) << corner.x << "," << corner.y;
  EXPECT_EQ(GetPixel(mem, 4, 2), RGB(0, 0, 200));  // beside the corner: the image
  EXPECT_EQ(GetPixel(mem, 10, 10), RGB(0, 0, 200));
  EXPECT_TRUE(near(GetPixel(mem, 20, 2), RGB(255, 0, 255)));  // drawn as it is, corners and all
  EXPECT_EQ(GetPixel(mem, 28, 10), RGB(200, 200, 0));

  // A bitmap narrower than one image adds nothing; a wider one adds what it holds whole.
  HBITMAP narrow = CreateBitmap(10, 16, 1, 32, nullptr);
  EXPECT_EQ(ImageList_AddMasked(images, narrow, RGB(255, 0, 255)), -1);
  EXPECT_EQ(ImageList_Add(images, narrow, nullptr), -1);
  EXPECT_EQ(ImageList_GetImageCount(images), 4);
  HBITMAP two = CreateBitmap(40, 16, 1, 32, nullptr);
  // 40 / 16 gives two whole images, and the remaining 8 columns are ignored. They get indexes 4
  // and 5, beyond the four the list was created for, so the list has to grow.
  EXPECT_EQ(ImageList_Add(images, two, nullptr), 4);
  EXPECT_EQ(ImageList_GetImageCount(images), 6);
  EXPECT_TRUE(ImageList_Draw(images, 1, mem, 2, 2, ILD_NORMAL));  // the first images kept their place
  EXPECT_EQ(GetPixel(mem, 10, 10), RGB(0, 160, 0));
  EXPECT_TRUE(ImageList_Draw(images, 5, mem, 2, 2, ILD_TRANSPARENT));  // added without a mask: all drawn
  // The new bitmap is black, so even the corner pixel must be black and not the grey or the
  // picture underneath.
  EXPECT_EQ(GetPixel(mem, 2, 2), RGB(0, 0, 0));
  // A mask of its own: its white pixels are left out.
  HBITMAP mask = CreateBitmap(16, 16, 1, 1, nullptr);
  HDC mask_dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old_mask = SelectObject(mask_dc, mask);
  // White on the left half means transparent there; black on the right half means drawn.
  PatBlt(mask_dc, 0, 0, 8, 16, WHITENESS);
  PatBlt(mask_dc, 8, 0, 8, 16, BLACKNESS);
  SelectObject(mask_dc, old_mask);
  DeleteDC(mask_dc);
  EXPECT_EQ(ImageList_Add(images, two, mask), 6);
  RECT under{0, 0, 20, 20};
  HBRUSH grey2 = CreateSolidBrush(RGB(90, 90, 90));
  FillRect(mem, &under, grey2);
  DeleteObject(grey2);
  EXPECT_TRUE(ImageList_Draw(images, 6, mem, 2, 2, ILD_TRANSPARENT));
  // x = 5 is column 3 of the image, in the masked half, so the grey filled in just before shows. x
  // = 14 is column 12, in the half that is drawn.
  EXPECT_EQ(GetPixel(mem, 5, 5), RGB(90, 90, 90));
  EXPECT_EQ(GetPixel(mem, 14, 5), RGB(0, 0, 0));
  EXPECT_EQ(ImageList_AddMasked(images, nullptr, RGB(255, 0, 255)), -1);
  EXPECT_EQ(ImageList_GetImageCount(images), 8);
  DeleteObject(mask);
  EXPECT_FALSE(ImageList_Draw(images, 8, mem, 0, 0, ILD_NORMAL));
  EXPECT_FALSE(ImageList_Draw(images, -1, mem, 0, 0, ILD_NORMAL));

  EXPECT_TRUE(ImageList_Destroy(images));
  // A destroyed list is recognised by its handle: a second destroy, drawing and counting must all
  // fail quietly.
  EXPECT_FALSE(ImageList_Destroy(images));
  EXPECT_FALSE(ImageList_Draw(images, 0, mem, 0, 0, ILD_NORMAL));
  EXPECT_EQ(ImageList_GetImageCount(images), 0);
  EXPECT_EQ(ImageList_Create(0, 16, ILC_MASK, 1, 1), nullptr);
  // The target bitmap is still selected, so it is replaced before the DC and the bitmaps are
  // deleted.
  SelectObject(mem, old);
  DeleteDC(mem);
  for (HBITMAP b : {strip, target, narrow, two}) DeleteObject(b);
}

TEST_F(CommonControls, TheProgressBarIsFilledOverThePartOfItsRangePassed) {
  HWND bar = control(PROGRESS_CLASSW, 0, 30, {10, 10, 210, 22});
  // The message answers with the former range. Since this is the first one sent, it shows that a
  // new bar starts with 0 to 100; in the same way the next two lines show a step of 10 and a
  // position of 0.
  EXPECT_EQ(SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 100)), MAKELRESULT(0, 100));
  EXPECT_EQ(SendMessageW(bar, PBM_SETSTEP, 1, 0), 10);
  EXPECT_EQ(SendMessageW(bar, PBM_SETPOS, 40, 0), 0);
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 40);
  pump();
  // The bar is 200 wide, so position 40 of 100 fills about 80 pixels. The points stop at 76 and go
  // on at 84 to keep clear of the edge itself.
  for (int x : {2, 40, 76}) EXPECT_TRUE(is_highlight(probe(bar, x, 6))) << x;
  for (int x : {84, 120, 197}) EXPECT_TRUE(is_white(probe(bar, x, 6))) << x;
  EXPECT_EQ(SendMessageW(bar, PBM_STEPIT, 0, 0), 40);
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 41);
  EXPECT_EQ(SendMessageW(bar, PBM_SETPOS, 150, 0), 41);
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 100);  // kept within the range
  SendMessageW(bar, PBM_STEPIT, 0, 0);
  // 100 + 1 passes the top by one, and the bar goes on one above its lower end.
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 1);  // past the top it starts again
  SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(5, 5));  // an empty range draws an empty bar
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 5);
  // With a range of length 0, stepping and drawing must both get by without dividing by that
  // length.
  SendMessageW(bar, PBM_STEPIT, 0, 0);
  pump();
  EXPECT_TRUE(is_white(probe(bar, 40, 6)));
}

namespace {

// A dialog holding a list box and, right after it, an up-down control that takes it as its
// buddy by itself, as the feed reader's option dialogs are laid out.
std::vector<WORD> spinner_dialog() {
  std::vector<WORD> t;
  // 32-bit values go in with the low word first, as they lie in memory.
  auto u32 = [&](DWORD v) {
    t.push_back(static_cast<WORD>(v));
    t.push_back(static_cast<WORD>(v >> 16));
  };
  auto text = [&](std::u16string_view s) {
    for (char16_t c : s) t.push_back(c);
    t.push_back(0);
  };
  auto box = [&](short x, short y, short cx, short cy) {
    for (short v : {x, y, cx, cy}) t.push_back(static_cast<WORD>(v));
  };
  u32(WS_POPUP | WS_VISIBLE);
  u32(0);
  // The number of items; it must match the table below, because the dialog reads that many blocks.
  t.push_back(2);
  box(0, 0, 120, 60);
  t.push_back(0);  // no menu
  t.push_back(0);  // the dialog class
  text(u"Spin");
  const struct {
    DWORD style;
    short x, y, cx, cy;
    WORD id;
    const char16_t* cls;
  } items[] = {{WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LBS_NOTIFY, 4, 4, 70, 12, 1022, u"LISTBOX"},
               {WS_CHILD | WS_VISIBLE | WS_TABSTOP | UDS_AUTOBUDDY | UDS_HORZ | UDS_EXPANDABLE, 76, 4, 24, 12, 1023,
                u"msctls_updown32"}};
  for (auto& i : items) {
    // The vector counts words, so an odd size means the next block would start in the middle of a
    // 4-byte unit. One zero word fills the gap.
    if (t.size() % 2) t.push_back(0);  // each item at a 4-byte boundary
    u32(i.style);
    u32(0);
    box(i.x, i.y, i.cx, i.cy);
    t.push_back(i.id);
    text(i.cls);
    text(u"");
    t.push_back(0);  // no creation data
  }
  return t;
}

// Pairs of control id and notification code. They are global because the dialog procedure cannot
// reach the test object.
std::vector<std::pair<WORD, WORD>> dialog_commands;

INT_PTR spinner_proc(HWND h, UINT m, WPARAM wp, LPARAM) {
  if (m == WM_INITDIALOG) {
    HWND list = GetDlgItem(h, 1022);
    for (const char16_t* s : {u"One", u"Two", u"Three"}) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    // Setting the selection by message does not notify the parent, so the commands counted later
    // come from the up-down control's steps.
    SendMessageW(list, LB_SETCURSEL, 0, 0);
    return TRUE;
  }
  if (m == WM_COMMAND) {
    dialog_commands.push_back({LOWORD(wp), HIWORD(wp)});
    return TRUE;
  }
  return FALSE;
}

// Messages as a modeless dialog's loop takes them.
void pump_dialog(HWND dialog) {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    // The dialog has already dispatched what it accepts; passing it on as well would handle the
    // message twice.
    if (IsDialogMessageW(dialog, &m)) continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

}  // namespace

TEST_F(CommonControls, AnUpDownControlStepsItsBuddyListBoxAsTheUserWould) {
  dialog_commands.clear();
  const auto t = spinner_dialog();
  HWND d = CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATE>(t.data()), host_, spinner_proc, 0);
  ASSERT_TRUE(d);
  pump_dialog(d);
  HWND list = GetDlgItem(d, 1022), spin = GetDlgItem(d, 1023);
  ASSERT_TRUE(list && spin);
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(spin, UDM_GETBUDDY, 0, 0)), list);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(spin, GWL_STYLE)) & (UDS_HORZ | UDS_EXPANDABLE), UDS_HORZ | UDS_EXPANDABLE);
  // Drops whatever creating the dialog caused, so that the counts below start from zero.
  dialog_commands.clear();
  RECT r{};
  GetClientRect(spin, &r);
  tap(spin, r.right - 3, r.bottom / 2);  // the right arrow
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(dialog_commands, (std::vector<std::pair<WORD, WORD>>{{1022, LBN_SELCHANGE}}));
  tap(spin, 2, r.bottom / 2);  // the left arrow
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 0);
  // Left and Right while it has the focus; the dialog does not take them to walk its controls.
  SetFocus(spin);
  for (UINT vk : {VK_RIGHT, VK_RIGHT, VK_RIGHT}) {
    ASSERT_TRUE(platform::inject_key(vk, true));
    ASSERT_TRUE(platform::inject_key(vk, false));
    pump_dialog(d);
  }
  EXPECT_EQ(GetFocus(), spin);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 2);  // the last line: no further
  // Two taps and two effective key presses make four changes; the third press finds the last line
  // and sends nothing.
  EXPECT_EQ(std::count(dialog_commands.begin(), dialog_commands.end(), std::pair<WORD, WORD>{1022, LBN_SELCHANGE}), 4);
  // Another buddy can be given; a window that is not a list box is not stepped.
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(host_), 0)), list);
  tap(spin, r.right - 3, r.bottom / 2);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 2);
  DestroyWindow(d);
}

// The controls together as a person sees them, in the device's own face: a list with rows its
// parent draws and rows drawn by default (one selected, icons from a strip), a list box with
// its up-down control and a progress bar.
TEST_F(CommonControls, TheControlsTogetherOnOneScreen) {
  // Changed before any control is created, so that all of them take their measurements from this
  // face.
  ASSERT_TRUE(device_.device().update_setting("fonts", "default_face", "WenQuanYi Micro Hei").ok());
  HWND l = control(WC_LISTVIEWW, LVS_REPORT | LVS_SINGLESEL | LVS_NOCOLUMNHEADER | WS_BORDER, kListId, {0, 0, 240, 150});
  LVCOLUMNW name{LVCF_WIDTH | LVCF_SUBITEM, LVCFMT_LEFT, 150, nullptr, 0, 0};
  LVCOLUMNW size{LVCF_WIDTH | LVCF_SUBITEM | LVCF_FMT, LVCFMT_RIGHT, 86, nullptr, 0, 1};
  SendMessageW(l, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&name));
  SendMessageW(l, LVM_INSERTCOLUMN, 1, reinterpret_cast<LPARAM>(&size));
  // Four 16 x 16 icons: coloured squares with their corners left out.
  HDC mem = CreateCompatibleDC(nullptr);
  HBITMAP strip = CreateBitmap(64, 16, 1, 16, nullptr);
  HGDIOBJ old = SelectObject(mem, strip);
  RECT all{0, 0, 64, 16};
  HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
  FillRect(mem, &all, magenta);
  DeleteObject(magenta);
  const COLORREF colours[4] = {RGB(200, 40, 40), RGB(40, 160, 40), RGB(40, 40, 200), RGB(220, 180, 0)};
  for (int i = 0; i < 4; ++i) {
    // Each square covers pixels 2 to 13 of its image, so a magenta rim two pixels wide is left all
    // round and becomes transparent.
    RECT r{i * 16 + 2, 2, i * 16 + 14, 14};
    HBRUSH b = CreateSolidBrush(colours[i]);
    FillRect(mem, &r, b);
    DeleteObject(b);
  }
  SelectObject(mem, old);
  DeleteDC(mem);
  HIMAGELIST icons = ImageList_Create(16, 16, ILC_MASK | ILC_COLOR16, 4, 4);
  ImageList_AddMasked(icons, strip, RGB(255, 0, 255));
  DeleteObject(strip);
  SendMessageW(l, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(icons));
  const char16_t* names[] = {u"Morning news", u"Weather", u"Sports results", u"Markets", u"Travel",
                             u"Science", u"Culture", u"Letters", u"Opinion", u"Archive"};
  for (int i = 0; i < 10; ++i) {
    LVITEMW item{LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM, i, 0, 0, 0, const_cast<LPWSTR>(names[i]), 0, i % 4, i};
    SendMessageW(l, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
    std::u16string count = number(i * 13 + 2) + u" new";
    LVITEMW sub{0, 0, 1, 0, 0, count.data(), 0, 0, 0};
    SendMessageW(l, LVM_SETITEMTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&sub));
  }
  set_state(l, 3, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  // Rows 0 and 1 are the parent's own: a coloured band with its text.
  host().answer = [](NMLVCUSTOMDRAW& cd) -> LRESULT {
    if (cd.nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    // The rows' values equal their positions, so everything above 1 is left to the list.
    if (cd.nmcd.dwDrawStage != CDDS_ITEMPREPAINT || cd.nmcd.lItemlParam > 1) return CDRF_DODEFAULT;
    HBRUSH band = CreateSolidBrush(RGB(255, 240, 200));
    FillRect(cd.nmcd.hdc, &cd.nmcd.rc, band);
    DeleteObject(band);
    RECT r = cd.nmcd.rc;
    r.left += 6;
    SetTextColor(cd.nmcd.hdc, RGB(160, 40, 0));
    DrawTextW(cd.nmcd.hdc, cd.nmcd.lItemlParam ? u"Drawn by the parent, too" : u"Drawn by the parent", -1, &r,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    // Without this reply the list would draw the row again over the band and its text.
    return CDRF_SKIPDEFAULT;
  };
  HWND list_box = control(u"LISTBOX", WS_BORDER | LBS_NOTIFY, 40, {8, 164, 180, 184});
  for (const char16_t* s : {u"Every hour", u"Every two hours", u"Twice a day"})
    SendMessageW(list_box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  SendMessageW(list_box, LB_SETCURSEL, 0, 0);
  const int line = static_cast<int>(SendMessageW(list_box, LB_GETITEMHEIGHT, 0, 0)) + 2;  // one line in the border
  // The list box gets its final height before the up-down control is created, which uses the same
  // height and takes the list box, the control created just before it, as its buddy.
  SetWindowPos(list_box, nullptr, 0, 0, 172, line, SWP_NOMOVE | SWP_NOZORDER);
  HWND spin = control(UPDOWN_CLASSW, UDS_AUTOBUDDY | UDS_HORZ, 41, {184, 164, 232, 164 + line});
  HWND bar = control(PROGRESS_CLASSW, 0, 42, {8, 200, 232, 214});
  SendMessageW(bar, PBM_SETPOS, 40, 0);
  RECT sr{};
  GetClientRect(spin, &sr);
  tap(spin, sr.right - 3, sr.bottom / 2);
  pump();
  shoot(host_, "common_controls.png");

  const int row = static_cast<int>(item_rect(l, 1, LVIR_BOUNDS).bottom - item_rect(l, 1, LVIR_BOUNDS).top);
  EXPECT_GE(row, 18);  // the icons' height and two pixels at least
  // Holds when the pixel has no bit that the band colour lacks. A 5-6-5 surface drops the low
  // bits, so 255 may come back as 248, and a plain comparison for equality would fail.
  EXPECT_EQ(probe(l, 200, row / 2), RGB(255, 240, 200) & probe(l, 200, row / 2));
  EXPECT_FALSE(is_white(probe(l, 200, row / 2)));
  EXPECT_TRUE(is_highlight(probe(l, 200, 3 * row + row / 2)));
  EXPECT_TRUE(is_white(probe(l, 200, 2 * row + row / 2)));
  RECT icon = item_rect(l, 2, LVIR_ICON);
  // Row 2 shows image 2, the blue one, and the point lies in the middle of its square. The
  // comparison allows for lost low bits as it does for the band.
  EXPECT_EQ(probe(l, icon.left + 8, icon.top + row / 2), probe(l, icon.left + 8, icon.top + row / 2) & RGB(40, 40, 200));
  EXPECT_FALSE(is_white(probe(l, icon.left + 8, icon.top + row / 2)));
  // (row - 16) / 2 is the gap above an icon centred in its row, so this point is in the icon's top
  // line, within the transparent rim.
  EXPECT_TRUE(is_white(probe(l, icon.left + 1, icon.top + (row - 16) / 2)));  // a corner left out
  // The tap on the right arrow moved the selection from the first line to the second.
  EXPECT_EQ(SendMessageW(list_box, LB_GETCURSEL, 0, 0), 1);
  EXPECT_TRUE(is_highlight(probe(bar, 40, 7)));
  EXPECT_TRUE(is_white(probe(bar, 120, 7)));
  // The list owns an image list it does not share: it goes with the list.
  EXPECT_EQ(ImageList_GetImageCount(icons), 4);
  DestroyWindow(l);
  // A count of 0 from a handle that had four images shows that the list view destroyed it, so a
  // further destroy must fail.
  EXPECT_EQ(ImageList_GetImageCount(icons), 0);
  EXPECT_FALSE(ImageList_Destroy(icons));
}
