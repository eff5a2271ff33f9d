#include "tools/htmlview/markup.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "nav/applet/markup/zvjhtmlviewer3.h"
#include "nav/applet/markup/zvjpopup.h"
#include "nav/applet/web/applet_web.h"
#include "nav/html/html_viewer.h"
#include "platform/base/text.h"
#include "tools/htmlview/view_host.h"

namespace htmlview {
namespace {

// What the owner sees: links and submissions, one a line, as they come.
struct Owner {
  int loaded = 0;
  static void notify(void* user, HtmlNotify* r) {
    auto* self = static_cast<Owner*>(user);
    if (r->code == HTML_NOTIFY_LOADED) ++self->loaded;
    if (r->code == HTML_NOTIFY_LINK) std::printf("link %s\n", r->address ? r->address : "");
    if (r->code == HTML_NOTIFY_SUBMIT)
      std::printf("submit %s method=%s data=%s\n", r->address ? r->address : "", r->method ? r->method : "",
                  r->data ? r->data : "");
    std::fflush(stdout);
  }
};

// The soft keys as the control holds them, one a line: the key, its label and its action.
std::string soft_key_lines(const HtmlViewer3* c) {
  std::string lines;
  for (int i = 0; i < c->soft_key_count; ++i) {
    const SoftKeyEntry& k = c->soft_keys[i];
    lines += std::string("softkey ") + k.accesskey + " label=\"" + platform::utf16_to_utf8(platform::u16_view(k.label)) +
             "\" action=" + k.action + "\n";
  }
  return lines;
}

std::string utf8(const char16_t* text) { return platform::utf16_to_utf8(platform::u16_view(text)); }

// A launcher page's state after each step: the current menu, its selected item and the focus
// area ("menu 1 "Weather" item 0 "Today" focus items").
std::string launcher_line(HtmlViewer3* c) {
  if (HvStyle_MenuLimit(c) == 0) return "launcher without menus\n";
  const MenuEntry& m = c->menus[c->current_menu];
  std::string line = "menu " + std::to_string(c->current_menu) + " \"" + utf8(m.title) + "\"";
  if (const MenuItemEntry* item = HvStyle_CurrentItem(c))
    line += " item " + std::to_string(m.selected) + " \"" + utf8(item->title) + "\"";
  else
    line += " item none";
  return line + (c->focus_area == 1 ? " focus items\n" : " focus menus\n");
}

// A popup page: the zv_popup tag before the page's first "<html".
bool is_popup_page(const std::string& page) {
  const std::size_t tag = page.find("<zv_popup");
  return tag != std::string::npos && tag < page.find("<html");
}

std::string popup_line(const Popup* p) {
  if (p->open_step != 0) return "popup opening step " + std::to_string(p->open_step - 1) + "\n";
  return p->open_flag ? "popup open\n" : "popup closed\n";
}

// The request chain the control and its HTML viewers fetch through: the local-content proxy
// (stock pages, icons, the logo) in front of the gzip wrapper and the environment's web object.
struct Chain {
  IWebProxy* proxy = nullptr;
  IWeb* web = nullptr;
  ~Chain() {
    Nav_ReleaseAndClear(proxy);
    Nav_ReleaseAndClear(web);
  }
};

void print(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

// A popup page in a popup 10 pixels inside the view: each opening step and the open popup, then
// the popup's state and its notified actions after each key.
int show_popup(ViewHost& host, const ViewOptions& o, const std::string& page, IWebProxy* proxy, Owner& owner) {
  IPopup* made = nullptr;
  if (IPopup_New(host.shell(), host.module(), &made) != NAV_SUCCESS) return fail("cannot make the popup control");
  auto* popup = static_cast<Popup*>(made);
  IPopup_SetNotifyFn(popup, Owner::notify, &owner);
  IPopup_SetOption(popup, HTMLOPT_WEB, reinterpret_cast<std::uintptr_t>(proxy));
  if (!o.base.empty()) IPopup_SetOption(popup, HTMLOPT_BASE_ADDRESS, reinterpret_cast<std::uintptr_t>(o.base.c_str()));
  NavRect rect{0, 0, static_cast<std::int16_t>(o.width), static_cast<std::int16_t>(o.height)};
  const NavRect box{10, 10, static_cast<std::int16_t>(o.width - 20), static_cast<std::int16_t>(o.height - 20)};
  IPopup_SetRect(popup, &box);
  IPopup_SetData(popup, page.c_str(), -1);
  // Each step as it is drawn, 20 ms apart.
  std::string shown;
  const auto report = [&] {
    if (popup->open_step == 1) return;  // no box drawn yet
    const std::string now = popup_line(popup);
    if (now != shown) print(now);
    shown = now;
  };
  const auto stop = [&] { IPopup_Close(popup); };
  host.pump_until([&] { report(); return popup->open_step == 0; }, stop);
  const HtmlViewer3* inner = static_cast<HtmlViewer3*>(popup->viewer);
  if (popup->open_flag && !inner->launcher) host.pump_until([&] { return owner.loaded > 0; }, [&] { IPopup_Stop(popup); });
  host.pump_pending();
  if (popup->open_flag) IPopup_Redraw(popup);
  host.apply_keys(
      o.keys, rect, [&](std::uint16_t event, std::uint16_t key, std::uint32_t data) { IPopup_HandleEvent(popup, event, key, data); },
      [&](const NavRect& turned) {
        // The popup keeps 10 pixels from the turned view's edges.
        const NavRect moved{10, 10, static_cast<std::int16_t>(turned.dx - 20), static_cast<std::int16_t>(turned.dy - 20)};
        IPopup_SetRect(popup, &moved);
        if (!popup->open_flag) return;
        IDisplay_DrawRect(host.env()->display, &turned, NAV_RGB_NONE, HV3_WHITE, NAV_RECT_FILL);
        Popup_DrawFrame(popup);
        IHtmlViewer3_SetRect(popup->viewer, &popup->viewer_rect);
        IPopup_Redraw(popup);
      },
      [&] { print(popup_line(popup)); });
  int code = 0;
  if (!o.out.empty())
    if (const std::string problem = host.write_picture(rect, o.out); !problem.empty()) code = fail(problem);
  IPopup_Release(popup);
  return code;
}

}  // namespace

int markup(int argc, char** argv) {
  ViewOptions o;
  if (const std::string problem = parse_view_options(argc, argv, "markup", false, o); !problem.empty())
    return fail(problem);
  std::string page;
  ViewHost host;
  if (const std::string problem = host.open(o, page); !problem.empty()) return fail(problem);
  Chain chain;
  if (WebProxy_New(0, host.shell(), host.module(), &chain.proxy) != NAV_SUCCESS ||
      GzipWeb_New(host.shell(), host.module(), &chain.web) != NAV_SUCCESS)
    return fail("cannot make the request chain");
  IWebProxy_SetWeb(chain.proxy, chain.web);
  Owner owner;
  if (is_popup_page(page)) return show_popup(host, o, page, chain.proxy, owner);
  IHtmlViewer3* made = nullptr;
  if (IHtmlViewer3_New(host.shell(), host.module(), &made) != NAV_SUCCESS) return fail("cannot make the markup control");
  auto* control = static_cast<HtmlViewer3*>(made);
  IHtmlViewer3_SetNotifyFn(control, Owner::notify, &owner);
  IHtmlViewer3_SetOption(control, HTMLOPT_WEB, reinterpret_cast<std::uintptr_t>(chain.proxy));
  if (!o.base.empty())
    IHtmlViewer3_SetOption(control, HTMLOPT_BASE_ADDRESS, reinterpret_cast<std::uintptr_t>(o.base.c_str()));
  NavRect rect{0, 0, static_cast<std::int16_t>(o.width), static_cast<std::int16_t>(o.height)};
  IHtmlViewer3_SetRect(control, &rect);
  // The control hands a document to its HTML viewer unless the page is a launcher page or its
  // refresh was followed; only then is there loading to wait for.
  const int followed = IHtmlViewer3_SetData(control, page.c_str(), -1);
  if (!control->launcher && (control->multi || followed == 0))
    host.pump_until([&] { return owner.loaded > 0; }, [&] { NavOps<HtmlViewer3Ops>(control)->Stop(control); });
  host.pump_pending();
  std::string keys = soft_key_lines(control);
  std::fputs(keys.c_str(), stdout);
  host.apply_keys(
      o.keys, rect,
      [&](std::uint16_t event, std::uint16_t key, std::uint32_t data) { IHtmlViewer3_HandleEvent(control, event, key, data); },
      [&](const NavRect& r) { IHtmlViewer3_SetRect(control, &r); },
      [&] {
        // A key that showed another document may have brought other soft keys.
        const std::string now = soft_key_lines(control);
        if (now != keys) std::fputs(now.c_str(), stdout);
        keys = now;
        std::fflush(stdout);
        if (!control->launcher) return;
        // Style 25 moves through its frames before the next key.
        host.pump_until([&] { return control->anim.frame == -1 && control->anim.queued == 0; },
                        [&] { HvStyle_ResetAnimation(control); });
        print(launcher_line(control));
      });

  int code = 0;
  if (!o.out.empty())
    if (const std::string problem = host.write_picture(rect, o.out); !problem.empty()) code = fail(problem);
  IHtmlViewer3_Release(control);
  return code;
}

}  // namespace htmlview
