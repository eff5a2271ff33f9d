// A full-screen dialog over the HTML view: the help pages and the new-version notice. Anchors
// inside the page scroll it; web and mail links go to their handlers and close the dialog.
#pragma once

#include <string>

#include "feeds/ui/pelmo_dialog.h"

class CPelmoRssService;

class CPelmoHtmlDialog : public CPelmoDialog {
 public:
  static constexpr pelmo_resources::DialogId kTemplate = pelmo_resources::DialogId::kHtml;
  static constexpr pelmo_resources::MenuId kMenuBarHelp = pelmo_resources::MenuId::kOk,
                                           kMenuBarNotice = pelmo_resources::MenuId::kCancel;
  static constexpr int kViewId = 12321;
  static constexpr DWORD kViewStyle = 0x54000308;

  CPelmoHtmlDialog();
  ~CPelmoHtmlDialog() override = default;

  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override;
  LRESULT OnInitDialog() override;
  LRESULT OnSize(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) override;

  void SetTitle(std::u16string title) { m_title = std::move(title); }
  void SetText(std::u16string text) { m_text = std::move(text); }
  void SetUrl(std::u16string url) { m_url = std::move(url); }

  std::u16string m_title;
  std::u16string m_text;
  std::u16string m_url;
  HWND m_hView = nullptr;

 private:
  LRESULT OnViewNotify(UINT, WPARAM, LPARAM lparam, BOOL& handled);
  void LoadContent();
};

namespace pelmo_html {

// The view's library, loaded and set up once for the process; false when it is missing.
bool LoadViewLibrary();

// Where the view navigates for an address: web addresses (scheme compared without case on the
// first 8 characters) as they stand, anything else as a local file under "file://", relative
// names in the program's folder (`program_folder` ends with "\").
struct Navigation {
  std::u16string address;
  WPARAM flags = 0;
};
Navigation NavigationFor(const std::u16string& address, const std::u16string& program_folder);

// What a tapped link does in the dialog.
enum class LinkTap {
  kView,    // anchors and empty targets: the view follows them itself
  kOpen,    // web and mail links: handed to their handler, the dialog ends with 1
  kIgnore,  // anything else (programs, files): taken and nothing happens
};
LinkTap LinkTapFor(std::u16string_view target);

// The help address for a topic: `address` (the environment's "help-url" when empty) with "#"
// and the topic appended when one is given; empty when there is no help.
std::u16string HelpAddress(const std::u16string& help_url, const std::u16string& address, const std::u16string& topic);

}  // namespace pelmo_html

// Shows the help page at `topic` (may be empty) over the active window; `address` replaces the
// environment's "help-url" when given. 1 when a page was shown, 0 when there is no help.
int ShowHelp(CPelmoRssService* service, const std::u16string& topic, const std::u16string& address = {});
