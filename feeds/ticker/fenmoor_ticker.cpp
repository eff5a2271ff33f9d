/*
 * Drives a feed ticker from a worker thread that fetches one item at a time from a separate reader
 * program. Start creates the thread, ThreadMain waits for the shell and the reader, and after that
 * timers and posted messages lead to RequestNextItem, whose result is stored for drawing. Start,
 * Pause and Suspend ask a running worker for a new state by posting to it. drawLock_ guards the
 * item, settings, fonts and scroll values, blockLock_ the mapped share block, and workerLock_ the
 * thread handle. The reader answers through a second mapped block, which is checked before an item
 * is taken from it.
 */
#include "feeds/ticker/fenmoor_ticker.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "feeds/service/pelmo_rss_service.h"
#include "feeds/util/diag_log.h"
#include "platform/api/errors.h"
#include "platform/api/library.h"
#include "platform/api/mapping.h"
#include "platform/api/registry.h"
#include "platform/api/shell_execute.h"
#include "platform/api/show_commands.h"
#include "platform/api/sync.h"
#include "platform/api/locale.h"
#include "platform/api/resources.h"
#include "platform/api/sysinfo.h"
#include "platform/api/user.h"
#include "platform/api/threads.h"
#include "platform/api/time.h"
#include "platform/api/wide_format.h"

