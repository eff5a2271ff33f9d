// The ticker engine against a reader on a thread of the test, mostly on a fake clock: when the
// worker first asks whether the shell is ready, timer periods and item heights, headlines and the
// placeholder, messages that arrive while a request waits, a late reply, a stop during a reader
// start, and the worker against a painting thread with items and settings changing.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "feeds/ticker/tests/ticker_support.h"
#include "feeds/util/diag_log.h"
#include "feeds/util/diag_log_testing.h"
#include "platform/api/gdi.h"
#include "platform/base/text.h"
#include "platform/device/journal.h"
#include "platform/testing/temp_device.h"

namespace {

using namespace ticker_test;

constexpr LONG kAlpha1 = (1 << 16) | 1;
constexpr LONG kAlpha2 = (1 << 16) | 2;
constexpr LONG kGamma1 = (3 << 16) | 1;

RSS_TICKER_SETTINGS Settings(std::uint16_t mode, std::int32_t flags = 0, std::uint16_t interval = 3600,
                             std::uint16_t imageHeight = 0, std::uint16_t scroll = 100) {
  return RSS_TICKER_SETTINGS{interval, 0, flags, mode, 0, imageHeight, scroll};
}

Answer Article(LONG id, const std::u16string& title) {
  Answer a;
  a.id = id;
  a.channel = u"Alpha news";
  a.title = title;
  a.description = u"About " + title;
  return a;
}

TEST(TickerEngine, TimerPeriodsOfTheModes) {
  struct Case {
    RSS_TICKER_SETTINGS settings;
    UINT period;
    std::uint16_t scrollKept;
  } cases[] = {
      {Settings(2, 0, 3600, 0, 0), 100, 100},  // 0 means 100
      {Settings(2, 0, 3600, 0, 20), 50, 50},   // never below 50
      {Settings(2, 0, 3600, 0, 70), 70, 70},
      {Settings(1, 0, 3600), 3'600'000, 100},
      {Settings(3, 0, 0), 50, 100},  // no item interval: still 50 ms
  };
  for (auto& c : cases) {
    EXPECT_EQ(TickerTimerPeriod(c.settings), c.period);
    EXPECT_EQ(c.settings.scrollInterval, c.scrollKept);
  }
}

// A reply is read only from a block laid out as the ticker laid it out, with every text
// terminated within its buffer; anything else is no reply.
TEST(TickerEngine, RepliesThatFailACheckAreNoReply) {
  constexpr DWORD kOwner = 0x1234;
  auto filled = [] {
    _RSS_TICKER_REQUEST block;
    InitTickerRequest(block, kOwner, kTickerPlainText, true);
    auto item = TickerItemWriter::Open(&block, sizeof block);
    EXPECT_TRUE(item);
    item->SetArticleId(kAlpha1);
    item->SetText(TickerItemWriter::kChannelTitle, u"Alpha news");
    item->SetText(TickerItemWriter::kTitle, u"Alpha one");
    item->SetText(TickerItemWriter::kDescription, u"About it");
    item->SetText(TickerItemWriter::kPicture, u"\\cache\\a.img");
    item->SetDate(SYSTEMTIME{2007, 3, 0, 4, 5, 6, 0, 0});
    return block;
  };
  {
    const _RSS_TICKER_REQUEST block = filled();
    const auto item = ReadTickerReply(&block, sizeof block, kOwner, kTickerPlainText, true);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->title, u"Alpha one");
    EXPECT_EQ(item->picture, u"\\cache\\a.img");
    EXPECT_EQ(item->date, u"3-4 05:06");
  }
  struct Case {
    const char* what;
    std::function<void(_RSS_TICKER_REQUEST&)> spoil;
  } cases[] = {
      {"size word", [](auto& b) { b.size = 3000; }},
      {"owner", [](auto& b) { b.threadId = 99; }},
      {"item moved", [](auto& b) { b.item = 148; }},
      {"title capacity", [](auto& b) { b.itemRecord.titleCapacity = 2000; }},
      {"title offset", [](auto& b) { b.itemRecord.title = 3100; }},
      {"flags", [](auto& b) { b.itemRecord.flags = 0x104; }},
      {"picture capacity", [](auto& b) { b.itemRecord.pictureCapacity = 0; }},
      {"unterminated title", [](auto& b) { std::fill_n(b.itemRecord.titleBuffer, kTickerTitleChars, u'x'); }},
      {"unterminated picture", [](auto& b) { std::fill_n(b.itemRecord.pictureBuffer, kTickerPictureChars, u'x'); }},
  };
  for (const auto& c : cases) {
    _RSS_TICKER_REQUEST block = filled();
    c.spoil(block);
    EXPECT_FALSE(ReadTickerReply(&block, sizeof block, kOwner, kTickerPlainText, true)) << c.what;
  }
  // Shorter than a block; asked without a picture, the picture buffer is not read at all.
  const _RSS_TICKER_REQUEST block = filled();
  EXPECT_FALSE(ReadTickerReply(&block, sizeof block - 1, kOwner, kTickerPlainText, true));
  _RSS_TICKER_REQUEST plain;
  InitTickerRequest(plain, kOwner, kTickerPlainText, false);
  auto writer = TickerItemWriter::Open(&plain, sizeof plain);
  writer->SetArticleId(kAlpha2);
  writer->SetText(TickerItemWriter::kTitle, u"Alpha two");
  std::fill_n(plain.itemRecord.pictureBuffer, kTickerPictureChars, u'x');
  const auto item = ReadTickerReply(&plain, sizeof plain, kOwner, kTickerPlainText, false);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->picture, u"");
}

