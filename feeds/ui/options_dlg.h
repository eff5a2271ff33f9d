// The reader's options: the list of option pages and the pages themselves (the account, the
// general options, the ticker and reading options), the refresh of the pre-defined channel list
// and the storage information.
#pragma once

#include <string>
#include <vector>

#include "feeds/service/pelmo_language_ids.h"
#include "feeds/service/pelmo_rss_options.h"
#include "feeds/ui/new_channel_dlg.h"

class CPelmoRssService;

inline constexpr pelmo_resources::StringId kStrOptionsAccount = pelmo_resources::StringId::kOptionsAccount,
                                           kStrOptionsGeneral = pelmo_resources::StringId::kOptionsGeneral,
                                           kStrOptionsTicker = pelmo_resources::StringId::kOptionsTicker,
                                           kStrOptionsRefresh = pelmo_resources::StringId::kOptionsRefresh,
                                           kStrOptionsStorage = pelmo_resources::StringId::kOptionsStorage,
                                           kStrShortInterval = pelmo_resources::StringId::kShortInterval,
                                           kStrRestartQuestion = pelmo_resources::StringId::kRestartQuestion,
                                           kStrAutomaticLanguage = pelmo_resources::StringId::kAutomaticLanguage,
                                           kStrRefreshDone = pelmo_resources::StringId::kRefreshDone,
                                           kStrRefreshFailed = pelmo_resources::StringId::kRefreshFailed,
                                           kStrLoginRefused = pelmo_resources::StringId::kLoginRefused,
                                           kStrLoginFailed = pelmo_resources::StringId::kLoginFailed;

// Option flag bits that show the ticker-mode and the store-limit choices.
inline constexpr DWORD kOptionTickerModes = 0x20;
inline constexpr DWORD kOptionStoreLimit = 0x8000;

// The password field's text while the stored password is kept.
inline constexpr char16_t kPasswordPlaceholder[] = u"********";

namespace pelmo_options {
struct Choice {
  pelmo_resources::StringId string;
  LONG value;
};
// Fills a list box with the choices (the value as item data) and selects `value`; a value
// none of them has is added as "- %ld -" and selected.
void FillChoices(HWND box, const Choice* choices, std::size_t count, LONG value);
// Selects the item whose data is `value`, adding "- %ld -" when none has it.
void SelectValue(HWND box, LONG value);
// The data of the selected item, or `fallback` when nothing is selected.
LONG SelectedValue(HWND box, LONG fallback);
// The login check's address, with the user name, the digest and the device's OEM text escaped.
std::u16string LoginAddress(CPelmoRssService* service, const std::u16string& username, const std::u16string& digest);
// A password's digest as the service stores it: 32 lower-case hexadecimal digits of the MD5 of
// its UTF-8 form; empty when that form is longer than 62 bytes.
std::u16string PasswordDigest(std::u16string_view password);
}  // namespace pelmo_options

class COptionsDlg : public CPelmoHeadedDialog {
 public:
  static constexpr pelmo_resources::DialogId kTemplate = pelmo_resources::DialogId::kOptions;
  static constexpr pelmo_resources::MenuId kMenuBar = pelmo_resources::MenuId::kOptions;

  COptionsDlg();
  ~COptionsDlg() override;
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override;
  LRESULT OnInitDialog() override;
  LRESULT OnOK() override;
  LRESULT OnCancel() override;
  LRESULT OnSize(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) override;

  _RSS_OPTIONS m_options;
  CPelmoListView m_list;
  BOOL m_bTickerAccepted = FALSE;

 private:
  LRESULT OnActivate(UINT, WPARAM, LPARAM, BOOL&);
  void OpenGeneral();
  void OpenTicker();
  void RefreshChannelGuide();
};

class COptionDlg : public CPelmoDialog {
 public:
  static constexpr pelmo_resources::DialogId kTemplate = pelmo_resources::DialogId::kGeneral;
  static constexpr pelmo_resources::MenuId kMenuBar = pelmo_resources::MenuId::kOkCancel;
  static constexpr int kStorage = 1020, kInterval = 1021, kAfterSync = 1009, kImages = 1011, kRoaming = 1013,
                       kVersion = 1015, kLanguage = 1040, kLanguageCaption = 1090, kLanguageNote = 1044,
                       kStoreLimit = 1046, kStoreLimitCaption = 1091, kStoreLimitNote = 1049;
  static constexpr LONG kMainMemoryData = -1, kAbsentCardData = -2;

  COptionDlg();
  LRESULT OnInitDialog() override;
  LRESULT OnOK() override;

  _RSS_OPTIONS m_options;
  CPelmoRssService* m_pService = nullptr;
  std::vector<std::u16string> m_cards;
};

class COptionTodayDlg : public CPelmoDialog {
 public:
  static constexpr pelmo_resources::DialogId kTemplate = pelmo_resources::DialogId::kTicker;
  static constexpr pelmo_resources::MenuId kMenuBar = pelmo_resources::MenuId::kOkCancel;
  static constexpr int kTickerInterval = 1026, kUnreadOnly = 1001, kTickerBit1 = 1005, kTickerBit2 = 1003,
                       kFontSize = 1027, kMode = 1031, kModeCaption = 1093, kModeNote = 1089, kZoom = 1051,
                       kSortBy = 1050;

  COptionTodayDlg();
  LRESULT OnInitDialog() override;
  LRESULT OnOK() override;

  _RSS_OPTIONS m_options;
};

class COptionAuthDlg : public CPelmoDialog {
 public:
  static constexpr pelmo_resources::DialogId kTemplate = pelmo_resources::DialogId::kAccount;
  static constexpr pelmo_resources::MenuId kMenuBar = pelmo_resources::MenuId::kOkCancel;
  static constexpr int kUser = 1077, kPassword = 1075;

  COptionAuthDlg();
  LRESULT OnInitDialog() override;
  LRESULT OnOK() override;

  CPelmoRssService* m_pService = nullptr;
  std::u16string m_request;  // the login check's address while it runs; never logged
};