namespace {

// Process-wide: the count of engines and the shell's readiness entry.
std::mutex processLock;
int engineCount = 0;
HMODULE coreLibrary = nullptr;
BOOL (*isApiReady)(DWORD) = nullptr;
std::atomic<bool> hostWasReady{false};

constexpr DWORD kReaderWaitMs = 10000;
constexpr DWORD kReplyWaitMs = 1000;
// How long an unanswered request may block the next one.
constexpr DWORD kLateReplyMs = 10000;
constexpr DWORD kStopWaitMs = 2000;
constexpr DWORD kRestartWaitMs = 5000;
constexpr DWORD kShellApiSet = 21;

// The texts of the item as the ticker laid them out: offset of the buffer from the block's
// start and capacity in characters.
struct TextSlot {
  std::uint32_t offset;
  std::uint16_t capacity;
};

template <class T>
T ReadAt(const std::byte* block, std::size_t offset) {
  T value;
  std::memcpy(&value, block + offset, sizeof value);
  return value;
}

// The text at `slot`, when it is terminated within its capacity.
std::optional<std::u16string> ReadText(const std::byte* block, TextSlot slot) {
  std::u16string text;
  for (std::uint16_t i = 0; i < slot.capacity; ++i) {
    const char16_t c = ReadAt<char16_t>(block, slot.offset + i * 2u);
    if (c == 0) return text;
    text.push_back(c);
  }
  return std::nullopt;
}

bool SameSettings(const RSS_TICKER_SETTINGS& a, const RSS_TICKER_SETTINGS& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// Gives the timer period in milliseconds and corrects the scroll interval in `settings` itself, so
// a caller passing settings_ holds drawLock_. In mode 2 an interval of 0 becomes 100 and one of 30
// becomes 50; in the other modes 5 seconds give 5000. The lower bound of 50 also covers an
// interval of 0 seconds, which would otherwise give a period of 0.
UINT TickerTimerPeriod(RSS_TICKER_SETTINGS& settings) {
  UINT period = 0;
  if (settings.mode == 2) {
    if (settings.scrollInterval == 0) settings.scrollInterval = 100;
    if (settings.scrollInterval < 50) settings.scrollInterval = 50;
    period = settings.scrollInterval;
  } else {
    period = settings.interval * 1000u;
  }
  return std::max<UINT>(period, 50);
}

// The arguments must be those the request was built with: the request is rebuilt from them, and
// the reply is accepted only if the ticker's own fields compared here are unchanged. No value
// means the block is unusable; an item with articleId 0 means the reply names no article.
std::optional<TickerItem> ReadTickerReply(const void* data, std::size_t size, DWORD owner, WORD flags, bool picture) {
  if (!data || size < kTickerRequestSize) return std::nullopt;
  // One copy of the block, so that what was checked is what is read.
  std::vector<std::byte> copy(kTickerRequestSize);
  std::memcpy(copy.data(), data, kTickerRequestSize);
  _RSS_TICKER_REQUEST expected;
  InitTickerRequest(expected, owner, flags, picture);
  const std::byte* block = copy.data();
  const auto* laid = reinterpret_cast<const std::byte*>(&expected);
  // The header and the ticker's fields of the item must be as the ticker wrote them.
  constexpr std::size_t item = offsetof(_RSS_TICKER_REQUEST, itemRecord);
  if (std::memcmp(block, laid, 12) != 0) return std::nullopt;
  const std::size_t tickerFields[][2] = {
      {offsetof(_RSS_TICKER_ITEM, channelTitleCapacity), 6}, {offsetof(_RSS_TICKER_ITEM, flags), 2},
      {offsetof(_RSS_TICKER_ITEM, titleCapacity), 6}, {offsetof(_RSS_TICKER_ITEM, title), 12}};
  for (const auto& [at, n] : tickerFields)
    if (std::memcmp(block + item + at, laid + item + at, n) != 0) return std::nullopt;
  // Offsets and capacities come from the request rebuilt here, not from the block, so the reader
  // cannot move where the texts are read.
  const _RSS_TICKER_ITEM& fields = expected.itemRecord;
  TickerItem out;
  out.articleId = ReadAt<std::int32_t>(block, item + offsetof(_RSS_TICKER_ITEM, articleId));
  if (out.articleId == 0) return out;
  const TextSlot slots[4] = {{fields.channelTitle, fields.channelTitleCapacity},
                             {fields.title, fields.titleCapacity},
                             {fields.description, fields.descriptionCapacity},
                             {fields.picture, fields.pictureCapacity}};
  std::u16string* texts[4] = {&out.channelTitle, &out.title, &out.description, &out.picture};
  for (int t = 0; t < 4; ++t) {
    // A slot without capacity has no room for a terminator and would be rejected by ReadText; its
    // text just stays empty.
    if (slots[t].capacity == 0) continue;
    auto text = ReadText(block, slots[t]);
    if (!text) return std::nullopt;
    *texts[t] = std::move(*text);
  }
  const auto month = ReadAt<std::uint8_t>(block, item + offsetof(_RSS_TICKER_ITEM, month));
  const auto day = ReadAt<std::uint8_t>(block, item + offsetof(_RSS_TICKER_ITEM, day));
  const auto hour = ReadAt<std::uint8_t>(block, item + offsetof(_RSS_TICKER_ITEM, hour));
  const auto minute = ReadAt<std::uint8_t>(block, item + offsetof(_RSS_TICKER_ITEM, minute));
  out.date = platform::format_wide_text(u"%d-%d %02d:%02d", int{month}, int{day}, int{hour}, int{minute});
  return out;
}

// ---- construction ------------------------------------------------------------------------------

CFenmoorTicker::CFenmoorTicker() {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof(version);
  if (GetVersionExW(&version)) {
    majorVersion_ = version.dwMajorVersion;
    minorVersion_ = version.dwMinorVersion;
  }
  std::lock_guard lock(processLock);
  if (engineCount++ == 0) {
    coreLibrary = LoadLibraryW(u"coredll.dll");
    isApiReady = coreLibrary ? reinterpret_cast<BOOL (*)(DWORD)>(GetProcAddressW(coreLibrary, u"IsAPIReady")) : nullptr;
  }
}

CFenmoorTicker::~CFenmoorTicker() {
  // A host that paints stops the engine in its own destructor; this stop only ends the worker.
  HANDLE worker = nullptr;
  {
    std::lock_guard lock(workerLock_);
    // Taking the handle makes this thread the one that closes it: the worker finds worker_ empty
    // at its end and leaves the handle alone.
    worker = std::exchange(worker_, nullptr);
  }
  if (worker) {
    const DWORD id = workerId_.load();
    if (id) {
      PostThreadMessageW(id, WM_CLOSE, 0, 0);
      PostThreadMessageW(id, WM_QUIT, 0, 0);
    }
    if (WaitForSingleObject(worker, kStopWaitMs) == WAIT_TIMEOUT) TerminateThread(worker, 0);
    CloseHandle(worker);
  }
  for (HFONT font : {titleFont_, bodyFont_, dateFont_})
    if (font) DeleteObject(font);
  if (request_.view) UnmapViewOfFile(request_.view);
  if (request_.mapping) CloseHandle(request_.mapping);
  ReleaseShareBlock();
  std::lock_guard lock(processLock);
  if (--engineCount == 0) {
    if (coreLibrary) FreeLibrary(coreLibrary);
    coreLibrary = nullptr;
    isApiReady = nullptr;
  }
}

void CFenmoorTicker::ReleaseShareBlock() {
  std::lock_guard lock(blockLock_);
  if (shareBlock_) UnmapViewOfFile(shareBlock_);
  if (shareMapping_) CloseHandle(shareMapping_);
  shareBlock_ = nullptr;
  shareMapping_ = nullptr;
}

// ---- settings ----------------------------------------------------------------------------------

void CFenmoorTicker::ReadSettings(LPCWSTR subkey) {
  // Clearing the path first means that without the key there is no program to launch, and
  // ConnectReader can then only use a block that is already there. The other members keep their
  // values when a registry value is missing.
  readerPath_.clear();
  HKEY root = nullptr, key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTickerSettingsKey, 0, KEY_READ, &root) != ERROR_SUCCESS) return;
  const LONG opened = RegOpenKeyExW(root, subkey ? subkey : u"", 0, KEY_READ, &key);
  RegCloseKey(root);
  if (opened != ERROR_SUCCESS) return;
  auto readText = [&](LPCWSTR name, DWORD bytes, std::u16string& into) {
    // One unit more than the query may fill, so 518 bytes give 260 units and at most 259
    // characters of text.
    std::vector<char16_t> buffer(bytes / 2 + 1, 0);
    DWORD size = bytes, type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
      return;
    const std::size_t n = std::min<std::size_t>(size / 2, bytes / 2);
    std::u16string text(buffer.data(), n);
    if (auto end = text.find(u'\0'); end != std::u16string::npos) text.resize(end);
    into = text;
  };
  auto readWord = [&](LPCWSTR name, auto& field) {
    DWORD value = 0, size = sizeof(value), type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) == ERROR_SUCCESS &&
        size == sizeof(value))
      field = static_cast<std::remove_reference_t<decltype(field)>>(value);
  };
  readText(u"launch", 518, readerPath_);
  readText(u"handle", 126, shareBlockName_);
  readWord(u"delay", startDelay_);
  readWord(u"icon-width", iconWidth_);
  readWord(u"tickcount", earliestStart_);
  RegCloseKey(key);
}

