// The tag readers on texts of their own; text fitting in the fixed test face.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nav/applet/markup/zvjhtmlviewer3.h"
#include "nav/draw/draw.h"
#include "nav/env/classes.h"
#include "nav/env/env.h"
#include "nav/env/helpers.h"
#include "nav/shell/shell.h"
#include "platform/testing/temp_device.h"

namespace {

int length(const std::string& s) { return static_cast<int>(s.size()); }

// The value of attribute `name` of the first tag of `text` (read into `size` bytes), or "<none>".
std::string attr(const std::string& text, const char* name, int size = 64) {
  const int end = HtmlViewer3_FindChar(text.c_str(), 0, length(text), '>', length(text));
  std::string out(static_cast<std::size_t>(size), '?');
  const char* got = HvParse_GetAttr(text.c_str(), length(text), 0, end, name, out.data(), size);
  return got ? std::string(got) : "<none>";
}

struct AttrCase {
  const char* tag;
  const char* name;
  int size;
  const char* value;
};

TEST(MarkupParse, AttributeValues) {
  const AttrCase cases[] = {
      {"<zv_softkey name=soft1 action=\"device:backward\">", "name", 64, "soft1"},
      {"<zv_softkey name=soft1 action=\"device:backward\">", "action", 64, "device:backward"},
      // A quoted value with a blank is read whole; a name inside it after the blank is found.
      {"<zv_img title=\"go home\" src=a.png>", "title", 64, "go home"},
      {"<zv_img title=\"x href=inner\" src=a.png>", "href", 64, "inner\""},
      {"<zv_img title=\"go home\" src=a.png>", "src", 64, "a.png"},
      // A bare attribute has an empty value and answers a name it begins with.
      {"<html selected>", "selected", 64, ""},
      {"<html selected>", "select", 64, ""},
      {"<html id=a selected id2=b>", "selected", 64, ""},
      // A value longer than the output is cut to size - 1.
      {"<a href=abcdefghij>", "href", 5, "abcd"},
      {"<a href=\"abcdefghij\">", "href", 1, ""},
      // Names in any letter case; a longer name before "=" is another attribute.
      {"<a HREF=x>", "href", 64, "x"},
      {"<a hrefx=1 href=2>", "href", 64, "2"},
      {"<a\r\nhref=x>", "href", 64, "<none>"},
      {"<a accesskey=select href=y>", "accesskey", 64, "select"},
      // Values right after a closing quote, without a blank.
      {"<a b=\"1\"c=\"2\">", "c", 64, "2"},
      // A tag without ">" ends at the end of the text; a quote without its partner at the limit.
      {"<zv_tab bgcolor=ff0000", "bgcolor", 64, "ff0000"},
      {"<zv_tab name=\"open", "name", 64, "open"},
      {"<a name=x>", "href", 64, "<none>"},
      {"<a href=>", "href", 64, ""},
  };
  for (const AttrCase& c : cases)
    EXPECT_EQ(attr(c.tag, c.name, c.size), c.value) << c.tag << " / " << c.name << " / " << c.size;
}

TEST(MarkupParse, MissingAttributeLeavesTheOutputAlone) {
  const std::string tag = "<a name=x>";
  char out[8] = "keep";
  EXPECT_EQ(HvParse_GetAttr(tag.c_str(), length(tag), 0, length(tag) - 1, "href", out, sizeof out), nullptr);
  EXPECT_STREQ(out, "keep");
  char16_t wide[4] = u"abc";
  EXPECT_EQ(HvParse_GetAttrW(tag.c_str(), length(tag), 0, length(tag) - 1, "href", wide, 4), nullptr);
  EXPECT_EQ(std::u16string(wide), u"abc");
}

TEST(MarkupParse, WideValuesDecodeUtf8AndStayInTheirField) {
  // "回上一頁" in UTF-8, then a label longer than its field of 4 code units.
  const std::string tag = "<zv_softkey label=\"\xE5\x9B\x9E\xE4\xB8\x8A\xE4\xB8\x80\xE9\xA0\x81\" long=abcdefgh bad=a\xFF" "b>";
  const int end = length(tag) - 1;
  char16_t out[16];
  ASSERT_NE(HvParse_GetAttrW(tag.c_str(), length(tag), 0, end, "label", out, 16), nullptr);
  EXPECT_EQ(std::u16string(out), u"回上一頁");
  char16_t small[5] = {u'x', u'x', u'x', u'x', u'!'};
  ASSERT_NE(HvParse_GetAttrW(tag.c_str(), length(tag), 0, end, "long", small, 4), nullptr);
  EXPECT_EQ(std::u16string(small), u"abc");
  EXPECT_EQ(small[4], u'!');
  ASSERT_NE(HvParse_GetAttrW(tag.c_str(), length(tag), 0, end, "bad", out, 16), nullptr);
  EXPECT_EQ(std::u16string(out), u"ab");
}

TEST(MarkupParse, IntegersAndColours) {
  const std::string tag = "<zv_body hspace=10 vspace=abc bgcolor=ff8000 text=#FF8000 link=zz>";
  const int end = length(tag) - 1;
  const char* t = tag.c_str();
  EXPECT_EQ(HvParse_GetAttrInt(t, 0, end, "hspace", -1), 10);
  EXPECT_EQ(HvParse_GetAttrInt(t, 0, end, "vspace", -1), 0);
  EXPECT_EQ(HvParse_GetAttrInt(t, 0, end, "width", -1), -1);
  EXPECT_EQ(HvParse_GetAttrColor(t, 0, end, "bgcolor", 7), 0x0080FF00u);
  EXPECT_EQ(HvParse_GetAttrColor(t, 0, end, "text", 7), 0x0080FF00u);
  EXPECT_EQ(HvParse_GetAttrColor(t, 0, end, "link", 7), 0u);
  EXPECT_EQ(HvParse_GetAttrColor(t, 0, end, "alink", 7), 7u);
  EXPECT_EQ(HtmlViewer3_ParseColor("#0000ff"), 0xFF000000u);
  EXPECT_EQ(HtmlViewer3_ParseColor(""), 0u);
}

struct DocCase {
  const char* page;
  int count;
  int selected;
};

TEST(MarkupParse, Documents) {
  const DocCase cases[] = {
      {"<zv_softkey name=soft1>plain", 1, 0},
      {"<html>a</html>\n<zv_launcher style=11>", 2, 0},
      {"<html>a</html>\n<html>b</html>\n<html>c</html>", 3, 0},
      {"<html>a</html>\n<html selected>b</html>\n<html selected=1>c</html>", 3, 1},
      {"<html>a</html>\n<html>b</html>\n<html SELECTED>c", 3, 2},
      // The selected attribute counts in the "<html" tag only.
      {"<html><a selected>x</a></html>\n<html>b</html>", 2, 0},
  };
  for (const DocCase& c : cases) {
    EXPECT_EQ(HtmlViewer3_CountDocuments(c.page), c.count) << c.page;
    EXPECT_EQ(HvParse_FindSelectedDocument(c.page), c.selected) << c.page;
  }
  EXPECT_EQ(HtmlViewer3_HasLauncher("<html>a</html>\n<zv_launcher style=11>"), 1);
  EXPECT_EQ(HtmlViewer3_HasLauncher("<html>a</html>"), 0);

  // A document ends before the character that precedes the next "<html".
  const char* page = "<zv_tab name=a>\n<html id=one>a</html>\n<html>b</html>\n<html id=three>c</html>";
  const std::string documents[] = {"<html id=one>a</html>", "<html>b</html>", "<html id=three>c</html>"};
  for (int n = 0; n < 3; ++n) {
    char* d = HvParse_GetDocument(page, n);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d, documents[n]);
    Helper_Free(d);
  }
  EXPECT_EQ(HvParse_GetDocument(page, 3), nullptr);
  EXPECT_EQ(HvParse_GetDocument("no documents", 0), nullptr);

