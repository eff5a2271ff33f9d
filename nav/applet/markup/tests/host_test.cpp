// The markup viewer control in the host's main window, made by a test applet with the request
// chain of the applet (the local-content proxy in front of the gzip wrapper): the soft keys on
// menu bar 120, the input-panel button, keys, bar buttons and pen taps as the window receives
// them, pictures of the bars through the proxy, and the running title on the fake clock; the
// screen is probed on the back buffer, in the fixed test face.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "nav/applet/markup/zvjhtmlviewer3.h"
#include "nav/applet/web/applet_web.h"
#include "nav/draw/tests/pixel.h"
#include "nav/env/applet.h"
#include "nav/env/classes.h"
#include "nav/env/helpers.h"
#include "nav/host/tests/host_fixture.h"
#include "nav/html/html_doc.h"
#include "nav/html/html_viewer.h"
#include "platform/device/device.h"
#include "platform/gdi/png.h"
#include "platform/testing/temp_device.h"

namespace {

constexpr char kBase[] = "http://h/a/b.html";

// What the test applet made, and every link its control told it of.
struct AppletParts {
  HtmlViewer3* control = nullptr;
  IWebProxy* proxy = nullptr;
  IWeb* web = nullptr;
  std::vector<std::string> links;
};
AppletParts g_parts;

void on_notify(void*, HtmlNotify* n) {
  if (n->code == HTML_NOTIFY_LINK || n->code == HTML_NOTIFY_SUBMIT) g_parts.links.push_back(n->address ? n->address : "");
}

struct MarkupApplet : NavObject<IApplet> {
  IAppletOps table;
};

// At the start: the control over the whole screen with the proxy as its web object; keys and
// the pen go to the control.
int applet_event(IApplet* applet, std::uint16_t code, std::uint16_t wparam, std::uintptr_t dwparam) {
  auto* self = static_cast<MarkupApplet*>(applet);
  AppletParts& p = g_parts;
  if (code == EVT_APP_START) {
    IHtmlViewer3* made = nullptr;
    if (IHtmlViewer3_New(self->shell, self->module, &made) != NAV_SUCCESS) return 0;
    p.control = static_cast<HtmlViewer3*>(made);
    if (WebProxy_New(0, self->shell, self->module, &p.proxy) != NAV_SUCCESS ||
        GzipWeb_New(self->shell, self->module, &p.web) != NAV_SUCCESS)
      return 0;
    IWebProxy_SetWeb(p.proxy, p.web);
    IHtmlViewer3_SetNotifyFn(p.control, on_notify, nullptr);
    IHtmlViewer3_SetOption(p.control, HTMLOPT_WEB, reinterpret_cast<std::uintptr_t>(p.proxy));
    IHtmlViewer3_SetOption(p.control, HTMLOPT_BASE_ADDRESS, reinterpret_cast<std::uintptr_t>(kBase));
    const EnvContext* env = Env_Current();
    const NavRect r{0, 0, static_cast<std::int16_t>(env->screen_right - env->screen_left),
                    static_cast<std::int16_t>(env->screen_bottom - env->screen_top)};
    IHtmlViewer3_SetRect(p.control, &r);
    return 1;
  }
  if (code == EVT_KEY || code == EVT_PEN_DOWN || code == EVT_PEN_UP || code == EVT_PEN_MOVE)
    return p.control ? IHtmlViewer3_HandleEvent(p.control, code, wparam, static_cast<std::uint32_t>(dwparam)) : 0;
  return 1;
}

std::uint32_t applet_release(IBase* base) {
  auto* self = static_cast<MarkupApplet*>(static_cast<IApplet*>(base));
  if (--self->refs > 0) return static_cast<std::uint32_t>(self->refs);
  AppletParts& p = g_parts;
  if (p.control) IHtmlViewer3_Release(p.control);
  Nav_ReleaseAndClear(p.proxy);
  Nav_ReleaseAndClear(p.web);
  p.control = nullptr;
  Nav_ReleaseAndClear(self->shell);
  Nav_ReleaseAndClear(self->module);
  self->~MarkupApplet();
  Helper_Free(self);
  return 0;
}

int markup_applet_new(std::uint32_t, IShell* shell, IModule* module, IApplet** out) {
  *out = nullptr;
  void* block = NAV_ALLOC(sizeof(MarkupApplet));
  if (!block) return NAV_ENOMEMORY;
  auto* applet = new (block) MarkupApplet{};
  applet->refs = 1;
  applet->shell = Nav_AddRef(shell);
  applet->module = Nav_AddRef(module);
  applet->table.AddRef = IBase_AddRef;
  applet->table.Release = applet_release;
  applet->table.HandleEvent = applet_event;
  applet->ops = &applet->table;
  *out = applet;
  return NAV_SUCCESS;
}

constexpr NavRGB kRed = NAV_RGB(255, 0, 0);
constexpr NavRGB kGreen = NAV_RGB(0, 255, 0);
constexpr NavRGB kBlue = NAV_RGB(0, 0, 255);

class MarkupHost : public hosttest::HostFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.device().update_setting("fonts", "default_face", "TestFixed"));
    Html_RegisterWithParts();
    g_parts = AppletParts{};
    Host_ResetState();
    Host_SetAppletEntry(markup_applet_new);
    Host_State().instance = GetModuleHandleW(nullptr);
    open_host_window();
    ASSERT_NE(g_parts.control, nullptr);
    c_ = g_parts.control;
  }
  void TearDown() override {
    close_host_window();
    Host_SetAppletEntry(nullptr);
    Host_ResetState();
    platform::win::end_thread(GetCurrentThreadId());
    Env_ClearClasses();
    for (int p = 0; p < ENV_PART_COUNT; ++p) Env_RegisterPart(static_cast<EnvPart>(p), nullptr);
  }

  int show(const std::string& page) {
    g_parts.links.clear();
    const int result = IHtmlViewer3_SetData(c_, page.c_str(), -1);
    pump();
    return result;
  }
  // A key as the window receives it, and the ring drained.
  void key(WPARAM vk) {
    SendMessageW(window_, WM_KEYDOWN, vk, 1);
    SendMessageW(window_, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
    pump();
  }
  // A soft-key button of the bar pressed.
  void button(int command) {
    SendMessageW(window_, WM_COMMAND, static_cast<WPARAM>(command), 0);
    pump();
  }
  void tap(int x, int y) {
    SendMessageW(window_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageW(window_, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    pump();
  }
  std::u16string button_text(int command) {
    char16_t text[64] = {};
    TBBUTTONINFOW info{};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_TEXT;
    info.pszText = text;
    info.cchText = 64;
    if (SendMessageW(Host_State().menu_bar, TB_GETBUTTONINFOW, static_cast<WPARAM>(command), reinterpret_cast<LPARAM>(&info)) < 0)
      return u"<none>";
    return text;
  }
  const HtmlView* view() const { return static_cast<const HtmlView*>(c_->current); }
  std::string shown_text() const { return view()->text ? std::string(view()->text, static_cast<std::size_t>(view()->text_length)) : ""; }

  // The back buffer's pixel as the colour the test wrote when it is that colour at the
  // buffer's depth (each channel within 8).
  NavRGB at(int x, int y) const {
    return envtest::nearest(envtest::pixel(Host_State().env, x, y), {kRed, kGreen, kBlue, NavRGB{0}, HV3_WHITE});
  }
  // Writes the back buffer to bin/test-output/markup_host_NAME.png.
  void shot(const std::string& name) {
    const std::filesystem::path out = platform::executable_dir() / "test-output" / ("markup_host_" + name + ".png");
    std::filesystem::create_directories(out.parent_path());
    EXPECT_TRUE(platform::write_png(Host_State().env->dc.bitmap, out).ok()) << out;
  }
  // The fake clock forward in steps of 50 ms, the window's timers run at each.
  void advance(std::int64_t ms) {
    for (std::int64_t step = 0; step < ms; step += 50) {
      clock_.clock().advance(50);
      pump();
    }
  }

  platform::test::FakeClockScope clock_;
  HtmlViewer3* c_ = nullptr;
};

using Links = std::vector<std::string>;

// The soft keys on bar 120: the defaults, a page's own, the keys of the shown document of a
// multi-document page, and the keys and bar buttons that follow them.
TEST_F(MarkupHost, SoftKeysOnTheMenuBar) {
  show("<html><body>plain<zv_softkey accesskey=soft1 action=late label=Late></body></html>");
  EXPECT_EQ(Host_State().menu_state, 1);
  EXPECT_EQ(button_text(40000), u"回上一頁");
  EXPECT_EQ(button_text(40001), u"回主選單");
  key(VK_F1);
  key(VK_F2);
  EXPECT_EQ(g_parts.links, (Links{"device:backward", "device:toppage"}));
  g_parts.links.clear();
  button(40000);
  button(40001);
  EXPECT_EQ(g_parts.links, (Links{"device:backward", "device:toppage"}));

  // A page with only "soft2" keeps the first default.
  show("<zv_softkey accesskey=soft2 action=\"menu.html\" label=\"Menu\"><html><body>own</body></html>");
  EXPECT_EQ(button_text(40000), u"回上一頁");
  EXPECT_EQ(button_text(40001), u"Menu");
  key(VK_F2);
  EXPECT_EQ(g_parts.links, (Links{"http://h/a/menu.html"}));

  // On a multi-document page the keys inside the shown document count, and change with it.
  show("<zv_tab label=A><zv_tab label=B>"
       "<html><zv_softkey accesskey=soft2 action=zero.html label=Zero>d0</html>\n"
       "<html selected><zv_softkey accesskey=soft1 action=one.html label=One>d1</html>");
  ASSERT_EQ(c_->shown, 1);
  EXPECT_EQ(button_text(40000), u"One");
  EXPECT_EQ(button_text(40001), u"回主選單");
  key(VK_LEFT);
  ASSERT_EQ(c_->shown, 0);
  EXPECT_EQ(button_text(40000), u"回上一頁");
  EXPECT_EQ(button_text(40001), u"Zero");
  key(VK_F2);
  EXPECT_EQ(g_parts.links, (Links{"http://h/a/zero.html"}));
}

// A text input shows the input-panel button on bar 120; while the viewer's editor is open (code
// 6, here the full-view editor of a text area) every key, the soft keys too, is the viewer's.
TEST_F(MarkupHost, TextInputsAndTheirEditor) {
  show("<html><body>none</body></html>");
  EXPECT_EQ(Host_State().input_panel_button, 0);
  HWND bar = Host_State().menu_bar;
  show("<html><body><form action=find><textarea name=t>x</textarea><input type=text name=q></form></body></html>");
  EXPECT_EQ(Host_State().input_panel_button, 1);
  EXPECT_EQ(Host_State().input_panel_changed, 0) << "bar 120 made again with the button";
  EXPECT_NE(Host_State().menu_bar, bar);
  EXPECT_EQ(button_text(40000), u"回上一頁");

  key(VK_RETURN);  // opens the editor of the focused text area
  ASSERT_EQ(c_->last_code, HTML_NOTIFY_OPENED);
  key(VK_F2);
  EXPECT_TRUE(g_parts.links.empty());
  EXPECT_NE(c_->last_code, HTML_NOTIFY_OPENED) << "the viewer took the soft key and closed its editor";
  EXPECT_EQ(view()->editor, nullptr);
  key(VK_F1);
  EXPECT_EQ(g_parts.links, (Links{"device:backward"}));

  show("<html><body>none again</body></html>");
  EXPECT_EQ(Host_State().input_panel_button, 0);
}

// A tap on a tab shows its document; a tap on the document shown changes nothing.
TEST_F(MarkupHost, TabTapsShowTheirDocument) {
  show("<zv_tab label=One bgcolor=#00FF00 selcolor=#FF0000><zv_tab label=Two bgcolor=#00FF00 selcolor=#FF0000>"
       "<html>name=d0</html>\n<html>name=d1</html>");
  ASSERT_EQ(c_->tab_count, 2);
  const NavRect s = c_->tab_rect;
  int fit = 0;
  const int first_width = IDisplay_MeasureTextEx(c_->display, NAV_FONT_NORMAL, u"One", -1, 1000, &fit) + 4;
  const int second_x = s.x + 2 + first_width + 1 + 3;
  EXPECT_EQ(at(s.x + 4, s.y + s.dy - 4), kRed) << "the shown tab in its selected colour";
  EXPECT_EQ(at(second_x, s.y + s.dy - 4), kGreen);
  tap(second_x, s.y + 8);
  EXPECT_EQ(c_->shown, 1);
  EXPECT_NE(shown_text().find("name=d1"), std::string::npos);
  EXPECT_EQ(at(s.x + 4, s.y + s.dy - 4), kGreen);
  EXPECT_EQ(at(second_x, s.y + s.dy - 4), kRed);
  shot("tabs");
  tap(second_x, s.y + 8);
  EXPECT_EQ(c_->shown, 1);
  tap(s.x + 4, s.y + 8);
  EXPECT_EQ(c_->shown, 0);
  EXPECT_TRUE(g_parts.links.empty());
}

// Bars whose pictures come through the proxy (icons of the built-in package), a bar whose
// picture is missing showing its alternative text, and the body margins around the HTML area.
TEST_F(MarkupHost, ImageBarsThroughTheProxyAndMargins) {
  show("<zv_img valign=top src=\"icon://2\" align=center bgcolor=#FF0000>"
       "<zv_img valign=bottom src=\"icon://999\" alt=\"Bottom line\" bgcolor=#00FF00 textcolor=#000000>"
       "<zv_body bgcolor=#0000FF hspace=10 vspace=0>"
       "<html><body>Page</body></html>");
  ASSERT_NE(c_->bar_image[HV3_BAR_TOP], nullptr);
  EXPECT_EQ(c_->bar_image[HV3_BAR_BOTTOM], nullptr);
  ASSERT_NE(c_->bar_text[HV3_BAR_BOTTOM], nullptr);
  const int w = c_->rect.dx;
  const int h = c_->rect.dy;
  const int bottom = c_->bar_rect[HV3_BAR_BOTTOM].dy;
  EXPECT_EQ(c_->bar_rect[HV3_BAR_TOP].dy, 16);
  EXPECT_EQ(c_->inner.y, 16);
  EXPECT_EQ(c_->inner.x, 10);
  EXPECT_EQ(c_->inner.dx, w - 20);
  EXPECT_EQ(c_->inner.dy, h - 16 - bottom);
  shot("bars");
  // The top band with the icon in its middle; the bottom band with its text.
  EXPECT_EQ(at(4, 8), kRed);
  EXPECT_EQ(at(w - 4, 8), kRed);
  bool icon = false;
  for (int y = 0; y < 16; ++y)
    for (int x = (w - 16) / 2; x < (w + 16) / 2; ++x) icon = icon || at(x, y) != kRed;
  EXPECT_TRUE(icon);
  EXPECT_EQ(at(w - 4, h - bottom / 2), kGreen);
  EXPECT_EQ(at(2, h - bottom / 2), NavRGB{0}) << "the text's first glyph of the test face";
  // The margins in the body colour beside the HTML area, none above or below it.
  EXPECT_EQ(at(4, h / 2), kBlue);
  EXPECT_EQ(at(w - 6, h / 2), kBlue);
  EXPECT_NE(at(w / 2, 17), kBlue);
  EXPECT_NE(at(w / 2, h - bottom - 2), kBlue);
}

// The boxes and screen conditions of picture bars as the page gives them, on a control 240
// pixels wide: a box narrower than the picture counts as none, a taller one centres the picture
// while the inset stays the picture's height; portrait 1 shows a top bar, portrait 0 hides a
// left one.
TEST_F(MarkupHost, BarBoxesAndConditionsFromThePage) {
  show("<zv_img valign=top src=\"icon://2\" width=10 height=30 align=center portrait=1 bgcolor=#FF0000>"
       "<zv_img valign=bottom src=\"icon://2\" scale=2 width=40 align=right bgcolor=#00FF00>"
       "<zv_img valign=left src=\"icon://3\" portrait=0 bgcolor=#0000FF>"
       "<html><body>Page</body></html>");
  ASSERT_EQ(c_->rect.dx, 240);
  const int h = c_->rect.dy;
  const NavRect& top = c_->bar_rect[HV3_BAR_TOP];
  EXPECT_EQ(top.x, 112);
  EXPECT_EQ(top.y, 7);
  EXPECT_EQ(top.dx, 16);
  EXPECT_EQ(top.dy, 16);
  const NavRect& bottom = c_->bar_rect[HV3_BAR_BOTTOM];
  EXPECT_EQ(bottom.x, 240 - 40 + 4);
  EXPECT_EQ(bottom.y, h - 32);
  EXPECT_EQ(bottom.dy, 32);
  EXPECT_EQ(HtmlViewer3_BarShown(c_, HV3_BAR_TOP), 1);
  EXPECT_EQ(HtmlViewer3_BarShown(c_, HV3_BAR_LEFT), 0);
  EXPECT_EQ(c_->inner.x, 0);
  EXPECT_EQ(c_->inner.y, 16);
  EXPECT_EQ(c_->inner.dy, h - 16 - 32);
  shot("boxes");
  // The top band runs with the picture, 7 pixels down; no left band.
  EXPECT_EQ(at(4, 8), kRed);
  EXPECT_EQ(at(4, 21), kRed);
  EXPECT_NE(at(4, 3), kRed);
  EXPECT_NE(at(2, h / 2), kBlue);
  EXPECT_EQ(at(4, h - 8), kGreen);
}

// The running title stands 2,000 ms, then runs; a followed link stops it where it stands. The
// version text of the page is the shell's.
TEST_F(MarkupHost, RunningTitleStopsWhenALinkIsFollowed) {
  show("<zv_img valign=top alt=\"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\" option=overlap bgcolor=#00FF00>"
       "<html><body>v<%=$mif_version%> <a href=next.html>next</a></body></html>");
  ASSERT_NE(c_->bar_text[HV3_BAR_TOP], nullptr);
  EXPECT_NE(shown_text().find("v1.0.0.0 "), std::string::npos) << shown_text();
  EXPECT_EQ(c_->marquee, 0);
  advance(1950);
  EXPECT_EQ(c_->marquee, 0);
  advance(100);
  EXPECT_EQ(c_->marquee, 1);
  key(VK_RETURN);
  EXPECT_EQ(g_parts.links, (Links{"http://h/a/next.html"}));
  EXPECT_EQ(c_->marquee, -1);
  advance(2000);
  EXPECT_EQ(c_->marquee, -1);
}

}  // namespace
