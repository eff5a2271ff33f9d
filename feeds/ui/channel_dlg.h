// The channel properties dialog of the main window's properties command, and the welcome
// dialog of the first start, which asks for the update interval and the roaming choice.
#pragma once

#include "feeds/service/pelmo_language_ids.h"
#include "feeds/service/pelmo_rss_options.h"
#include "feeds/service/rss_model.h"
#include "feeds/ui/pelmo_dialog.h"

class CPelmoRssService;

class CChannelDlg : public CPelmoDialog {
 public:
  static constexpr pelmo_resources::DialogId kTemplate = pelmo_resources::DialogId::kChannel;
  static constexpr pelmo_resources::MenuId kMenuBar = pelmo_resources::MenuId::kOkCancel;
  static constexpr int kName = 1000, kAddress = 1002, kCategory = 1022, kTicker = 1057, kAutoUpdate = 1059;
  // Shown in place of the address of a channel whose address may not change; the refusal of an
  // empty name or a too short address.
  static constexpr pelmo_resources::StringId kFixedAddressString = pelmo_resources::StringId::kFixedAddress,
                                             kBadEntryString = pelmo_resources::StringId::kBadEntry;
  // Addresses shorter than this cannot be fetched ("http://" alone is 7).
  static constexpr std::size_t kShortestAddress = 8;

  CChannelDlg();
  ~CChannelDlg() override;
  LRESULT OnInitDialog() override;
  LRESULT OnOK() override;

  CPelmoRssChannel m_channel;
  CPelmoRssService* m_pService = nullptr;
  CZrSafeObjectPtr<CPelmoRssCategory> m_oldCategory;
  CZrSafeObjectPtr<CPelmoRssCategory> m_chosenCategory;
};

class CWelcomeDlg : public CPelmoDialog {
 public:
  static constexpr pelmo_resources::DialogId kTemplate = pelmo_resources::DialogId::kWelcome;
  static constexpr pelmo_resources::MenuId kMenuBar = pelmo_resources::MenuId::kWelcome;
  static constexpr int kInterval = 1021, kNoRoaming = 1013, kHeading = 1071;

  struct Choice {
    pelmo_resources::StringId string;
    SHORT minutes;
  };
  static constexpr Choice kChoices[] = {{pelmo_resources::StringId::kUpdateManually, 0},
                                        {pelmo_resources::StringId::kEveryHour, 60},
                                        {pelmo_resources::StringId::kEvery2Hours, 120},
                                        {pelmo_resources::StringId::kEvery4Hours, 240},
                                        {pelmo_resources::StringId::kEvery8Hours, 480},
                                        {pelmo_resources::StringId::kEvery12Hours, 720},
                                        {pelmo_resources::StringId::kEveryDay, 1440}};

  CWelcomeDlg();
  LRESULT OnInitDialog() override;
  LRESULT OnOK() override;

  CPelmoRssService* m_pService = nullptr;
  _RSS_OPTIONS m_options;
  HWND m_hIntervals = nullptr;
};
