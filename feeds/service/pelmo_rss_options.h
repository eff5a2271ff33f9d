// The feed reader's configuration: the environment file "fenmoor.conf.xml" beside the program
// (written by the package, never by the program), the user's options file, the options record
// and the choice of the storage folder.
//
// Both files have the root "pelmo" and keep their settings as
//   <param name="key" value="text" [lang="1028"]/>
// below "pelmo/environment" and "pelmo/options".
#pragma once

#include <cstdint>
#include <string>

#include "platform/api/types.h"
#include "feeds/util/xml_param.h"
#include "platform/api/xml.h"

inline constexpr char16_t kEnvironmentFileName[] = u"fenmoor.conf.xml";
inline constexpr char16_t kDefaultShareBlockName[] = u"_pelmorss_2.1_";
inline constexpr char16_t kDefaultStorageFolder[] = u"Fenmoor\\";
inline constexpr char16_t kEmptyOptionsText[] = u"<?xml version=\"1.0\" ?><pelmo><options></options></pelmo>";

// The ticker's settings: the first 16 bytes of the options, copied whole into the share block.
struct RSS_TICKER_SETTINGS {
  std::uint16_t interval;
  std::uint16_t fontSize;
  std::int32_t flags;
  std::uint16_t mode;
  std::uint16_t imageWidth;
  std::uint16_t imageHeight;
  std::uint16_t scrollInterval;
};
static_assert(sizeof(RSS_TICKER_SETTINGS) == 16);

// Option flag bits.
inline constexpr DWORD kOptionUpdateAfterSync = 0x01;
inline constexpr DWORD kOptionDownloadImages = 0x02;
inline constexpr DWORD kOptionUpdateRoaming = 0x04;
inline constexpr DWORD kOptionCheckVersion = 0x08;
inline constexpr DWORD kOptionWelcomePending = 0x10;

inline constexpr std::size_t kStorageNameSize = 130;
inline constexpr std::size_t kAccountTextSize = 33;

// The user's options, as the service and the option pages hold them.
struct _RSS_OPTIONS {
  RSS_TICKER_SETTINGS ticker{8, 0, 0, 0, 0, 0, 200};
  DWORD flags = 1;
  WORD language = 0;
  SHORT updateInterval = 0;
  WORD sortBy = 0;
  WORD readingZoomLevel = 2;
  DWORD storeLimit = 0;
  SHORT timeLimit = 0;
  WORD wordWrapLength = 0;
  WCHAR storage[kStorageNameSize] = {};
  WCHAR username[kAccountTextSize] = {};
  WCHAR password[kAccountTextSize] = {};  // the MD5 digest of the password, in clear in memory only
};

// The keys of "pelmo/environment", in the service's order.
struct PELMO_RSS_ENVIRONMENT {
  WORD checkVersionInterval = 0;  // in units of 10 minutes
  std::u16string appTitle;
  std::u16string checkVersionUrl;
  std::u16string checkLoginUrl;
  std::u16string opmlSearchUrl;
  std::u16string opmlPreDefineUrl;
  std::u16string helpUrl;
  std::u16string opmlOnlineUrl;
  std::u16string opmlImportUrl;
  std::u16string pathStorage;  // ends with "\"
  DWORD reserveStorage = 0;
  std::u16string fileConfig;     // expanded
  std::u16string fileChannel;    // expanded
  std::u16string filePreDefine;  // expanded
  std::u16string proxyUrl;
  std::u16string regkeyApi;
  std::u16string appHandleName;
  std::u16string pathLanguages;  // expanded; empty: the files beside the program
  std::u16string fileSkin;       // expanded; empty: the environment file itself
};

// The program folder: the path up to and with its last "\" ("\" when it has none).
std::u16string ProgramFolderOf(std::u16string_view programPath);

// Reads the keys of an environment node. `programPath` is the base of relative file keys.
void ReadEnvironment(IXMLDOMNode* environment, std::u16string_view programPath, PELMO_RSS_ENVIRONMENT& out);
// "app-title" for the language, then language 9, then without language.
std::u16string ReadAppTitle(IXMLDOMNode* environment, LANGID language);

// The general keys of an options node ("path-storage" goes to `storagePath`). Over-long texts
// are logged and leave the old value; numbers that do not parse read as the initial values.
int LoadOptionValues(IXMLDOMNode* options, _RSS_OPTIONS& record, std::u16string& storagePath);
int LoadTickerValues(IXMLDOMNode* options, _RSS_OPTIONS& record);
int SaveOptionValues(IXMLDOMNode* options, const _RSS_OPTIONS& record, std::u16string_view storagePath);
int SaveTickerValues(IXMLDOMNode* options, const _RSS_OPTIONS& record);

// The credential as the options file keeps it: protected by the device and written in Base64.
// A value that reads as a clear-text digest (32 hexadecimal digits, as earlier versions wrote
// it) is taken as it is. Empty text for a value that cannot be unprotected.
std::u16string ProtectCredential(std::u16string_view clear);
std::u16string UnprotectCredential(std::u16string_view stored);

// The storage path for a card ("\" = main memory), and the same with its folders created
// (empty text when they cannot be made).
std::u16string BuildStoragePath(std::u16string_view pathStorage, std::u16string_view card);
std::u16string PrepareStoragePath(std::u16string_view pathStorage, std::u16string_view card);

// The first storage card the program runs from that can hold the storage: neither in ROM, a ROM
// module nor read-only. Empty when none qualifies.
std::u16string FindProgramCard(std::u16string_view programPath);

// Writes the node's XML as UTF-16LE with a byte-order mark, under a temporary name first, then
// moved into place, so a cut write never leaves a cut file. Non-zero on success.
int SaveNodeXml(IXMLDOMNode* node, LPCWSTR path);

platform::ComRef<IXMLDOMNode> SelectNode(IXMLDOMNode* node, std::u16string_view query);