RSS_TICKER_SETTINGS CFenmoorTicker::GetSettings() const {
  std::lock_guard lock(drawLock_);
  return settings_;
}

TickerItem CFenmoorTicker::GetItem() const {
  std::lock_guard lock(drawLock_);
  // Without an item the placeholder stands in as the title, while the article id is kept.
  if (hasItem_) return item_;
  TickerItem shown;
  shown.articleId = item_.articleId;
  shown.title = placeholder_;
  return shown;
}

void CFenmoorTicker::SetPlaceholder(std::u16string_view text) {
  std::lock_guard lock(drawLock_);
  placeholder_ = std::u16string(text.substr(0, 63));
}

void CFenmoorTicker::AdvanceScroll(int rows) {
  std::lock_guard lock(drawLock_);
  scrollPosition_ += rows;
}

int CFenmoorTicker::GetScrollPosition() const {
  std::lock_guard lock(drawLock_);
  return scrollPosition_;
}

int CFenmoorTicker::GetScrollEnd() const {
  std::lock_guard lock(drawLock_);
  return scrollEnd_;
}

// ---- the share block ---------------------------------------------------------------------------

BOOL CFenmoorTicker::OpenShareBlock() {
  // TRUE means a reader is at work: either its settings were just taken or its thread id stands in
  // the block. A block that is mapped stays mapped even when the reader has gone, so a mapping
  // alone is not enough.
  bool first = false;
  {
    std::lock_guard lock(blockLock_);
    if (!shareBlock_) {
      HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, shareBlockName_.c_str());
      if (!mapping) return FALSE;
      // The block's own size: a shorter block of that name fails the view.
      auto* view = static_cast<_RSS_SHARE_BLOCK*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(_RSS_SHARE_BLOCK)));
      if (!view) {
        CloseHandle(mapping);
        return FALSE;
      }
      shareMapping_ = mapping;
      shareBlock_ = view;
      WriteShared(shareBlock_->tickerThreadId, workerId_.load());
      first = true;
    }
  }
  // On the first opening during start-up the settings are not taken here; the posted state change
  // makes HandleControl take them and create the fonts once the worker's loop runs.
  if (first && state_.load() == TICKER_STARTING) {
    PostToWorker(kTickerSetState, TICKER_ACTIVE);
  } else if (TakeBlockSettings()) {
    CreateFonts(nullptr);
    return TRUE;
  }
  std::lock_guard lock(blockLock_);
  return shareBlock_ && ReadShared(shareBlock_->serviceThreadId) != 0;
}

// Copies the block's settings when a reader runs and they changed since they were last taken.
bool CFenmoorTicker::TakeBlockSettings() {
  RSS_TICKER_SETTINGS block{};
  {
    std::lock_guard lock(blockLock_);
    if (!shareBlock_ || ReadShared(shareBlock_->serviceThreadId) == 0) return false;
    // The reader replaces the settings as one copy; read them word by word.
    std::uint32_t words[4];
    const auto* source = reinterpret_cast<const std::uint32_t*>(&shareBlock_->ticker);
    for (int i = 0; i < 4; ++i) words[i] = ReadShared(source[i]);
    std::memcpy(&block, words, sizeof block);
    // The comparison uses the untouched copy, because TickerTimerPeriod and EngineCreateFonts may
    // alter settings_ afterwards, which would then look like a change made by the reader.
    if (blockSettingsTaken_ && SameSettings(block, blockSettings_)) return false;
    blockSettings_ = block;
    blockSettingsTaken_ = true;
  }
  std::lock_guard lock(drawLock_);
  settings_ = block;
  return true;
}

void CFenmoorTicker::RegisterWithBlock() {
  std::lock_guard lock(blockLock_);
  if (shareBlock_) WriteShared(shareBlock_->tickerThreadId, workerId_.load());
}

void CFenmoorTicker::PostToReader(UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD reader = 0;
  {
    std::lock_guard lock(blockLock_);
    if (shareBlock_) reader = ReadShared(shareBlock_->serviceThreadId);
  }
  if (reader) PostThreadMessageW(reader, message, wParam, lParam);
}

void CFenmoorTicker::PostToWorker(WPARAM wParam, LPARAM lParam) {
  if (const DWORD id = workerId_.load()) PostThreadMessageW(id, WM_TICKER_CONTROL, wParam, lParam);
}

