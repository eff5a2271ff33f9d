// The service's updates: the timed and after-synchronisation notifications, the background
// update thread that the loop starts, the user-started updates with progress, the headlines
// published in the registry, the channel guide download, the version check and the changes of
// the options.
#include <algorithm>
#include <cstring>

#include "feeds/service/pelmo_rss_http.h"
#include "feeds/service/pelmo_rss_service.h"
#include "feeds/service/rss_loader_xml.h"
#include "feeds/service/rss_storage_neat.h"
#include "feeds/service/rss_update.h"
#include "feeds/util/device_env.h"
#include "feeds/util/diag_log.h"
#include "feeds/util/text_encoding.h"
#include "platform/api/dialogs.h"
#include "platform/api/files.h"
#include "platform/api/kernel.h"
#include "platform/api/library.h"
#include "platform/api/notify.h"
#include "platform/api/registry.h"
#include "platform/api/sync.h"
#include "platform/api/sysinfo.h"
#include "platform/api/threads.h"
#include "platform/api/time.h"
#include "platform/api/user.h"
#include "platform/api/wide_format.h"
#include "platform/base/text.h"

namespace {

// FILETIME counts units of 100 nanoseconds, so a second is 10,000,000 of them and a minute is 60
// times that.
constexpr ULONGLONG kFileTimeMinute = 600'000'000ULL;
constexpr ULONGLONG kFileTimeSecond = 10'000'000ULL;
// The check interval is counted in steps of ten minutes: a setting of 6 gives 3,600,000 ms, one
// hour.
constexpr DWORD kVersionIntervalUnitMs = 600'000;
constexpr DWORD kHeadlineChars = 260;

// The sum is made on the FILETIME form, so the carry into hours, days, months and leap years comes
// from the system. 23:50 on 31 December plus 15 minutes gives 00:05 on 1 January. No time zone is
// applied: local time in gives local time out.
SYSTEMTIME AddToTime(const SYSTEMTIME& time, ULONGLONG units) {
  FILETIME file{};
  SystemTimeToFileTime(&time, &file);
  // The high half is widened before the shift; shifted as a DWORD it would lose its bits. The sum
  // is split into halves again below.
  ULONGLONG value = (static_cast<ULONGLONG>(file.dwHighDateTime) << 32 | file.dwLowDateTime) + units;
  file.dwLowDateTime = static_cast<DWORD>(value);
  file.dwHighDateTime = static_cast<DWORD>(value >> 32);
  SYSTEMTIME out{};
  FileTimeToSystemTime(&file, &out);
  return out;
}

// The sign is tested as well as the bit, because a negative error code has many high bits set and
// could pass the bit test alone.
bool Succeeded(LONG result) { return result > 0 && (result & kRssUpdatedBase) != 0; }

// Trailing backslashes are dropped before the query because storagePath is kept with one at its
// end. A lone backslash, the root, stays as it is.
bool FolderExists(std::u16string path) {
  while (path.size() > 1 && path.back() == u'\\') path.pop_back();
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has its bits all set, so without the first test a missing path would
  // look like a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::u16string Escaped(LPCWSTR text) { return text ? UrlEscapeText(platform::u16_view(text)) : std::u16string(); }

// "%s?ver=%s+%d.%d.%d.%02d%02d&lang=%ld" of an address.
std::u16string VersionQuery(const std::u16string& address, LANGID language) {
  // The last two of the five numbers are joined and padded to two digits: 1, 2, 3, 4, 5 become
  // "1.2.3.0405". The address must not carry a query of its own, since the question mark is added
  // here; callers may append further parameters with an ampersand.
  const PELMO_VERSION_RECORD* version = GetVersionRecord();
  return platform::format_wide_text(u"%s?ver=%s+%d.%d.%d.%02d%02d&lang=%ld", address.c_str(), version->productCode,
                                    int{version->numbers[0]}, int{version->numbers[1]}, int{version->numbers[2]},
                                    int{version->numbers[3]}, int{version->numbers[4]}, LONG{language});
}

bool SameText(const WCHAR* a, const WCHAR* b) { return platform::u16_view(a) == platform::u16_view(b); }

// A subkey is recognised as the service's own by its CategoryID value, which PublishAllCategories
// writes into the subkeys it creates. The search stops at the first match.
bool HasPublishedKey(HKEY key) {
  for (DWORD index = 0;; ++index) {
    WCHAR name[256] = {};
    // RegEnumKeyExW overwrites the length with that of the name found, so it is set again on each
    // pass. 256 characters hold the longest key name, 255, and its terminator.
    DWORD length = 256;
    if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return false;
    HKEY sub = nullptr;
    // A subkey that cannot be opened is passed over, and the search goes on with the next index.
    if (RegOpenKeyExW(key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
    const bool ours = RegQueryValueExW(sub, u"CategoryID", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(sub);
    if (ours) return true;
  }
}

// The time is stored in UTC as the raw 16 bytes of a SYSTEMTIME. Readers of the value depend on
// that layout, which the assertion pins down.
void WriteLastUpdate(HKEY key) {
  SYSTEMTIME now{};
  GetSystemTime(&now);
  static_assert(sizeof(SYSTEMTIME) == 16);
  RegSetValueExW(key, u"LastUpdate", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&now), sizeof now);
}

// The registry wants the size in bytes with the terminator included: "ab" is stored as 6 bytes.
LONG SetText(HKEY key, LPCWSTR name, const std::u16string& text) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

}  // namespace

// ---- pure helpers --------------------------------------------------------------------------

std::u16string AcceptVersionAnswer(std::u16string_view answer) {
  // The answer is trimmed first, so a line end after the address does not fail the control
  // character test below. An empty result means that the answer was refused.
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  while (!answer.empty() && blank(answer.front())) answer.remove_prefix(1);
  while (!answer.empty() && blank(answer.back())) answer.remove_suffix(1);
  if (answer.size() <= 7 || answer.size() > kVersionUrlChars) return {};
  for (char16_t c : answer)
    if (c < 0x20 || c == 0x7F) return {};
  // The scheme is compared without regard to case, and the size is checked first so that a short
  // answer cannot match a longer prefix.
  auto starts = [&](std::u16string_view prefix) {
    return answer.size() >= prefix.size() && platform::equal_nocase(answer.substr(0, prefix.size()), prefix);
  };
  if (!starts(u"http://") && !starts(u"https://")) return {};
  return std::u16string(answer);
}

// The file is loaded into a local list that is dropped on return, so the test leaves the service's
// own categories untouched.
bool IsChannelGuideFile(LPCWSTR path) {
  CPelmoRssCategorys guide;
  return guide.LoadOpmlFile(path) == 1;
}

// A backslash separates levels in a registry path, so "News\Sport" would become a key within a
// key; it is published as "News/Sport". Creating and opening a category's key must both go through
// this function, or the second would not find what the first made.
std::u16string CategoryKeyName(std::u16string_view categoryName) {
  std::u16string name(categoryName);
  std::replace(name.begin(), name.end(), u'\\', u'/');
  return name;
}

// ---- notifications -------------------------------------------------------------------------

void CPelmoRssService::ArmTimedUpdate() {
  // The notification covers one start time and does not repeat, so OnAutoUpdate arms the next one
  // when a timed request arrives. Callers check that the interval is above zero; a negative one is
  // taken as zero here.
  SYSTEMTIME now{};
  GetLocalTime(&now);
  // The interval is in minutes: 90 at 23:00 local time gives a start at 00:30 on the next day.
  const SYSTEMTIME start = AddToTime(now, kFileTimeMinute * static_cast<ULONGLONG>(std::max<SHORT>(options.updateInterval, 0)));
  // The trigger has pointers to writable text, so the strings are copied into locals that live
  // until the notification calls are done.
  std::u16string application = programPath;
  std::u16string arguments = kRunAtTimeArgument;
  CE_NOTIFICATION_TRIGGER trigger{};
  trigger.dwSize = CE_NOTIFICATION_TRIGGER_PHONE_SIZE;
  trigger.dwType = CNT_PERIOD;
  trigger.dwEvent = NOTIFICATION_EVENT_NONE;
  trigger.lpszApplication = application.data();
  trigger.lpszArguments = arguments.data();
  trigger.stStartTime = start;
  trigger.stEndTime = AddToTime(start, 10 * kFileTimeSecond);
  // Passing the earlier handle changes that notification instead of adding a second one. If the
  // system does not accept the handle, a new notification is made from nothing.
  HANDLE handle = CeSetUserNotificationEx(timedNotification, &trigger, nullptr);
  if (!handle) handle = CeSetUserNotificationEx(nullptr, &trigger, nullptr);
  const DWORD error = GetLastError();
  timedNotification = handle;
  WriteLog(u"SetAutoUpdateAtTime: %d-%d-%d %d:%d:%d (err=%ld)\r\n", int{start.wYear}, int{start.wMonth},
           int{start.wDay}, int{start.wHour}, int{start.wMinute}, int{start.wSecond}, error);
}

void CPelmoRssService::RemoveTimedUpdate() {
  // The handle is dropped after the clearing, so a later ArmTimedUpdate starts with a new
  // notification.
  if (timedNotification) CeClearUserNotification(timedNotification);
  timedNotification = nullptr;
}

void CPelmoRssService::ScheduleSyncUpdate(int mode) {
  // Removal does not look at the option. With no handle held, a notification left by an earlier
  // run of the program is found by its path and argument instead.
  if (mode == kSyncRemove) {
    if (syncNotification) {
      CeClearUserNotification(syncNotification);
      syncNotification = nullptr;
    } else if (!programPath.empty()) {
      ClearNotifications(programPath.c_str(), kRunAfterSyncArgument);
    }
    return;
  }
  // A notification outlives the program that set it. At adoption an existing one is taken over by
  // its handle, which avoids a duplicate; if there is none, control falls through and sets one.
  if (mode == kSyncAdopt) {
    if (!(options.flags & kOptionUpdateAfterSync)) return;
    if (HANDLE existing = FindNotification(programPath.c_str(), kRunAfterSyncArgument)) {
      syncNotification = existing;
      return;
    }
  }
  // From here the notification is brought in line with the option flag, so a caller must store the
  // new flag in the options before the call.
  if (options.flags & kOptionUpdateAfterSync) {
    std::u16string application = programPath;
    std::u16string arguments = kRunAfterSyncArgument;
    CE_NOTIFICATION_TRIGGER trigger{};
    trigger.dwSize = CE_NOTIFICATION_TRIGGER_PHONE_SIZE;
    trigger.dwType = CNT_EVENT;
    trigger.dwEvent = NOTIFICATION_EVENT_SYNC_END;
    trigger.lpszApplication = application.data();
    trigger.lpszArguments = arguments.data();
    syncNotification = CeSetUserNotificationEx(syncNotification, &trigger, nullptr);
    if (!syncNotification) WriteLog(u"SetAutoUpdateAfterSync failed(err=%ld)\r\n", GetLastError());
  } else if (syncNotification) {
    CeClearUserNotification(syncNotification);
    syncNotification = nullptr;
  }
}

// ---- the loop's requests -------------------------------------------------------------------

void CPelmoRssService::OnAutoUpdate(WPARAM kind) {
  if (options.flags & kOptionWelcomePending) {
    WriteLog(u"Auto update abort with still welcome screent!\r\n");
    return;
  }
  // The counter is held while the request is judged. The returns below leave its release to the
  // holder.
  CZrLockHolder busy;
  // A background update already on its way counts as busy too: it takes the counter on its
  // own thread.
  if (busy.Acquire(this) != 1 || updateKind.load() != 0) {
    // The timed notification has been used up by this request. It is armed again even though the
    // update is skipped; otherwise one busy moment would end the series.
    if (kind == kAutoUpdateTimed) {
      if (options.updateInterval > 0) ArmTimedUpdate();
      else RemoveTimedUpdate();
    }
    return;
  }
  if (kind == kAutoUpdateAfterSync) {
    if (!(options.flags & kOptionUpdateAfterSync)) {
      ScheduleSyncUpdate(kSyncRemove);
      return;
    }
    // One connection gives one update: while the poll runs or still remembers the connection,
    // further requests of this kind are dropped.
    if (pollSawConnection_ || pollTimer_) return;
    if (!IsActiveSyncConnected()) {
      WriteLog(u"Can't auto update at ACTIVESYNC, without ACTIVESYNC connected!\r\n");
      return;
    }
    // The timer has no window, so its messages come to this thread's queue and the returned id is
    // needed to stop it.
    pollTimer_ = SetTimer(nullptr, 0, kSyncPollMs, nullptr);
  } else if (kind == kAutoUpdateTimed) {
    if (options.updateInterval <= 0) return;
    // The next run is armed before the roaming and folder checks, so a run that they refuse does
    // not break the series.
    ArmTimedUpdate();
    if (!(options.flags & kOptionUpdateRoaming) && GetRoamingState(GetDeviceInfo()) == kRegistrationRoaming) {
      WriteLog(u"No auto update on roaming!\r\n");
      return;
    }
  } else {
    WriteLog(u"Unknown auto update option: %ld!\r\n", static_cast<LONG>(kind));
    return;
  }
  if (!FolderExists(storagePath)) {
    WriteLog(u"Auto update abort with not storage card!\r\n");
    return;
  }
  // The kind is set before the counter is released, which leaves no moment at which a second
  // request would find the service free. The release itself is needed because UpdateAll, on the
  // new thread, must be the counter's sole holder or it returns kRssBusy.
  updateKind = static_cast<DWORD>(kind);
  busy.Release();
  // The event is reset before the thread exists. A quick thread could otherwise set it first, and
  // the late reset would leave a waiter hanging.
  ResetEvent(backgroundEnded_);
  HANDLE thread = CreateThread(nullptr, 0, &CPelmoRssService::UpdateThreadEntry, this, 0, nullptr);
  if (!thread) {
    // No thread will run to undo the preparations, so the kind and the event are put back here.
    updateKind = 0;
    SetEvent(backgroundEnded_);
    WriteLog(u"Create auto update thread failed!\terr=%ld\r\n", GetLastError());
    return;
  }
  // Closing this handle does not end the thread, which records a handle of its own in
  // RecordUpdateThread.
  CloseHandle(thread);
}

void CPelmoRssService::OnConnectionPoll(UINT_PTR) {
  // The loop's only timer is the poll; any WM_TIMER while it runs asks the question again.
  if (!pollTimer_) return;
  // The timer runs on for as long as the connection lasts. When it is gone, both marks are cleared
  // and the next synchronisation may start an update again.
  pollSawConnection_ = IsActiveSyncConnected() != FALSE;
  if (!pollSawConnection_) {
    KillTimer(nullptr, pollTimer_);
    pollTimer_ = 0;
  }
}

// ---- update threads ------------------------------------------------------------------------

void CPelmoRssService::RecordUpdateThread() {
  // GetCurrentThread gives a pseudo handle that means whichever thread uses it. It is duplicated
  // into a real one so that StopUpdateThread can wait for this thread from another.
  HANDLE own = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS);
  {
    std::lock_guard lock(updateThreadMutex_);
    if (updateThread) CloseHandle(updateThread);
    updateThread = own;
  }
  // The id is published after the handle, because StopUpdateThread reads the id first and then
  // looks for the handle.
  updateThreadId = GetCurrentThreadId();
}

// The handle is taken out under the lock, so StopUpdateThread either duplicates it while it is
// still open or finds null.
void CPelmoRssService::ClearUpdateThread() {
  HANDLE own = nullptr;
  {
    std::lock_guard lock(updateThreadMutex_);
    own = updateThread;
    updateThread = nullptr;
  }
  if (own) CloseHandle(own);
  // The id is cleared if it is still this thread's; one recorded since by another update stays.
  DWORD self = GetCurrentThreadId();
  updateThreadId.compare_exchange_strong(self, 0);
}

// The thread is recorded before the connection is tried, so a stop request can already find it.
// EndUpdate must follow on failure too: by then the thread is recorded and the window has been
// told of the beginning.
int CPelmoRssService::BeginUpdate(DWORD kind) {
  RecordUpdateThread();
  NotifyWindow(kStateUpdateBegins);
  CPelmoRssHttp* http = GetHttp();
  if (!http) return kRssFailed;
  // User-started updates pass kind 0 and take the ordinary connection with its time limit.
  const int connected = kind == kAutoUpdateAfterSync ? http->ConnectSync() : http->Connect(kUpdateConnectMs);
  if (connected != kHttpOk) WriteLog(u"The network did not come up for the update(err=%ld)!\r\n", LONG{connected});
  return connected;
}

void CPelmoRssService::EndUpdate() {
  if (CPelmoRssHttp* http = GetHttp()) http->Disconnect();
  NotifyWindow(kStateUpdateEnds);
  ClearUpdateThread();
}

void CPelmoRssService::SaveAndPublish(CPelmoRssCategory* category) {
  // The channels are saved before the headlines go out. A null category stands for the whole list.
  if (categorys.changeFlags & kCategorysChanged) SaveChannels();
  if (category) {
    PublishCategoryState(category, nullptr);
    return;
  }
  CPelmoRssCategoryList list;
  {
    // The list is copied under the lock and walked without it, which keeps the registry work
    // outside and lets PublishCategoryState take the lock itself.
    std::lock_guard lock(categorys.modelLock);
    list = categorys.categories;
  }
  for (std::int32_t i = list.GetCount() - 1; i >= 0; --i)
    if (list[i]) PublishCategoryState(list[i].get(), nullptr);
}

LONG CPelmoRssService::UpdateAll(LONG) {
  CZrLockHolder busy;
  // A count other than 1 means that somebody else holds the service, so the update is refused
  // instead of queued.
  if (busy.Acquire(this) != 1) return kRssBusy;
  SetSystemPowerState(nullptr, POWER_STATE_ON, POWER_FORCE);
  // The options' time limit is handed over; the update loop gives it no use.
  return categorys.UpdateAuto();
}

DWORD CPelmoRssService::UpdateThreadEntry(LPVOID self) {
  return static_cast<DWORD>(static_cast<CPelmoRssService*>(self)->UpdateThreadProc());
}

void CPelmoRssService::UpdateThreadBody() {
  updateStartTick = GetTickCount();
  // The kind stays set until the very end of this function, and OnAutoUpdate refuses new requests
  // for that long.
  const DWORD kind = updateKind.load();
  if (BeginUpdate(kind) == kHttpOk) {
    const LONG result = UpdateAll(static_cast<LONG>(kind));
    if (Succeeded(result)) {
      SaveAndPublish(nullptr);
      // The version check uses the connection that BeginUpdate opened, so it has to come before
      // EndUpdate.
      CheckVersion();
      PostToTicker(WM_RSS_SERVICE_STATE, kServiceFeedsUpdated, 0);
    }
  }
  EndUpdate();
  updateKind = 0;
}

LONG CPelmoRssService::UpdateThreadProc() {
  // An exception skips the end of UpdateThreadBody, so the thread record and the kind are cleared
  // here. Left set, the kind would make later automatic requests count as busy.
  if (!RunWithExceptionLog([&] { UpdateThreadBody(); })) {
    WriteLog(u"The exception occurred at AutoUpdateThreadProc!\r\n");
    ClearUpdateThread();
    updateKind = 0;
    if (HWND window = mainWindow.load(); window && IsWindow(window)) PostMessageW(window, WM_RSS_UI_NOTIFY, kUiDailyCheck, 0);
    else Restart();
  }
  // The event is set on both paths, as a waiter cannot tell a failed update from a finished one.
  SetEvent(backgroundEnded_);
  return 0;
}

LONG CPelmoRssService::UpdateAllWithProgress(HWND window) {
  CZrLockHolder busy;
  if (busy.Acquire(this) != 1) return kRssBusy;
  LONG result = BeginUpdate(0);
  if (result == kHttpOk) {
    result = categorys.UpdateAllWithProgress(window);
    if (Succeeded(result)) {
      SaveAndPublish(nullptr);
      CheckVersion();
      // The counter is given back before the ticker is told, so that a reaction to the message
      // does not find the service busy with this update.
      busy.Release();
      PostToTicker(WM_RSS_SERVICE_STATE, kServiceFeedsUpdated, 0);
    }
  }
  // EndUpdate runs for a failed connection as well, to balance BeginUpdate.
  EndUpdate();
  busy.Release();  // a second release does nothing
  return result;
}

LONG CPelmoRssService::UpdateCategoryWithProgress(CZrSafeObjectPtr<CPelmoRssCategory> category, HWND window) {
  CZrLockHolder busy;
  if (busy.Acquire(this) != 1) return kRssBusy;
  // The argument is checked after the counter, so a busy service answers kRssBusy even for a null
  // category.
  if (!category) return kRssMissingArgument;
  LONG result = BeginUpdate(0);
  if (result == kHttpOk) {
    result = category->UpdateWithProgress(window);
    if (Succeeded(result)) {
      // One category was updated, so its headline alone is published again.
      SaveAndPublish(category.get());
      CheckVersion();
      busy.Release();
      PostToTicker(WM_RSS_SERVICE_STATE, kServiceFeedsUpdated, 0);
    }
  }
  EndUpdate();
  busy.Release();
  return result;
}

LONG CPelmoRssService::UpdateChannelWithProgress(CZrSafeObjectPtr<CPelmoRssChannel> channel, HWND window) {
  CZrLockHolder busy;
  if (busy.Acquire(this) != 1) return kRssBusy;
  if (!channel) return kRssMissingArgument;
  LONG result = BeginUpdate(0);
  if (result == kHttpOk) {
    result = channel->Update(loader.get(), window, true);
    // A channel reports success as kRssDone, without the bit that Succeeded looks for; it is
    // turned into kChannelUpdated for the caller below.
    if (result == kRssDone) {
      CZrSafeObjectPtr<CPelmoRssCategory> category = categorys.GetChannelCategory(channel->id);
      // The unread count is refreshed before saving and publishing. A channel without a category
      // skips the count and the headline but is still saved.
      if (category) category->GetUnreadCount(true);
      if (categorys.changeFlags & kCategorysChanged) SaveChannels();
      if (category) PublishCategoryState(category.get(), nullptr);
      CheckVersion();
      busy.Release();
      PostToTicker(WM_RSS_SERVICE_STATE, kServiceFeedsUpdated, 0);
      result = kChannelUpdated;
    }
  }
  EndUpdate();
  busy.Release();
  return result;
}

void CPelmoRssService::StopUpdateThread(BOOL wait) {
  // With wait set, the caller must not be the updating thread, or it would wait for itself until
  // the time runs out. An id of zero means that no update is recorded.
  const DWORD thread = updateThreadId.load();
  if (!thread) return;
  PostThreadMessageW(thread, WM_RSS_CANCEL, 0, 0);
  if (!wait) {
    // The message is posted a second time after a short pause, since PostThreadMessageW fails for
    // a thread that has no message queue yet.
    WaitPumping(1);
    PostThreadMessageW(thread, WM_RSS_CANCEL, 0, 0);
    return;
  }
  // A handle of its own, so that the thread may close the recorded one as it ends.
  HANDLE own = nullptr;
  {
    std::lock_guard lock(updateThreadMutex_);
    if (updateThread)
      DuplicateHandle(GetCurrentProcess(), updateThread, GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS);
  }
  if (!own) return;
  if (WaitForSingleObject(own, kStopUpdateWaitMs) == WAIT_TIMEOUT) {
    DWORD expected = thread;
    // The stopped thread will not reach ClearUpdateThread, so its record is cleared in its place,
    // unless another thread has put its own id there.
    updateThreadId.compare_exchange_strong(expected, 0);
    HANDLE recorded = nullptr;
    {
      std::lock_guard lock(updateThreadMutex_);
      // Null here means that the thread took its handle back at the last moment and is ending by
      // itself, so it is not terminated.
      recorded = updateThread;
      updateThread = nullptr;
    }
    if (recorded) {
      WriteLog(u"PelmoRssService: TerminateThread(m_hUpdateThread) with cannot normal end!\r\n");
      // The platform asks the thread to stop and waits for it; a thread that still does not
      // end takes the program to a fresh start, which nothing held by the thread survives.
      TerminateThread(recorded, static_cast<DWORD>(-1));
      CloseHandle(recorded);
    }
  }
  CloseHandle(own);
}

// ---- headlines -----------------------------------------------------------------------------

void CPelmoRssService::PublishCategoryState(CPelmoRssCategory* category, HKEY key) {
  // With a null key the category's own key is opened and closed here, and LastUpdate is stamped on
  // a change. With a given key, both the key and the stamp remain the caller's business.
  if (!category) return;
  HKEY sub = key;
  if (!key) {
    if (environment.regkeyApi.empty()) return;
    const std::u16string path = environment.regkeyApi + u"\\" + CategoryKeyName(category->name);
    // The key is opened, not created, so a category that has not been published yet is left alone.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WRITE, &sub) != ERROR_SUCCESS) return;
  }
  bool found = false;
  std::u16string title;
  LONG id = 0;
  {
    // The headline is the first article of the first channel that has one, not the newest of the
    // category: with channels of 0, 3 and 5 articles it comes from the second. Title and id are
    // copied so that the lock is free during the registry work.
    std::lock_guard lock(categorys.modelLock);
    for (std::int32_t i = 0; i < category->GetCount() && !found; ++i) {
      CZrSafeObjectPtr<CPelmoRssChannel> channel = (*category)[i];
      if (!channel) continue;
      CPelmoRssArticleList& articles = channel->GetArticles();
      if (articles.GetCount() == 0) continue;
      title = articles[0].title;
      id = articles[0].id;
      found = true;
    }
  }
  WCHAR stored[kHeadlineChars + 1] = {};
  // The size offered is 260 characters of a buffer of 261. Registry text may lack its terminator,
  // and the spare last place supplies it.
  DWORD size = kHeadlineChars * sizeof(WCHAR);
  DWORD type = 0;
  if (RegQueryValueExW(sub, u"Headline", nullptr, &type, reinterpret_cast<BYTE*>(stored), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    stored[0] = 0;
  stored[kHeadlineChars] = 0;
  bool write = false;
  if (found) {
    // An unchanged title writes nothing, so LastUpdate moves when a headline really changes.
    write = title != platform::u16_view(stored);
    if (write) {
      SetText(sub, u"Headline", title);
      SetText(sub, u"EntryID", platform::format_wide_text(u"%ld", id));
    }
  } else if (stored[0]) {
    // With no article left, the old headline is blanked once; on the next call the stored text is
    // already empty and nothing is written.
    write = true;
    SetText(sub, u"Headline", u"");
    SetText(sub, u"EntryID", u"");
  }
  if (key) return;
  RegCloseKey(sub);
  if (!write) return;
  HKEY root = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, environment.regkeyApi.c_str(), 0, KEY_WRITE, &root) != ERROR_SUCCESS) return;
  WriteLastUpdate(root);
  RegCloseKey(root);
}

void CPelmoRssService::PublishAllCategories(BOOL onlyWhenMissing) {
  if (environment.regkeyApi.empty()) return;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, environment.regkeyApi.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return;
  // Only the service's own subkeys count: another program's subkey of the key neither stops the
  // publication nor goes.
  if (onlyWhenMissing && HasPublishedKey(key)) {
    RegCloseKey(key);
    return;
  }
  // The old keys go first, so that categories since renamed or removed do not stay published.
  DeletePublishedKeys(key);
  CPelmoRssCategoryList list;
  {
    std::lock_guard lock(categorys.modelLock);
    list = categorys.categories;
  }
  for (std::int32_t i = 0; i < list.GetCount(); ++i) {
    CPelmoRssCategory* category = list[i].get();
    if (!category) continue;
    HKEY sub = nullptr;
    if (RegCreateKeyExW(key, CategoryKeyName(category->name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub,
                        nullptr) != ERROR_SUCCESS)
      continue;
    // CategoryID is also the mark by which HasPublishedKey knows the service's keys, so it must be
    // written even for a category without articles.
    SetText(sub, u"CategoryID", platform::format_wide_text(u"%ld", category->id));
    // The order counts from 1 and follows the place in the list. If the second of three keys
    // cannot be created, the others still get 1 and 3.
    const DWORD order = static_cast<DWORD>(i + 1);
    RegSetValueExW(sub, u"Order", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&order), sizeof order);
    PublishCategoryState(category, sub);
    RegCloseKey(sub);
  }
  WriteLastUpdate(key);
  RegCloseKey(key);
}

// ---- channel guide and version -------------------------------------------------------------

LONG CPelmoRssService::DownloadChannelGuide() {
  // The counter keeps updates away from the shared connection during the download. The return
  // value is kRssDone, or the code of the step that failed.
  CZrLockHolder busy;
  if (busy.Acquire(this) != 1) return kRssBusy;
  CPelmoRssHttp* http = GetHttp();
  if (!http || environment.opmlPreDefineUrl.empty() || environment.filePreDefine.empty()) return kRssMissingArgument;
  LONG result = http->Connect(kUpdateConnectMs);
  if (result == kHttpOk) {
    result = http->Get(VersionQuery(environment.opmlPreDefineUrl, languages.GetLanguage()).c_str(), 20);
    // A status outside this range is returned to the caller as it is, and the present guide stays
    // in place.
    if (result >= 200 && result <= 399) {
      const std::u16string temporary = storagePath + kGuideDownloadName;
      // A file left by an earlier attempt is removed first, so that what is tested below comes
      // from this download.
      DeleteFileW(temporary.c_str());
      const int written = http->DownloadFile(temporary.c_str(), 30, kGuideDownloadCap);
      // Only a guide that loads takes the old one's place, in one move over it.
      if (written > 0 && IsChannelGuideFile(temporary.c_str()) &&
          MoveFileExW(temporary.c_str(), environment.filePreDefine.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        result = kRssDone;
      } else {
        if (written > 0) {
          WriteLog(u"The channel guide download is not a channel list!\r\n");
          // The file is loaded once more to tell the two failures apart: if it loads, the move was
          // at fault; if not, the content was.
          result = IsChannelGuideFile(temporary.c_str()) ? kRssFileError : kRssBadXml;
        } else {
          result = written;
        }
        DeleteFileW(temporary.c_str());
      }
    }
  }
  http->Disconnect();
  return result;
}

std::u16string CPelmoRssService::CheckVersion() {
  if (environment.checkVersionUrl.empty() || !(options.flags & kOptionCheckVersion)) return {};
  // A stored "-" switches the check off: it is returned as it stands, with no request made.
  const std::u16string known = NewVersionUrl();
  if (known == u"-") return known;
  const DWORD now = GetTickCount();
  // Zero means that no check has been made yet. The unsigned difference stays right when the tick
  // count wraps: from 0xFFFFFF00 to 0x00000100 it is 512 ms.
  if (lastVersionCheck && now - lastVersionCheck < DWORD{environment.checkVersionInterval} * kVersionIntervalUnitMs)
    return known;
  CPelmoRssHttp* http = GetHttp();
  if (!http) return {};
  PELMO_DEVICE_INFO* device = GetDeviceInfo();
  // The device and platform names are escaped because a space or an ampersand in them would break
  // the query apart.
  const std::u16string query = VersionQuery(environment.checkVersionUrl, languages.GetLanguage()) + u"&device=" +
                               Escaped(GetOemInfo(device)) + u"&platform=" + Escaped(GetPlatformName(device));
  const int status = http->Get(query.c_str(), 10);
  // Only a reply of the version service is an answer: anything else leaves what is known.
  if (status < 200 || status > 299) {
    // The request alone is closed, since the connection belongs to the update that called. The
    // check time is not moved, so the next call may try again at once.
    http->CloseRequest();
    return {};
  }
  // A tick count of exactly zero is stored as 1, because zero is the mark for no check yet.
  lastVersionCheck = now ? now : 1;
  const WCHAR* text = nullptr;
  const int length = http->ReadText(&text, 10);
  if (length > 0 && text) {
    // A refused answer comes back as empty text and so clears the address known before; a reply
    // without text leaves it.
    SetNewVersionUrl(AcceptVersionAnswer(std::u16string_view(text, static_cast<std::size_t>(length))));
    if (!NewVersionUrl().empty())
      if (HWND window = mainWindow.load(); window && IsWindow(window)) PostMessageW(window, WM_RSS_UI_NOTIFY, kUiNewVersion, 0);
  }
  http->CloseRequest();
  return NewVersionUrl();
}

// ---- option changes ------------------------------------------------------------------------

std::u16string CPelmoRssService::LanguageString(pelmo_resources::StringId id) {
  // The buffer starts zeroed, so a missing language module or string gives empty text. Longer
  // strings are cut to 511 characters.
  WCHAR text[512] = {};
  if (HMODULE module = LoadLanguage()) LoadStringW(module, pelmo_resources::Id(id), text, 512);
  return std::u16string(platform::u16_view(text));
}

LONG CPelmoRssService::ApplyOptions(const _RSS_OPTIONS& changed) {
  // The storage comes first because it is the one change that can be refused: a return of 0 leaves
  // the other options as they were. After it, each group is compared with the current options and
  // put into effect at once.
  bool applied = false;
  if (!SameText(changed.storage, options.storage)) {
    {
      // The counter is taken just to learn whether somebody else holds it, and is given back
      // before the wait for the update to stop.
      CZrLockHolder probe;
      const long free = probe.Acquire(this);
      probe.Release();
      if (free != 1) StopUpdateThread(TRUE);
    }
    // An update that could not be stopped still holds the storage: the change waits for the
    // user to repeat it.
    if (GetCount() != 0) return 0;
    // The new folder is prepared before the options are touched, so a failure leaves the old one
    // in use.
    std::u16string path = PrepareStoragePath(environment.pathStorage, changed.storage);
    if (path.empty()) {
      MessageBoxW(mainWindow.load(), LanguageString(kStringStorageUnusable).c_str(), environment.appTitle.c_str(),
                  MB_OK | MB_ICONERROR);
      return 0;
    }
    // Other code joins file names directly to storagePath, so the path must end with a backslash.
    if (!path.ends_with(u"\\")) path += u'\\';
    std::copy(std::begin(changed.storage), std::end(changed.storage), options.storage);
    storagePath = path;
    if (storage) {
      const int answer = MessageBoxW(mainWindow.load(), LanguageString(kStringMoveStorage).c_str(),
                                     environment.appTitle.c_str(), MB_YESNO | MB_ICONQUESTION);
      // With yes, the storage is told to move to the new folder; otherwise it just opens what is
      // there.
      if (answer == IDYES) storage->SetOption(kRssOptionMove, reinterpret_cast<ULONG_PTR>(storagePath.c_str()));
      else storage->Open(storagePath.c_str());
    }
    if (loader) {
      const std::u16string temp = storagePath + u"temp\\";
      // The folder is created by its name without the trailing backslash. The result is not looked
      // at, as the folder may already exist.
      CreateDirectoryW(temp.substr(0, temp.size() - 1).c_str(), nullptr);
      loader->SetOption(kLoaderOptionTempFolder, reinterpret_cast<ULONG_PTR>(temp.c_str()));
    }
    // The channels are loaded after the storage and the loader have been pointed at the new
    // folder.
    LoadChannels();
    applied = true;
  }
  if ((changed.flags ^ options.flags) & kOptionDownloadImages) {
    if (loader) loader->SetOption(kLoaderOptionImages, (changed.flags & kOptionDownloadImages) ? 1 : 0);
    applied = true;
  }
  if (!SameText(changed.username, options.username) || !SameText(changed.password, options.password)) {
    if (CPelmoRssHttp* http = GetHttp()) {
      // The old account's entries are removed first, so that they are not offered beside the new
      // ones.
      http->auths.RemoveAll();
      AddAccountCredentials(*http, changed.username, changed.password);
    }
    applied = true;
  }
  if (changed.storeLimit != options.storeLimit) {
    options.storeLimit = changed.storeLimit;
    if (storage) storage->SetStoreLimit(options.storeLimit);
    applied = true;
  }
  if ((changed.flags ^ options.flags) & kOptionUpdateAfterSync) {
    // ScheduleSyncUpdate reads the flag from the options, so this one bit is copied ahead. The
    // other flags keep their old values until the whole record is copied at the end.
    options.flags = (options.flags & ~kOptionUpdateAfterSync) | (changed.flags & kOptionUpdateAfterSync);
    ScheduleSyncUpdate(kSyncSet);
    applied = true;
  }
  if (changed.updateInterval != options.updateInterval) {
    // ArmTimedUpdate takes the interval from the options, so it is stored before the call.
    options.updateInterval = changed.updateInterval;
    if (options.updateInterval > 0) ArmTimedUpdate();
    else RemoveTimedUpdate();
    applied = true;
  }
  if (std::memcmp(&changed.ticker, &options.ticker, sizeof options.ticker) != 0) {
    // The shared block is filled before the message goes out, so the ticker finds the new settings
    // when it reacts.
    if (shareBlock) std::memcpy(&shareBlock->ticker, &changed.ticker, sizeof shareBlock->ticker);
    PostToTicker(WM_RSS_TICKER_SETTINGS, 0, serviceThreadId.load());
    applied = true;
  }
  // This comparison catches fields that need no action of their own, such as the language or the
  // sort order. Fields already copied above compare as equal here, which is why the applied mark
  // is tested beside it.
  const bool equal = std::memcmp(&changed.ticker, &options.ticker, sizeof options.ticker) == 0 &&
                     changed.flags == options.flags && changed.language == options.language &&
                     changed.updateInterval == options.updateInterval && changed.sortBy == options.sortBy &&
                     changed.readingZoomLevel == options.readingZoomLevel && changed.storeLimit == options.storeLimit &&
                     changed.timeLimit == options.timeLimit && changed.wordWrapLength == options.wordWrapLength &&
                     SameText(changed.storage, options.storage) && SameText(changed.username, options.username) &&
                     SameText(changed.password, options.password);
  if (!applied && equal) return 1;
  options = changed;
  SaveOptions();
  return 1;
}