TEST(TickerEngine, ItemHeightFromTheBodyFontOrTheImageHeight) {
  platform::test::TempDevice dev;
  HDC dc = CreateCompatibleDC(nullptr);
  LOGFONTW face{};
  face.lfHeight = 12;
  std::u16string(u"TestFixed").copy(face.lfFaceName, 9);
  HFONT font = CreateFontIndirectW(&face);
  SelectObject(dc, font);
  struct Case {
    RSS_TICKER_SETTINGS settings;
    LONG height;
  } cases[] = {
      {Settings(1, 2), 3 * (12 + 2)},      // the channel title's line too
      {Settings(1, 1), 2 * (12 + 2)},
      {Settings(1, 0, 3600, 48), 2 * 14},  // mode 1 measures whatever the image height
      {Settings(3, 0, 3600, 48), 48},
  };
  for (const auto& c : cases) {
    FakeReader reader(c.settings);
    TestTicker ticker;
    ASSERT_TRUE(ticker.OpenShareBlock());
    ASSERT_TRUE(ticker.CreateFonts(dc));
    EXPECT_EQ(ticker.GetItemHeight(), c.height) << c.settings.mode << " " << c.settings.flags;
    EXPECT_EQ(ticker.GetSettings().imageHeight, c.height);
  }
  DeleteDC(dc);
  DeleteObject(font);
}

