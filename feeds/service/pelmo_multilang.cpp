/*
 * Finds the resource modules that hold the program's texts, loads the one a caller picks, and
 * reads version numbers out of a program file. FindFiles rebuilds the item list from the files on
 * disk, and SelectLanguage and SelectDefault then load from that list, so nothing can be selected
 * before a search. Each item keeps its loaded module until FreeAll, which a new search also runs
 * first. The version functions are separate from this: they fill a record whose shared instance is
 * a single static one.
 */
#include "feeds/service/pelmo_multilang.h"

#include <algorithm>

#include "feeds/service/pelmo_language_ids.h"
#include "feeds/util/device_env.h"
#include "platform/api/files.h"
#include "platform/api/library.h"
#include "platform/api/resources.h"
#include "platform/api/version.h"
#include "platform/api/wide_format.h"
#include "platform/base/text.h"

namespace {

constexpr PELMO_LANGUAGE_ENTRY kLanguages[] = {
    {u"en", 9, u"English"},
    {u"zh-chs", 0x804, u"简体中文"},
    {u"zh-cht", 0x404, u"繁體中文"},
};

// Text that does not fit is cut to N - 1 characters, so the field is terminated in any case: a
// 40-character name in the 32-character display field keeps its first 31.
template <std::size_t N>
void CopyText(WCHAR (&field)[N], std::u16string_view text) {
  const std::size_t n = std::min(text.size(), N - 1);
  std::copy_n(text.begin(), n, field);
  field[n] = 0;
}

// All of the text as a hexadecimal number.
bool ParseHex(std::u16string_view text, unsigned long& out) {
  // Eight hexadecimal digits are what 32 bits can hold, so the multiplication below cannot
  // overflow. "0804" gives 0x804, the id of simplified Chinese.
  if (text.empty() || text.size() > 8) return false;
  out = 0;
  for (char16_t c : text) {
    int digit;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    else if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
    else return false;
    out = out * 16 + digit;
  }
  return true;
}

}  // namespace

const PELMO_LANGUAGE_ENTRY* FindLanguageEntry(WORD id) {
  for (const auto& e : kLanguages)
    if (e.id == id) return &e;
  // The low ten bits of a language id are its primary language, and 9 is English: 0x409 & 0x3FF is
  // 9, so US English gets the plain English entry.
  if ((id & 0x3FF) == 9)
    for (const auto& e : kLanguages)
      if (e.id == 9) return &e;
  return nullptr;
}

const PELMO_LANGUAGE_ENTRY* FindLanguageEntryByName(std::u16string_view code) {
  for (const auto& e : kLanguages)
    if (platform::equal_nocase(code, e.code)) return &e;
  return nullptr;
}

WORD CPelmoMultiLang::GetLangId(int index) const {
  return index >= 0 && index < GetCount() ? items_[index].languageId : 0;
}

LPCWSTR CPelmoMultiLang::GetDisplayName(WORD id) const {
  for (const auto& item : items_)
    if (item.languageId == id) return item.displayName;
  return nullptr;
}

