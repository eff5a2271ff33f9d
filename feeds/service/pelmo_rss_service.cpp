/*
 * Runs the feed service on the thread that calls Start and lets other programs and later instances
 * reach it through a named share block. Init reads the environment and options, then sets up
 * storage, loader, language and skin. Start publishes the process and thread ids in the block,
 * handles messages in ServiceLoop until it is told to close, then withdraws the ids.
 * HandleCommandLine is the way in for a further instance: it passes its request to the running
 * service, or clears a dead or hung one away. The main window lives on a thread of its own,
 * started on demand and reached by messages. The atomic thread ids and window handle are the state
 * these threads share, and the ids in the block must be cleared before another service can start.
 */
#include "feeds/service/pelmo_rss_service.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "feeds/service/pelmo_rss_http.h"
#include "feeds/service/rss_loader_xml.h"
#include "feeds/service/rss_storage_neat.h"
#include "feeds/service/rss_ticker.h"
#include "feeds/util/device_env.h"
#include "feeds/util/diag_log.h"
#include "feeds/util/xml_param.h"
#include "platform/api/files.h"
#include "platform/api/kernel.h"
#include "platform/api/library.h"
#include "platform/api/mapping.h"
#include "platform/api/process.h"
#include "platform/api/registry.h"
#include "platform/api/shell_execute.h"
#include "platform/api/sync.h"
#include "platform/api/threads.h"
#include "platform/api/time.h"
#include "platform/api/toolhelp.h"
#include "platform/api/user.h"
#include "platform/api/wide_format.h"
#include "platform/base/text.h"

using platform::ComRef;

namespace {

// 0x40 asks for the process handle, which LaunchInstance waits on, and 0x400 keeps the shell from
// showing an error box.
constexpr DWORD kSeeMaskNoCloseProcessNoUi = 0x440;

std::u16string FileNameOf(std::u16string_view path) {
  const auto slash = path.rfind(u'\\');
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

// `_wtol`: blanks, a sign and the digits that follow.
LONG DecimalPrefix(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  // The sum is unsigned, so a number that is too long wraps round instead of overflowing:
  // "4294967297" gives 1. Reading stops at the first other character, so "12x" gives 12 and "abc"
  // gives 0.
  std::uint32_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) value = value * 10 + (text[i] - u'0');
  return negative ? -static_cast<LONG>(value) : static_cast<LONG>(value);
}

// An empty path counts as missing. A folder of that name counts as existing, because only the
// presence of attributes is tested.
bool FileExists(const std::u16string& path) {
  return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The scheme, host and port of an address ("http://a.example:8080/x" gives
// "http://a.example:8080/"); empty when it has none.
std::u16string SitePrefix(std::u16string_view url) {
  const auto scheme = url.find(u"://");
  if (scheme == std::u16string_view::npos || scheme == 0) return {};
  // The search starts behind "://", so its slashes are not taken for the end of the host. Without
  // a path the result is npos and the whole address is kept.
  const auto host_end = url.find_first_of(u"/?#", scheme + 3);
  std::u16string site(url.substr(0, host_end));
  if (site.size() <= scheme + 3) return {};
  return site + u"/";
}

// A post to another program returns once that program took the message; a service that is
// hung for good (stopped, say) never takes it. Requests to the service are therefore posted by
// a thread of their own, waited for a little, and left to finish on their own otherwise.
struct ForwardedPost {
  DWORD thread;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};

DWORD PostForwarded(LPVOID parameter) {
  // The new thread owns the request and frees it here, also when the caller has stopped waiting
  // for it.
  std::unique_ptr<ForwardedPost> post(static_cast<ForwardedPost*>(parameter));
  return PostThreadMessageW(post->thread, post->message, post->wparam, post->lparam) ? 1 : 0;
}

void PostToOtherProgram(DWORD thread, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!thread) return;
  auto* post = new ForwardedPost{thread, message, wparam, lparam};
  HANDLE poster = CreateThread(nullptr, 0, PostForwarded, post, 0, nullptr);
  // Without a thread nobody else will free the request, so it is deleted here and the message is
  // posted directly, at the price of possibly waiting for the other program.
  if (!poster) {
    delete post;
    PostThreadMessageW(thread, message, wparam, lparam);
    return;
  }
  // After a second the caller goes on. Closing the handle does not end the thread, so a slow post
  // can still arrive later.
  WaitForSingleObject(poster, 1000);
  CloseHandle(poster);
}

}  // namespace

// Process ids are reused, so a live id alone proves little; the executable's name must match as
// well, in any letter case. `fileName` is a bare name without a folder, as in the snapshot
// entries. If no snapshot can be taken the answer is false.
bool IsProcessRunningProgram(DWORD processId, std::u16string_view fileName) {
  if (!processId) return false;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry{};
  // The system checks this size, and Process32FirstW fails when it is not set.
  entry.dwSize = sizeof(entry);
  bool running = false;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID != processId) continue;
    running = platform::equal_nocase(platform::u16_view(entry.szExeFile), fileName);
    break;
  }
  CloseToolhelp32Snapshot(snapshot);
  return running;
}

CommandLineTokens SplitCommandLine(LPCWSTR commandLine) {
  CommandLineTokens tokens;
  if (!commandLine) return tokens;
  const std::u16string_view text = platform::u16_view(commandLine);
  // The first token ends at the first blank that follows at least one character.
  std::size_t split = text.find(u' ', 1);
  if (text.empty()) return tokens;
  const std::u16string_view first = text.substr(0, split);
  std::u16string_view second;
  if (split != std::u16string_view::npos) {
    // The second token starts right behind one blank and ends before the next, so "/cat 12 x"
    // gives "/cat" and "12" and the rest is dropped.
    second = text.substr(split + 1);
    second = second.substr(0, second.find(u' '));
  }
  // One place in each field is left for the terminator; longer tokens are cut.
  const std::size_t cap = std::size(tokens.first) - 1;
  std::copy_n(first.begin(), std::min(first.size(), cap), tokens.first);
  std::copy_n(second.begin(), std::min(second.size(), cap), tokens.second);
  return tokens;
}