TEST(TickerEngine, FirstReadinessCheckWaitsForTheEarliestStartThenTheStartDelay) {
  struct Case {
    std::int64_t uptime;
    DWORD delay;  // 0: not in the registry
    DWORD first, second;
  } cases[] = {
      {10'000, 0, 60'000, 62'000},    // 50 s to the earliest start, then the 2 s start delay
      {59'700, 0, 61'700, 63'700},    // 300 ms ahead: the start delay at once, then every 2 s
      {100'000, 300, 101'000, 103'000},  // the delay is raised to 1000 ms
  };
  for (const auto& c : cases) {
    platform::test::TempDevice dev;
    ClockAt clock(c.uptime);
    SetTickerValue(u"tickcount", 60'000);
    if (c.delay) SetTickerValue(u"delay", c.delay);
    TestTicker ticker;
    ticker.hostReady = false;
    // The device comes with the reader's block name; these tests' reader makes the ticker's default one.
    SetTickerValue(u"handle", kTickerDefaultShareBlock);
    ticker.ReadSettings(kSubkey);
    const int sleeping = Sleepers();
    ASSERT_TRUE(ticker.Start());
    ASSERT_TRUE(SleepersAtLeast(sleeping + 1));
    clock.clock().advance(c.first - c.uptime - 1);
    ASSERT_TRUE(SleepersAtLeast(sleeping + 1));
    clock.clock().advance(1);
    ASSERT_TRUE(ticker.WaitFor([&] { return ticker.readyChecks.size() == 1; }));
    ASSERT_TRUE(SleepersAtLeast(sleeping + 1));
    clock.clock().advance(c.second - c.first);
    ASSERT_TRUE(ticker.WaitFor([&] { return ticker.readyChecks.size() == 2; }));
    EXPECT_EQ(ticker.readyChecks[0], c.first) << c.uptime;
    EXPECT_EQ(ticker.readyChecks[1], c.second) << c.uptime;
    EXPECT_EQ(ticker.GetState(), TICKER_STARTING);
    ticker.Stop();
    EXPECT_EQ(ticker.GetState(), TICKER_IDLE);
  }
}

// A ticker on the fake clock that has started: the start delay passed, the reader reached.
struct Running {
  explicit Running(RSS_TICKER_SETTINGS settings) : reader(settings) {
    SetTickerValue(u"tickcount", 0);
    ticker.SetPlaceholder(u"No RSS Content");
    // The device comes with the reader's block name; these tests' reader makes the ticker's default one.
    SetTickerValue(u"handle", kTickerDefaultShareBlock);
    ticker.ReadSettings(kSubkey);
    base = Sleepers();  // the reader's thread, in its loop
    EXPECT_TRUE(ticker.Start());
    EXPECT_TRUE(WorkerAsleep());
    clock.clock().advance(2000);  // the start delay
  }
  // The worker waits on the clock (and the reader in its loop unless it holds a request).
  bool WorkerAsleep(bool readerHolds = false) { return SleepersAtLeast(base + (readerHolds ? 0 : 1)); }
  platform::test::TempDevice dev;
  ClockAt clock{1'000'000};
  FakeReader reader;
  TestTicker ticker;
  int base = 0;
};

bool Shows(TestTicker& ticker, const std::u16string& title) {
  return ticker.WaitFor([&] { return !ticker.shown.empty() && ticker.shown.back() == title; });
}

TEST(TickerEngine, PlaceholderWhenTheReaderHasNothingAndFeedsUpdatedOnlyThen) {
  Running run(Settings(1, 0, 60));
  run.reader.script = [](LONG last) -> std::optional<Answer> {
    if (last == 0) return Article(kAlpha1, u"Alpha one");
    return std::nullopt;  // nothing after it
  };
  ASSERT_TRUE(Shows(run.ticker, u"Alpha one"));
  EXPECT_EQ(run.ticker.GetState(), TICKER_ACTIVE);
  const TickerItem item = run.ticker.GetItem();
  EXPECT_EQ(item.articleId, kAlpha1);
  EXPECT_EQ(item.channelTitle, u"Alpha news");
  EXPECT_EQ(item.description, u"About Alpha one");
  EXPECT_EQ(item.date, u"10-12 09:55");
  // The ticker registered its worker in the share block.
  EXPECT_EQ(ReadShared(run.reader.Block()->tickerThreadId), run.ticker.GetWorkerId());
  // A tap on the text: the reader opens the article shown.
  EXPECT_TRUE(run.ticker.OpenCurrentItem());
  ASSERT_TRUE(Until(run.reader.m, run.reader.cv, [&] { return run.reader.opened.size() == 1; }));
  EXPECT_EQ(run.reader.opened[0], kAlpha1);

  // Feeds updated while an article is shown: nothing (the pause after it shows it was handled).
  PostThreadMessageW(run.ticker.GetWorkerId(), WM_RSS_SERVICE_STATE, kServiceFeedsUpdated, 0);
  run.ticker.Pause();
  ASSERT_TRUE(run.ticker.WaitFor([&] { return run.ticker.GetState() == TICKER_PAUSED; }));
  EXPECT_EQ(run.reader.Requests().size(), 1u);

  // Active again: a request at once; the reader finds nothing after the article.
  run.ticker.Start();
  ASSERT_TRUE(Shows(run.ticker, u"No RSS Content"));
  EXPECT_EQ(run.ticker.GetItem().articleId, 0);
  EXPECT_EQ(run.ticker.GetItem().date, u"");
  // With no article, feeds updated asks again, from the first article.
  PostThreadMessageW(run.ticker.GetWorkerId(), WM_RSS_SERVICE_STATE, kServiceFeedsUpdated, 0);
  ASSERT_TRUE(Shows(run.ticker, u"Alpha one"));
  EXPECT_EQ(run.reader.Requests(), (std::vector<LONG>{0, kAlpha1, 0}));
}

TEST(TickerEngine, PausePostedWhileARequestWaitsIsInEffectAfterTheWait) {
  Running run(Settings(1));
  run.reader.hold = true;
  run.reader.script = [](LONG) { return Article(kAlpha1, u"Alpha one"); };
  ASSERT_TRUE(Until(run.reader.m, run.reader.cv, [&] { return run.reader.requests.size() == 1; }));
  run.ticker.Pause();
  run.reader.hold = false;
  run.reader.Release();
  ASSERT_TRUE(Shows(run.ticker, u"Alpha one"));
  ASSERT_TRUE(run.ticker.WaitFor([&] { return run.ticker.GetState() == TICKER_PAUSED; }));
  // The reader stopping pauses it as well; starting again makes it register and go on.
  run.ticker.Start();
  ASSERT_TRUE(run.ticker.WaitFor([&] { return run.ticker.GetState() == TICKER_ACTIVE; }));
  PostThreadMessageW(run.ticker.GetWorkerId(), WM_RSS_SERVICE_STATE, kServiceStopping, 0);
  ASSERT_TRUE(run.ticker.WaitFor([&] { return run.ticker.GetState() == TICKER_PAUSED; }));
  WriteShared(run.reader.Block()->tickerThreadId, 0);
  PostThreadMessageW(run.ticker.GetWorkerId(), WM_RSS_SERVICE_STATE, kServiceStarted, 0);
  ASSERT_TRUE(run.ticker.WaitFor([&] { return run.ticker.GetState() == TICKER_ACTIVE; }));
  EXPECT_EQ(ReadShared(run.reader.Block()->tickerThreadId), run.ticker.GetWorkerId());
}

TEST(TickerEngine, AReplyAfterTheTimeOutIsNeverTakenForTheNextRequest) {
  Running run(Settings(1, 0, 1));  // a new item every second
  run.reader.hold = true;
  int calls = 0;
  run.reader.script = [&](LONG) { return ++calls == 1 ? Article(kAlpha1, u"Late one") : Article(kAlpha2, u"Alpha two"); };
  ASSERT_TRUE(Until(run.reader.m, run.reader.cv, [&] { return run.reader.requests.size() == 1; }));
  // The wait ends after 1000 ms: the placeholder.
  ASSERT_TRUE(run.WorkerAsleep(true));
  int before = run.ticker.Invalidates();
  run.clock.clock().advance(1000);
  ASSERT_TRUE(run.ticker.WaitFor([&] { return run.ticker.invalidates > before; }));
  // The next tick sends nothing while the late reply may still come.
  ASSERT_TRUE(run.WorkerAsleep(true));
  before = run.ticker.Invalidates();
  run.clock.clock().advance(1000);
  ASSERT_TRUE(run.ticker.WaitFor([&] { return run.ticker.invalidates > before; }));
  EXPECT_EQ(run.reader.Requests().size(), 1u);
  // The reader answers late, then the next tick asks again and takes only its own answer.
  run.reader.hold = false;
  run.reader.Release();
  ASSERT_TRUE(Until(run.reader.m, run.reader.cv, [&] { return run.reader.replies == 1; }));
  ASSERT_TRUE(run.WorkerAsleep());
  run.clock.clock().advance(1000);
  ASSERT_TRUE(Shows(run.ticker, u"Alpha two"));
  EXPECT_EQ(run.reader.Requests().size(), 2u);
  for (const auto& title : run.ticker.shown) EXPECT_NE(title, u"Late one");
}

TEST(TickerEngine, WithoutAReplyForTenSecondsTheTickerAsksAgain) {
  Running run(Settings(1, 0, 4));
  run.reader.drop = 1;
  run.reader.script = [](LONG) { return Article(kGamma1, u"Gamma one"); };
  ASSERT_TRUE(Until(run.reader.m, run.reader.cv, [&] { return run.reader.requests.size() == 1; }));
  for (int tick = 0; tick < 3; ++tick) {  // the time-out, then ticks 4 s and 8 s after the request
    ASSERT_TRUE(run.WorkerAsleep());
    const int before = run.ticker.Invalidates();
    run.clock.clock().advance(tick == 0 ? 1000 : 4000);
    ASSERT_TRUE(run.ticker.WaitFor([&] { return run.ticker.invalidates > before; }));
  }
  EXPECT_EQ(run.reader.Requests().size(), 1u);
  ASSERT_TRUE(run.WorkerAsleep());
  run.clock.clock().advance(4000);  // 13 s after the request
  ASSERT_TRUE(Shows(run.ticker, u"Gamma one"));
  EXPECT_EQ(run.reader.Requests().size(), 2u);
}

TEST(TickerEngine, StopDuringAReaderStartThatNeverAnswersEndsTheWorker) {
  platform::test::TempDevice dev;
  ClockAt clock(1'000'000);
  // A block without a service thread: the reader is starting or gone.
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(_RSS_SHARE_BLOCK),
                                      kTickerDefaultShareBlock);
  auto* block = static_cast<_RSS_SHARE_BLOCK*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(_RSS_SHARE_BLOCK)));
  ASSERT_NE(block, nullptr);
  const std::string bin = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  ASSERT_TRUE(dev.device().update_setting("programs", "\\Program Files\\Fenmoor\\Fenmoor.exe", bin + "/standin"));
  dev.write_file("Program Files/Fenmoor/Fenmoor.exe", "");
  SetTickerValue(u"tickcount", 0);
  SetTickerValue(u"launch", u"\\Program Files\\Fenmoor\\Fenmoor.exe");
  TestTicker ticker;
  // The device comes with the reader's block name; these tests' reader makes the ticker's default one.
  SetTickerValue(u"handle", kTickerDefaultShareBlock);
  ticker.ReadSettings(kSubkey);
  EXPECT_EQ(ticker.ReaderPath(), u"\\Program Files\\Fenmoor\\Fenmoor.exe");
  const int sleeping = Sleepers();
  ASSERT_TRUE(ticker.Start());
  ASSERT_TRUE(SleepersAtLeast(sleeping + 1));
  clock.clock().advance(2000);
  // The reader was started hidden, and the worker waits for its block.
  ASSERT_TRUE(Eventually([&] {
    for (const auto& record : platform::read_journal(dev.device()))
      if (record.value("event", "") == "standin.start" && record.value("command_line", "") == "hidden") return true;
    return false;
  }));
  EXPECT_EQ(ReadShared(block->tickerThreadId), ticker.GetWorkerId());
  ticker.Stop();
  EXPECT_EQ(ticker.GetWorkerId(), 0u);
  EXPECT_EQ(ticker.GetState(), TICKER_IDLE);
  EXPECT_EQ(ReadShared(block->tickerThreadId), 0u);
  UnmapViewOfFile(block);
  CloseHandle(mapping);
}

TEST(TickerEngine, WithoutReaderOrLaunchTheWorkerEndsAndStartTriesAgain) {
  platform::test::TempDevice dev;
  ClockAt clock(1'000'000);
  SetTickerValue(u"tickcount", 0);
  SetTickerValue(u"launch", u"");  // the device came with the reader's path
  TestTicker ticker;
  ticker.SetPlaceholder(u"No RSS Content");
  // The device comes with the reader's block name; these tests' reader makes the ticker's default one.
  SetTickerValue(u"handle", kTickerDefaultShareBlock);
  ticker.ReadSettings(kSubkey);
  const int sleeping = Sleepers();
  ASSERT_TRUE(ticker.Start());
  ASSERT_TRUE(SleepersAtLeast(sleeping + 1));
  clock.clock().advance(2000);
  ASSERT_TRUE(Eventually([&] { return ticker.GetWorkerId() == 0 && ticker.GetState() == TICKER_IDLE; }));
  EXPECT_EQ(ticker.GetItem().title, u"No RSS Content");
  // With a reader running now, Start makes a new worker that reaches it.
  FakeReader reader(Settings(1));
  reader.script = [](LONG) { return Article(kAlpha1, u"Alpha one"); };
  ASSERT_TRUE(ticker.Start());
  ASSERT_TRUE(SleepersAtLeast(sleeping + 2));
  clock.clock().advance(2000);
  ASSERT_TRUE(Shows(ticker, u"Alpha one"));
}

// A worker whose body throws: the line goes to the ticker's log, and a new worker follows 5 s
// later, unless the engine is closed meanwhile.
class ThrowingTicker : public TestTicker {
 public:
  LONG ThreadMain() override {
    if (runs.fetch_add(1) == 0) throw std::runtime_error("worker fault");
    return CFenmoorTicker::ThreadMain();
  }
  std::atomic<int> runs{0};
};

TEST(TickerEngine, AWorkerThatThrowsIsLoggedAndReplacedFiveSecondsLater) {
  platform::test::TempDevice dev;
  ClockAt clock(1'000'000);
  feeds_log_testing::reset();
  ConfigureLog(kTickerLogSettings);
  SetLogPath(u"\\pelmodbg.log");
  SetTickerValue(u"tickcount", 0);
  {
    ThrowingTicker ticker;
    ticker.hostReady = false;
    // The device comes with the reader's block name; these tests' reader makes the ticker's default one.
    SetTickerValue(u"handle", kTickerDefaultShareBlock);
    ticker.ReadSettings(kSubkey);
    const int sleeping = Sleepers();
    ASSERT_TRUE(ticker.Start());
    ASSERT_TRUE(SleepersAtLeast(sleeping + 1));  // the failed worker waits before the new one
    EXPECT_EQ(ticker.runs.load(), 1);
    clock.clock().advance(4999);
    ASSERT_TRUE(SleepersAtLeast(sleeping + 1));
    EXPECT_EQ(ticker.runs.load(), 1);
    clock.clock().advance(1);
    ASSERT_TRUE(ticker.WaitFor([&] { return ticker.runs.load() == 2 && ticker.GetState() == TICKER_STARTING; }));
    ticker.Stop();
  }
  {
    // Closed while the failed worker waits: no new worker.
    ThrowingTicker ticker;
    ticker.hostReady = false;
    // The device comes with the reader's block name; these tests' reader makes the ticker's default one.
    SetTickerValue(u"handle", kTickerDefaultShareBlock);
    ticker.ReadSettings(kSubkey);
    const int sleeping = Sleepers();
    ASSERT_TRUE(ticker.Start());
    ASSERT_TRUE(SleepersAtLeast(sleeping + 1));
    ticker.Stop();
    EXPECT_EQ(ticker.GetWorkerId(), 0u);
    clock.clock().advance(5000);
    EXPECT_EQ(ticker.runs.load(), 1);
    EXPECT_EQ(ticker.GetState(), TICKER_IDLE);
  }
  const std::string log = dev.read_file("pelmodbg.log");
  std::u16string text;
  for (std::size_t i = 2; i + 1 < log.size(); i += 2)
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(log[i]) | (static_cast<unsigned char>(log[i + 1]) << 8)));
  EXPECT_NE(text.find(u"Exception: code=0xe0000001\tflags=0x00000001\taddress=0x00000000\r\n"), std::u16string::npos)
      << platform::utf16_to_utf8(text);
  feeds_log_testing::reset();
}

