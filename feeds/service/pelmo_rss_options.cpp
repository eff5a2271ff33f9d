/*
 * Turns the param entries of an XML node into the environment and options records, writes the
 * options back, and picks and prepares the folder that holds the stored feeds. Numbers go through
 * one strict parser that falls back to a default, and texts go into fixed fields only when they
 * fit. The password is unprotected on its way into the record and protected again on its way out,
 * so the record holds clear text while the file does not. FindProgramCard proposes a card,
 * BuildStoragePath joins it with the configured folder, and PrepareStoragePath creates the result.
 * The functions keep no state of their own; everything travels in the arguments.
 */
#include "feeds/service/pelmo_rss_options.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "feeds/util/device_env.h"
#include "feeds/util/diag_log.h"
#include "feeds/util/text_encoding.h"
#include "feeds/util/xml_param.h"
#include "platform/api/crypto.h"
#include "platform/api/files.h"
#include "platform/api/kernel.h"
#include "platform/api/wide_format.h"
#include "platform/base/text.h"

using platform::ComRef;

namespace {

// A decimal number with an optional sign and blanks around it; nothing when the text is not one
// or does not fit in 32 bits.
std::optional<long long> ParseNumber(std::u16string_view text) {
  while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
  // The sign is taken off before the length test, so it does not count among the ten digits:
  // "-2147483648" passes, while "- 5" fails on the blank after the sign.
  bool negative = false;
  if (!text.empty() && (text.front() == u'-' || text.front() == u'+')) {
    negative = text.front() == u'-';
    text.remove_prefix(1);
  }
  // Ten digits are enough for 4294967295 and keep the sum far inside a long long, so the loop
  // cannot overflow. Leading zeros count as well: "00000000001" has eleven digits and is refused.
  if (text.empty() || text.size() > 10) return std::nullopt;
  long long value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c - u'0');
  }
  if (negative) value = -value;
  // The range joins signed and unsigned 32 bits, because the same parser serves DWORD flags and
  // signed intervals. 4294967295 and -1 both pass, and a cast to DWORD makes them the same value.
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::uint32_t>::max())
    return std::nullopt;
  return value;
}

// A text that is empty or refused by ParseNumber gives the fallback, whereas a parsed 0 is a real
// value and is kept.
long long NumberParam(IXMLDOMNode* node, LPCWSTR key, long long fallback) {
  return ParseNumber(GetParam(node, key)).value_or(fallback);
}

// Copies a text into a fixed field when it is shorter than the field; false (and the field
// kept) otherwise.
bool TakeText(WCHAR* field, std::size_t size, std::u16string_view text) {
  // The test is >= because the terminator needs one place: with a 33-character field, a digest of
  // 32 digits fits exactly and a text of 33 is refused. An empty text fits and clears the field.
  if (text.size() >= size) return false;
  std::copy(text.begin(), text.end(), field);
  field[text.size()] = 0;
  return true;
}

std::u16string Expand(const std::u16string& value, std::u16string_view folder) {
  WCHAR out[MAX_PATH] = {};
  const std::u16string prefix(folder);
  LPCWSTR expanded = ExpandPathMacros(out, value.c_str(), prefix.c_str());
  // An empty key gives an empty path whatever the expansion returned. Init relies on this, since
  // it tests these paths for emptiness to skip a list or to fall back to the environment file. The
  // result is copied because the buffer ends with this function.
  if (!expanded || value.empty()) return {};
  return std::u16string(expanded);
}

// Letters of either case count as hexadecimal digits. UnprotectCredential uses this to tell the
// older stored form from the protected one.
bool IsClearDigest(std::u16string_view text) {
  return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char16_t c) {
           return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
         });
}

}  // namespace

std::u16string ProgramFolderOf(std::u16string_view programPath) {
  // The backslash stays in the result, so a file name can be appended directly:
  // "\Apps\Reader\reader.exe" gives "\Apps\Reader\".
  const auto last = programPath.rfind(u'\\');
  if (last == std::u16string_view::npos) return u"\\";
  return std::u16string(programPath.substr(0, last + 1));
}