// Both events are manual-reset and start signaled, meaning that nothing is running. A wait on
// either therefore returns at once until a start resets it, and the end of a run releases every
// waiter.
CPelmoRssService::CPelmoRssService()
    : backgroundEnded_(CreateEventW(nullptr, TRUE, TRUE, nullptr)), ended_(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {}

CPelmoRssService::~CPelmoRssService() {
  Stop(1);
  // A background update that is still on its way out uses this object to its end.
  if (backgroundEnded_) {
    StopUpdateThread(FALSE);
    // The update thread is asked to stop first and then waited for without a limit, because the
    // share block and the languages released below belong to the object it is using. When no
    // update ran, the event is still signaled and the wait returns at once.
    WaitForSingleObject(backgroundEnded_, INFINITE);
    CloseHandle(backgroundEnded_);
  }
  if (shareBlock) UnmapViewOfFile(shareBlock);
  if (shareMapping) CloseHandle(shareMapping);
  shareBlock = nullptr;
  shareMapping = nullptr;
  languages.FreeAll();
  if (ended_) CloseHandle(ended_);
}

// ---- share block -------------------------------------------------------------------------

namespace {

// The view when the block is one of ours: exactly 32 bytes, version 2. Otherwise null, the view
// and the handle are given back, and nothing of the block is changed.
_RSS_SHARE_BLOCK* MapShareBlock(HANDLE mapping) {
  auto* view = static_cast<_RSS_SHARE_BLOCK*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(_RSS_SHARE_BLOCK)));
  if (!view) return nullptr;
  // A view one byte larger fits only a larger block.
  if (void* larger = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(_RSS_SHARE_BLOCK) + 1)) {
    UnmapViewOfFile(larger);
    UnmapViewOfFile(view);
    return nullptr;
  }
  return view;
}

}  // namespace

// Takes over both the mapping and the view. A usable pair goes into the members, which the
// destructor releases; an unusable one is released here, and shareBlockRefused_ keeps later calls
// from trying the same name again.
_RSS_SHARE_BLOCK* CPelmoRssService::AdoptShareBlock(HANDLE mapping, _RSS_SHARE_BLOCK* view) {
  if (!view || ReadShared(view->version) != kShareBlockVersion) {
    WriteLog(u"The share memory block %s is not usable (size or version)!\r\n", environment.appHandleName.c_str());
    if (view) UnmapViewOfFile(view);
    CloseHandle(mapping);
    shareBlockRefused_ = true;
    return nullptr;
  }
  shareMapping = mapping;
  shareBlock = view;
  return shareBlock;
}

_RSS_SHARE_BLOCK* CPelmoRssService::OpenExistingShareBlock() {
  // Opens the block but never creates it, so an instance that only looks for a service leaves
  // nothing behind. A block that does not exist is not a refusal: LaunchInstance calls this again
  // each round until the new process has made one.
  if (shareBlock || shareBlockRefused_) return shareBlock;
  HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, environment.appHandleName.c_str());
  if (!mapping) return nullptr;
  _RSS_SHARE_BLOCK* view = MapShareBlock(mapping);
  return AdoptShareBlock(mapping, view);
}

_RSS_SHARE_BLOCK* CPelmoRssService::GetShareBlock() {
  if (shareBlock || shareBlockRefused_) return shareBlock;
  // An existing block is preferred. A refused one ends the attempt here, because creating a block
  // under the same name would only open it again.
  if (OpenExistingShareBlock() || shareBlockRefused_) return shareBlock;
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(_RSS_SHARE_BLOCK),
                                      environment.appHandleName.c_str());
  if (!mapping) return nullptr;
  // Another program may create the block between the open and this create. The last error is the
  // only sign of that, so it is read before MapShareBlock makes further calls that could change
  // it.
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  _RSS_SHARE_BLOCK* view = MapShareBlock(mapping);
  // Only a block made here is cleared; an existing one may already hold the ids of a ticker or a
  // service. The version must be written before AdoptShareBlock checks it, or the fresh block
  // would be refused.
  if (view && !existed) {
    std::memset(view, 0, sizeof(*view));
    WriteShared(view->version, kShareBlockVersion);
  }
  return AdoptShareBlock(mapping, view);
}

BOOL CPelmoRssService::PostToTicker(UINT message, WPARAM wparam, LPARAM lparam) {
  // Without a block or a ticker id the result is FALSE. Start ignores it, so the service runs just
  // as well without a ticker.
  if (!shareBlock) return FALSE;
  const DWORD ticker = ReadShared(shareBlock->tickerThreadId);
  if (!ticker) return FALSE;
  return PostThreadMessageW(ticker, message, wparam, lparam);
}

BOOL CPelmoRssService::PostToService(UINT message, WPARAM wparam, LPARAM lparam) {
  // The service of this object comes first. The id in the block is the fallback, for an instance
  // that talks to a service in another process.
  DWORD thread = serviceThreadId.load();
  if (!thread && shareBlock) thread = ReadShared(shareBlock->serviceThreadId);
  if (!thread) return FALSE;
  return PostThreadMessageW(thread, message, wparam, lparam);
}

// Tells only that the block names a service, not that its thread still lives; ClearDeadService
// checks that.
bool CPelmoRssService::ServiceRuns() { return shareBlock && ReadShared(shareBlock->serviceThreadId) != 0; }

void CPelmoRssService::ClearDeadService() {
  if (!shareBlock) return;
  const std::uint32_t thread = ReadShared(shareBlock->serviceThreadId);
  if (!thread) return;
  const std::uint32_t process = ReadShared(shareBlock->processId);
  // A thread id without a process id is treated as dead, since Start writes the process id first
  // and a living service therefore has both.
  if (process && IsProcessRunningProgram(process, FileNameOf(programPath))) return;
  WriteLog(u"The service 0x%08x of the share memory block is not running!\r\n", process);
  // Only the ids that were read are cleared: a service that starts meanwhile keeps its own.
  std::uint32_t expected = thread;
  std::atomic_ref<std::uint32_t>(shareBlock->serviceThreadId).compare_exchange_strong(expected, 0);
  expected = process;
  std::atomic_ref<std::uint32_t>(shareBlock->processId).compare_exchange_strong(expected, 0);
}

// ---- start-up ----------------------------------------------------------------------------

