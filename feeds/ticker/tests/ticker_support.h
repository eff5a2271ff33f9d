// What the ticker's tests share: an engine that records what it is asked to repaint, a reader
// in a thread of the test that answers the ticker's requests as a script says, the ticker's
// registry values, and a clock that starts at a chosen uptime.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "feeds/service/pelmo_rss_service.h"
#include "feeds/service/rss_ticker.h"
#include "feeds/ticker/fenmoor_ticker.h"
#include "platform/api/mapping.h"
#include "platform/api/registry.h"
#include "platform/api/sync.h"
#include "platform/api/time.h"
#include "platform/api/user.h"
#include "platform/base/clock.h"

namespace ticker_test {

inline constexpr char16_t kSubkey[] = u"FenmoorTicker.QVL";

// HKLM "\Software\Pelmo\FenmoorTicker.QVL": text values as REG_SZ, numbers as REG_DWORD.
inline void SetTickerValue(const char16_t* name, const std::u16string& text) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::u16string(u"Software\\Pelmo\\") + kSubkey).c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * 2)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}
inline void SetTickerValue(const char16_t* name, DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::u16string(u"Software\\Pelmo\\") + kSubkey).c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)), ERROR_SUCCESS);
  RegCloseKey(key);
}

// Waits in real time, bounded, for `done`, checked whenever `cv` is notified.
inline bool Until(std::mutex& m, std::condition_variable& cv, const std::function<bool()>& done, int ms = 20000) {
  std::unique_lock lock(m);
  return cv.wait_for(lock, std::chrono::milliseconds(ms), done);
}