// Fills everything except appTitle, which depends on the language; Init reads that later with
// ReadAppTitle. The file keys and the language folder are expanded against the program folder
// here, while path-storage stays as written because BuildStoragePath resolves it for each card.
void ReadEnvironment(IXMLDOMNode* environment, std::u16string_view programPath, PELMO_RSS_ENVIRONMENT& out) {
  const std::u16string folder = ProgramFolderOf(programPath);
  out.appHandleName = GetParam(environment, u"app-handle-name");
  if (out.appHandleName.empty()) out.appHandleName = kDefaultShareBlockName;
  out.opmlPreDefineUrl = GetParam(environment, u"opml-pre-define-url");
  out.opmlSearchUrl = GetParam(environment, u"opml-search-url");
  out.checkVersionUrl = GetParam(environment, u"check-version-url");
  out.checkLoginUrl = GetParam(environment, u"check-login-url");
  out.checkVersionInterval = static_cast<WORD>(NumberParam(environment, u"check-version-interval", 0));
  out.opmlImportUrl = GetParam(environment, u"opml-import-url");
  out.fileConfig = Expand(GetParam(environment, u"file-config"), folder);
  out.fileChannel = Expand(GetParam(environment, u"file-channel"), folder);
  out.filePreDefine = Expand(GetParam(environment, u"file-pre-define"), folder);
  out.proxyUrl = GetParam(environment, u"proxy-url");
  out.helpUrl = GetParam(environment, u"help-url");
  out.opmlOnlineUrl = GetParam(environment, u"opml-online-url");
  out.regkeyApi = GetParam(environment, u"regkey-api");
  out.pathStorage = GetParam(environment, u"path-storage");
  if (out.pathStorage.empty()) out.pathStorage = kDefaultStorageFolder;
  // back() needs a text that is not empty, which the default just above ensures.
  if (out.pathStorage.back() != u'\\') out.pathStorage += u'\\';
  const auto reserve = NumberParam(environment, u"reserve-storage", 0);
  // A negative reserve is turned into 0 before the cast; as a DWORD, -1 would become a reserve of
  // 4294967295.
  out.reserveStorage = reserve < 0 ? 0 : static_cast<DWORD>(reserve);
  out.pathLanguages = Expand(GetParam(environment, u"path-languages"), folder);
  out.fileSkin = Expand(GetParam(environment, u"file-skin"), folder);
}

std::u16string ReadAppTitle(IXMLDOMNode* environment, LANGID language) {
  std::u16string title;
  // Language 0 means that none is selected, so the lookup by language is left out. The next step
  // excludes 9 so that the same entry is not asked for twice.
  if (language) title = GetParam(environment, u"app-title", language);
  if (title.empty() && language != 9) title = GetParam(environment, u"app-title", 9);
  if (title.empty()) title = GetParam(environment, u"app-title");
  return title;
}

int LoadOptionValues(IXMLDOMNode* options, _RSS_OPTIONS& record, std::u16string& storagePath) {
  // A fresh record supplies the fallbacks, so a missing number returns to its initial value and
  // does not keep what `record` held before. The text fields differ: one that is too long keeps
  // its old content.
  const _RSS_OPTIONS initial;
  record.flags = static_cast<DWORD>(NumberParam(options, u"flags", initial.flags));
  record.language = static_cast<WORD>(NumberParam(options, u"language", initial.language));
  record.updateInterval = static_cast<SHORT>(NumberParam(options, u"update-interval", initial.updateInterval));
  record.sortBy = static_cast<WORD>(NumberParam(options, u"sort-by", initial.sortBy));
  // A missing or empty zoom reads as the middle step; a stored 0 is the smallest step and stays.
  record.readingZoomLevel = static_cast<WORD>(NumberParam(options, u"reading-zoom-level", 2));
  record.storeLimit = static_cast<DWORD>(NumberParam(options, u"store-limit", initial.storeLimit));
  record.timeLimit = static_cast<SHORT>(NumberParam(options, u"time-limit", initial.timeLimit));
  record.wordWrapLength = static_cast<WORD>(NumberParam(options, u"word-wrap-length", initial.wordWrapLength));
  if (!TakeText(record.storage, kStorageNameSize, GetParam(options, u"storage")))
    WriteLog(u"The main option \"storage\" is over size!\r\n");
  if (!TakeText(record.username, kAccountTextSize, GetParam(options, u"username")))
    WriteLog(u"The main option \"username\" is over size!\r\n");
  const std::u16string stored = GetParam(options, u"password");
  // An absent password is told apart from one that cannot be unprotected, so only the second is
  // logged. Both end as an empty text, which TakeText accepts and which clears the field.
  const std::u16string password = stored.empty() ? std::u16string() : UnprotectCredential(stored);
  if (!stored.empty() && password.empty()) WriteLog(u"The main option \"password\" cannot be read!\r\n");
  if (!TakeText(record.password, kAccountTextSize, password)) WriteLog(u"The main option \"password\" is over size!\r\n");
  storagePath = GetParam(options, u"path-storage");
  return 1;
}

