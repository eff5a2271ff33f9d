// The ways to subscribe: the new-channel chooser, the published channel lists (the pre-defined
// list file and the online channel guide), the search of the guide, a typed feed address, an
// OPML file of the documents folder or a storage card, and an OPML list from an address.
#pragma once

#include <string>
#include <vector>

#include "feeds/service/pelmo_language_ids.h"
#include "feeds/service/rss_model.h"
#include "feeds/ui/pelmo_dialog.h"
#include "feeds/ui/pelmo_label.h"
#include "feeds/ui/pelmo_list_view.h"
#include "platform/api/commctrl.h"

class CPelmoRssService;

// Commands of the soft-key bars: the dialog's action (open, search, download, import) and the
// subscription of what was chosen.
inline constexpr WORD kCmdDialogAction = 32909;
inline constexpr WORD kCmdDialogAdd = 32910;

// Strings of the subscription dialogs.
inline constexpr pelmo_resources::StringId kStrNothingToAdd = pelmo_resources::StringId::kNothingToAdd,
                                           kStrMainMemory = pelmo_resources::StringId::kMainMemory,
                                           kStrDuplicateAddress = pelmo_resources::StringId::kDuplicateUrl,
                                           kStrDuplicateAddressCaption = pelmo_resources::StringId::kDuplicateUrlCaption,
                                           kStrNoOpml = pelmo_resources::StringId::kNoOpml,
                                           kStrChooseOnline = pelmo_resources::StringId::kChooseOnline,
                                           kStrChoosePreDefined = pelmo_resources::StringId::kChoosePreDefined,
                                           kStrChooseSearch = pelmo_resources::StringId::kChooseSearch,
                                           kStrChooseImport = pelmo_resources::StringId::kChooseImport,
                                           kStrChooseInput = pelmo_resources::StringId::kChooseInput,
                                           kStrChooseDownload = pelmo_resources::StringId::kChooseDownload,
                                           kStrTestFailed = pelmo_resources::StringId::kTestFailed,
                                           kStrUncategorised = pelmo_resources::StringId::kNoCategory,
                                           kStrChooseCategory = pelmo_resources::StringId::kChooseCategory,
                                           kStrBadEntry = pelmo_resources::StringId::kBadEntry,
                                           kStrDownloadFailed = pelmo_resources::StringId::kDownloadFailed,
                                           kStrDuplicateTitle = pelmo_resources::StringId::kDuplicateName,
                                           kStrAllSubscribed = pelmo_resources::StringId::kAllSubscribed;

// What a download job ends with, as the wait dialog hands it on.
inline constexpr LONG kJobDone = 1, kJobFailed = 2, kJobCancelled = 3;

// The rules a channel-list download is held to.
struct OpmlDownload {
  int readSeconds = 40;
  bool needText = true;      // a read result of 0 characters fails
  bool needContent = false;  // a list without categories and channels fails
};

namespace pelmo_new_channel {
// Downloads the address with the service's client and loads it as OPML into `into`: 1 done,
// 3 cancelled, 2 failed. Runs inside the wait dialog (`wait` is its window).
LONG DownloadOpml(HWND wait, CPelmoRssService* service, const std::u16string& address, const OpmlDownload& rules,
                  CPelmoRssCategorys& into);
// Runs the download in the wait dialog over `owner`: the job's result, or 3 when cancelled.
LONG RunDownload(HWND owner, CPelmoRssService* service, const std::u16string& address, const OpmlDownload& rules,
                 CPelmoRssCategorys& into);
// The scheme of a source: its text before the first ":", lower-cased; empty without a ":".
std::u16string SchemeOf(std::u16string_view source);
// The search address: "%s?lang=%ld&keyword=%s" with the escaped keyword, or "%s?lang=%ld".
std::u16string SearchAddress(const std::u16string& service, LONG language, std::u16string_view keyword);
// The number of channels of a list outside any named category.
LONG UncategorisedCount(CPelmoRssCategorys& list);
// Whether the list holds at least one category or one channel.
bool HasContent(CPelmoRssCategorys& list);
}  // namespace pelmo_new_channel

// The heading in control 1070 in the weight-600 font and the grey line of control 1073; the OK
// key closes as Cancel does.
class CPelmoHeadedDialog : public CPelmoDialog {
 public:
  static constexpr int kHeading = 1070, kLine = 1073;
  static constexpr COLORREF kLineColour = 0xA0A0A0;