// ---- waits -------------------------------------------------------------------------------------

LONG CFenmoorTicker::WaitForMessage(MSG* msg, UINT message, WPARAM wParam, DWORD timeout) {
  // Waits for one message while keeping the thread's queue moving. Window messages are dispatched,
  // the rest is put aside: on the worker in kept_, which NextMessage serves first, and elsewhere
  // in a local list that is posted back at the end. A wParam of 0 accepts any value, and a timeout
  // of 0 does not sleep. A close or quit is tested before the match, so the result is kWaitQuit
  // even if that message was asked for.
  MSG local{};
  if (!msg) msg = &local;
  const bool onWorker = GetCurrentThreadId() == workerId_.load();
  std::deque<MSG> others;
  std::deque<MSG>& keep = onWorker ? kept_ : others;
  const DWORD start = GetTickCount();
  LONG result = kWaitTimeout;
  for (;;) {
    // Once a quit was seen, later waits on the worker return at once, so nested calls unwind
    // quickly to the loop that ends on it.
    if (onWorker && quitSeen_) {
      result = kWaitQuit;
      break;
    }
    MSG got{};
    bool ended = false;
    while (PeekMessageW(&got, nullptr, 0, 0, PM_REMOVE)) {
      if (got.message == WM_CLOSE || got.message == WM_QUIT) {
        // Kept for the loop that ends on it.
        keep.push_back(got);
        if (onWorker) quitSeen_ = true;
        result = kWaitQuit;
        ended = true;
        break;
      }
      if (got.message == message && (wParam == 0 || got.wParam == wParam)) {
        *msg = got;
        result = kWaitGot;
        ended = true;
        break;
      }
      if (got.hwnd) {
        TranslateMessage(&got);
        DispatchMessageW(&got);
      } else if (got.message == WM_TIMER) {
        // A timer that fell due during the wait counts once.
        if (std::none_of(keep.begin(), keep.end(), [&](const MSG& m) { return m.message == WM_TIMER; }))
          keep.push_back(got);
      } else {
        keep.push_back(got);
      }
    }
    if (ended) break;
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it gives
    // 32 ms.
    const DWORD passed = GetTickCount() - start;
    if (timeout != INFINITE && passed >= timeout) break;
    MsgWaitForMultipleObjectsEx(0, nullptr, timeout == INFINITE ? INFINITE : timeout - passed, 0x3F, 0);
  }
  // Off the worker, what the wait took goes back to the thread's own queue.
  if (!onWorker)
    for (const MSG& m : others) PostThreadMessageW(GetCurrentThreadId(), m.message, m.wParam, m.lParam);
  return result;
}

BOOL CFenmoorTicker::NextMessage(MSG* msg) {
  // Messages put aside by a wait were taken from the queue earlier and so come first. The result
  // is FALSE for WM_QUIT from either source, and also when GetMessageW fails; WM_CLOSE is passed
  // on for the caller to test.
  if (!kept_.empty()) {
    *msg = kept_.front();
    kept_.pop_front();
    return msg->message != WM_QUIT;
  }
  return GetMessageW(msg, nullptr, 0, 0) > 0;
}

// ---- the reader --------------------------------------------------------------------------------

BOOL CFenmoorTicker::ConnectReader(DWORD timeout) {
  // Finds a running reader or starts one and waits for its block. With a timeout of 0 the program
  // is only launched and the result is FALSE; the caller has to try again later.
  if (OpenShareBlock()) return TRUE;
  if (readerPath_.empty()) return FALSE;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_FLAG_NO_UI;
  info.lpFile = readerPath_.c_str();
  info.lpParameters = u"hidden";
  info.nShow = SW_HIDE;
  if (!ShellExecuteExW(&info) || timeout == 0) return FALSE;
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < timeout) {
    // Used as a sleep that keeps messages moving: any result but a timeout means the thread is to
    // end. With 10000 ms the block is looked for about once a second.
    if (WaitForMessage(nullptr, WM_QUIT, 0, std::min(kReplyWaitMs, timeout - (GetTickCount() - start))) != kWaitTimeout)
      return FALSE;
    if (OpenShareBlock()) return TRUE;
  }
  return FALSE;
}

BOOL CFenmoorTicker::OpenCurrentItem() {
  if (!ConnectReader(kReaderWaitMs)) return FALSE;
  DWORD reader = 0;
  {
    std::lock_guard lock(blockLock_);
    if (shareBlock_) reader = ReadShared(shareBlock_->serviceThreadId);
  }
  LONG id = 0;
  {
    std::lock_guard lock(drawLock_);
    id = item_.articleId;
  }
  return reader && PostThreadMessageW(reader, WM_RSS_OPEN_ITEM, 0, id);
}

