// The channel properties dialog of the main window's properties command, and the welcome
// dialog of the first start, which asks for the update interval and the roaming choice.
#pragma once

#include "feeds/service/pelmo_rss_options.h"
#include "feeds/service/rss_model.h"
#include "feeds/ui/pelmo_dialog.h"

class CPelmoRssService;

class CChannelDlg : public CPelmoDialog {
 public:
  static constexpr UINT kTemplate = 132, kMenuBar = 204;
  static constexpr int kName = 1000, kAddress = 1002, kCategory = 1022, kTicker = 1057, kAutoUpdate = 1059;
  // Shown in place of the address of a channel whose address may not change; the refusal of an
  // empty name or a too short address.
  static constexpr UINT kFixedAddressString = 56565, kBadEntryString = 56503;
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
  static constexpr UINT kTemplate = 135, kMenuBar = 205;
  static constexpr int kInterval = 1021, kNoRoaming = 1013, kHeading = 1071;

  struct Choice {
    UINT string;
    SHORT minutes;
  };
  static constexpr Choice kChoices[] = {{56456, 0},   {56458, 60},  {56516, 120}, {56507, 240},
                                        {56459, 480}, {56460, 720}, {56461, 1440}};

  CWelcomeDlg();
  LRESULT OnInitDialog() override;
  LRESULT OnOK() override;

  CPelmoRssService* m_pService = nullptr;
  _RSS_OPTIONS m_options;
  HWND m_hIntervals = nullptr;
};