  CPelmoHeadedDialog(pelmo_resources::DialogId templateId, pelmo_resources::MenuId menuBarId, const char16_t* helpTopic);
  LRESULT OnOK() override;
  LRESULT OnSize(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) override;

  CPelmoRssService* m_pService = nullptr;
  CPelmoLabel m_line;

 protected:
  void InitHeading();
  // The client area from 8 pixels below the separator line down to the bottom.
  RECT BelowLine();
  // A list view for the dialog: the skin image's strip of four icons, magenta transparent.
  HIMAGELIST MakeImages(LONG skinImage);
  // The list's custom drawing and measuring, which reach the dialog as its parent.
  BOOL ForwardToList(CPelmoListView& list, HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                     DWORD map_id);
  void StretchList(CPelmoListView& list, LONG bottomMargin);
  HIMAGELIST m_hImages = nullptr;
};

class CNewChannelDlg : public CPelmoHeadedDialog {
 public:
  static constexpr pelmo_resources::DialogId kTemplate = pelmo_resources::DialogId::kNewChannel;
  static constexpr pelmo_resources::MenuId kMenuBar = pelmo_resources::MenuId::kNewChannel;
  static constexpr LONG kImage = 5;

  CNewChannelDlg();
  ~CNewChannelDlg() override;
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override;
  LRESULT OnInitDialog() override;
  LRESULT OnSize(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) override;

  CPelmoListView m_list;

 private:
  LRESULT OnCommand(UINT, WPARAM wparam, LPARAM, BOOL& handled);
  LRESULT OnActivate(UINT, WPARAM, LPARAM, BOOL&);
  void OpenSelected();
};

// A channel list with categories that open one at a time and channels to tick.
class CChannelPickDlg : public CPelmoHeadedDialog {
 public:
  static constexpr LONG kImage = 9;
  using CPelmoHeadedDialog::CPelmoHeadedDialog;
  ~CChannelPickDlg() override;
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override;
  LRESULT OnSize(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) override;

  // The list shown (the dialog's own or another's).
  CPelmoRssCategorys* m_pList = nullptr;
  CRssSelectListView m_list;

 protected:
  void CreateList();
  void FillList(const std::u16string& category, bool open);
  virtual void AfterFill() {}
  // Adds the ticked channels to the service: -1 no rows, 0 nothing ticked, else the number
  // ticked; `added` the number subscribed.
  LONG AddTicked(LONG& added);
  virtual void OnAdd() = 0;

 private:
  LRESULT OnCommand(UINT, WPARAM wparam, LPARAM, BOOL& handled);
  LRESULT OnActivate(UINT, WPARAM, LPARAM, BOOL&);
};

class CNewChannelListDlg : public CChannelPickDlg {
 public:
  static constexpr pelmo_resources::DialogId kTemplate = pelmo_resources::DialogId::kNewChannelList;
  static constexpr pelmo_resources::MenuId kMenuBar = pelmo_resources::MenuId::kChannelPick;
  static constexpr UINT kDownloadMessage = 0x1400;

  CNewChannelListDlg();
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override;
  LRESULT OnInitDialog() override;

  std::u16string m_source;  // a file path or an http or https address
  CPelmoRssCategorys m_loaded;

 protected:
  void OnAdd() override;

 private:
  LRESULT OnDownload(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM wparam, LPARAM, BOOL& handled);
  // The download waits (a few short pauses at most) until the dialog is in front, so that the
  // wait dialog opens over it.
  static constexpr UINT_PTR kDownloadTimer = 0x1400;
  static constexpr UINT kDownloadDelayMs = 25;
  static constexpr int kDownloadDelays = 40;
  int m_nDownloadDelays = 0;
};

class CNewChannelSearchDlg : public CPelmoHeadedDialog {
 public:
  static constexpr pelmo_resources::DialogId kTemplate = pelmo_resources::DialogId::kSearch;
  static constexpr pelmo_resources::MenuId kMenuBar = pelmo_resources::MenuId::kAddCancel;
  static constexpr int kKeyword = 1063;

  CNewChannelSearchDlg();
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override;
  LRESULT OnInitDialog() override;

  CPelmoRssCategorys m_loaded;
  std::u16string m_address;

 private:
  LRESULT OnCommand(UINT, WPARAM wparam, LPARAM, BOOL& handled);
  void Search();
};

