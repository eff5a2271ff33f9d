/*
 * Shows a page in a viewer object and prints what the viewer notifies. run sets the notify
 * function, base address and rectangle before it hands over the page, then pumps the host until
 * the page has loaded, and only then applies the keys and writes the picture. Owner joins the two
 * sides: notify counts the loaded notifications and the wait reads that count.
 */
#include "tools/htmlview/run.h"

#include <cstdio>
#include <string>

#include "nav/env/applet.h"
#include "nav/env/class_ids.h"
#include "nav/env/env.h"
#include "nav/html/html_viewer.h"
#include "nav/shell/shell.h"
#include "tools/htmlview/view_host.h"

namespace htmlview {
namespace {

// A null or empty string becomes a dash, so the field is not blank and printf gets no null for %s.
const char* text_or_dash(const char* text) { return text && text[0] ? text : "-"; }

// What the owner sees.
struct Owner {
  int loaded = 0;
  static void notify(void* user, HtmlNotify* r) {
    auto* self = static_cast<Owner*>(user);
    // The element is printed only for codes from HTML_NOTIFY_LINK to HTML_NOTIFY_FOCUS; other
    // codes show offset -1.
    std::printf("notify code=%d offset=%d kind=%d address=%s method=%s data=%s\n", r->code,
                r->code >= HTML_NOTIFY_LINK && r->code <= HTML_NOTIFY_FOCUS ? r->element : -1, r->kind,
                text_or_dash(r->address), text_or_dash(r->method), text_or_dash(r->data));
    std::fflush(stdout);
    if (r->code == HTML_NOTIFY_LOADED) ++self->loaded;
  }
};

}  // namespace

int run(int argc, char** argv) {
  ViewOptions o;
  if (const std::string problem = parse_view_options(argc, argv, "run", true, o); !problem.empty()) return fail(problem);
  std::string page;
  ViewHost host;
  if (const std::string problem = host.open(o, page); !problem.empty()) return fail(problem);
  void* made = nullptr;
  if (IShell_CreateInstance(host.shell(), CLSID_HTMLVIEWER, &made) != NAV_SUCCESS || !made)
    return fail("cannot make a viewer");
  auto* viewer = static_cast<IHtmlViewer*>(made);
  Owner owner;
  IHtmlViewer_SetNotifyFn(viewer, Owner::notify, &owner);
  IHtmlViewer_SetOption(viewer, HTMLOPT_BASE_ADDRESS, reinterpret_cast<std::uintptr_t>(o.base.c_str()));
  NavRect rect{0, 0, static_cast<std::int16_t>(o.width), static_cast<std::int16_t>(o.height)};
  IHtmlViewer_SetRect(viewer, &rect);
  IHtmlViewer_SetData(viewer, page.data(), static_cast<std::int32_t>(page.size()));
  host.pump_until([&] { return owner.loaded > 0; }, [&] { IHtmlViewer_Stop(viewer); });
  host.apply_keys(
      o.keys, rect, [&](std::uint16_t event, std::uint16_t key, std::uint32_t data) { IHtmlViewer_HandleEvent(viewer, event, key, data); },
      [&](const NavRect& r) { IHtmlViewer_SetRect(viewer, &r); }, nullptr);

  int code = 0;
  // A failed write only sets the exit code, so the viewer is still released below, while owner and
  // host exist.
  if (!o.out.empty())
    if (const std::string problem = host.write_picture(rect, o.out); !problem.empty()) code = fail(problem);
  IHtmlViewer_Release(viewer);
  return code;
}

}  // namespace htmlview