bool CFenmoorTicker::GetRequestBlock() {
  // The block's name is built from the thread id and the reply is awaited in that thread's queue,
  // so a block belongs to the thread that asks and is made anew when another thread calls.
  const DWORD self = GetCurrentThreadId();
  if (request_.view && request_.owner == self) return true;
  // The item is copied out of the block, so a block of another thread can go at once.
  if (request_.view) UnmapViewOfFile(request_.view);
  if (request_.mapping) CloseHandle(request_.mapping);
  request_ = {};
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kTickerRequestSize,
                                      TickerRequestName(self).c_str());
  if (!mapping) return false;
  auto* view = static_cast<_RSS_TICKER_REQUEST*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, kTickerRequestSize));
  if (!view) {
    CloseHandle(mapping);
    return false;
  }
  request_ = {mapping, view, self};
  return true;
}

bool CFenmoorTicker::LateReplyPending() {
  // While a timed-out request may still be answered, a new one must not go out: both would use the
  // same block, and the late reply would pass for the new answer. The reply is looked for in kept_
  // first, since a wait on the worker may have put it there, then in the queue; after 10 seconds
  // it is given up.
  if (!lateReply_) return false;
  auto late = std::find_if(kept_.begin(), kept_.end(), [](const MSG& m) { return m.message == WM_RSS_REPLY; });
  MSG msg{};
  if (late != kept_.end()) {
    kept_.erase(late);
    lateReply_ = false;
  } else if (PeekMessageW(&msg, nullptr, WM_RSS_REPLY, WM_RSS_REPLY, PM_REMOVE)) {
    lateReply_ = false;
  } else if (GetTickCount() - lateSince_ >= kLateReplyMs) {
    lateReply_ = false;
  }
  return lateReply_;
}

BOOL CFenmoorTicker::RequestNextItem() {
  if (!GetRequestBlock() || !ConnectReader(kReaderWaitMs) || LateReplyPending()) {
    ShowPlaceholder();
    return FALSE;
  }
  const RSS_TICKER_SETTINGS settings = GetSettings();
  const WORD flags = settings.flags == 4 ? (kTickerPlainText | kTickerUnreadOnly) : kTickerPlainText;
  const bool picture = settings.mode == 3 || settings.mode == 4;
  InitTickerRequest(*request_.view, request_.owner, flags, picture);
  DWORD reader = 0;
  {
    std::lock_guard lock(blockLock_);
    if (shareBlock_) reader = ReadShared(shareBlock_->serviceThreadId);
  }
  LONG current = 0;
  {
    std::lock_guard lock(drawLock_);
    current = item_.articleId;
  }
  // Posting fails when the reader's thread is gone, even if its id still stands in the block.
  if (!reader || !PostThreadMessageW(reader, WM_RSS_NEXT_ITEM, static_cast<WPARAM>(current), request_.owner)) {
    ShowPlaceholder();
    return FALSE;
  }
  MSG reply{};
  const LONG waited = WaitForMessage(&reply, WM_RSS_REPLY, WM_RSS_NEXT_ITEM, kReplyWaitMs);
  if (waited == kWaitTimeout) {
    // The reader may still be writing the block: it is not read, and no request goes out until
    // that reply has come.
    lateReply_ = true;
    lateSince_ = GetTickCount();
  }
  if (waited == kWaitGot) {
    // The flags and the picture choice must be those given to InitTickerRequest above, or the
    // comparison rejects the reply.
    if (auto item = ReadTickerReply(request_.view, kTickerRequestSize, request_.owner, flags, picture)) {
      if (reply.lParam != 0 && item->articleId != 0) {
        ShowItem(std::move(*item));
        return TRUE;
      }
      std::lock_guard lock(drawLock_);
      // There is no item to show, but the id is still taken over: the next request is sent with
      // it, and 0 makes ThreadMain ask again when feeds are updated.
      item_.articleId = item->articleId;
    }
  }
  ShowPlaceholder();
  return FALSE;
}

void CFenmoorTicker::ShowItem(TickerItem item) {
  {
    std::lock_guard lock(drawLock_);
    picturePending_ = !item.picture.empty();
    item_ = std::move(item);
    hasItem_ = true;
  }
  nextAsked_ = false;
  OnItemChanged();
}

void CFenmoorTicker::ShowPlaceholder() {
  {
    std::lock_guard lock(drawLock_);
    // The article id survives the reset, so the next request and OpenCurrentItem still refer to
    // the last article.
    const LONG id = item_.articleId;
    item_ = {};
    item_.articleId = id;
    hasItem_ = false;
    picturePending_ = false;
  }
  nextAsked_ = false;
  OnItemChanged();
}

void CFenmoorTicker::OnItemChanged() {
  {
    std::lock_guard lock(drawLock_);
    picture_.Free();
    pictureWidth_ = pictureHeight_ = 0;
    scroll_.Release();
    scrollPosition_ = scrollEnd_ = 0;
  }
  if (state_.load() == TICKER_ACTIVE) CheckDisplayPower(nullptr);
}

// ---- the worker --------------------------------------------------------------------------------

