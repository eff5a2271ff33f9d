// The feed service: one long-lived process per device. Its main thread runs the thread-message
// loop that the ticker and later starts of the program talk to; the user interface runs on a
// second thread. A share block named by the environment announces the running service.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "feeds/service/pelmo_language_ids.h"
#include "feeds/service/pelmo_multilang.h"
#include "feeds/service/pelmo_rss_options.h"
#include "feeds/service/pelmo_skin.h"
#include "feeds/service/rss_model.h"
#include "feeds/zr/zr_lock.h"
#include "platform/api/types.h"

class CPelmoRssHttp;
class CPelmoRssLoaderXml;
class CPelmoRssStorageNeat;
class TickerItemWriter;
struct TickerPick;

// Thread messages of the feed reader (all posted).
inline constexpr UINT WM_RSS_INSTANCE = 0x601;
inline constexpr UINT WM_RSS_SERVICE_STATE = 0x602;
inline constexpr UINT WM_RSS_AUTO_UPDATE = 0x603;
inline constexpr UINT WM_RSS_NAVIGATE = 0x604;
inline constexpr UINT WM_RSS_SHOW = 0x605;
inline constexpr UINT WM_RSS_TICKER_SETTINGS = 0x607;
inline constexpr UINT WM_RSS_GET_UNREAD = 0x611;
inline constexpr UINT WM_RSS_PREV_ITEM = 0x612;
inline constexpr UINT WM_RSS_NEXT_ITEM = 0x613;
inline constexpr UINT WM_RSS_OPEN_ITEM = 0x614;
inline constexpr UINT WM_RSS_REPLY = 0x61F;

// WM_RSS_INSTANCE's wParam.
inline constexpr WPARAM kInstanceAsk = 1;
inline constexpr WPARAM kInstanceAnswer = 2;
inline constexpr WPARAM kInstanceTickerRegisters = 16;
inline constexpr WPARAM kInstanceTickerUnregisters = 17;
// WM_RSS_SERVICE_STATE's wParam.
inline constexpr WPARAM kServiceStarted = 1;
inline constexpr WPARAM kServiceFeedsUpdated = 16;
inline constexpr WPARAM kServiceStopping = 255;

// The service's window message to the main frame, with its codes.
inline constexpr UINT WM_RSS_UI_NOTIFY = 0x464;
inline constexpr LPARAM kUiShow = 6;
inline constexpr LPARAM kUiOpenArticle = 11;
inline constexpr LPARAM kUiState = 20;
inline constexpr LPARAM kUiChannelsLoaded = 21;
inline constexpr LPARAM kUiNewCategory = 22;
inline constexpr LPARAM kUiShowCategory = 23;
inline constexpr LPARAM kUiNewVersion = 24;
inline constexpr LPARAM kUiDailyCheck = 25;

// The daily restart check of the loop: a day since its base tick, and five minutes more.
inline constexpr DWORD kDailyCheckMs = 86'400'000;
inline constexpr DWORD kDailyCheckBaseMs = 86'700'000;

// NotifyWindow's state words.
inline constexpr DWORD kStateStarting = 0x10000;
inline constexpr DWORD kStateStarted = 0x20000;
inline constexpr DWORD kStateStopping = 0x30000;
inline constexpr DWORD kStateStopped = 0x40000;
inline constexpr DWORD kStateUpdateBegins = 0x500000;
inline constexpr DWORD kStateUpdateEnds = 0x600000;

// The block that announces the service, shared with the ticker and later starts. Each field is
// one 32-bit word written by one side; the ticker settings are replaced as one copy.
struct _RSS_SHARE_BLOCK {
  std::uint32_t version;          // 2
  std::uint32_t processId;        // the running service, 0 when none
  std::uint32_t serviceThreadId;  // its loop's thread, 0 when none
  std::uint32_t tickerThreadId;   // the ticker thread that wants notifications
  RSS_TICKER_SETTINGS ticker;
};
static_assert(sizeof(_RSS_SHARE_BLOCK) == 32);
inline constexpr std::uint32_t kShareBlockVersion = 2;