LONG CPelmoRssService::Init(int mode) {
  // The mode sets how far this goes: kInitEnvironment stops once the environment is read,
  // kInitOptions after the user's options, and any other mode does the full set-up. 0 means
  // success. The order below matters, since each step uses what the earlier ones loaded.
  WCHAR module[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  programPath = platform::u16_view(module);
  environmentPath_ = ProgramFolderOf(programPath) + kEnvironmentFileName;
  if (!FileExists(environmentPath_)) {
    WriteLog(u"Load config file failed(err=%ld): %s\r\n", GetLastError(), environmentPath_.c_str());
    return kInitNoEnvironment;
  }
  ComRef<IXMLDOMDocument> document = NewXmlDocument();
  if (!document) {
    WriteLog(u"Create XMLDOM object failed(err=%ld)!\r\n", GetLastError());
    return kInitFailed;
  }
  platform::ScopedVariant where(environmentPath_.c_str());
  VARIANT_BOOL loaded = VARIANT_FALSE;
  // MSXML returns S_FALSE for a document that does not parse, so the result is compared with S_OK
  // and the flag is tested as well.
  if (document->load(where, &loaded) != S_OK || loaded != VARIANT_TRUE) {
    WriteLog(u"The config file is format invalid(err=%ld): %s\r\n", GetLastError(), environmentPath_.c_str());
    return kInitBadEnvironment;
  }
  ComRef<IXMLDOMNode> environmentNode = SelectNode(document.get(), u"pelmo/environment");
  if (!environmentNode) {
    WriteLog(u"The config.xml file miss \"pelmo/environment\" node!(err=%ld)\r\n", GetLastError());
    return kInitBadEnvironment;
  }
  ReadEnvironment(environmentNode.get(), programPath, environment);
  if (mode == kInitEnvironment) return 0;
  if (mode == kInitOptions) return LoadOptions() ? 0 : kInitFailed;

  // An existing loader or storage is kept, so a repeated Init does not replace objects already in
  // use. The proxy address is set only when the loader is created.
  if (!loader) {
    loader = new CPelmoRssLoaderXml;
    if (loader->http) loader->http->SetUrlPrefix(environment.proxyUrl.c_str());
  }
  if (!storage) {
    storage = new CPelmoRssStorageNeat;
    // The same storage object is also handed on as a loader, so categorys gets two interfaces to
    // one object and a separate loader for the network.
    storageLoader = static_cast<CPelmoRssLoader*>(storage.get());
  }
  categorys.Init(storageLoader.get(), storage.get(), loader.get());

  if (FileExists(environment.fileConfig)) {
    if (!LoadOptions()) return kInitFailed;
    // The options are written back only when the storage path changed, for example because the
    // card is gone; an unchanged start leaves the file alone.
    if (SelectStoragePath()) SaveOptions();
  } else {
    ComRef<IXMLDOMNode> defaults = SelectNode(document.get(), u"pelmo/options");
    if (!defaults) {
      WriteLog(u"The config file miss \"pelmo/options\" node(err=%ld)\r\n", GetLastError());
      return kInitNoDefaults;
    }
    // The first start has no options file. Its folder has to exist before SaveOptions can write
    // there; the defaults come from the environment document and, once saved, make the next start
    // take the other branch.
    if (!CreatePath(environment.fileConfig.c_str(), 0)) {
      WriteLog(u"CreatePath failed(err=%ld): %s\r\n", GetLastError(), environment.fileConfig.c_str());
      return kInitFailed;
    }
    LoadOptionValues(defaults.get(), options, storagePath);
    LoadTickerValues(defaults.get(), options);
    SelectStoragePath();
    SaveOptions();
  }

  // The language is settled before the skin, the title and the built-in lists, because all three
  // are looked up by it.
  languages.FindFiles(environment.pathLanguages.empty() ? nullptr : environment.pathLanguages.c_str());
  LoadLanguage();
  const LANGID language = languages.GetLanguage();

  const std::u16string skinFile = environment.fileSkin.empty() ? environmentPath_ : environment.fileSkin;
  if (!skin.Load(skinFile.c_str(), language)) {
    WriteLog(u"Load skin file failed(err=%ld): %s\r\n", GetLastError(), skinFile.c_str());
    return kInitBadSkin;
  }
  environment.appTitle = ReadAppTitle(environmentNode.get(), language);

  // A list is written only when its file is missing, so a list the user has changed is never
  // overwritten.
  if (!environment.fileChannel.empty() && !FileExists(environment.fileChannel) &&
      ReadBuiltInList(document.get(), environment.fileChannel, u"install") != 0)
    return kInitFailed;
  if (!environment.filePreDefine.empty() && !FileExists(environment.filePreDefine) &&
      ReadBuiltInList(document.get(), environment.filePreDefine, u"pre-define") != 0)
    return kInitFailed;

  // From here on the options only pass into the finished objects: a set image flag gives 1, the
  // store limit goes to the storage, and the reserve goes to both.
  loader->SetOption(kLoaderOptionReserve, environment.reserveStorage);
  loader->SetOption(kLoaderOptionImages, (options.flags & kOptionDownloadImages) ? 1 : 0);
  if (loader->http) AddAccountCredentials(*loader->http, options.username, options.password);
  storage->SetStoreLimit(options.storeLimit);
  storage->SetOption(kRssOptionReserve, environment.reserveStorage);
  return 0;
}

void CPelmoRssService::AddAccountCredentials(CPelmoRssHttp& http, LPCWSTR username, LPCWSTR password) const {
  const std::u16string site = SitePrefix(environment.checkLoginUrl);
  if (username[0] && password[0] && !site.empty()) http.auths.Add(username, password, site.c_str());
}

LONG CPelmoRssService::ReadBuiltInList(IXMLDOMNode* root, const std::u16string& file, LPCWSTR type) {
  // Tries the selected language, then language 9, then a list of any language. With 1031 selected,
  // the lookups are lang 1031, lang 9 and no lang. Unlike the load and save functions, this one
  // returns 0 on success.
  const LANGID language = languages.GetLanguage();
  ComRef<IXMLDOMNode> node;
  if (language)
    node = SelectNode(root, platform::format_wide_text(u"pelmo/opml[@type='%s'][@lang='%d']", type, int{language}));
  if (!node) node = SelectNode(root, platform::format_wide_text(u"pelmo/opml[@type='%s'][@lang='9']", type));
  if (!node) node = SelectNode(root, platform::format_wide_text(u"pelmo/opml[@type='%s']", type));
  if (!node) {
    WriteLog(u"The config file miss \"pelmo/opml[type='%s']\" node!(err=%ld)\r\n", type, GetLastError());
    return kInitFailed;
  }
  // The list is the OPML document below the node.
  ComRef<IXMLDOMNode> opml = SelectNode(node.get(), u"opml");
  if (!opml) opml = node;
  // The folders are made first, since SaveNodeXml creates its temporary file beside the target and
  // fails when the folder is missing.
  if (!CreatePath(file.c_str(), 0) || !SaveNodeXml(opml.get(), file.c_str())) {
    WriteLog(u"Save xml file failed(err=%ld): %s\r\n", GetLastError(), file.c_str());
    return kInitFailed;
  }
  return 0;
}

HMODULE CPelmoRssService::LoadLanguage() {
  // A language that is already selected is kept if it can be selected again. Otherwise the user's
  // choice is tried, and the default follows when there is no choice or its module will not load.
  if (languages.GetLanguage())
    if (HMODULE m = languages.SelectLanguage(languages.GetLanguage())) return m;
  HMODULE module = options.language ? languages.SelectLanguage(options.language) : languages.SelectDefault();
  if (!module && options.language && languages.GetCount() > 0) module = languages.SelectDefault();
  return module;
}

// ---- options -----------------------------------------------------------------------------

LONG CPelmoRssService::LoadOptions() {
  // The options are changed only after the document is loaded and its node found, so a failed load
  // leaves the current values untouched.
  ComRef<IXMLDOMDocument> document = NewXmlDocument();
  if (!document) {
    WriteLog(u"Create XMLDOM object failed(err=%ld)!\r\n", GetLastError());
    return 0;
  }
  platform::ScopedVariant where(environment.fileConfig.c_str());
  VARIANT_BOOL loaded = VARIANT_FALSE;
  if (document->load(where, &loaded) != S_OK || loaded != VARIANT_TRUE) {
    WriteLog(u"The config file is format invalid(err=%ld): %s\r\n", GetLastError(), environment.fileConfig.c_str());
    return 0;
  }
  ComRef<IXMLDOMNode> node = SelectNode(document.get(), u"pelmo/options");
  if (!node) {
    WriteLog(u"The config file miss \"pelmo/options\" node(err=%ld)\r\n", GetLastError());
    return 0;
  }
  LoadOptionValues(node.get(), options, storagePath);
  LoadTickerValues(node.get(), options);
  return 1;
}

LONG CPelmoRssService::SaveOptions() {
  ComRef<IXMLDOMDocument> document = NewXmlDocument();
  if (!document) return 0;
  VARIANT_BOOL loaded = VARIANT_FALSE;
  // The existing file is loaded first so that whatever else it holds survives the save. Opening it
  // here checks that it can be read before the parser gets it; a missing file goes straight to the
  // empty document below.
  HANDLE file = CreateFileW(environment.fileConfig.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    platform::ScopedVariant where(environment.fileConfig.c_str());
    if (document->load(where, &loaded) != S_OK) loaded = VARIANT_FALSE;
  }
  // A file that is missing or does not parse is replaced by an empty skeleton, so a damaged file
  // does not block saving for good.
  if (loaded != VARIANT_TRUE && (document->loadXML(kEmptyOptionsText, &loaded) != S_OK || loaded != VARIANT_TRUE))
    return 0;
  ComRef<IXMLDOMNode> node = SelectNode(document.get(), u"pelmo/options");
  if (!node) {
    // A document without an options node gets one below its root, whatever the root is called. The
    // node returned by appendChild is the one filled below.
    ComRef<IXMLDOMElement> root, element;
    ComRef<IXMLDOMNode> added;
    if (document->get_documentElement(root.put()) != S_OK || !root ||
        FAILED(document->createElement(u"options", element.put())) || !element ||
        FAILED(root->appendChild(element.get(), added.put())) || !added)
      return 0;
    node = added;
  }
  SaveOptionValues(node.get(), options, storagePath);
  SaveTickerValues(node.get(), options);
  platform::ScopedVariant where(environment.fileConfig.c_str());
  if (document->save(where) == S_OK) return 1;
  // A read-only file is the one failure handled here: the attribute is removed and the save tried
  // once more. The attribute is not put back afterwards.
  const DWORD attributes = GetFileAttributesW(environment.fileConfig.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    SetFileAttributesW(environment.fileConfig.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (document->save(where) == S_OK) return 1;
  }
  WriteLog(u"PelmoRssService: Can't save the config.xml file!\terr=%ld\r\n", GetLastError());
  return 0;
}

LONG CPelmoRssService::SelectStoragePath() {
  const std::u16string remembered = storagePath;
  // A card is looked for only while none is chosen; a choice of the user stays even when its card
  // is missing.
  if (!options.storage[0]) {
    std::u16string card = FindProgramCard(programPath);
    if (card.empty()) card = u"\\";
    // The name is cut to 129 characters so that the terminator fits into the field of 130.
    card.resize(std::min(card.size(), kStorageNameSize - 1));
    std::copy(card.begin(), card.end(), options.storage);
    options.storage[card.size()] = 0;
  }
  std::u16string path = PrepareStoragePath(environment.pathStorage, options.storage);
  // When the chosen card cannot be used, the path of the last run is kept; only without one is
  // main memory prepared. The last step takes the main-memory path even if its folders could not
  // be made, so there is always a path to open. options.storage is not changed by this, so the
  // next start tries the chosen card again.
  if (path.empty()) path = remembered.empty() ? PrepareStoragePath(environment.pathStorage, u"\\") : remembered;
  if (path.empty()) path = BuildStoragePath(environment.pathStorage, u"\\");
  if (!path.ends_with(u"\\")) path += u'\\';
  storagePath = path;
  if (storage) storage->Open(storagePath.c_str());
  if (loader) {
    const std::u16string temp = storagePath + u"temp\\";
    // The temporary folder is created without its final backslash. A failure because it already
    // exists is normal, so the result is not checked.
    CreateDirectoryW(temp.substr(0, temp.size() - 1).c_str(), nullptr);
    loader->SetOption(kLoaderOptionTempFolder, reinterpret_cast<ULONG_PTR>(temp.c_str()));
  }
  // 1 means that the path differs from the remembered one, which Init takes as the reason to save.
  return storagePath != remembered ? 1 : 0;
}

// ---- channels ----------------------------------------------------------------------------

LONG CPelmoRssService::LoadChannels() {
  if (!categorys.LoadOpmlFile(environment.fileChannel.c_str())) return 0;
  // SendMessage returns only after the window has handled the new list, so the window is up to
  // date before the categories are published.
  if (HWND window = mainWindow.load(); window && IsWindow(window)) SendMessageW(window, WM_RSS_UI_NOTIFY, kUiChannelsLoaded, 0);
  PublishAllCategories(TRUE);
  return 1;
}

LONG CPelmoRssService::SaveChannels() {
  if (categorys.SaveOpml(environment.fileChannel.c_str(), true)) return 1;
  // Only a read-only file leads to a second attempt; for other failures the first result stands.
  const DWORD attributes = GetFileAttributesW(environment.fileChannel.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) return 0;
  SetFileAttributesW(environment.fileChannel.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  return categorys.SaveOpml(environment.fileChannel.c_str(), true) ? 1 : 0;
}

void CPelmoRssService::GetTotalUnread(DWORD requester) {
  LONG total = 0;
  for (std::int32_t i = 0; i < categorys.channels.GetCount(); ++i) {
    CZrSafeObjectPtr<CPelmoRssChannel> channel = categorys.channels[i];
    // Empty slots and counts of zero or less add nothing: 3, -1 and 4 give 7.
    if (!channel) continue;
    const LONG unread = channel->GetUnreadCount();
    if (unread > 0) total += unread;
  }
  // The reply carries the request's message number, so the requester can tell which question it
  // answers. It is sent for a total of 0 too.
  if (requester) PostThreadMessageW(requester, WM_RSS_REPLY, WM_RSS_GET_UNREAD, total);
}

LONG CPelmoRssService::GetNextTickerItem(LONG lastId, DWORD requester) { return AnswerTicker(true, lastId, requester); }

LONG CPelmoRssService::GetPrevTickerItem(LONG lastId, DWORD requester) { return AnswerTicker(false, lastId, requester); }

LONG CPelmoRssService::AnswerTicker(bool next, LONG lastId, DWORD requester) {
  CPelmoRssChannelList channels;
  {
    // The list is copied under the lock and searched without it, so a long search does not hold up
    // threads that change the channels.
    std::lock_guard lock(categorys.modelLock);
    channels = categorys.channels;
  }
  if (channels.GetCount() == 0) return 0;
  // The block is the ticker's: opened for this request only, written only where it checks out.
  HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, TickerRequestName(requester).c_str());
  if (!mapping) return 0;
  LONG found = 0;
  if (void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, kTickerRequestSize)) {
    if (std::optional<TickerItemWriter> item = TickerItemWriter::Open(view, kTickerRequestSize)) {
      const TickerPick pick = next ? FindNextTickerArticle(channels, lastId, item->Flags())
                                   : FindPrevTickerArticle(channels, lastId, item->Flags());
      // The item is written even when no article was found, so the requester's block does not keep
      // its old content; the return value tells the two cases apart.
      FillTickerItem(*item, pick);
      found = pick.article ? 1 : 0;
    }
    UnmapViewOfFile(view);
  }
  CloseHandle(mapping);
  return found;
}

void CPelmoRssService::FillTickerItem(TickerItemWriter& item, const TickerPick& pick) {
  WriteTickerItem(item, pick, GetCachePath());
}

void CPelmoRssService::DailyRestartCheck() {
  const DWORD now = GetTickCount();
  // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x00000100
  // gives 512 milliseconds.
  const DWORD passed = now - dailyBase_;
  if (passed > kDailyCheckMs && GetCount() == 0) {
    if (HWND window = mainWindow.load(); window && IsWindow(window))
      PostMessageW(window, WM_RSS_UI_NOTIFY, kUiDailyCheck, 1);
  }
  if (passed > kDailyCheckBaseMs) dailyBase_ = now;
}

std::u16string CPelmoRssService::GetCachePath() {
  if (!storage) return {};
  // The option returns the address of a text as a number. The text is copied, so callers do not
  // depend on the storage's buffer; no storage or no address gives an empty path.
  auto text = reinterpret_cast<LPCWSTR>(storage->GetOption(kRssOptionCachePath));
  return text ? std::u16string(platform::u16_view(text)) : std::u16string();
}

CPelmoRssHttp* CPelmoRssService::GetHttp() {
  if (!loader) return nullptr;
  ULONG_PTR value = 0;
  if (loader->GetOption(kLoaderOptionGetHttp, &value) < 0) return nullptr;
  return reinterpret_cast<CPelmoRssHttp*>(value);
}

// ---- the service's life ------------------------------------------------------------------

LONG CPelmoRssService::Start(BOOL show) {
  HANDLE expected = nullptr;
  // Puts the event ended_ into serviceThread as the mark of a running service, which is also what
  // Stop waits on. The exchange succeeds only from null, so a second Start on the same object
  // fails without disturbing the first.
  if (!serviceThread.compare_exchange_strong(expected, ended_)) {
    WriteLog(u"PelmoRssService: Running already!\r\n");
    return 0;
  }
  ResetEvent(ended_);
  // Undoes the claim on each early exit. Setting the event last releases anyone waiting in Stop
  // once the fields are clear.
  auto fail = [&] {
    serviceThreadId = 0;
    serviceThread = nullptr;
    SetEvent(ended_);
    return 0;
  };
  NotifyWindow(kStateStarting);
  _RSS_SHARE_BLOCK* block = GetShareBlock();
  if (!block) {
    WriteLog(u"PelmoRssService: Create share memory block failed!\r\n");
    return fail();
  }
  if (ReadShared(block->serviceThreadId)) {
    WriteLog(u"Detected a thread is reenter!\r\n");
    return fail();
  }
  LoadChannels();
  // Loading the channels can take a while, and another instance may have published its ids
  // meanwhile, so the block is checked again just before this one does.
  if (ReadShared(block->serviceThreadId)) {
    WriteLog(u"The ServiceHandle parameter not zero in share memory!\r\n");
    return fail();
  }
  const DWORD thread = GetCurrentThreadId();
  const DWORD process = GetCurrentProcessId();
  // The loop's queue exists before its id is published: what others post from then on waits
  // there while the start arms its notifications.
  MSG queue{};
  PeekMessageW(&queue, nullptr, 0, 0, PM_NOREMOVE);
  serviceThreadId = thread;
  // The process id goes first: a block that names a thread always names its process.
  WriteShared(block->processId, process);
  WriteShared(block->serviceThreadId, thread);
  std::memcpy(&block->ticker, &options.ticker, sizeof(block->ticker));

  NotifyWindow(kStateStarted);
  if (show) ShowWindow(0);
  if (options.updateInterval > 0) {
    // A timed start left from an earlier run is taken over; a new one is armed only when none is
    // found, so they do not pile up.
    if (HANDLE timed = FindNotification(programPath.c_str(), kRunAtTimeArgument)) timedNotification = timed;
    else ArmTimedUpdate();
  }
  ScheduleSyncUpdate(kSyncAdopt);
  PostToTicker(WM_RSS_SERVICE_STATE, kServiceStarted, 0);
  PostToTicker(WM_RSS_TICKER_SETTINGS, 0, thread);

  // An exception in the loop is caught and logged here, so the clean-up below still runs and the
  // block does not keep the ids of a finished service.
  if (!RunWithExceptionLog([&] {
        ServiceLoop();
        if (storage) storage->Close();
      }))
    WriteLog(u"The exception occurred at CPelmoRssService::Run,thread id is 0x%08x\r\n", thread);

  StopUpdateThread(FALSE);
  if (pollTimer_) KillTimer(nullptr, pollTimer_);
  pollTimer_ = 0;
  pollSawConnection_ = false;
  ScheduleSyncUpdate(kSyncRemove);
  NotifyWindow(kStateStopped);
  // The ids are cleared only if they are still this service's own. HandleCommandLine in another
  // instance may have declared this one hung, and a new service may already have written its ids.
  std::uint32_t expectedThread = thread, expectedProcess = process;
  std::atomic_ref<std::uint32_t>(block->serviceThreadId).compare_exchange_strong(expectedThread, 0);
  std::atomic_ref<std::uint32_t>(block->processId).compare_exchange_strong(expectedProcess, 0);
  serviceThreadId = 0;
  serviceThread = nullptr;
  SetEvent(ended_);
  PostToTicker(WM_RSS_SERVICE_STATE, kServiceStopping, 0);

  if (HWND window = mainWindow.load(); window && IsWindow(window)) {
    PostMessageW(window, WM_CLOSE, 0, 0);
    // The user-interface thread is let finish too: the object it runs on ends with the service.
    for (int i = 0; i < 10 && (IsWindow(window) || uiThreadId.load()); ++i) Sleep(200);
  }
  return 1;
}

LONG CPelmoRssService::ServiceLoop() {
  MSG msg{};
  dailyBase_ = GetTickCount();
  for (;;) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    // 0 is WM_QUIT and -1 is a failure. The second must be tested by name, since it is not zero
    // and the loop would otherwise go on with a message it never got.
    if (got == 0 || got == -1) return 1;
    switch (msg.message) {
      case WM_RSS_PREV_ITEM:
      case WM_RSS_NEXT_ITEM: {
        const bool next = msg.message == WM_RSS_NEXT_ITEM;
        const DWORD requester = static_cast<DWORD>(msg.lParam);
        const LONG lastId = static_cast<LONG>(msg.wParam);
        const LONG found = next ? GetNextTickerItem(lastId, requester) : GetPrevTickerItem(lastId, requester);
        // The reply's last value is the requester's own thread id when an article was found and 0
        // otherwise, so any value but zero means the block is filled.
        if (requester) PostThreadMessageW(requester, WM_RSS_REPLY, msg.message, found ? msg.lParam : 0);
        // The daily check depends on the ticker asking for its next item; no timer of its own
        // drives it.
        if (next) DailyRestartCheck();
        break;
      }
      case WM_RSS_OPEN_ITEM:
        if (msg.wParam == 0 && msg.lParam == 0) ShowWindow(0);
        else OpenArticle(static_cast<LONG>(msg.lParam));
        break;
      case WM_RSS_GET_UNREAD: GetTotalUnread(static_cast<DWORD>(msg.lParam)); break;
      case WM_RSS_SHOW: ShowWindow(0); break;
      case WM_RSS_NAVIGATE: Navigate(static_cast<LONG>(msg.wParam), static_cast<LONG>(msg.lParam)); break;
      case WM_RSS_INSTANCE:
        // Only the question gets an answer, and only with somebody to answer to.
        if (msg.wParam == kInstanceAsk && msg.lParam != 0)
          PostThreadMessageW(static_cast<DWORD>(msg.lParam), WM_RSS_INSTANCE, kInstanceAnswer, serviceThreadId.load());
        break;
      case WM_RSS_AUTO_UPDATE: OnAutoUpdate(msg.wParam); break;
      case WM_TIMER: OnConnectionPoll(static_cast<UINT_PTR>(msg.wParam)); break;
      case WM_CLOSE: return 1;
      default: break;
    }
  }
}