int LoadTickerValues(IXMLDOMNode* options, _RSS_OPTIONS& record) {
  // The ticker values are read apart from the general ones, with their own initial values: an
  // interval of 8, a scroll interval of 200 and 0 for the rest.
  const RSS_TICKER_SETTINGS initial = _RSS_OPTIONS().ticker;
  auto& t = record.ticker;
  t.interval = static_cast<std::uint16_t>(NumberParam(options, u"ticker-interval", initial.interval));
  t.fontSize = static_cast<std::uint16_t>(NumberParam(options, u"ticker-font-size", initial.fontSize));
  // The flags keep their low 16 bits, sign-extended.
  t.flags = static_cast<std::int16_t>(NumberParam(options, u"ticker-flags", initial.flags));
  t.mode = static_cast<std::uint16_t>(NumberParam(options, u"ticker-mode", initial.mode));
  t.imageWidth = static_cast<std::uint16_t>(NumberParam(options, u"ticker-image-width", initial.imageWidth));
  t.imageHeight = static_cast<std::uint16_t>(NumberParam(options, u"ticker-image-height", initial.imageHeight));
  t.scrollInterval = static_cast<std::uint16_t>(NumberParam(options, u"ticker-scroll-interval", initial.scrollInterval));
  return 1;
}

int SaveOptionValues(IXMLDOMNode* options, const _RSS_OPTIONS& record, std::u16string_view storagePath) {
  // The cast makes flags from 0x80000000 up negative. ParseNumber accepts negative numbers and the
  // loader casts back to DWORD, so 0xFFFFFFFF goes out as -1 and returns unchanged.
  SetParamNumber(options, u"flags", static_cast<LONG>(record.flags));
  SetParamNumber(options, u"language", record.language);
  SetParamNumber(options, u"update-interval", record.updateInterval);
  SetParamNumber(options, u"sort-by", record.sortBy);
  SetParamNumber(options, u"reading-zoom-level", record.readingZoomLevel);
  SetParamNumber(options, u"store-limit", static_cast<LONG>(record.storeLimit));
  SetParamNumber(options, u"time-limit", record.timeLimit);
  SetParamNumber(options, u"word-wrap-length", record.wordWrapLength);
  SetParam(options, u"storage", record.storage);
  SetParam(options, u"username", record.username);
  // The record holds the password in clear, so it must pass through ProtectCredential here;
  // writing the field directly would put the clear text in the file.
  SetParam(options, u"password", ProtectCredential(record.password).c_str());
  // A string view need not end with a zero, but SetParam takes a zero-terminated text, hence the
  // copy.
  const std::u16string path(storagePath);
  SetParam(options, u"path-storage", path.c_str());
  return 1;
}

int SaveTickerValues(IXMLDOMNode* options, const _RSS_OPTIONS& record) {
  const auto& t = record.ticker;
  SetParamNumber(options, u"ticker-interval", t.interval);
  SetParamNumber(options, u"ticker-font-size", t.fontSize);
  SetParamNumber(options, u"ticker-flags", t.flags);
  SetParamNumber(options, u"ticker-mode", t.mode);
  SetParamNumber(options, u"ticker-image-width", t.imageWidth);
  SetParamNumber(options, u"ticker-image-height", t.imageHeight);
  SetParamNumber(options, u"ticker-scroll-interval", t.scrollInterval);
  return 1;
}

std::u16string ProtectCredential(std::u16string_view clear) {
  // An empty password stays empty and is not encrypted, so an empty entry in the file keeps
  // meaning "no password".
  if (clear.empty()) return {};
  std::string bytes = platform::utf16_to_utf8(clear);
  DATA_BLOB in{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(bytes.data())};
  DATA_BLOB out{};
  // The flag forbids any prompt, so the call fails instead of waiting for a user. On success the
  // system allocates the output, which has to be given back with LocalFree once it is encoded.
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    WriteLog(u"Protect the password failed(err=%ld)!\r\n", GetLastError());
    return {};
  }
  const std::string text = Base64Encode(std::string_view(reinterpret_cast<const char*>(out.pbData), out.cbData));
  LocalFree(out.pbData);
  return platform::utf8_to_utf16(text);
}

