// The main window's client: a modeless child dialog filled by the list of categories, at most
// one of them expanded with its channels below it. It keeps the rows in step with the data
// model, walks the channels for the article list, hands activations to the frame and paints
// the skin's background behind the list.
#pragma once

#include "feeds/service/pelmo_language_ids.h"
#include "feeds/service/rss_model.h"
#include "feeds/ui/pelmo_list_view.h"
#include "platform/api/commctrl.h"
#include "platform/ui/window.h"

class CPelmoRssService;

// The main view's dialog template and the skin images it shows.
inline constexpr UINT kViewTemplate = pelmo_resources::Id(pelmo_resources::DialogId::kChannelView);
inline constexpr LONG kViewIconsImage = 9;
inline constexpr LONG kViewBackgroundImage = 3;
// Two presses of these keys this close together stop the service.
inline constexpr UINT kDoublePressMs = 300;

class CPelmoRssView : public CDialogImpl<CPelmoRssView> {
 public:
  static constexpr UINT IDD = kViewTemplate;

  CPelmoRssView() = default;
  ~CPelmoRssView() override;

  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override;
  void OnFinalMessage(HWND) override {}

  // Renews the category reference; shows `name` (the selection's when empty) and its channels
  // when `expand`. The category's row, -1 when none matched.
  int ShowCategory(std::u16string_view name, bool expand);
  CPelmoRssChannel* GetSelectedChannel();
  DWORD_PTR GetItemObject(int row);
  CPelmoRssChannel* SelectChannelById(LONG value);
  CPelmoRssChannel* SelectNextChannel(int start = -1);
  CPelmoRssChannel* SelectPrevChannel();
  // The dialog-message processing of the view window.
  BOOL PreTranslateMessage(MSG* msg);
  // Takes a fresh reference to the service's category list.
  void RenewCategories();
  void RedrawAll();

  bool IsCategoryRow(int row) const { return row >= 0 && m_list.GetHiddenText(row) == u"fdr"; }
  bool IsChannelRow(int row) const { return row >= 0 && m_list.GetHiddenText(row) == u"cha"; }

  CPelmoRssService* m_pService = nullptr;
  CPelmoRssCategoryList m_categories;
  CRssChannelListView m_list;
  HIMAGELIST m_hImageList = nullptr;
  HBRUSH m_hBackgroundBrush = nullptr;

  // The time stamp of the last 0x78 or 0x09 press of any view (0: none yet).
  static DWORD s_lastKeyTick;

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnActivate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnNotifyFrame(UINT message, WPARAM wparam, LPARAM lparam, BOOL&);
  LRESULT OnSize(UINT, WPARAM wparam, LPARAM lparam, BOOL&);
  LRESULT OnListKey(UINT, WPARAM wparam, LPARAM, BOOL&);
  LRESULT OnCtlColorStatic(UINT, WPARAM wparam, LPARAM, BOOL&);
  void SelectRow(int row);
  CPelmoRssCategory* CategoryAt(int row) const;
  CPelmoRssChannel* ChannelAt(int row) const;
  // Shows `category` expanded and selects its last channel.
  CPelmoRssChannel* ShowLastChannelOf(CPelmoRssCategory* category);
};