LONG CPelmoRssService::Stop(DWORD waitMs) {
  // With a wait of 0 the loop is only asked to close and the call returns at once; Restart then
  // watches the share block. Otherwise the call waits up to `waitMs` for the end of the run.
  if (!serviceThread.load()) return 1;
  NotifyWindow(kStateStopping);
  PostToService(WM_CLOSE, 0, 0);
  if (waitMs) {
    HANDLE ended = serviceThread.exchange(nullptr);
    if (ended && WaitForSingleObject(ended, waitMs) == WAIT_TIMEOUT) {
      // Taking the id with an exchange means only one caller sends the quit. WM_QUIT makes
      // GetMessageW return 0, so it ends the loop as soon as the loop reads messages again.
      if (const DWORD thread = serviceThreadId.exchange(0)) {
        // Threads are never killed: the loop is asked to quit, as the platform asks any thread.
        PostThreadMessageW(thread, WM_QUIT, static_cast<WPARAM>(-1), 0);
        NotifyWindow(kStateStopped);
        WriteLog(u"PelmoRssService: TerminateThread(MessageThreadProc) with cannot normal end!\r\n");
      }
    }
    serviceThreadId = 0;
  }
  serviceThread = nullptr;
  return 1;
}

void CPelmoRssService::StartUiThread() {
  // Does nothing when there is no interface to show, when its thread runs or when the window
  // exists, so callers may call it before each window action.
  if (!HasUserInterface() || uiThreadId.load() || mainWindow.load()) return;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, &CPelmoRssService::UiThreadEntry, this, 0, &id);
  if (!thread) {
    WriteLog(u"Create windows message loop thread failed!\terr=%ld\r\n", GetLastError());
    return;
  }
  CloseHandle(thread);
  // Waits up to six seconds for the window, because callers post to it right after this. The
  // window may still be missing then, so they test the handle again.
  for (int i = 0; i < 6 && !mainWindow.load(); ++i) Sleep(1000);
  Sleep(200);
}

