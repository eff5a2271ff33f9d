// The route to other programs: handles this process does not own go to the installed remote,
// and this process's top-level windows are reported to it.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/remote.h"
#include "platform/win/tests/win_test_support.h"

using namespace wintest;

namespace {

// Invented values for a window and a thread that belong to another program. They are compared and
// passed on but not dereferenced.
HWND other_program_window() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7F000000)); }
constexpr DWORD kOtherProgramThread = 0x7F0001;

// Plays the other programs and records what it is told. An empty optional means that the handle or
// thread is not known here, which the caller turns into an invalid handle or invalid thread error;
// a code inside it means the target exists and gives the outcome.
class FakeRemote final : public platform::RemoteWindows {
 public:
  std::optional<DWORD> post(HWND h, UINT m, WPARAM wp, LPARAM lp) override {
    std::lock_guard g(mu);
    // Recorded before the owner is checked, so posts to unknown windows are in the list as well.
    posts.push_back({h, m, wp, lp, 0});
    if (h != other_program_window()) return std::nullopt;
    return full ? ERROR_NOT_ENOUGH_QUOTA : ERROR_SUCCESS;
  }
  std::optional<DWORD> post_thread(DWORD t, UINT m, WPARAM wp, LPARAM lp) override {
    std::lock_guard g(mu);
    // The window is null and the thread id goes into the last field, the reverse of what post
    // records.
    thread_posts.push_back({nullptr, m, wp, lp, t});
    return t == kOtherProgramThread ? std::optional<DWORD>(ERROR_SUCCESS) : std::nullopt;
  }
  std::optional<DWORD> send(HWND h, UINT m, WPARAM wp, LPARAM, DWORD, LRESULT& result) override {
    if (h != other_program_window()) return std::nullopt;
    // An answer built from the arguments shows that they arrived: WM_USER + 1 with wParam 2 gives
    // WM_USER + 3.
    result = static_cast<LRESULT>(m + wp);
    return ERROR_SUCCESS;
  }
  void broadcast(UINT m, WPARAM, LPARAM, bool wait, DWORD) override {
    std::lock_guard g(mu);
    broadcasts.push_back({m, wait});
  }
  HWND find_top_level(const char16_t* cls, const char16_t* title) override {
    // The null check comes first because a string cannot be built from a null pointer, and a
    // search may name no class.
    return cls && std::u16string(cls) == u"Inbox.MainWnd" ? other_program_window() : nullptr;
  }
  bool exists(HWND h) override { return h == other_program_window(); }
  std::optional<std::u16string> title(HWND h) override {
    return h == other_program_window() ? std::optional<std::u16string>(u"Inbox") : std::nullopt;
  }
  DWORD owner_thread(HWND h, DWORD* process) override {
    if (h != other_program_window()) return 0;
    // The process id is optional for the caller, so a null pointer is skipped.
    if (process) *process = 0x7F0000;
    return kOtherProgramThread;
  }
  bool set_foreground(HWND h) override { return h == other_program_window(); }
  HWND foreground() override { return other_program_window(); }
  void top_level_changed(const platform::TopLevelWindowInfo& info) override {
    std::lock_guard g(mu);
    // Overwrites the earlier entry, so the map shows the latest state of each window and not its
    // history.
    tops[info.window] = info;
  }
  void top_level_gone(HWND h) override {
    std::lock_guard g(mu);
    tops.erase(h);
    // Kept in a list of its own, so a window that was reported and then went away differs from one
    // that was not reported at all.
    gone.push_back(h);
  }
  void foreground_changed(HWND h) override {
    std::lock_guard g(mu);
    foregrounds.push_back(h);
  }

  // Guards the recorded lists and the map. It is not recursive, so a test must not hold it while
  // calling a window function that reports back to this object.
  std::mutex mu;
  // Makes posts to the other program's window fail as if its queue had no room left.
  bool full = false;
  std::vector<Seen> posts, thread_posts;
  std::vector<std::pair<UINT, bool>> broadcasts;
  std::map<HWND, platform::TopLevelWindowInfo> tops;
  std::vector<HWND> gone, foregrounds;
};

class Remote : public WinTest {
 protected:
  void SetUp() override {
    WinTest::SetUp();
    // Installed once the base setup is done and taken out before the base cleanup, so window
    // changes made in either do not reach the fake. The fixture keeps its own reference to inspect
    // the records.
    platform::set_remote_windows(remote_);
  }
  void TearDown() override {
    platform::set_remote_windows(nullptr);
    WinTest::TearDown();
  }
  std::shared_ptr<FakeRemote> remote_ = std::make_shared<FakeRemote>();
};