std::u16string UnprotectCredential(std::u16string_view stored) {
  // This test must come first, because 32 hexadecimal digits are also well-formed Base64 and would
  // otherwise be decoded into bytes that cannot be unprotected. The next SaveOptionValues writes
  // such a password in the protected form.
  if (IsClearDigest(stored)) return std::u16string(stored);
  const std::string text = platform::utf16_to_utf8(stored);
  if (text.empty() || text.size() > 4096) return {};
  std::optional<std::string> blob = Base64Decode(text);
  if (!blob) return {};
  DATA_BLOB in{static_cast<DWORD>(blob->size()), reinterpret_cast<BYTE*>(blob->data())};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return {};
  std::string clear(reinterpret_cast<char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  // The decrypted bytes are checked before the conversion, so a blob that holds something other
  // than UTF-8 text counts as unreadable.
  if (!platform::is_valid_utf8(clear)) return {};
  return platform::utf8_to_utf16(clear);
}

std::u16string BuildStoragePath(std::u16string_view pathStorage, std::u16string_view card) {
  WCHAR out[MAX_PATH] = {};
  const std::u16string value(pathStorage);
  std::u16string folder;
  // A leading "%" marks a macro, which is expanded against the root. Other values are made
  // absolute, so "Fenmoor\" becomes "\Fenmoor\". For main memory that is already the whole path.
  if (value.starts_with(u"%")) {
    LPCWSTR expanded = ExpandPathMacros(out, value.c_str(), u"\\");
    folder = expanded ? std::u16string(expanded) : std::u16string();
  } else if (value.starts_with(u"\\")) {
    folder = value;
  } else {
    folder = u"\\" + value;
  }
  if (card == u"\\") return folder;
  std::u16string path(card);
  // Cards may come with or without backslashes, and the join keeps exactly one. "Storage Card"
  // gets one in front; "\Storage Card\" makes the folder drop its first one. Both give "\Storage
  // Card\Fenmoor\" for the folder "\Fenmoor\".
  if (!path.starts_with(u"\\")) path.insert(path.begin(), u'\\');
  if (path.ends_with(u"\\") && folder.starts_with(u"\\")) folder.erase(0, 1);
  return path + folder;
}

std::u16string PrepareStoragePath(std::u16string_view pathStorage, std::u16string_view card) {
  std::u16string path = BuildStoragePath(pathStorage, card);
  if (path.empty()) return {};
  if (!path.ends_with(u"\\")) path += u'\\';
  // A card's own root is never made: a missing card gives no storage.
  const int skip = card == u"\\" ? 0 : 1;
  if (!CreatePath(path.c_str(), skip)) return {};
  return path;
}

// Compares each card's folder name with the start of the program path after its first character.
// For "\Storage Card\Reader\reader.exe", a card named "Storage Card" matches, in any letter case.
// The name comes back without a leading backslash, which BuildStoragePath adds.
std::u16string FindProgramCard(std::u16string_view programPath) {
  WIN32_FIND_DATAW data{};
  HANDLE search = FindFirstFlashCard(&data);
  if (search == INVALID_HANDLE_VALUE) return {};
  std::u16string found;
  const std::u16string_view after_root = programPath.empty() ? programPath : programPath.substr(1);
  do {
    const std::u16string name(platform::u16_view(data.cFileName));
    // In a do-while loop, `continue` jumps to the condition, so a skipped card still moves the
    // search on to the next one.
    if (name.empty() || name == u"\\") continue;
    if (data.dwFileAttributes & (FILE_ATTRIBUTE_INROM | FILE_ATTRIBUTE_ROMMODULE | FILE_ATTRIBUTE_READONLY)) continue;
    if (after_root.size() < name.size() || !platform::equal_nocase(after_root.substr(0, name.size()), name)) continue;
    found = name;
    break;
  } while (FindNextFlashCard(search, &data));
  FindClose(search);
  return found;
}

int SaveNodeXml(IXMLDOMNode* node, LPCWSTR path) {
  if (!node || !path || !*path) return 0;
  platform::Bstr xml;
  if (FAILED(node->get_xml(xml.put()))) return 0;
  const std::u16string target(platform::u16_view(path));
  const std::u16string temporary = target + u".tmp";
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  // The two bytes are the UTF-16LE mark, and each character follows with its low byte first: "A"
  // (0x0041) is written as 41 00.
  std::vector<BYTE> bytes{0xFF, 0xFE};
  for (char16_t c : xml.view()) {
    bytes.push_back(static_cast<BYTE>(c));
    bytes.push_back(static_cast<BYTE>(c >> 8));
  }
  DWORD written = 0;
  // A short write can still report success, so the count is compared too. The flush puts the data
  // on the medium before the move replaces the old file.
  const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size() && FlushFileBuffers(file);
  // The error is taken before CloseHandle and DeleteFileW can overwrite it, then set again at the
  // end, because ReadBuiltInList logs GetLastError after a failure.
  const DWORD error = GetLastError();
  CloseHandle(file);
  if (!ok || !MoveFileExW(temporary.c_str(), path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD move_error = ok ? GetLastError() : error;
    DeleteFileW(temporary.c_str());
    SetLastError(move_error);
    return 0;
  }
  return 1;
}

ComRef<IXMLDOMNode> SelectNode(IXMLDOMNode* node, std::u16string_view query) {
  ComRef<IXMLDOMNode> found;
  const std::u16string text(query);
  // A query without a match returns S_FALSE, which SUCCEEDED would accept, so the result is
  // compared with S_OK. A null node gives a null result, which lets callers chain lookups.
  if (!node || node->selectSingleNode(text.c_str(), found.put()) != S_OK) found.reset();
  return found;
}
