// The feed reader's language modules: resource files beside the program, one per language
// ("Fenmoor.exe.zh-cht.mui"), found, named and loaded as data; and the version record that
// server queries carry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/api/types.h"

struct _PELMOMULTLANG_ITEM {
  HMODULE module = nullptr;  // loaded only while selected
  WORD languageId = 0;
  WCHAR displayName[32] = {};
  WCHAR filePath[261] = {};
};

struct PELMO_LANGUAGE_ENTRY {
  const char16_t* code;
  WORD id;
  const char16_t* name;
};

// The table entry of the id; an English id without an exact entry gives the entry of 9.
const PELMO_LANGUAGE_ENTRY* FindLanguageEntry(WORD id);
const PELMO_LANGUAGE_ENTRY* FindLanguageEntryByName(std::u16string_view code);

class CPelmoMultiLang {
 public:
  CPelmoMultiLang() = default;
  virtual ~CPelmoMultiLang() { FreeAll(); }
  CPelmoMultiLang(const CPelmoMultiLang&) = delete;
  CPelmoMultiLang& operator=(const CPelmoMultiLang&) = delete;

  // Without a pattern: the files "<program>.*.mui" beside the program. Returns 1.
  int FindFiles(LPCWSTR pattern);
  int GetCount() const { return static_cast<int>(items_.size()); }
  WORD GetLangId(int index) const;
  LPCWSTR GetDisplayName(WORD id) const;
  WORD GetLanguage() const { return selected_; }
  HMODULE SelectLanguage(WORD id);
  HMODULE SelectDefault();
  void FreeAll();
  const std::vector<_PELMOMULTLANG_ITEM>& Items() const { return items_; }

 private:
  std::vector<_PELMOMULTLANG_ITEM> items_;
  WORD selected_ = 0;
};

// The product version record.
struct PELMO_VERSION_RECORD {
  WCHAR productCode[4] = {};
  BYTE numbers[5] = {};  // major, minor, build, revision / 100, revision % 100
  WCHAR modulePath[260] = {};
};

PELMO_VERSION_RECORD* GetVersionRecord();
// Fills the numbers from the file's version resource (the program's own without a path).
// 1, or 0 when the file has none (the numbers stay 0).
int FillVersionRecord(PELMO_VERSION_RECORD* record, LPCWSTR productCode, LPCWSTR modulePath);
// "%d.%d.%d.%02d%02d".
std::u16string FormatVersionNumbers(const PELMO_VERSION_RECORD& record);