TEST_F(Remote, MessagesForOtherProgramsGoThroughTheRemote) {
  struct Case {
    const char* name;
    std::function<BOOL()> call;
    BOOL result;
    DWORD error;
  };
  // The error column is compared for failing calls alone; in the rows that succeed its 0 is not
  // looked at.
  const Case cases[] = {
      {"post to another program's window", [] { return PostMessageW(other_program_window(), WM_CLOSE, 0, 0); }, TRUE, 0},
      {"post to a window nobody has",
       [] { return PostMessageW(reinterpret_cast<HWND>(0x7E000000), WM_CLOSE, 0, 0); }, FALSE,
       ERROR_INVALID_WINDOW_HANDLE},
      {"post to another program's full queue",
       [this] {
         // Set for this one call and reset at once, since the cases share a single remote.
         remote_->full = true;
         BOOL r = PostMessageW(other_program_window(), WM_CLOSE, 0, 0);
         remote_->full = false;
         return r;
       },
       FALSE, ERROR_NOT_ENOUGH_QUOTA},
      {"post to another program's thread", [] { return PostThreadMessageW(kOtherProgramThread, 0x601, 1, 2); }, TRUE, 0},
      {"post to a thread nobody has", [] { return PostThreadMessageW(0x7E0001, 0x601, 1, 2); }, FALSE,
       ERROR_INVALID_THREAD_ID},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    EXPECT_EQ(c.call(), c.result);
    if (!c.result) {
      EXPECT_EQ(GetLastError(), c.error);
    }
  }
  EXPECT_EQ(SendMessageW(other_program_window(), WM_USER + 1, 2, 0), static_cast<LRESULT>(WM_USER + 3));
  EXPECT_EQ(FindWindowW(u"Inbox.MainWnd", nullptr), other_program_window());
  EXPECT_TRUE(IsWindow(other_program_window()));
  char16_t title[16];
  // The length leaves out the terminator: "Inbox" is 5 characters, and the buffer of 16 has room
  // to spare.
  EXPECT_EQ(GetWindowTextW(other_program_window(), title, 16), 5);
  EXPECT_EQ(std::u16string(title), u"Inbox");
  EXPECT_EQ(GetWindowTextLengthW(other_program_window()), 5);
  ASSERT_FALSE(remote_->thread_posts.empty());
  // Entry 0 comes from the accepted thread post; the refused one was recorded after it.
  EXPECT_EQ(remote_->thread_posts[0].thread, kOtherProgramThread);
  EXPECT_EQ(remote_->thread_posts[0].lparam, 2);

  HWND mine = make_window(0);
  // A broadcast goes two ways: each window here gets a message with its own handle, and the remote
  // is told once. The false recorded for it means that nobody waits for an answer, as fits a post.
  EXPECT_TRUE(PostMessageW(HWND_BROADCAST, WM_SYSCOLORCHANGE, 0, 0));
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.hwnd, mine);  // this program's windows get it here
  EXPECT_EQ(remote_->broadcasts, (std::vector<std::pair<UINT, bool>>{{WM_SYSCOLORCHANGE, false}}));
}

TEST_F(Remote, TopLevelWindowsAreReportedAsTheyChange) {
  HWND w = make_window(WS_VISIBLE, nullptr, 0, {0, 26, 240, 320}, u"Tripvane");
  // A child is not a top-level window, so it must not show up in the reports.
  HWND child = make_window(WS_CHILD | WS_VISIBLE, w, 1, {0, 0, 5, 5});
  {
    // The block ends the lock before the window calls that follow. Their reports take the same
    // mutex on this thread, so holding it there would deadlock.
    std::lock_guard g(remote_->mu);
    ASSERT_EQ(remote_->tops.count(w), 1u);
    EXPECT_EQ(remote_->tops.count(child), 0u);
    EXPECT_EQ(remote_->tops[w].class_name, u"Recorder");
    EXPECT_EQ(remote_->tops[w].title, u"Tripvane");
    EXPECT_TRUE(remote_->tops[w].visible);
    EXPECT_EQ(remote_->tops[w].thread, GetCurrentThreadId());
    EXPECT_EQ(remote_->foregrounds.back(), w);
  }
  SetWindowTextW(w, u"Renamed");
  ShowWindow(w, SW_HIDE);
  {
    std::lock_guard g(remote_->mu);
    EXPECT_EQ(remote_->tops[w].title, u"Renamed");
    EXPECT_FALSE(remote_->tops[w].visible);
  }
  ShowWindow(w, SW_SHOW);
  // Another program comes to the front: this one's window hears that it lost activation.
  log().clear();
  // The log was cleared just before, so the single WM_ACTIVATE counted below belongs to this call.
  EXPECT_TRUE(SetForegroundWindow(other_program_window()));
  ASSERT_EQ(log().of(WM_ACTIVATE).size(), 1u);
  EXPECT_EQ(LOWORD(log().of(WM_ACTIVATE)[0].wparam), WA_INACTIVE);
  EXPECT_EQ(GetForegroundWindow(), other_program_window());
  DestroyWindow(w);
  // Locked after DestroyWindow has returned, because that call reports the window as gone and
  // needs the mutex itself.
  std::lock_guard g(remote_->mu);
  EXPECT_EQ(remote_->tops.count(w), 0u);
  // The child was destroyed along with its parent, yet w is the one entry.
  EXPECT_EQ(remote_->gone, (std::vector<HWND>{w}));
}

}  // namespace