DWORD CPelmoRssService::UiThreadEntry(LPVOID self) {
  return static_cast<DWORD>(static_cast<CPelmoRssService*>(self)->UiThreadProc());
}

LONG CPelmoRssService::UiThreadProc() {
  uiThreadId = GetCurrentThreadId();
  LONG result = -1;
  if (!RunWithExceptionLog([&] { result = Run(); })) {
    WriteLog(u"The exception occurred at MainWndMessageProcess! 0x%08x\r\n",
             static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(this)));
    // When the window's thread fails, the whole program is started afresh. uiThreadId is cleared
    // only afterwards, so until then the end of Start still counts this thread as running.
    Restart();
  }
  uiThreadId = 0;
  return result;
}

LONG CPelmoRssService::ShowWindow(DWORD item) {
  StartUiThread();
  LONG result = 0;
  HWND window = mainWindow.load();
  if (window && IsWindow(window)) {
    // With the lowest bit of the handle set, Windows Mobile brings a dialog owned by the window to
    // the front too, where the plain handle would activate the window behind it.
    result = SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<ULONG_PTR>(window) | 1));
    if (result) result = ::ShowWindow(window, SW_SHOW);
    // An item is passed on only when its low 16 bits are not zero; a plain request to show the
    // window uses 0.
    if (item & 0xFFFF) result = PostMessageW(window, WM_RSS_UI_NOTIFY, kUiShow, static_cast<LPARAM>(item));
  }
  return result;
}

