// A view record for layout on a fresh device in the fixed test face, with the environment's
// shell and drawing parts, and readers for the laid-out stream.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "nav/draw/draw.h"
#include "nav/env/class_ids.h"
#include "nav/env/classes.h"
#include "nav/env/env.h"
#include "nav/html/html_doc.h"
#include "nav/html/html_view.h"
#include "nav/services/controls.h"
#include "nav/web/web.h"
#include "nav/shell/shell.h"
#include "platform/testing/temp_device.h"

namespace htmltest {

// One item of the stream as the tests look at it.
struct Item {
  int offset;
  int kind;
  int length;
  int y;               // -1 for kinds without one
  std::uint32_t colour;  // text, link and rule items
  std::string text;    // text, link and option runs, strings
};

class Html : public ::testing::Test {
 protected:
  void SetUp() override {
    // Before the environment exists: its fonts are made in the face the device names.
    ASSERT_TRUE(device_.device().update_setting("fonts", "default_face", "TestFixed"));
    Shell_Register();
    Draw_Register();
    Controls_Register();
    Web_Register();
    register_classes();
    EnvSettings s{};
    s.screen_width = 240;
    s.screen_height = 320;
    env_ = Env_Create(&s);
    ASSERT_NE(env_, nullptr);
    shell_ = env_->shell;
    display_ = env_->display;
    ASSERT_NE(display_, nullptr);
    void* graphics = nullptr;
    ASSERT_EQ(IShell_CreateInstance(shell_, CLSID_GRAPHICS, &graphics), NAV_SUCCESS);
    graphics_ = static_cast<IGraphics*>(graphics);
    before_view();
    ASSERT_EQ(HtmlView_NewLayoutView(shell_, display_, graphics_, &view_), NAV_SUCCESS);
  }
  void TearDown() override {
    HtmlView_FreeLayoutView(view_);
    Nav_ReleaseAndClear(graphics_);
    Env_Destroy(env_);
    Env_ClearClasses();
    for (int p = 0; p < ENV_PART_COUNT; ++p) Env_RegisterPart(static_cast<EnvPart>(p), nullptr);
  }
  // Seams for tests that change the environment before the view record is made.
  virtual void register_classes() {}
  virtual void before_view() {}

  // Lays the page out for a view of width x height; properties as the viewer's.
  void layout(const std::string& page, int width = 240, int height = 320, std::uint32_t properties = 0) {
    view_->properties = properties;
    ASSERT_EQ(HtmlView_LoadPage(view_, page.data(), static_cast<int>(page.size())), 1);
    ASSERT_EQ(HtmlView_LayOut(view_, width, height), 1);
  }

  // The line height of the environment's normal font, and the Latin advance of the test face.
  int h() const { return view_->size_heights[view_->base_size]; }
  int a() const { return view_->char_unit / 2; }

  std::vector<Item> items() const {
    std::vector<Item> out;
    const std::uint8_t* s = view_->stream;
    for (int o = 0; o < view_->stream_length; o = HtmlDoc_Next(view_, o)) {
      Item it{o, s[o], s[o + 1], -1, 0, {}};
      const int kind = s[o];
      if (HtmlDoc_IsVisual(kind, s, o)) it.y = HtmlDoc_Y(s, o);
      auto tail = [&](int header) { it.text.assign(reinterpret_cast<const char*>(s + o + header), it.length - header); };
      switch (kind) {
        case HTML_TEXT:
          it.colour = HtmlDoc_Colour(s, o + HtmlTextItem::colour);
          tail(HtmlTextItem::header);
          break;
        case HTML_LINK:
          it.colour = HtmlDoc_Colour(s, o + HtmlLinkItem::colour);
          tail(HtmlLinkItem::header);
          break;
        case HTML_RULE:
          it.colour = HtmlDoc_Colour(s, o + HtmlRuleItem::colour);
          break;
        case HTML_OPTION:
          tail(HtmlOptionItem::header);
          break;
        case HTML_ANCHOR:
        case HTML_STRING:
          tail(HtmlChunkItem::header);
          break;
        default:
          break;
      }
      out.push_back(it);
    }
    return out;
  }
  std::vector<Item> of_kind(int kind) const {
    std::vector<Item> out;
    for (const Item& it : items())
      if (it.kind == kind) out.push_back(it);
    return out;
  }
  // The text and link runs.
  std::vector<Item> runs() const {
    std::vector<Item> out;
    for (const Item& it : items())
      if (it.kind == HTML_TEXT || it.kind == HTML_LINK) out.push_back(it);
    return out;
  }
  std::vector<std::string> run_texts() const {
    std::vector<std::string> out;
    for (const Item& it : runs()) out.push_back(it.text);
    return out;
  }
  std::string all_text() const {
    std::string out;
    for (const Item& it : runs()) out += it.text;
    return out;
  }
  // The first run whose text is `text`.
  Item run(const std::string& text) const {
    for (const Item& it : runs())
      if (it.text == text) return it;
    ADD_FAILURE() << "no run \"" << text << "\"";
    return {};
  }
  std::string string_at(int reference) const {
    char out[1024];
    return HtmlDoc_ReadString(view_->stream, reference, view_->stream_length, out, sizeof out);
  }
  int u16(int offset) const { return HtmlDoc_U16(view_->stream, offset); }
  int u8(int offset) const { return view_->stream[offset]; }

  platform::test::TempDevice device_;
  EnvContext* env_ = nullptr;
  IShell* shell_ = nullptr;
  IDisplay* display_ = nullptr;
  IGraphics* graphics_ = nullptr;
  HtmlView* view_ = nullptr;
};

}  // namespace htmltest
