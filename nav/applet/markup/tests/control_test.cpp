// The markup viewer control on pages: soft keys and access keys, multi-document pages and their
// state texts, the meta refresh, link addresses and the version text, with every link the owner
// is told of recorded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nav/applet/markup/zvjhtmlviewer3.h"
#include "nav/env/applet.h"
#include "nav/env/classes.h"
#include "nav/env/env.h"
#include "nav/env/helpers.h"
#include "nav/html/html_doc.h"
#include "nav/html/html_viewer.h"
#include "platform/testing/temp_device.h"

namespace {

class MarkupControl : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.device().update_setting("fonts", "default_face", "TestFixed"));
    Html_RegisterWithParts();
    EnvSettings s{};
    s.screen_width = 240;
    s.screen_height = 320;
    env_ = Env_Create(&s);
    ASSERT_NE(env_, nullptr);
    IHtmlViewer3* made = nullptr;
    ASSERT_EQ(IHtmlViewer3_New(env_->shell, Env_GetModule(env_), &made), NAV_SUCCESS);
    c_ = static_cast<HtmlViewer3*>(made);
    IHtmlViewer3_SetNotifyFn(c_, record, this);
    const NavRect r{0, 0, 240, 300};
    IHtmlViewer3_SetRect(c_, &r);
  }
  void TearDown() override {
    if (c_) IHtmlViewer3_Release(c_);
    if (env_) Env_Destroy(env_);
    Env_ClearClasses();
    for (int p = 0; p < ENV_PART_COUNT; ++p) Env_RegisterPart(static_cast<EnvPart>(p), nullptr);
  }
  static void record(void* user, HtmlNotify* n) {
    if (n->code == HTML_NOTIFY_LINK || n->code == HTML_NOTIFY_SUBMIT)
      static_cast<MarkupControl*>(user)->links_.push_back(n->address ? n->address : "");
  }
  void base(const char* address) { IHtmlViewer3_SetOption(c_, HTMLOPT_BASE_ADDRESS, reinterpret_cast<std::uintptr_t>(address)); }
  int show(const std::string& page) { return IHtmlViewer3_SetData(c_, page.c_str(), -1); }
  int key(std::uint16_t k) { return IHtmlViewer3_HandleEvent(c_, EVT_KEY, k, 0); }
  const SoftKeyEntry* soft(const char* name) const {
    for (int i = 0; i < c_->soft_key_count; ++i)
      if (std::string(c_->soft_keys[i].accesskey) == name) return &c_->soft_keys[i];
    return nullptr;
  }
  // The name of the document the current viewer has: the text after its first "name=".
  std::string shown_text() {
    const HtmlView* view = static_cast<const HtmlView*>(c_->current);
    if (!view->text) return "";
    const std::string text(view->text, static_cast<std::size_t>(view->text_length));
    const std::size_t at = text.find("name=");
    return at == std::string::npos ? "" : text.substr(at + 5, 2);
  }

  platform::test::TempDevice device_;
  EnvContext* env_ = nullptr;
  HtmlViewer3* c_ = nullptr;
  std::vector<std::string> links_;
};

TEST_F(MarkupControl, DefaultAndPageSoftKeys) {
  show("<html><body>plain</body></html>");
  ASSERT_EQ(c_->soft_key_count, 2);
  EXPECT_EQ(std::u16string(soft("soft1")->label), u"回上一頁");
  EXPECT_EQ(std::u16string(soft("soft2")->label), u"回主選單");
  EXPECT_EQ(key(KEY_SOFT1), 1);
  EXPECT_EQ(key(KEY_SOFT2), 1);
  EXPECT_EQ(links_, (std::vector<std::string>{"device:backward", "device:toppage"}));

  show("<zv_softkey accesskey=soft2 action=\"menu.html\" label=\"Menu\"><html><zv_softkey accesskey=soft1 "
       "action=late label=Late>x</html>");
  EXPECT_EQ(std::u16string(soft("soft1")->label), u"回上一頁");
  EXPECT_EQ(std::u16string(soft("soft2")->label), u"Menu");
  EXPECT_STREQ(soft("soft2")->action, "menu.html");

  // While the viewer edits a text field every key is its own.
  links_.clear();
  c_->last_code = HTML_NOTIFY_OPENED;
  key(KEY_SOFT1);
  EXPECT_TRUE(links_.empty());
}