// Works out the search pattern and where the language part sits in a found name, then tries each
// hit. The part is either a code from the table or a hexadecimal language id. A search that finds
// nothing leaves the list empty and still returns 1.
int CPelmoMultiLang::FindFiles(LPCWSTR pattern_in) {
  FreeAll();
  std::u16string folder, pattern;
  // Where the language part of a found name begins, and the character that ends it.
  std::size_t part_start = 0;
  char16_t part_end = u'.';
  if (!pattern_in || !*pattern_in) {
    WCHAR program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    const std::u16string path(platform::u16_view(program));
    const auto slash = path.rfind(u'\\');
    folder = slash == std::u16string::npos ? u"\\" : path.substr(0, slash + 1);
    const std::u16string file = slash == std::u16string::npos ? path : path.substr(slash + 1);
    pattern = path + u".*.mui";
    // For the program "Fenmoor.exe" the file name has 11 characters, so the language part of
    // "Fenmoor.exe.zh-cht.mui" begins at 12, after the dot.
    part_start = file.size() + 1;
  } else {
    std::u16string text(platform::u16_view(pattern_in));
    if (text.find(u'\\') == std::u16string::npos) text.insert(text.begin(), u'\\');
    const auto slash = text.rfind(u'\\');
    folder = text.substr(0, slash + 1);
    const std::u16string file = text.substr(slash + 1);
    const auto star = file.find(u'*');
    if (star != std::u16string::npos) {
      pattern = text;
      part_start = star;
      // The character after the star ends the language part. With the star last in the pattern
      // there is none, and 0 makes the rest of the name the part.
      part_end = star + 1 < file.size() ? file[star + 1] : 0;
    } else {
      pattern = folder + u"*.mui";
      part_start = 0;
      part_end = u'.';
    }
  }
  WIN32_FIND_DATAW data{};
  HANDLE search = FindFirstFileW(pattern.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return 1;
  do {
    // Inside this do-while, continue still runs FindNextFileW in the condition, so a skipped entry
    // does not stall the search.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const std::u16string name(platform::u16_view(data.cFileName));
    if (part_start >= name.size()) continue;
    const auto end = part_end ? name.find(part_end, part_start) : name.size();
    if (end == std::u16string::npos) continue;
    const std::u16string part = name.substr(part_start, end - part_start);
    const std::u16string full = folder + name;
    // filePath has room for 260 characters and the terminator. A longer path is skipped, since a
    // cut one would name a different file.
    if (full.size() >= 261) continue;
    const PELMO_LANGUAGE_ENTRY* entry = FindLanguageEntryByName(part);
    WORD id = 0;
    if (entry) {
      id = entry->id;
    } else if (unsigned long number = 0; ParseHex(part, number)) {
      id = static_cast<WORD>(number);
      // The entry only supplies a spare name here; the item keeps the id from the file name. "409"
      // stays 0x409 and can borrow the name "English".
      entry = FindLanguageEntry(id);
    } else {
      continue;
    }
    _PELMOMULTLANG_ITEM item;
    item.languageId = id;
    CopyText(item.filePath, full);
    // Loaded for a moment to prove that the file is a loadable module and to read its own name;
    // the item's module field stays null until it is selected.
    HMODULE module = LoadLibraryW(item.filePath);
    if (!module) continue;
    WCHAR display[32] = {};
    LoadStringW(module, pelmo_resources::Id(pelmo_resources::StringId::kLanguageName), display, 32);
    FreeLibrary(module);
    if (!display[0] && entry) CopyText(item.displayName, entry->name);
    else CopyText(item.displayName, platform::u16_view(display));
    items_.push_back(item);
  } while (FindNextFileW(search, &data));
  FindClose(search);
  return 1;
}

HMODULE CPelmoMultiLang::SelectLanguage(WORD id) {
  if (!id) return nullptr;
  // Searched from the end, so of two files with the same id the one found later is taken.
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    if (it->languageId != id) continue;
    // Loaded on first use and then kept, so selecting the same language again gives the same
    // handle. A failed load leaves the current selection unchanged.
    if (!it->module) it->module = LoadLibraryW(it->filePath);
    if (!it->module) return nullptr;
    selected_ = id;
    return it->module;
  }
  return nullptr;
}

// The user's own language comes first, then 1033 (US English), then the first file found. Ids must
// match exactly, so a module with id 9 does not answer to 1033.
HMODULE CPelmoMultiLang::SelectDefault() {
  if (HMODULE m = SelectLanguage(GetUserUiLanguage())) return m;
  if (HMODULE m = SelectLanguage(1033)) return m;
  if (!items_.empty()) return SelectLanguage(items_.front().languageId);
  return nullptr;
}

// Handles given out by SelectLanguage end here, as do the strings returned by GetDisplayName.
void CPelmoMultiLang::FreeAll() {
  for (auto& item : items_)
    if (item.module) FreeLibrary(item.module);
  items_.clear();
  selected_ = 0;
}

PELMO_VERSION_RECORD* GetVersionRecord() {
  static PELMO_VERSION_RECORD record;
  return &record;
}

int FillVersionRecord(PELMO_VERSION_RECORD* record, LPCWSTR productCode, LPCWSTR modulePath) {
  // Cleared first, so each of the early returns below leaves zeros and no numbers of an earlier
  // call.
  std::fill(std::begin(record->numbers), std::end(record->numbers), 0);
  CopyText(record->productCode, productCode ? platform::u16_view(productCode) : std::u16string_view());
  if (modulePath && *modulePath) CopyText(record->modulePath, platform::u16_view(modulePath));
  else GetModuleFileNameW(nullptr, record->modulePath, 260);
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(record->modulePath, &handle);
  if (!size) return 0;
  std::vector<BYTE> data(size);
  if (!GetFileVersionInfoW(record->modulePath, handle, size, data.data())) return 0;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  // info points into data, which therefore has to live until the numbers are copied.
  if (!VerQueryValueW(data.data(), u"\\", reinterpret_cast<LPVOID*>(&info), &length) || !info) return 0;
  const WORD revision = static_cast<WORD>(info->dwFileVersionLS & 0xFFFF);
  record->numbers[0] = static_cast<BYTE>(info->dwFileVersionMS >> 16);
  record->numbers[1] = static_cast<BYTE>(info->dwFileVersionMS & 0xFF);
  record->numbers[2] = static_cast<BYTE>(info->dwFileVersionLS >> 16);
  // The revision is split to fit into bytes: 1234 becomes 12 and 34, and 507 becomes 5 and 7,
  // which FormatVersionNumbers joins again as "0507".
  record->numbers[3] = static_cast<BYTE>(revision / 100);
  record->numbers[4] = static_cast<BYTE>(revision % 100);
  return 1;
}

std::u16string FormatVersionNumbers(const PELMO_VERSION_RECORD& r) {
  return platform::format_wide_text(u"%d.%d.%d.%02d%02d", int{r.numbers[0]}, int{r.numbers[1]}, int{r.numbers[2]},
                                    int{r.numbers[3]}, int{r.numbers[4]});
}