BOOL CFenmoorTicker::Start() {
  std::lock_guard lock(workerLock_);
  // workerId_ counts too: a worker whose handle Stop has taken may still be running, and no second
  // one is started beside it.
  if (worker_ || workerId_.load()) {
    if (state_.load() != TICKER_ACTIVE) PostToWorker(kTickerSetState, TICKER_ACTIVE);
    return TRUE;
  }
  ShowPlaceholder();
  DWORD id = 0;
  // workerLock_ is held across the call. A worker that ends at once has to wait for it in
  // ThreadProc and so clears worker_ after it was assigned, not before.
  worker_ = CreateThread(nullptr, 0, &CFenmoorTicker::ThreadProc, this, 0, &id);
  return worker_ != nullptr;
}

DWORD CFenmoorTicker::ThreadProc(LPVOID parameter) {
  auto* engine = static_cast<CFenmoorTicker*>(parameter);
  // The engine outlives its threads, so each new worker resets what the last one left behind,
  // above all quitSeen_, which would make its waits return at once.
  engine->kept_.clear();
  engine->quitSeen_ = false;
  engine->timer_ = 0;
  engine->lateReply_ = false;
  engine->workerId_ = GetCurrentThreadId();
  engine->state_ = TICKER_STARTING;
  LONG result = 0;
  const bool normal = RunWithExceptionLog([&] { result = engine->ThreadMain(); });
  {
    std::lock_guard lock(engine->blockLock_);
    if (engine->shareBlock_) {
      // The id is cleared only if it is still this thread's; another ticker that registered in the
      // meantime keeps its entry.
      std::uint32_t mine = GetCurrentThreadId();
      std::atomic_ref<std::uint32_t>(engine->shareBlock_->tickerThreadId).compare_exchange_strong(mine, 0);
    }
  }
  if (engine->timer_) KillTimer(nullptr, engine->timer_);
  engine->timer_ = 0;
  if (!normal) {
    // A new worker replaces the failed one 5 s later unless the engine is closed meanwhile; until
    // then this thread stays the worker, so that Stop reaches it and waits for it.
    engine->state_ = TICKER_IDLE;
    const LONG waited =
        engine->quitSeen_ ? kWaitQuit : engine->WaitForMessage(nullptr, WM_CLOSE, 0, kRestartWaitMs);
    std::lock_guard lock(engine->workerLock_);
    engine->workerId_ = 0;
    if (!engine->worker_) return static_cast<DWORD>(-1);  // Stop took the handle and waits
    CloseHandle(std::exchange(engine->worker_, nullptr));
    // Only a wait that ran its full 5 seconds restarts the worker; a close or quit during it
    // leaves the engine without one.
    if (waited == kWaitTimeout) {
      DWORD id = 0;
      engine->worker_ = CreateThread(nullptr, 0, &CFenmoorTicker::ThreadProc, engine, 0, &id);
    }
    return static_cast<DWORD>(-1);
  }
  {
    std::lock_guard lock(engine->workerLock_);
    engine->state_ = TICKER_IDLE;
    engine->workerId_ = 0;
    if (engine->worker_) CloseHandle(std::exchange(engine->worker_, nullptr));
  }
  return static_cast<DWORD>(result);
}

void CFenmoorTicker::SetPeriodTimer(UINT period) {
  // A timer without a window posts WM_TIMER to the thread that sets it, so this has to run on the
  // worker. The old timer is killed first, or both would keep ticking.
  if (timer_) KillTimer(nullptr, timer_);
  timer_ = SetTimer(nullptr, 0, period, nullptr);
}

LONG CFenmoorTicker::ThreadMain() {
  Invalidate(1);
  if (startDelay_ < 1000) startDelay_ = 1000;
  const DWORD now = GetTickCount();
  // earliestStart_ is a tick count: with 60000 set and 20000 reached, the first timer runs 40
  // seconds. A start that is past or at most 500 ms away goes straight to the delay, which is at
  // least one second.
  if (earliestStart_ > now && earliestStart_ - now > 500) {
    SetPeriodTimer(earliestStart_ - now);
    phase_ = 1;
  } else {
    SetPeriodTimer(startDelay_);
    phase_ = 2;
  }
  MSG msg{};
  for (;;) {
    if (!NextMessage(&msg) || msg.message == WM_CLOSE) return kTickerClosed;
    if (msg.message != WM_TIMER) continue;
    // The phases only change the timer: the start time, then the start delay, then a retry every 2
    // seconds. The readiness test follows each tick, including the first.
    if (phase_ == 1) {
      SetPeriodTimer(startDelay_);
      phase_ = 2;
    } else if (phase_ == 2) {
      SetPeriodTimer(2000);
      phase_ = 3;
    }
    if (!IsHostReady()) continue;
    KillTimer(nullptr, timer_);
    timer_ = 0;
    if (!ConnectReader(kReaderWaitMs)) return kTickerNoReader;
    RegisterWithBlock();
    // ConnectReader may have posted the same change already; HandleControl ignores the second.
    PostToWorker(kTickerSetState, TICKER_ACTIVE);
    Invalidate(0);
    break;
  }
  while (NextMessage(&msg) && msg.message != WM_CLOSE) {
    switch (msg.message) {
      case WM_TICKER_CONTROL: HandleControl(msg.wParam, msg.lParam); break;
      case WM_TIMER: OnTick(); break;
      case WM_RSS_REPLY: lateReply_ = false; break;  // a late answer: dropped
      case WM_RSS_SERVICE_STATE:
        if (msg.wParam == kServiceStopping) {
          Pause();
        } else if (msg.wParam == kServiceStarted) {
          lateReply_ = false;
          PostToReader(WM_RSS_INSTANCE, kInstanceTickerRegisters, workerId_.load());
          const LONG state = state_.load();
          if (state == TICKER_PAUSED || state == TICKER_STARTING) Start();
        } else if (msg.wParam == kServiceFeedsUpdated) {
          bool none = false;
          {
            std::lock_guard lock(drawLock_);
            none = item_.articleId == 0;
          }
          // Updated feeds lead to a request at once only when there is no article yet; otherwise
          // the next item waits for its tick.
          if (none) {
            RequestNextItem();
            Invalidate(0);
          }
        }
        break;
      case WM_RSS_TICKER_SETTINGS:
        if (TakeBlockSettings()) CreateFonts(nullptr);
        break;
      default: break;
    }
  }
  PostToReader(WM_RSS_INSTANCE, kInstanceTickerUnregisters, GetCurrentThreadId());
  return 0;
}