// Access-key links: an ordinary address is notified against the base, "device:cancelkey" takes
// the key, "device:dummy" hands it on to the HTML viewer, which works it as its own (here its
// access key, which focuses and follows the dummy link; the applet does nothing for it).
struct AccessCase {
  const char* href;
  bool to_viewer;          // the HTML viewer worked the key (its focus moved to the keyed link)
  const char* notified;    // null: nothing
};

TEST_F(MarkupControl, AccessKeyLinks) {
  base("http://h/a/b.html");
  const AccessCase cases[] = {
      {"next.html", false, "http://h/a/next.html"},
      {"device:cancelkey", false, nullptr},
      {"device:dummy", true, "device:dummy"},
  };
  const auto view = [&] { return static_cast<const HtmlView*>(c_->current); };
  for (const AccessCase& k : cases) {
    links_.clear();
    show(std::string("<html><a href=first.html>f</a> <a accesskey=select href=") + k.href + ">n</a></html>");
    const std::int32_t first = IHtmlViewer_FindElem(c_->current, "a", 0);
    const std::int32_t keyed = IHtmlViewer_FindElem(c_->current, "a", 1);
    ASSERT_EQ(view()->focus, first) << k.href;
    EXPECT_EQ(key(KEY_SELECT), 1) << k.href;
    EXPECT_EQ(view()->focus, k.to_viewer ? keyed : first) << k.href;
    EXPECT_EQ(links_, k.notified ? std::vector<std::string>{k.notified} : std::vector<std::string>{}) << k.href;
  }

  // An access key of another name, a link without href, and a goto link of a multi-document page.
  links_.clear();
  show("<html><a accesskey=up href=up.html>u</a> <a accesskey=select>none</a></html>");
  EXPECT_EQ(key(KEY_UP), 1);
  EXPECT_EQ(key(KEY_SELECT), 1);
  EXPECT_EQ(links_, (std::vector<std::string>{"http://h/a/up.html"}));
  links_.clear();
  show("<html><a accesskey=select href=device:goto?next>0</a></html>\n<html>1</html>");
  EXPECT_EQ(key(KEY_SELECT), 1);
  EXPECT_EQ(c_->shown, 1);
  EXPECT_TRUE(links_.empty());
}

TEST_F(MarkupControl, MultiDocumentPages) {
  const std::string three = "<html><a name=d0 href=x>0</a></html>\n<html id=two><a name=d1 href=x>1</a></html>\n"
                            "<html><a name=d2 href=x>2</a></html>";
  show("<zv_tab label=A><zv_tab label=B><zv_tab label=C>" + three);
  EXPECT_EQ(c_->multi, 1);
  EXPECT_EQ(c_->shown, 0);
  EXPECT_EQ(shown_text(), "d0");
  EXPECT_EQ(key(KEY_LEFT), 0);
  EXPECT_EQ(key(KEY_RIGHT), 1);
  EXPECT_EQ(c_->shown, 1);
  EXPECT_EQ(shown_text(), "d1");
  EXPECT_EQ(key(KEY_RIGHT), 1);
  EXPECT_EQ(key(KEY_RIGHT), 1);
  EXPECT_EQ(c_->shown, 2);

  char state[2048];
  ASSERT_GT(IHtmlViewer3_SaveState(c_, state, sizeof state), 10);
  EXPECT_EQ(std::string(state).substr(0, 10), "@pid=0002@");
  HtmlViewer3_ShowDocument(c_, 0);
  EXPECT_EQ(shown_text(), "d0");
  IHtmlViewer3_RestoreState(c_, state);
  EXPECT_EQ(c_->shown, 2);
  EXPECT_EQ(shown_text(), "d2");
  // A prefix whose number is no document changes nothing.
  IHtmlViewer3_RestoreState(c_, "@pid=0007@x");
  EXPECT_EQ(c_->shown, 2);
  IHtmlViewer3_RestoreState(c_, nullptr);
  EXPECT_EQ(c_->shown, 2);

  EXPECT_EQ(HtmlViewer3_GotoLink(c_, "device:goto?id=two"), 1);
  EXPECT_EQ(c_->shown, 1);

  show("<html>a</html>\n<html selected>b</html>");
  EXPECT_EQ(c_->shown, 1);
  show("<html>single</html>");
  EXPECT_EQ(HtmlViewer3_GotoLink(c_, "device:goto?id=two"), 1);
  EXPECT_EQ(c_->multi, 0);
  EXPECT_TRUE(links_.empty());
}

