// The read-only properties of one channel: its name, the size of its record file, its article
// counts and the time of its last update; the texts of the count and time controls are formats
// of the dialog template that the values are filled into.
#pragma once

#include "feeds/service/rss_model.h"
#include "feeds/ui/pelmo_dialog.h"
#include "feeds/ui/pelmo_label.h"

class CPropertyDlg : public CPelmoDialog {
 public:
  static constexpr pelmo_resources::DialogId kTemplate = pelmo_resources::DialogId::kProperties;
  static constexpr pelmo_resources::MenuId kMenuBar = pelmo_resources::MenuId::kOk;
  static constexpr int kHeading = 1070, kName = 1034, kLine = 1073, kFileSize = 1037, kArticles = 1039, kUnread = 1042,
                       kRead = 1045, kUpdated = 1047;
  static constexpr COLORREF kLineColour = 0xA0A0A0;

  CPropertyDlg();
  ~CPropertyDlg() override;

  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override;
  LRESULT OnOK() override;
  LRESULT OnCancel() override;
  LRESULT OnInitDialog() override;
  LRESULT OnSize(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) override;

  CZrSafeObjectPtr<CPelmoRssChannel> m_channel;
  // Set by a stand-alone reader: the dialog ends with 3 when the desktop comes to the front.
  BOOL m_bCloseOnDesktop = FALSE;
  CPelmoLabel m_line;

 private:
  LRESULT OnActivate(UINT, WPARAM wparam, LPARAM, BOOL& handled);
};

class CPelmoRssService;

// The free space of main memory and of the first two storage cards that qualify, and the space
// the feeds' storage uses, each in megabytes filled into its control's format.
class CStoreInfoDlg : public CPelmoDialog {
 public:
  static constexpr pelmo_resources::DialogId kTemplate = pelmo_resources::DialogId::kStoreInfo;
  static constexpr pelmo_resources::MenuId kMenuBar = pelmo_resources::MenuId::kOk;
  static constexpr int kHeading = 1070, kLine = 1073, kCardName1 = 1078, kCardName2 = 1079, kUsed = 1086,
                       kMainFree = 1087, kCardFree1 = 1088, kCardFree2 = 1089;
  static constexpr COLORREF kLineColour = 0xA0A0A0;

  CStoreInfoDlg();

  LRESULT OnInitDialog() override;
  LRESULT OnSize(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) override;

  CPelmoRssService* m_pService = nullptr;
  CPelmoLabel m_line;
};

namespace pelmo_property {
// The control's text read as a format (up to `units` - 1 characters) and written back with the
// value filled in.
void FormatItem(HWND dialog, int id, int value, int units = 260);
void FormatItem(HWND dialog, int id, double value, int units = 260);
// Bytes as megabytes.
inline double Megabytes(unsigned long long bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }
}  // namespace pelmo_property