// The worker requests, takes settings and rebuilds its fonts while another thread paints with
// them; under ThreadSanitizer this reports nothing.
TEST(TickerEngine, WorkerAndPainterShareTheItemFontsAndSurfaces) {
  platform::test::TempDevice dev;
  SetTickerValue(u"tickcount", 0);
  SetTickerValue(u"delay", 0);
  FakeReader reader(Settings(2, 1, 3600, 0, 50));
  reader.script = [](LONG last) {
    Answer a = Article(last == kAlpha1 ? kAlpha2 : kAlpha1, last == kAlpha1 ? u"Alpha two" : u"Alpha one: longer");
    a.description = std::u16string(300, u'x');
    return a;
  };
  reader.onRequest = [&](int index) {
    if (index % 5 == 0) reader.ChangeSettings(Settings(2, index % 10 ? 2 : 1, 3600, 0, 50));
  };
  TestTicker ticker;
  ticker.SetPlaceholder(u"No RSS Content");
  // The device comes with the reader's block name; these tests' reader makes the ticker's default one.
  SetTickerValue(u"handle", kTickerDefaultShareBlock);
  ticker.ReadSettings(kSubkey);
  std::atomic<bool> done{false};
  std::thread painter([&] {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 200, 60);
    SelectObject(dc, bitmap);
    while (!done) {
      ticker.DrawTextBlock(dc, 26, 0, 200, 60);
      ticker.AdvanceScroll(7);
      ticker.DrawScrolling(dc, 26, 0, 200, 60);
      ticker.DrawPicture(dc, 0, 0, 200, 60);
      (void)ticker.GetItem();
    }
    DeleteDC(dc);
    DeleteObject(bitmap);
  });
  ASSERT_TRUE(ticker.Start());
  EXPECT_TRUE(Until(reader.m, reader.cv, [&] { return reader.requests.size() >= 30; }, 60000));
  done = true;
  painter.join();
  ticker.Stop();
  EXPECT_EQ(ticker.GetState(), TICKER_IDLE);
}

}  // namespace