// One word of a block that other programs write too.
inline std::uint32_t ReadShared(const std::uint32_t& word) {
  return std::atomic_ref<const std::uint32_t>(word).load();
}
inline void WriteShared(std::uint32_t& word, std::uint32_t value) { std::atomic_ref<std::uint32_t>(word).store(value); }

// The bound on bringing the network up for an update or the channel guide download.
inline constexpr int kUpdateConnectMs = 60'000;
// The connection poll of updates after a desktop synchronisation (a thread timer).
inline constexpr UINT kSyncPollMs = 10'000;
// StopUpdateThread's wait for the update thread to end.
inline constexpr DWORD kStopUpdateWaitMs = 3000;
// UpdateChannelWithProgress's answer after a successful channel update.
inline constexpr LONG kChannelUpdated = 0x40000001;
// The arguments the platform starts the program with for the two kinds of background update.
inline constexpr char16_t kRunAtTimeArgument[] = u"AppRunAtTime";
inline constexpr char16_t kRunAfterSyncArgument[] = u"AppRunAfterSync";
// WM_RSS_AUTO_UPDATE's wParam, and updateKind.
inline constexpr WPARAM kAutoUpdateTimed = 1;
inline constexpr WPARAM kAutoUpdateAfterSync = 2;
// Modes of ScheduleSyncUpdate.
inline constexpr int kSyncRemove = 0;
inline constexpr int kSyncSet = 2;
inline constexpr int kSyncAdopt = 8;
// Strings of the language module that ApplyOptions shows.
inline constexpr pelmo_resources::StringId kStringStorageUnusable = pelmo_resources::StringId::kStorageUnusable;
inline constexpr pelmo_resources::StringId kStringMoveStorage = pelmo_resources::StringId::kMoveStorage;
// The longest version address the service takes from the version service, in characters.
inline constexpr std::size_t kVersionUrlChars = 1039;
// The channel guide's temporary download in the storage folder, and the largest guide taken.
inline constexpr char16_t kGuideDownloadName[] = u"tmp_channelguide.xml";
inline constexpr DWORD kGuideDownloadCap = 0x400000;

// The version service's answer as the service keeps it: an http or https address longer than
// 7 and at most kVersionUrlChars characters without control characters (blanks and line ends
// around it are dropped); anything else is the empty text.
std::u16string AcceptVersionAnswer(std::u16string_view answer);
// Whether the file loads as an OPML channel list (what a downloaded channel guide must be).
bool IsChannelGuideFile(LPCWSTR path);
// The registry key name of a category: its name with every "\" turned into "/", so that a name
// from a downloaded list never makes nested keys.
std::u16string CategoryKeyName(std::u16string_view categoryName);
// Deletes the subkeys of an open key that carry the value "CategoryID" (the headlines the
// service publishes); another program's subkey stays. Ends at the first delete that fails
// (logged). 1 when every such subkey went, else 0.
int DeletePublishedKeys(HKEY key);

// Results of Init.
inline constexpr LONG kInitFailed = -1;
inline constexpr LONG kInitNoEnvironment = -11;
inline constexpr LONG kInitBadEnvironment = -12;
inline constexpr LONG kInitBadSkin = -21;
inline constexpr LONG kInitNoDefaults = -31;

// Modes of Init.
inline constexpr int kInitAll = 0;
inline constexpr int kInitEnvironment = 1;
inline constexpr int kInitOptions = 2;

// The process's id and the program file of every running program of the device, as its server
// knows them: whether `processId` runs the program whose file name is `fileName`.
bool IsProcessRunningProgram(DWORD processId, std::u16string_view fileName);

// Splits a command line into two tokens of at most 49 characters each (longer input is cut).
// The first ends at the first blank after at least one character; the second at the next blank.
struct CommandLineTokens {
  WCHAR first[50] = {};
  WCHAR second[50] = {};
};
CommandLineTokens SplitCommandLine(LPCWSTR commandLine);

class CPelmoRssService : public CZrTimesLock {
 public:
  CPelmoRssService();
  ~CPelmoRssService() override;
  CPelmoRssService(const CPelmoRssService&) = delete;
  CPelmoRssService& operator=(const CPelmoRssService&) = delete;