class CNewChannelSearchDlg2 : public CChannelPickDlg {
 public:
  static constexpr pelmo_resources::DialogId kTemplate = pelmo_resources::DialogId::kSearchList;
  static constexpr pelmo_resources::MenuId kMenuBar = pelmo_resources::MenuId::kChannelPick;
  static constexpr int kDescription = 1061;

  CNewChannelSearchDlg2();
  LRESULT OnInitDialog() override;
  LRESULT OnSize(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) override;

 protected:
  void AfterFill() override;
  void OnAdd() override;
};

// The category list box of the entry and import dialogs: every category of the service, then
// string 56492 when no category has its text; the first item selected.
void FillCategoryBox(HWND box, CPelmoRssService* service);

class CNewChannelInputDlg2 : public CPelmoHeadedDialog {
 public:
  static constexpr pelmo_resources::DialogId kTemplate = pelmo_resources::DialogId::kFeedEntry;
  static constexpr pelmo_resources::MenuId kMenuBar = pelmo_resources::MenuId::kFeedEntry;
  static constexpr int kName = 1000, kAddress = 1002, kCategory = 1022, kTicker = 1057, kAutoUpdate = 1059,
                       kTest = 1069;
  static constexpr std::size_t kShortestAddress = 8;

  CNewChannelInputDlg2();
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override;
  LRESULT OnInitDialog() override;

 private:
  LRESULT OnCommand(UINT, WPARAM wparam, LPARAM, BOOL& handled);
  // The address of the edit, normalised and written back; empty after a refusal.
  std::u16string TakeAddress();
  void Test();
  void Add();
};

class CNewChannelImportDlg2 : public CPelmoHeadedDialog {
 public:
  static constexpr pelmo_resources::DialogId kTemplate = pelmo_resources::DialogId::kImportList;
  static constexpr pelmo_resources::MenuId kMenuBar = pelmo_resources::MenuId::kChannelPick;
  static constexpr int kCounts = 1070, kUncategorised = 1071, kCategory = 1022, kCategoryCaption = 1007,
                       kTicker = 1057, kAutoUpdate = 1059;

  CNewChannelImportDlg2();
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override;
  LRESULT OnInitDialog() override;

  CPelmoRssCategorys* m_pList = nullptr;
  std::u16string m_title;     // the window title when not empty
  std::u16string m_category;  // after OK: the category of the uncategorised channels
  BOOL m_bTicker = TRUE;
  BOOL m_bAutoUpdate = TRUE;

 private:
  LRESULT OnCommand(UINT, WPARAM wparam, LPARAM, BOOL& handled);
  HWND m_hCategories = nullptr;
};

namespace pelmo_new_channel {
// The import step over a loaded list, then the import into the service and its save: 1 when
// imported, 2 when the user cancelled.
LONG ImportList(HWND owner, CPelmoRssService* service, CPelmoRssCategorys& list);
}  // namespace pelmo_new_channel

class CNewChannelDownload : public CPelmoHeadedDialog {
 public:
  static constexpr pelmo_resources::DialogId kTemplate = pelmo_resources::DialogId::kDownload;
  static constexpr pelmo_resources::MenuId kMenuBar = pelmo_resources::MenuId::kAddCancel;
  static constexpr int kAddress = 1002;

  CNewChannelDownload();
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override;
  LRESULT OnInitDialog() override;

  CPelmoRssCategorys m_loaded;

 private:
  LRESULT OnCommand(UINT, WPARAM wparam, LPARAM, BOOL& handled);
};

class CNewChannelImportDlg : public CPelmoHeadedDialog {
 public:
  static constexpr pelmo_resources::DialogId kTemplate = pelmo_resources::DialogId::kImport;
  static constexpr pelmo_resources::MenuId kMenuBar = pelmo_resources::MenuId::kAddCancel;
  static constexpr int kLocationCaption = 1060;
  static constexpr LONG kImage = 9;

  CNewChannelImportDlg();
  ~CNewChannelImportDlg() override;
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override;
  LRESULT OnInitDialog() override;
  LRESULT OnSize(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) override;

  std::vector<std::u16string> m_locations;  // "\" for main memory, then the storage cards
  std::u16string m_captionFormat;
  CPelmoListView m_list;

 private:
  LRESULT OnCommand(UINT, WPARAM wparam, LPARAM, BOOL& handled);
  LRESULT OnActivate(UINT, WPARAM, LPARAM, BOOL&);
  std::u16string FolderOf(std::size_t location);
  void FillFiles(std::size_t location);
  void ImportSelected();
  void PlaceCaption();
};
