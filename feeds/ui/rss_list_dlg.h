// The articles of one channel: a row per article with its state icon, its title on up to two
// lines and its date; read, unread and all-read marks, the unread filter, the two sort orders,
// the channel's update, deletion, its properties, and Left and Right to the neighbouring
// channels of the main view.
#pragma once

#include "feeds/service/pelmo_language_ids.h"
#include "feeds/service/rss_model.h"
#include "feeds/ui/pelmo_dialog.h"
#include "feeds/ui/pelmo_list_view.h"

class CPelmoRssService;

// The article list's commands.
inline constexpr WORD kCmdListUpdate = 32789;
inline constexpr WORD kCmdListToggleRead = 32790;
inline constexpr WORD kCmdListAllRead = 32791;
inline constexpr WORD kCmdListSortByDate = 32793;
inline constexpr WORD kCmdListSortUnread = 32794;
inline constexpr WORD kCmdListProperties = 32795;
inline constexpr WORD kCmdListUnreadOnly = 32836;
inline constexpr WORD kCmdListClose = 32851;
inline constexpr WORD kCmdListDelete = 32868;

class CRssListDlg : public CPelmoDialog {
 public:
  static constexpr pelmo_resources::DialogId kTemplate = pelmo_resources::DialogId::kArticleList;
  static constexpr pelmo_resources::MenuId kMenuBar = pelmo_resources::MenuId::kArticleList;
  static constexpr LONG kBannerImage = 2, kIconsImage = 4;
  // Menu texts: mark read, mark unread, mark all read, mark all unread.
  static constexpr pelmo_resources::StringId kStrMarkRead = pelmo_resources::StringId::kMarkRead,
                                             kStrMarkUnread = pelmo_resources::StringId::kMarkUnread,
                                             kStrAllRead = pelmo_resources::StringId::kAllRead,
                                             kStrAllUnread = pelmo_resources::StringId::kAllUnread;

  CRssListDlg();
  ~CRssListDlg() override;

  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override;
  LRESULT OnOK() override;
  LRESULT OnCancel() override { return OnOK(); }
  LRESULT OnInitDialog() override;
  LRESULT OnSize(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) override;

  // Shows the channel (the current one when null) with `row` selected (-1: row 0).
  void ShowChannel(CPelmoRssChannel* channel, int row);
  // The menu's state for the soft-key menu `menu`.
  void UpdateMenu(HMENU menu);
  // Selects and focuses the row and scrolls it into view.
  void SelectRow(int row);

  CPelmoRssArticleList m_articles;
  CZrSafeObjectPtr<CPelmoRssChannel> m_channel;
  BOOL m_bUnreadOnly = FALSE;
  LONG m_nSortMode = kSortByDate;
  LONG m_nZoom = 2;
  CPelmoRssService* m_pService = nullptr;
  CRssArticleListView m_list;
  HIMAGELIST m_hImageList = nullptr;
  HWND m_hReaderWindow = nullptr;

 private:
  LRESULT OnCommand(UINT, WPARAM wparam, LPARAM, BOOL& handled);
  LRESULT OnListActivate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnListKey(UINT, WPARAM wparam, LPARAM, BOOL&);
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnInitMenuPopup(UINT, WPARAM wparam, LPARAM, BOOL&);
  LRESULT OnNotify(UINT, WPARAM wparam, LPARAM lparam, BOOL&);
  CPelmoRssArticle* SelectedArticle() const;
  void RedrawList();
  void Sort(LONG mode);
  bool ServiceFree();
};
