// Three small dialogs of the main window's menu: the category dialog (a new category, or a
// category's name and the ticker and update choices for its channels), the OPML export to the
// documents folder or a storage card, and the about box.
#pragma once

#include <string>
#include <vector>

#include "feeds/service/pelmo_language_ids.h"
#include "feeds/service/rss_model.h"
#include "feeds/ui/pelmo_dialog.h"
#include "feeds/ui/pelmo_label.h"

class CPelmoRssService;

class CFolderDlg : public CPelmoDialog {
 public:
  static constexpr pelmo_resources::DialogId kTemplate = pelmo_resources::DialogId::kCategory;
  static constexpr pelmo_resources::MenuId kMenuBar = pelmo_resources::MenuId::kOkCancel;
  static constexpr int kName = 1000, kTicker = 1057, kAutoUpdate = 1059;
  static constexpr pelmo_resources::StringId kEmptyString = pelmo_resources::StringId::kEmptyCategoryName,
                                             kDuplicateString = pelmo_resources::StringId::kDuplicateCategory;

  CFolderDlg();
  LRESULT OnInitDialog() override;
  LRESULT OnOK() override;

  CPelmoRssCategorys* m_pCategorys = nullptr;
  CZrSafeObjectPtr<CPelmoRssCategory> m_category;  // null for a new one; after OK the new or changed one
  BOOL m_bTicker = FALSE;
  BOOL m_bAutoUpdate = FALSE;
};

// The proposed export file name of a category: "%s.opml" of its name with every character that
// cannot stand in a file name ("\", "/", ":", "*", "?", '"', "<", ">", "|") turned into "_".
std::u16string ExportFileNameOf(std::u16string_view category);
// The proposed name without a category: "%04d%02d%02d%02d%02d.opml" of the local time.
std::u16string ExportFileNameAt(const SYSTEMTIME& local);
// Whether a typed export file name stays inside the export folder.
bool IsExportFileName(std::u16string_view name);

class CExportOpmlDlg : public CPelmoDialog {
 public:
  static constexpr pelmo_resources::DialogId kTemplate = pelmo_resources::DialogId::kExport;
  static constexpr pelmo_resources::MenuId kMenuBar = pelmo_resources::MenuId::kExport;
  static constexpr int kLocation = 1020, kScope = 1023, kFileName = 1064;
  static constexpr pelmo_resources::StringId kMainMemoryString = pelmo_resources::StringId::kMainMemory,
                                             kDoneString = pelmo_resources::StringId::kExportDone,
                                             kCategoryString = pelmo_resources::StringId::kExportCategory,
                                             kAllString = pelmo_resources::StringId::kExportAll,
                                             kFailedString = pelmo_resources::StringId::kExportFailed;

  CExportOpmlDlg();
  LRESULT OnInitDialog() override;
  LRESULT OnOK() override;
  // The export folder's file path for the selected place, its folders made; empty when a folder
  // cannot be made.
  std::u16string TargetPath(const std::u16string& name);

  CPelmoRssService* m_pService = nullptr;
  std::u16string m_category;
  std::vector<std::u16string> m_cards;
};

class CPelmoAboutDialog : public CPelmoDialog {
 public:
  static constexpr pelmo_resources::DialogId kTemplate = pelmo_resources::DialogId::kAbout;
  static constexpr pelmo_resources::MenuId kMenuBar = pelmo_resources::MenuId::kOk;
  static constexpr int kLogo = 1011, kVersion = 1072, kBottom = 1012;
  static constexpr LONG kLogoImage = 11;

  CPelmoAboutDialog();
  LRESULT OnInitDialog() override;
  LRESULT OnSize(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) override;

  CPelmoRssService* m_pService = nullptr;
  CPelmoLabel m_logo;
};