  int index = -1;
  char* d = HvParse_FindDocumentById(page, "three", &index);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(std::string(d), documents[2]);
  EXPECT_EQ(index, 2);
  Helper_Free(d);
  index = -1;
  EXPECT_EQ(HvParse_FindDocumentById(page, "thr", &index), nullptr);
  EXPECT_EQ(index, 2);  // the last document with an id
  index = -1;
  EXPECT_EQ(HvParse_FindDocumentById("<html>a", "one", &index), nullptr);
  EXPECT_EQ(index, -1);
}

TEST(MarkupParse, TextInputs) {
  EXPECT_EQ(HvParse_HasTextInput("<form><input type=submit><input type=\"TEXT\" name=q></form>"), 1);
  EXPECT_EQ(HvParse_HasTextInput("<form><input type=submit><input name=q></form>"), 0);
  EXPECT_EQ(HvParse_HasTextInput("<input type=texts>"), 0);
  EXPECT_EQ(HvParse_HasTextInput("<input type=text"), 1);
}

// Fitting needs the display of an environment in the fixed test face.
class MarkupFit : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.device().update_setting("fonts", "default_face", "TestFixed"));
    Shell_Register();
    Draw_Register();
    EnvSettings s{};
    s.screen_width = 240;
    s.screen_height = 320;
    env_ = Env_Create(&s);
    ASSERT_NE(env_, nullptr);
    display_ = env_->display;
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    if (env_) Env_Destroy(env_);
    Env_ClearClasses();
    for (int p = 0; p < ENV_PART_COUNT; ++p) Env_RegisterPart(static_cast<EnvPart>(p), nullptr);
  }
  int width(const char16_t* text, int count = -1) {
    int fit = 0;
    return IDisplay_MeasureTextEx(display_, NAV_FONT_NORMAL, text, count, 10000, &fit);
  }

  platform::test::TempDevice device_;
  EnvContext* env_ = nullptr;
  IDisplay* display_ = nullptr;
};

TEST_F(MarkupFit, BreaksAfterTheLastWholeWord) {
  const char16_t* text = u"one two three";
  const int two_words = width(text, 8);  // "one two "
  ASSERT_GT(two_words, 0);
  int count = 0;
  EXPECT_EQ(HvParse_FitText(display_, text, two_words + width(u"th"), &count), two_words);
  EXPECT_EQ(count, 8);
  // Where the fit ends on a blank or the end of the text, that is the break point.
  EXPECT_EQ(HvParse_FitText(display_, text, width(text, 7), &count), width(text, 7));
  EXPECT_EQ(count, 7);
  EXPECT_EQ(HvParse_FitText(display_, text, 10000, &count), width(text));
  EXPECT_EQ(count, 13);
  // A single word longer than the width is cut where it stops fitting.
  EXPECT_EQ(HvParse_FitText(display_, u"abcdefgh", width(u"abc"), &count), width(u"abcdefgh"));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(HvParse_FitText(display_, u"", 100, &count), -1);
  EXPECT_EQ(HvParse_FitText(display_, nullptr, 100, &count), -1);
}

}  // namespace
