// The ids the reader takes from its language modules: every string, dialog template, soft-key
// menu and accelerator table that its code loads is named in one of the lists below. The
// reader's loading functions and its dialogs' template and soft-key fields take these types, and
// the few direct loads name an entry too, so what the code loads is what the lists hold; ids of
// the modules that no code loads are not listed. Every shipped language module holds each listed
// id (the language modules' test walks the lists). The ticker library's strings and icons are its
// own resources, not a language module's.
#pragma once

#include "platform/api/types.h"

// X(name, id): the strings.
#define PELMO_LANGUAGE_STRINGS(X)                                                                 \
  /* the language's own name in the language list, the program's title */                        \
  X(kLanguageName, 1) X(kAppTitle, 56504)                                                         \
  /* the service's questions when the storage folder changes */                                   \
  X(kStorageUnusable, 56472) X(kMoveStorage, 56553)                                               \
  /* the main window */                                                                           \
  X(kUpdateKey, 32775) X(kStopKey, 56475) X(kDuplicateUrl, 56469) X(kDuplicateUrlCaption, 56470) \
  X(kDeleteQuestion, 56494) X(kUpdateFailed, 56500) X(kStoreFull, 56552) X(kRestart, 56566)       \
  X(kDuplicateName, 56568) X(kStorageMissing, 56583) X(kNewVersion, 56564)                        \
  X(kUpdateProgress, 56468)                                                                       \
  /* the article list and the page */                                                             \
  X(kMarkRead, 56466) X(kMarkUnread, 56467) X(kAllRead, 56584) X(kAllUnread, 56585)               \
  X(kLink, 56476) X(kPlay, 56560) X(kPrev, 56575) X(kNext, 56574) X(kStandAloneKey, 32786)        \
  X(kNewChannel, 56569) X(kSubscribeAll, 56590) X(kNoCategory, 56492)                             \
  /* categories, channels and the export */                                                       \
  X(kEmptyCategoryName, 56501) X(kDuplicateCategory, 56502) X(kMainMemory, 56455)                 \
  X(kExportDone, 56495) X(kExportCategory, 56497) X(kExportAll, 56498) X(kExportFailed, 56499)    \
  X(kFixedAddress, 56565) X(kBadEntry, 56503)                                                     \
  /* the update intervals */                                                                      \
  X(kUpdateManually, 56456) X(kEveryHour, 56458) X(kEvery2Hours, 56516) X(kEvery4Hours, 56507)    \
  X(kEvery8Hours, 56459) X(kEvery12Hours, 56460) X(kEveryDay, 56461)                              \
  /* the subscription dialogs */                                                                  \
  X(kNothingToAdd, 32776) X(kNoOpml, 56474) X(kChooseOnline, 56579) X(kChoosePreDefined, 56477)   \
  X(kChooseSearch, 56478) X(kChooseImport, 56479) X(kChooseInput, 56480)                          \
  X(kChooseDownload, 56505) X(kTestFailed, 56481) X(kChooseCategory, 56493)                       \
  X(kDownloadFailed, 56506) X(kAllSubscribed, 56591)                                              \
  /* the option pages */                                                                          \
  X(kOptionsAccount, 56577) X(kOptionsGeneral, 56530) X(kOptionsTicker, 56532)                    \
  X(kOptionsRefresh, 56538) X(kOptionsStorage, 56544) X(kShortInterval, 56508)                    \
  X(kRestartQuestion, 56549) X(kAutomaticLanguage, 56548) X(kRefreshDone, 56562)                  \
  X(kRefreshFailed, 56563) X(kLoginRefused, 56572) X(kLoginFailed, 56582)                         \
  X(kLimit1MB, 56533) X(kLimit2MB, 56534) X(kLimit5MB, 56535) X(kNoLimit, 56561)                  \
  X(kTickerEvery5s, 56486) X(kTickerEvery8s, 56488) X(kTickerEvery10s, 56489)                     \
  X(kTickerEvery30s, 56490) X(kTickerEveryMinute, 56491) X(kFontSmall, 56482)                     \
  X(kFontNormal, 56483) X(kFontLarge, 56484) X(kModeText, 56555) X(kModeScrolling, 56556)         \
  X(kModePictureAndText, 56557) X(kModePicture, 56558) X(kZoomLargest, 56511)                     \
  X(kZoomLarger, 56512) X(kZoomMedium, 56513) X(kZoomSmaller, 56514) X(kZoomSmallest, 56515)      \
  X(kNewestFirst, 56509) X(kUnreadFirst, 56510)

// X(name, id): the dialog templates.
#define PELMO_LANGUAGE_DIALOGS(X)                                                                 \
  X(kAbout, 100) X(kArticleList, 101) X(kAccount, 103) X(kChannelView, 129) X(kPage, 130)        \
  X(kChannel, 132) X(kGeneral, 133) X(kCategory, 134) X(kWelcome, 135) X(kProperties, 136)       \
  X(kUpdate, 137) X(kNewChannel, 139) X(kNewChannelList, 140) X(kSearch, 142) X(kImport, 144)     \
  X(kImportList, 145) X(kSearchList, 146) X(kExport, 147) X(kFeedEntry, 148) X(kWait, 149)        \
  X(kDownload, 150) X(kOptions, 160) X(kTicker, 161) X(kHtml, 163) X(kStoreInfo, 164)

// X(name, id): the soft-key menus (menu 128 is also the main window's accelerator table).
#define PELMO_LANGUAGE_MENUS(X)                                                                   \
  X(kMainWindow, 128) X(kArticleList, 201) X(kPage, 202) X(kOkCancel, 204) X(kWelcome, 205)       \
  X(kNewChannel, 210) X(kFeedEntry, 214) X(kChannelPick, 216) X(kAddCancel, 218)                  \
  X(kExport, 219) X(kOk, 222) X(kCancel, 225) X(kOptions, 238) X(kUpdate, 240)

namespace pelmo_resources {

#define PELMO_ID_ENUMERATOR(name, id) name = id,
#define PELMO_ID_STRING(name, id) StringId::name,
#define PELMO_ID_DIALOG(name, id) DialogId::name,
#define PELMO_ID_MENU(name, id) MenuId::name,

enum class StringId : UINT { PELMO_LANGUAGE_STRINGS(PELMO_ID_ENUMERATOR) };
enum class DialogId : UINT { PELMO_LANGUAGE_DIALOGS(PELMO_ID_ENUMERATOR) };
enum class MenuId : UINT { PELMO_LANGUAGE_MENUS(PELMO_ID_ENUMERATOR) };

inline constexpr StringId kStrings[] = {PELMO_LANGUAGE_STRINGS(PELMO_ID_STRING)};
inline constexpr DialogId kDialogs[] = {PELMO_LANGUAGE_DIALOGS(PELMO_ID_DIALOG)};
inline constexpr MenuId kMenus[] = {PELMO_LANGUAGE_MENUS(PELMO_ID_MENU)};
inline constexpr UINT kAccelerators[] = {static_cast<UINT>(MenuId::kMainWindow)};

#undef PELMO_ID_ENUMERATOR
#undef PELMO_ID_STRING
#undef PELMO_ID_DIALOG
#undef PELMO_ID_MENU

constexpr UINT Id(StringId id) { return static_cast<UINT>(id); }
constexpr UINT Id(DialogId id) { return static_cast<UINT>(id); }
constexpr UINT Id(MenuId id) { return static_cast<UINT>(id); }

}  // namespace pelmo_resources