void CFenmoorTicker::HandleControl(WPARAM wParam, LPARAM lParam) {
  if (wParam == kTickerSetPeriod) {
    // The tick right after setting the period asks for an item now instead of one period later.
    SetPeriodTimer(static_cast<UINT>(lParam));
    OnTick();
    return;
  }
  if (wParam == kTickerNextItem) {
    RequestNextItem();
    Invalidate(0);
    return;
  }
  // A repeated state is ignored, so it neither restarts the timer nor asks for an item.
  if (wParam != kTickerSetState || lParam == state_.load()) return;
  state_ = static_cast<LONG>(lParam);
  bool open = false;
  {
    std::lock_guard lock(blockLock_);
    open = shareBlock_ != nullptr;
  }
  if (lParam == TICKER_ACTIVE && open) {
    RegisterWithBlock();
    // CreateFonts posts the period itself when it succeeds; with unchanged settings it has to be
    // posted here.
    if (TakeBlockSettings()) {
      CreateFonts(nullptr);
    } else {
      UINT period = 0;
      {
        std::lock_guard lock(drawLock_);
        period = TickerTimerPeriod(settings_);
      }
      PostToWorker(kTickerSetPeriod, period);
    }
  }
  Invalidate(0);
}

void CFenmoorTicker::OnTick() {
  RequestNextItem();
  Invalidate(0);
}

void CFenmoorTicker::TickOnDesktop() {
  const LONG state = GetState();
  if (state == TICKER_ACTIVE) {
    HWND front = GetForegroundWindow();
    WCHAR title[2] = {};
    // A titled window in front, other than the desktop, skips the step; a buffer of two characters
    // is enough to tell whether there is a title.
    if (front != GetDesktopWindow() && GetWindowTextW(front, title, 2) > 0) return;
    if (GetSettings().mode == 2) {
      AdvanceScroll(1);
      Invalidate(2);
    } else {
      CFenmoorTicker::OnTick();
    }
  } else if (state == TICKER_SUSPENDED) {
    CheckDisplayPower(nullptr);
  }
}

BOOL CFenmoorTicker::Stop() {
  HANDLE worker = nullptr;
  {
    std::lock_guard lock(workerLock_);
    // The lock is released before the wait: the worker needs workerLock_ to finish, and holding it
    // here would make the wait run into its timeout.
    worker = std::exchange(worker_, nullptr);
  }
  if (!worker) return TRUE;
  if (const DWORD id = workerId_.load()) {
    PostThreadMessageW(id, WM_CLOSE, 0, 0);
    PostThreadMessageW(id, WM_QUIT, 0, 0);
  }
  if (WaitForSingleObject(worker, kStopWaitMs) == WAIT_TIMEOUT) {
    // Threads are not killed: the platform asks it once more and lets it go.
    TerminateThread(worker, 0);
    {
      std::lock_guard lock(blockLock_);
      if (shareBlock_) WriteShared(shareBlock_->tickerThreadId, 0);
    }
    workerId_ = 0;
    state_ = TICKER_IDLE;
  }
  CloseHandle(worker);
  Invalidate(0);
  return TRUE;
}

BOOL CFenmoorTicker::Pause() {
  // The state changes when the worker gets to the message, so callers do not see it at once; TRUE
  // is returned even if no worker runs.
  PostToWorker(kTickerSetState, TICKER_PAUSED);
  return TRUE;
}

BOOL CFenmoorTicker::Suspend() {
  PostToWorker(kTickerSetState, TICKER_SUSPENDED);
  return TRUE;
}

// ---- display, fonts, shell ---------------------------------------------------------------------