LONG CPelmoRssService::OpenArticle(LONG articleId) {
  StartUiThread();
  HWND window = mainWindow.load();
  if (!window || !IsWindow(window)) return 0;
  return PostMessageW(window, WM_RSS_UI_NOTIFY, kUiOpenArticle, articleId);
}

LONG CPelmoRssService::NotifyWindow(DWORD state) {
  // Posts without starting a window, so a state is simply dropped when none is open and the
  // service never waits for the interface.
  HWND window = mainWindow.load();
  if (!window || !IsWindow(window)) return 0;
  return PostMessageW(window, WM_RSS_UI_NOTIFY, kUiState, static_cast<LPARAM>(state));
}

LONG CPelmoRssService::Navigate(LONG kind, LONG id) {
  // The window handle is read when the message is posted, after ShowWindow may have created the
  // window; read earlier, it could still be null.
  auto post = [&](LPARAM code, LPARAM value) {
    HWND window = mainWindow.load();
    return window && IsWindow(window) ? PostMessageW(window, WM_RSS_UI_NOTIFY, code, value) : FALSE;
  };
  // Kind 1 shows a category, 2 opens an article and 3 begins a new category; `id` is ignored for
  // 3. These are the numbers HandleCommandLine sends, so "/cat 12" arrives as kind 1 with id 12.
  switch (kind) {
    case 1:
      ShowWindow(0);
      return post(kUiShowCategory, id);
    case 2: return OpenArticle(id);
    case 3:
      ShowWindow(0);
      return post(kUiNewCategory, 0);
    default: return 0;
  }
}