  // Slots 1 and 2 are CZrTimesLock's Lock and Unlock.
  virtual LONG Init(int mode);
  virtual LONG LoadChannels();
  virtual LONG LoadOptions();
  virtual LONG SaveChannels();
  virtual LONG SaveOptions();
  virtual LONG SelectStoragePath();
  virtual LONG Uninstall();
  virtual LONG ServiceLoop();
  // 0: this process becomes the service; 1: the request was handled and the process ends; a
  // negative value: the process ends with it as its exit code.
  virtual LONG HandleCommandLine(LPCWSTR commandLine);
  virtual HMODULE LoadLanguage();
  virtual LONG Start(BOOL show);
  virtual LONG Stop(DWORD waitMs);
  virtual LONG ShowWindow(DWORD item);
  virtual LONG OpenArticle(LONG articleId);
  virtual LONG NotifyWindow(DWORD state);
  // Updates every channel marked for automatic update (the device switched fully on first):
  // the update loop's result, -3 when busy. The kind is not used.
  virtual LONG UpdateAll(LONG kind = 0);
  virtual LONG Navigate(LONG kind, LONG id);
  // The user-interface thread's body.
  virtual LONG Run() = 0;

  BOOL PostToService(UINT message, WPARAM wparam, LPARAM lparam);
  BOOL PostToTicker(UINT message, WPARAM wparam, LPARAM lparam);
  // The mapped block, opened or made on first use; null when neither works or when a block of
  // that name has another size or version.
  _RSS_SHARE_BLOCK* GetShareBlock();
  // Starts the user-interface thread when none runs and waits for its main window.
  void StartUiThread();
  static DWORD UiThreadEntry(LPVOID self);
  LONG UiThreadProc();
  void GetTotalUnread(DWORD requester);
  // The ticker's requests: the article after or before `lastId` written into the requester's
  // block "_pelmorss_%08x"; 1 when an article was written, else 0.
  LONG GetNextTickerItem(LONG lastId, DWORD requester);
  LONG GetPrevTickerItem(LONG lastId, DWORD requester);
  void FillTickerItem(TickerItemWriter& item, const TickerPick& pick);
  // After each answer to WM_RSS_NEXT_ITEM: code 25 to the main window once a day has passed
  // since the base tick while the service is free; the base moves after a day and five minutes.
  void DailyRestartCheck();
  std::u16string GetCachePath();
  CPelmoRssHttp* GetHttp();
  CPelmoSkin& GetSkin() { return skin; }
  LONG LaunchInstance(BOOL hidden);
  LONG Restart();

  // Updates and schedules.
  static DWORD UpdateThreadEntry(LPVOID self);
  LONG UpdateThreadProc();
  // User-started updates, on the calling thread (the progress dialog's worker); progress goes
  // to `window`. -3 when busy, else the update's result; the reference given is let go.
  LONG UpdateAllWithProgress(HWND window);
  LONG UpdateCategoryWithProgress(CZrSafeObjectPtr<CPelmoRssCategory> category, HWND window);
  LONG UpdateChannelWithProgress(CZrSafeObjectPtr<CPelmoRssChannel> channel, HWND window);
  // Cancels the running update; with `wait`, waits for its thread and stops it when it does
  // not end in time.
  void StopUpdateThread(BOOL wait);
  void ScheduleSyncUpdate(int mode);
  // The timed notification: armed anew for the options' interval from now, or removed.
  void ArmTimedUpdate();
  void RemoveTimedUpdate();
  // WM_RSS_AUTO_UPDATE and the connection poll's WM_TIMER of the loop.
  void OnAutoUpdate(WPARAM kind);
  void OnConnectionPoll(UINT_PTR timer);
  void PublishCategoryState(CPelmoRssCategory* category, HKEY key);
  void PublishAllCategories(BOOL onlyWhenMissing);
  LONG DownloadChannelGuide();
  // The address of a newer version, "-" once the user was told, or the empty text.
  std::u16string CheckVersion();
  // 0 when the new storage place is unusable (or an update could not be stopped), else 1.
  LONG ApplyOptions(const _RSS_OPTIONS& changed);