struct RefreshCase {
  const char* meta;
  const char* notified;  // null: the page is shown
};

TEST_F(MarkupControl, MetaRefresh) {
  const RefreshCase cases[] = {
      {"<meta http-equiv=refresh content=\"0;url=next.html\">", "http://h/a/next.html"},
      {"<meta http-equiv=refresh content=\"0; URL=next.html\">", "http://h/a/next.html"},
      {"<meta http-equiv=Refresh content=\"0;url=next.html\">", nullptr},
      {"<meta http-equiv=refresh content=\"30\">", nullptr},
      {"<meta http-equiv=refresh content=\"0;url=tel:123\">", nullptr},
      {"<meta http-equiv=refresh content=\"0;url=device:exit\">", nullptr},
      {"<meta http-equiv=refresh content=\"0;url=https://x/y\">", "https://x/y"},
  };
  base("http://h/a/b.html");
  for (const RefreshCase& k : cases) {
    links_.clear();
    const int result = show(std::string("<html><head>") + k.meta + "</head><body>p</body></html>");
    if (k.notified) {
      EXPECT_EQ(result, 1) << k.meta;
      EXPECT_EQ(links_, (std::vector<std::string>{k.notified})) << k.meta;
    } else {
      EXPECT_EQ(result, 0) << k.meta;
      EXPECT_TRUE(links_.empty()) << k.meta;
    }
  }
}

// Numbers beyond any screen in the frame's tags: the layout stays within the display's range and
// a margin wider than the control leaves no HTML area.
TEST_F(MarkupControl, OutsizedFrameNumbers) {
  show("<zv_body hspace=99999 vspace=-99999><zv_mscrlbar width=-2147483648>"
       "<zv_img valign=top alt=T><html>a</html>\n<html>b</html>");
  EXPECT_EQ(c_->hspace, 32767);
  EXPECT_EQ(c_->vspace, -32768);
  EXPECT_EQ(c_->scrollbar_width, -32768);
  EXPECT_EQ(c_->inner.dx, 0);
  EXPECT_EQ(c_->inner.dy, 32767);
  EXPECT_EQ(IHtmlViewer3_Redraw(c_), 1);
  key(KEY_DOWN);
  // A number of more than ten digits wraps as the helper table reads it, then stands at an end.
  show("<zv_body hspace=105555555555555><zv_img valign=top src=x width=99999999999 scale=-99999999999>"
       "<html>a</html>");
  EXPECT_EQ(c_->hspace, -32768);
  EXPECT_EQ(IHtmlViewer3_Redraw(c_), 1);
}

TEST_F(MarkupControl, LinkAddresses) {
  base("http://h/a/b/c.html");
  for (const char* url : {"x", "/x", "tel:1"}) HtmlViewer3_NotifyLink(c_, url);
  EXPECT_EQ(links_, (std::vector<std::string>{"http://h/a/b/x", "http://h/x", "tel:1"}));
}

TEST_F(MarkupControl, VersionText) {
  char* copy = HtmlViewer3_Preprocess(c_, "v<%=$mif_version%>, <%=$foo");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "v1.0.0.0, foo");
  Helper_Free(copy);
}

}  // namespace