// ---- other instances ---------------------------------------------------------------------

void CPelmoRssService::WaitForServiceToLeave(int polls) {
  // Ten polls make about five seconds. It may return with the service still present, so callers
  // cannot take its end for granted.
  for (int i = 0; i < polls && ServiceRuns(); ++i) Sleep(500);
}

LONG CPelmoRssService::LaunchInstance(BOOL hidden) {
  WriteLog(u"Launch...\r\n");
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = kSeeMaskNoCloseProcessNoUi;
  info.lpFile = programPath.c_str();
  info.lpParameters = hidden ? u"hidden" : nullptr;
  info.nShow = hidden ? SW_HIDE : SW_SHOW;
  if (!ShellExecuteExW(&info)) return 0;
  LONG result = 0;
  for (int round = 0; round < 10; ++round) {
    // Gives the new program about ten seconds to publish its service id. If its process ends first
    // there is nothing left to wait for; without a process handle a plain sleep keeps the same
    // pace.
    if (info.hProcess && WaitForSingleObject(info.hProcess, 1000) == WAIT_OBJECT_0) break;
    if (!info.hProcess) Sleep(1000);
    OpenExistingShareBlock();
    if (ServiceRuns()) {
      result = 1;
      break;
    }
  }
  if (info.hProcess) CloseHandle(info.hProcess);
  return result;
}

LONG CPelmoRssService::Restart() {
  WriteLog(u"Restart...\r\n");
  // Worked out before Stop, because stopping closes the window and would change the answer. The
  // new instance starts hidden unless this thread's active window is in front.
  const BOOL hidden = GetForegroundWindow() != GetActiveWindow() || !GetActiveWindow();
  Stop(0);
  // The new instance would find the old service's id in the block and hand over to it or refuse to
  // start, so the id should be gone before the launch.
  WaitForServiceToLeave(10);
  LaunchInstance(hidden);
  return 1;
}