void CFenmoorTicker::CheckDisplayPower(HDC dc) {
  // Follows the display: off while active suspends, on while suspended starts again. Nothing is
  // checked below major version 5.
  if (majorVersion_ < 5) return;
  HDC screen = dc ? nullptr : GetDC(nullptr);
  VIDEO_POWER_MANAGEMENT record{sizeof(VIDEO_POWER_MANAGEMENT), 1, 0};
  ExtEscape(dc ? dc : screen, GETPOWERMANAGEMENT, 0, nullptr, sizeof(record), reinterpret_cast<LPSTR>(&record));
  if (screen) ReleaseDC(nullptr, screen);
  const LONG state = state_.load();
  if (state == TICKER_ACTIVE && record.PowerState != VideoPowerOn) Suspend();
  else if (state == TICKER_SUSPENDED && record.PowerState == VideoPowerOn) Start();
}

BOOL CFenmoorTicker::CreateFonts(HDC dc) { return EngineCreateFonts(dc); }

BOOL CFenmoorTicker::EngineCreateFonts(HDC dc) {
  HWND desktop = dc ? nullptr : GetDesktopWindow();
  HDC target = dc ? dc : GetDC(desktop);
  if (!target) return FALSE;
  const RSS_TICKER_SETTINGS settings = GetSettings();
  LOGFONTW font{};
  GetObjectW(GetCurrentObject(target, OBJ_FONT), sizeof(font), &font);
  // With a font height of -12 and a font size setting of 2, body and title get -14 and the date
  // -12, which is two units smaller.
  font.lfHeight -= settings.fontSize;
  HFONT body = CreateFontIndirectW(&font);
  font.lfWeight = 600;
  HFONT title = CreateFontIndirectW(&font);
  font.lfHeight += 2;
  font.lfWeight = FW_NORMAL;
  HFONT date = CreateFontIndirectW(&font);
  // All three or none: on a failure the fonts in use stay as they are.
  if (!body || !title || !date) {
    for (HFONT f : {body, title, date})
      if (f) DeleteObject(f);
    if (!dc) ReleaseDC(desktop, target);
    return FALSE;
  }
  LONG itemHeight = settings.imageHeight;
  int lineHeight = 0;
  // Without an image height, or in mode 1, the item's height comes from the text: a measured 16
  // gives lines of 18 and an item of 36, or 54 when the flags are 2.
  if (settings.imageHeight == 0 || settings.mode == 1) {
    HGDIOBJ before = SelectObject(target, body);
    SIZE size{};
    const char16_t zhong[] = u"\u4E2D";
    const LONG height = GetTextExtentPoint32W(target, zhong, 1, &size) ? size.cy : 18;
    // The former font goes back in, since a font still selected in a device context must not be
    // deleted.
    SelectObject(target, before);
    lineHeight = height + 2;
    itemHeight = settings.flags == 2 ? 3 * lineHeight : 2 * lineHeight;
  }
  if (!dc) ReleaseDC(desktop, target);
  HFONT old[3] = {};
  UINT period = 0;
  {
    std::lock_guard lock(drawLock_);
    old[0] = std::exchange(titleFont_, title);
    old[1] = std::exchange(bodyFont_, body);
    old[2] = std::exchange(dateFont_, date);
    if (lineHeight) {
      lineHeight_ = lineHeight;
      settings_.imageHeight = static_cast<std::uint16_t>(itemHeight);
    }
    // The surfaces were drawn in the old fonts.
    scroll_.Release();
    scrollPosition_ = scrollEnd_ = 0;
    period = TickerTimerPeriod(settings_);
  }
  for (HFONT f : old)
    if (f) DeleteObject(f);
  itemHeight_ = itemHeight;
  if (workerId_.load()) PostToWorker(kTickerSetPeriod, period);
  return TRUE;
}

BOOL CFenmoorTicker::IsHostReady() {
  if (hostWasReady.load()) return TRUE;
  BOOL (*ready)(DWORD) = nullptr;
  {
    std::lock_guard lock(processLock);
    ready = isApiReady;
  }
  // Without the entry there is nothing to ask, and the host is taken as ready.
  if (!ready) return TRUE;
  if (!ready(kShellApiSet)) return FALSE;
  hostWasReady = true;
  return TRUE;
}

namespace fenmoor_ticker {

std::u16string Placeholder(HINSTANCE module) {
  const LANGID language = GetUserDefaultUILanguage();
  // String 1 serves Simplified Chinese and Singapore, 2 Traditional Chinese, Hong Kong and Macau;
  // 3 is for the rest, including other Chinese variants.
  UINT id = 3;
  if (PRIMARYLANGID(language) == LANG_CHINESE) {
    const WORD sub = SUBLANGID(language);
    if (sub == SUBLANG_CHINESE_SIMPLIFIED || sub == SUBLANG_CHINESE_SINGAPORE) id = 1;
    else if (sub == SUBLANG_CHINESE_TRADITIONAL || sub == SUBLANG_CHINESE_HONGKONG || sub == SUBLANG_CHINESE_MACAU) id = 2;
  }
  WCHAR text[64] = {};
  LoadStringW(module, id, text, 64);
  return text;
}

}  // namespace fenmoor_ticker
