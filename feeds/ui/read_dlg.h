// The article reader: one article as a page in the HTML view with its title, date, text,
// pictures from the image cache and the rows of links to the web page, the media and the
// neighbouring articles; zoom, copy of the selection, the text saved, mail, the browser, the
// read, unread and kept marks, deletion, the channel's properties and subscription links.
#pragma once

#include <string>

#include "feeds/service/pelmo_language_ids.h"
#include "feeds/service/rss_model.h"
#include "feeds/ui/pelmo_dialog.h"
#include "feeds/ui/windows_hook.h"
#include "feeds/zr/zr_lock.h"
#include "platform/ui/window.h"

class CPelmoRssService;

// The reader's commands.
inline constexpr WORD kCmdReadAllRead = 32791;
inline constexpr WORD kCmdReadProperties = 32795;
inline constexpr WORD kCmdReadClose = 32796;
inline constexpr WORD kCmdReadUnread = 32798;
inline constexpr WORD kCmdReadBrowser = 32799;
inline constexpr WORD kCmdReadZoom0 = 32823;  // to 32827 for level 4
inline constexpr WORD kCmdReadMail = 32839;
inline constexpr WORD kCmdReadCloseList = 32851;
inline constexpr WORD kCmdReadDelete = 32868;
inline constexpr WORD kCmdReadNothing = 32869;
inline constexpr WORD kCmdReadKeep = 32870;

class CReadDlg : public CDialogImpl<CReadDlg>,
                 public CPelmoSPDialogExt<CReadDlg, 4>,
                 public CZrTimesLock,
                 public CWindowsHook {
 public:
  static constexpr pelmo_resources::DialogId IDD = pelmo_resources::DialogId::kPage;
  static constexpr pelmo_resources::MenuId kMenuBar = pelmo_resources::MenuId::kPage;
  static constexpr int kViewId = 12321;
  static constexpr DWORD kViewStyle = 0x4400010A;
  static constexpr pelmo_resources::StringId kStrLink = pelmo_resources::StringId::kLink,
                                             kStrPlay = pelmo_resources::StringId::kPlay,
                                             kStrPrev = pelmo_resources::StringId::kPrev,
                                             kStrNext = pelmo_resources::StringId::kNext,
                                             kStrStandAloneKey = pelmo_resources::StringId::kStandAloneKey;

  CReadDlg();
  ~CReadDlg() override;

  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override;
  void OnFinalMessage(HWND) override {}
  LRESULT HookProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

  // The extension's entries.
  LRESULT OnOK();
  LRESULT OnCancel();
  LRESULT OnInitDialog();

  // Modal over `parent` from the language module's template.
  INT_PTR DoModal(HWND parent);
  // Stand-alone: a top-level window of the same template, `frame` its owner window; null when
  // the template is missing or the window cannot be made.
  HWND CreateStandAlone(HWND frame);
  // Whether a stand-alone reader window is up.
  bool IsStandAlone() const { return m_hOwnerWindow != nullptr && m_hWnd && ::IsWindow(m_hWnd); }

  void ShowArticle();
  // After the opener set another channel and article: finds its index and shows it.
  void ShowNewArticle() {
    FindIndex();
    ShowArticle();
  }
  void Step(int delta);
  // The page's texts for the shown article.
  std::u16string PageSource() const { return m_lastPage; }

  CPelmoRssArticle* m_pArticle = nullptr;
  CZrSafeObjectPtr<CPelmoRssChannel> m_channel;
  CPelmoRssArticleList m_articles;
  LONG m_nIndex = -1;
  HWND m_hOwnerWindow = nullptr;
  LONG m_nZoom = 2;
  CPelmoRssService* m_pService = nullptr;
  HWND m_hView = nullptr;
  std::u16string m_title;
  std::u16string m_dateText;
  BOOL m_bControl = FALSE;
  pelmo_resources::MenuId m_nMenuBarId = kMenuBar;

 private:
  LRESULT OnCommand(UINT, WPARAM wparam, LPARAM, BOOL& handled);
  LRESULT OnNotifyUi(UINT, WPARAM wparam, LPARAM lparam, BOOL&);
  LRESULT OnSize(UINT, WPARAM wparam, LPARAM, BOOL& handled);
  LRESULT OnActivate(UINT, WPARAM wparam, LPARAM, BOOL& handled);
  LRESULT OnInitMenuPopup(UINT, WPARAM wparam, LPARAM, BOOL&);
  LRESULT OnHelp(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnViewNotify(UINT, WPARAM, LPARAM lparam, BOOL& handled);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnHotSpot(const std::u16string& target, const std::u16string& data);
  LRESULT OnInlineImage(const std::u16string& target, DWORD cookie);
  // Ends a modal run with `result` or destroys a stand-alone window; `tellOwner`: a stand-alone
  // reader then posts code 11 with 0 to its former owner (the main window comes forward).
  void Close(INT_PTR result, bool tellOwner = false);
  void FindIndex();
  void CopySelection();
  void SaveText();
  void Subscribe(const std::u16string& text);
  // Starts a program of the Windows folder with `parameters`; false when it did not start.
  bool Start(const char16_t* program, const std::u16string& parameters, ULONG mask);
  // Opens `file` with its handler (the shell chooses it), waiting for nothing.
  void OpenInShell(const std::u16string& file);
  HWND Notified() const;

  std::u16string m_lastPage;
  bool m_bModal = false;
};