// Polls `done` in real time, bounded: for states that change without a notification.
inline bool Eventually(const std::function<bool()>& done, int ms = 20000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The process's clock replaced by a fake one that starts at `uptime` ms.
class ClockAt {
 public:
  explicit ClockAt(std::int64_t uptime)
      : clock_(std::make_shared<platform::FakeClock>(uptime)), previous_(platform::set_clock(clock_)) {}
  ~ClockAt() { platform::set_clock(previous_); }
  platform::FakeClock& clock() { return *clock_; }

 private:
  std::shared_ptr<platform::FakeClock> clock_;
  std::shared_ptr<platform::Clock> previous_;
};

// Waits in real time, bounded, until `n` threads sleep in a platform wait.
inline bool SleepersAtLeast(int n, int ms = 20000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    {
      std::lock_guard g(platform::hub().mutex);
      if (platform::hub().sleepers >= n) return true;
    }
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
inline int Sleepers() {
  std::lock_guard g(platform::hub().mutex);
  return platform::hub().sleepers;
}

// An engine whose repaints are counted, with the items it showed at each.
class TestTicker : public CFenmoorTicker {
 public:
  ~TestTicker() override { Stop(); }
  void Invalidate(int kind) override {
    {
      std::lock_guard lock(m);
      ++invalidates;
      lastKind = kind;
      shown.push_back(GetItem().title);
    }
    cv.notify_all();
  }
  BOOL IsHostReady() override {
    {
      std::lock_guard lock(m);
      readyChecks.push_back(GetTickCount());
    }
    cv.notify_all();
    return hostReady ? CFenmoorTicker::IsHostReady() : FALSE;
  }
  using CFenmoorTicker::OpenShareBlock;
  using CFenmoorTicker::ShowItem;
  bool WaitFor(const std::function<bool()>& done, int ms = 20000) { return Until(m, cv, done, ms); }
  int Invalidates() {
    std::lock_guard lock(m);
    return invalidates;
  }

  std::mutex m;
  std::condition_variable cv;
  int invalidates = 0;
  int lastKind = -1;
  std::vector<std::u16string> shown;
  std::vector<DWORD> readyChecks;
  std::atomic<bool> hostReady{true};
};

struct Answer {
  LONG id = 0;
  std::u16string channel, title, description, picture;
  SYSTEMTIME date{2007, 10, 5, 12, 9, 55, 0, 0};
};

// The reader's side, on a thread of the test: its share block names it, and each request is
// answered by `script` (none: nothing found). With `hold`, a request waits for Release.
class FakeReader {
 public:
  explicit FakeReader(RSS_TICKER_SETTINGS settings, const char16_t* name = kTickerDefaultShareBlock)
      : settings_(settings), name_(name) {
    const int sleeping = Sleepers();
    thread_ = std::thread([this] { Run(); });
    Until(m, cv, [&] { return threadId != 0; });
    SleepersAtLeast(sleeping + 1);  // in its loop
  }
  ~FakeReader() {
    {
      std::lock_guard lock(m);
      released = 1 << 20;
    }
    cv.notify_all();
    PostThreadMessageW(threadId, WM_CLOSE, 0, 0);
    thread_.join();
    if (block_) UnmapViewOfFile(block_);
    if (mapping_) CloseHandle(mapping_);
  }
  void Release() {
    {
      std::lock_guard lock(m);
      ++released;
    }
    cv.notify_all();
  }
  std::vector<LONG> Requests() {
    std::lock_guard lock(m);
    return requests;
  }
  _RSS_SHARE_BLOCK* Block() { return block_; }

  // Replaces the block's settings as the reader does and tells the ticker.
  void ChangeSettings(const RSS_TICKER_SETTINGS& settings) {
    std::uint32_t words[4];
    std::memcpy(words, &settings, sizeof words);
    auto* target = reinterpret_cast<std::uint32_t*>(&block_->ticker);
    for (int i = 0; i < 4; ++i) WriteShared(target[i], words[i]);
    if (const DWORD ticker = ReadShared(block_->tickerThreadId)) PostThreadMessageW(ticker, WM_RSS_TICKER_SETTINGS, 0, threadId);
  }

  std::function<std::optional<Answer>(LONG last)> script = [](LONG) { return std::nullopt; };
  // Runs on the reader's thread before each answer, with the request's number from 1.
  std::function<void(int index)> onRequest;
  std::atomic<bool> hold{false};
  std::atomic<int> drop{0};  // requests left unanswered
  std::mutex m;
  std::condition_variable cv;
  std::vector<LONG> requests;
  std::vector<LONG> opened;  // WM_RSS_OPEN_ITEM's article ids
  int released = 0;
  int replies = 0;
  std::atomic<DWORD> threadId{0};

 private:
  void Run() {
    MSG msg{};
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(_RSS_SHARE_BLOCK), name_);
    block_ = static_cast<_RSS_SHARE_BLOCK*>(MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, sizeof(_RSS_SHARE_BLOCK)));
    block_->version = kShareBlockVersion;
    block_->processId = GetCurrentProcessId();
    block_->ticker = settings_;
    WriteShared(block_->serviceThreadId, GetCurrentThreadId());
    {
      std::lock_guard lock(m);
      threadId = GetCurrentThreadId();
    }
    cv.notify_all();
    while (GetMessageW(&msg, nullptr, 0, 0) > 0 && msg.message != WM_CLOSE) {
      if (msg.message == WM_RSS_OPEN_ITEM) {
        {
          std::lock_guard lock(m);
          opened.push_back(static_cast<LONG>(msg.lParam));
        }
        cv.notify_all();
      }
      if (msg.message != WM_RSS_NEXT_ITEM) continue;
      int index = 0;
      {
        std::unique_lock lock(m);
        requests.push_back(static_cast<LONG>(msg.wParam));
        index = static_cast<int>(requests.size());
        cv.notify_all();
        if (hold) cv.wait(lock, [&] { return released >= index; });
      }
      if (onRequest) onRequest(index);
      if (drop > 0) {
        --drop;
        continue;
      }
      Reply(msg);
    }
  }
  void Reply(const MSG& msg) {
    const DWORD requester = static_cast<DWORD>(msg.lParam);
    bool found = false;
    HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, TickerRequestName(requester).c_str());
    if (mapping) {
      if (void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, kTickerRequestSize)) {
        if (auto item = TickerItemWriter::Open(view, kTickerRequestSize)) {
          const std::optional<ticker_test::Answer> a = script(static_cast<LONG>(msg.wParam));
          found = a && a->id != 0;
          item->SetArticleId(a ? a->id : 0);
          item->SetChannelId(a ? static_cast<std::int16_t>(a->id >> 16) : 0);
          if (a) {
            item->SetText(TickerItemWriter::kChannelTitle, a->channel);
            item->SetText(TickerItemWriter::kTitle, a->title);
            item->SetText(TickerItemWriter::kDescription, a->description);
            item->SetText(TickerItemWriter::kPicture, a->picture);
            item->SetDate(a->date);
          }
        }
        UnmapViewOfFile(view);
      }
      CloseHandle(mapping);
    }
    PostThreadMessageW(requester, WM_RSS_REPLY, WM_RSS_NEXT_ITEM, found ? msg.lParam : 0);
    {
      std::lock_guard lock(m);
      ++replies;
    }
    cv.notify_all();
  }

  RSS_TICKER_SETTINGS settings_;
  const char16_t* name_;
  HANDLE mapping_ = nullptr;
  _RSS_SHARE_BLOCK* block_ = nullptr;
  std::thread thread_;
};

}  // namespace ticker_test
