#include "tools/htmlview/markup.h"

#include <cstdio>
#include <string>

#include "nav/applet/markup/zvjhtmlviewer3.h"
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
  IHtmlViewer3* made = nullptr;
  if (IHtmlViewer3_New(host.shell(), host.module(), &made) != NAV_SUCCESS) return fail("cannot make the markup control");
  auto* control = static_cast<HtmlViewer3*>(made);
  Owner owner;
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
      });

  int code = 0;
  if (!o.out.empty())
    if (const std::string problem = host.write_picture(rect, o.out); !problem.empty()) code = fail(problem);
  IHtmlViewer3_Release(control);
  return code;
}

}  // namespace htmlview