LONG CPelmoRssService::HandleCommandLine(LPCWSTR commandLine) {
  // Returns 0 when no service is left to hand the request to, 1 when nothing remains to be done,
  // and Init's code when the environment cannot be read. The environment comes first because it
  // holds the name of the share block.
  if (const LONG init = Init(kInitEnvironment); init != 0) return init;
  OpenExistingShareBlock();
  // A crashed service leaves its ids behind. They are removed before the first use of ServiceRuns,
  // which would otherwise send requests to a thread that is gone.
  ClearDeadService();
  const std::u16string text = commandLine ? std::u16string(platform::u16_view(commandLine)) : std::u16string();

  if (!text.empty()) {
    const CommandLineTokens tokens = SplitCommandLine(text.c_str());
    const std::u16string_view first = platform::u16_view(tokens.first);
    UINT message = 0;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
    if (first == u"/newcat") {
      message = WM_RSS_NAVIGATE, wparam = 3;
    } else if (first == u"/cat") {
      message = WM_RSS_NAVIGATE, wparam = 1, lparam = DecimalPrefix(platform::u16_view(tokens.second));
    } else if (first == u"/showcat") {
      message = WM_RSS_SHOW, lparam = GetCurrentThreadId();
    } else if (first == u"/entry") {
      message = WM_RSS_NAVIGATE, wparam = 2, lparam = DecimalPrefix(platform::u16_view(tokens.second));
    }
    if (message) {
      // These commands need a service, so one is started when none runs. The half second gives it
      // time before the request, and its id is then read afresh from the block.
      if (!ServiceRuns()) {
        LaunchInstance(FALSE);
        Sleep(500);
        OpenExistingShareBlock();
      }
      if (shareBlock) {
        if (const DWORD thread = ReadShared(shareBlock->serviceThreadId))
          PostToOtherProgram(thread, message, wparam, lparam);
      }
      return 1;
    }
    // Compared with the whole command line, not the first token, so further arguments after it are
    // not accepted. The service is closed first, since it uses the files that Uninstall removes.
    if (text == u"-uninstall") {
      if (ServiceRuns()) {
        PostToOtherProgram(ReadShared(shareBlock->serviceThreadId), WM_CLOSE, 0, 0);
        WaitForServiceToLeave(10);
      }
      Uninstall();
      return 1;
    }
  }

  if (!ServiceRuns()) return 0;

  if (!text.empty()) {
    const DWORD thread = ReadShared(shareBlock->serviceThreadId);
    // 2 reports the end of a synchronisation and 1 a timed start. Other texts are dropped, yet the
    // result is still 1, because the service is already running.
    if (text == u"AppRunAfterSync") PostToOtherProgram(thread, WM_RSS_AUTO_UPDATE, 2, 0);
    else if (text == u"AppRunAtTime") PostToOtherProgram(thread, WM_RSS_AUTO_UPDATE, 1, 0);
    return 1;
  }

  const DWORD self = GetCurrentThreadId();
  // The answer needs a queue to land in.
  MSG none{};
  PeekMessageW(&none, nullptr, 0, 0, PM_NOREMOVE);
  PostToOtherProgram(ReadShared(shareBlock->serviceThreadId), WM_RSS_INSTANCE, kInstanceAsk, self);
  // The answer has ten polls of 100 ms. Messages that are not the answer are removed and use up a
  // poll as well.
  for (int poll = 0; poll < 10; ++poll) {
    MSG msg{};
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      Sleep(100);
      continue;
    }
    if (msg.message == WM_QUIT) return 1;
    if (msg.message == WM_RSS_INSTANCE && msg.wParam == kInstanceAnswer) {
      // The answer carries the service's own thread id, so the request to show itself goes to the
      // thread that has just proved it is alive.
      PostToOtherProgram(static_cast<DWORD>(msg.lParam), WM_RSS_SHOW, 0, self);
      return 1;
    }
  }
  // The old service does not answer: it is hung.
  WriteShared(shareBlock->serviceThreadId, 0);
  const DWORD process = ReadShared(shareBlock->processId);
  if (process) {
    // Only a process that the device knows to run this program is ended: any program can write
    // the block.
    if (IsProcessRunningProgram(process, FileNameOf(programPath))) {
      if (HANDLE handle = OpenProcess(PROCESS_TERMINATE, FALSE, process)) {
        WriteLog(u"Terminate previous instance 0x%08x!\r\n", process);
        TerminateProcess(handle, static_cast<UINT>(-255));
        CloseHandle(handle);
      }
    } else {
      WriteLog(u"The previous instance 0x%08x is not this program, left alone!\r\n", process);
    }
    // With both ids cleared and 0 returned, a new service can start: Start refuses while the block
    // still names a thread.
    WriteShared(shareBlock->processId, 0);
  }
  return 0;
}

// ---- uninstalling ------------------------------------------------------------------------

int DeletePublishedKeys(HKEY key) {
  DWORD index = 0;
  for (;;) {
    WCHAR name[256] = {};
    DWORD length = 256;
    if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return 1;
    HKEY sub = nullptr;
    bool ours = false;
    if (RegOpenKeyExW(key, name, 0, KEY_READ, &sub) == ERROR_SUCCESS) {
      // The presence of the value CategoryID marks a key as one of ours; its content does not
      // matter. Keys without it are left alone.
      ours = RegQueryValueExW(sub, u"CategoryID", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
      RegCloseKey(sub);
    }
    if (!ours) {
      // The index moves on only past keys that stay, because deleting one shifts the rest down.
      // With A and C ours and B not, A goes at index 0, B is passed there, and C is then found at
      // 1.
      ++index;
      continue;
    }
    if (const LONG error = RegDeleteKeyW(key, name); error != ERROR_SUCCESS) {
      WriteLog(u"Delete the registry key %s failed(err=%ld)!\r\n", name, error);
      // Stops at the first key that cannot be deleted; as the index has not moved, going on would
      // meet the same key again without end.
      return 0;
    }
  }
}

LONG CPelmoRssService::Uninstall() {
  // The timed starts are removed before Init, so they go even when the environment or the options
  // cannot be read.
  if (!programPath.empty()) ClearNotifications(programPath.c_str(), nullptr);
  if (Init(kInitOptions) == 0) {
    HKEY key = nullptr;
    if (!environment.regkeyApi.empty() &&
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, environment.regkeyApi.c_str(), 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
      DeletePublishedKeys(key);
      RegCloseKey(key);
    }
    if (!storagePath.empty()) {
      // Init in this mode creates no storage, so a temporary object is opened on the remembered
      // path just to remove its files.
      CZrSafeObjectPtr<CPelmoRssStorageNeat> temporary(new CPelmoRssStorageNeat);
      // RemoveAll deletes only the storage's own files, and its folders once they are empty.
      if (temporary->Open(storagePath.c_str()) != kRssMissingArgument) temporary->RemoveAll();
      std::u16string root = storagePath;
      if (!root.ends_with(u"\\")) root += u'\\';
      // RemoveDirectoryW removes only empty folders, so one that still holds other files stays.
      // The temp folder goes first, since the root is not empty while it exists.
      RemoveDirectoryW((root + u"temp").c_str());
      RemoveDirectoryW(root.substr(0, root.size() - 1).c_str());
    }
  }
  // The log goes last, because the steps above may still write to it.
  DeleteLog();
  return 1;
}