  // Whether this build runs a user-interface thread at all (the windows of the reader come
  // later; a test build has a recording frame).
  virtual bool HasUserInterface() const { return false; }

  // The new-version address as the service thread's check left it; the frame reads and clears
  // it on the user-interface thread.
  std::u16string NewVersionUrl() const {
    std::lock_guard<std::mutex> hold(newVersionLock);
    return newVersionUrl;
  }
  void SetNewVersionUrl(std::u16string url) {
    std::lock_guard<std::mutex> hold(newVersionLock);
    newVersionUrl = std::move(url);
  }

  // State, in the service's order.
  std::u16string newVersionUrl;  // under newVersionLock
  mutable std::mutex newVersionLock;
  DWORD lastVersionCheck = 0;
  PELMO_RSS_ENVIRONMENT environment;
  _RSS_OPTIONS options;
  CPelmoSkin skin;
  CPelmoMultiLang languages;
  HANDLE shareMapping = nullptr;
  _RSS_SHARE_BLOCK* shareBlock = nullptr;
  CPelmoRssCategorys categorys;
  CZrSafeObjectPtr<CPelmoRssLoaderXml> loader;
  CZrSafeObjectPtr<CPelmoRssLoader> storageLoader;
  CZrSafeObjectPtr<CPelmoRssStorageNeat> storage;
  HANDLE timedNotification = nullptr;
  HANDLE syncNotification = nullptr;
  std::u16string programPath;
  std::u16string storagePath;
  std::atomic<DWORD> serviceThreadId{0};
  // Set while Start runs: an event that is signalled when it has ended.
  std::atomic<HANDLE> serviceThread{nullptr};
  std::atomic<DWORD> updateStartTick{0};
  std::atomic<DWORD> updateThreadId{0};
  HANDLE updateThread = nullptr;  // under updateThreadMutex
  std::atomic<HWND> mainWindow{nullptr};
  std::atomic<DWORD> uiThreadId{0};
  std::atomic<DWORD> updateKind{0};

 protected:
  // Where the share block was found unusable: logged once, nothing of it is touched.
  bool shareBlockRefused_ = false;

 private:
  // Opens an existing block (without making one) when none is open yet.
  _RSS_SHARE_BLOCK* OpenExistingShareBlock();
  // Keeps a mapped block of this version (the mapping and view become the service's); refuses
  // and releases any other, once and for all.
  _RSS_SHARE_BLOCK* AdoptShareBlock(HANDLE mapping, _RSS_SHARE_BLOCK* view);
  // A block that names a service whose process is not a running copy of this program: its ids
  // are cleared, so the start acts as when no service runs.
  void ClearDeadService();
  bool ServiceRuns();
  LONG ReadBuiltInList(IXMLDOMNode* root, const std::u16string& file, LPCWSTR type);
  // Hands the account to `http` for the account site, the scheme, host and port of the login
  // check; without a user name, a password or that site no credential goes to any server.
  void AddAccountCredentials(CPelmoRssHttp& http, LPCWSTR username, LPCWSTR password) const;
  void WaitForServiceToLeave(int polls);

  LONG AnswerTicker(bool next, LONG lastId, DWORD requester);

  // The update thread's records: this thread runs an update; and their end.
  void RecordUpdateThread();
  void ClearUpdateThread();
  // Brings the network up for an update of `kind` (bounded), telling the window first.
  int BeginUpdate(DWORD kind);
  void EndUpdate();
  // After a successful update: the changed channel list saved, then every category's headline
  // (from the last to the first), or only `category`'s.
  void SaveAndPublish(CPelmoRssCategory* category);
  std::u16string LanguageString(pelmo_resources::StringId id);
  void UpdateThreadBody();

  std::mutex updateThreadMutex_;
  HANDLE backgroundEnded_ = nullptr;  // manual-reset: signalled while no update thread runs
  UINT_PTR pollTimer_ = 0;            // the connection poll, on the service thread
  bool pollSawConnection_ = false;
  DWORD dailyBase_ = 0;     // the loop's base tick of the daily check
  HANDLE ended_ = nullptr;  // manual-reset: signalled while no Start runs
  std::u16string environmentPath_;
};
