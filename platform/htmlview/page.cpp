/*
 * Turns HTML into a page that can be laid out, painted and searched for links and anchors, with
 * litehtml as the engine and GDI for drawing. The Page constructor cuts over-deep source, then
 * parses it; litehtml calls back into PageContainer for elements, fonts, sizes and drawing.
 * Page::layout sets the width, renders, then has collect rebuild the text runs, link boxes and
 * anchors, so link_at and anchor_top answer for the latest layout. The picture map belongs to the
 * caller and is shared by pointer: it must outlive the page, and a picture added later changes box
 * sizes only at the next layout.
 */
#include "platform/htmlview/page.h"

#include <litehtml/el_body.h>
#include <litehtml/el_font.h>
#include <litehtml/el_table.h>
#include <litehtml/el_td.h>
#include <litehtml/el_text.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>

#include "platform/api/user.h"
#include "platform/base/text.h"
#include "platform/htmlview/master_css.h"

namespace platform::htmlview {

namespace {

// ---- presentational attributes --------------------------------------------------------------

// "5" -> "5px", "100%" -> "100%"; nothing for anything else.
std::optional<std::string> length_value(const char* attr) {
  if (!attr) return std::nullopt;
  std::string_view v(attr);
  while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front()))) v.remove_prefix(1);
  // At most six digits are taken, so std::stoi in number_value cannot overflow: "1234567" gives
  // "123456px". Text after the digits is ignored, apart from a percent sign.
  std::size_t digits = 0;
  while (digits < v.size() && digits < 6 && std::isdigit(static_cast<unsigned char>(v[digits]))) ++digits;
  if (!digits) return std::nullopt;
  std::string out(v.substr(0, digits));
  out += digits < v.size() && v[digits] == '%' ? "%" : "px";
  return out;
}

// Pixels only: a percentage gives nothing, as there is no width here to take it of. std::stoi
// stops at the "px" that length_value adds.
std::optional<int> number_value(const char* attr) {
  auto v = length_value(attr);
  if (!v || v->back() == '%') return std::nullopt;
  return std::stoi(*v);
}

// "#rgb", "#rrggbb", "rrggbb" or a colour name; nothing that could carry other style.
std::optional<std::string> colour_value(const char* attr) {
  if (!attr || !*attr) return std::nullopt;
  std::string v(attr);
  const bool hash = v.front() == '#';
  std::string rest = hash ? v.substr(1) : v;
  if (rest.empty() || rest.size() > 20) return std::nullopt;
  const bool hex = std::all_of(rest.begin(), rest.end(), [](unsigned char c) { return std::isxdigit(c); });
  const bool name = std::all_of(rest.begin(), rest.end(), [](unsigned char c) { return std::isalpha(c); });
  // Hex is tried before names, so "bad" becomes "#bad", while "beige" has a letter outside hex and
  // stays a name. With a leading "#" only the hex forms pass.
  if (hex && (rest.size() == 3 || rest.size() == 6)) return "#" + rest;
  if (name && !hash) return rest;
  return std::nullopt;
}

// Sizes 1 to 7 of <font size>, as parts of the default size.
constexpr double kFontSizes[] = {0.63, 0.82, 1.0, 1.13, 1.5, 2.0, 3.0};

// The nearest table above the cell, so in nested tables the inner one counts. Null for a cell
// outside any table. The pointer is borrowed from the element tree.
const litehtml::element* table_of(const litehtml::element* cell) {
  for (auto p = cell->parent(); p; p = p->parent())
    if (litehtml::t_strcasecmp(p->get_tagName(), "table") == 0) return p.get();
  return nullptr;
}

// Adds the old HTML attributes to a litehtml element class by turning them into style properties.
// Base is the class litehtml's own behaviour for that tag comes from, chosen in
// PageContainer::create_element. Attribute text reaches the style only through length_value,
// number_value and colour_value, which let nothing but plain lengths, numbers and colours pass.
template <typename Base>
class Presentational : public Base {
 public:
  Presentational(const std::shared_ptr<litehtml::document>& doc, int default_size)
      : Base(doc), default_size_(default_size) {}

  void parse_attributes() override {
    // Base goes first, so the properties put below come after the ones it sets from the same
    // attributes.
    Base::parse_attributes();
    const std::string tag = this->get_tagName();
    if (tag == "font") font();
    else if (tag == "table") table();
    else if (tag == "td" || tag == "th") cell();
    else if (tag == "hr") rule();
    else if (tag == "body") body();
  }

 private:
  // The "this->" is needed because m_style is a member of a template-dependent base. The false
  // adds the property without the weight of "!important".
  void put(const char* name, const std::string& value) { this->m_style.add_property(name, value.c_str(), nullptr, false, this); }

  void font() {
    if (auto c = colour_value(this->get_attr("color"))) put("color", *c);
    if (const char* s = this->get_attr("size")) {
      std::string_view v(s);
      // Size 3 is the default size, and a sign counts from it: "+2" gives 5, "-1" gives 2, and a
      // sign without a digit stays at 3.
      int size = 3;
      if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
        const int step = v.size() > 1 && std::isdigit(static_cast<unsigned char>(v[1])) ? v[1] - '0' : 0;
        size = v.front() == '+' ? 3 + step : 3 - step;
      } else if (!v.empty() && std::isdigit(static_cast<unsigned char>(v.front()))) {
        size = v.front() - '0';
      }
      // Keeps the table index below in range: "0" becomes 1, "9" becomes 7, and "-5" gives -2 and
      // then 1.
      size = std::clamp(size, 1, 7);
      // Size 1 is index 0. With a default of 16, size 5 is 16 * 1.5 = 24px; the max keeps a tiny
      // default from rounding to nothing.
      const int px = std::max(1, static_cast<int>(std::lround(default_size_ * kFontSizes[size - 1])));
      put("font-size", std::to_string(px) + "px");
    }
  }

  void table() {
    if (auto w = length_value(this->get_attr("width"))) put("width", *w);
    if (auto s = number_value(this->get_attr("cellspacing"))) put("border-spacing", std::to_string(*s) + "px");
    if (auto c = colour_value(this->get_attr("bgcolor"))) put("background-color", *c);
    // A border of 0 puts nothing. The table's cellpadding is not read here: each cell fetches it
    // in cell().
    if (auto b = number_value(this->get_attr("border")); b && *b > 0)
      put("border", std::to_string(*b) + "px solid #808080");
  }

  void cell() {
    if (auto h = length_value(this->get_attr("height"))) put("height", *h);
    if (auto w = length_value(this->get_attr("width"))) put("width", *w);
    if (auto c = colour_value(this->get_attr("bgcolor"))) put("background-color", *c);
    // Padding and border are attributes of the table but styles of the cell, so they are read
    // through table_of. However thick the table's own border is, its cells get 1px.
    if (const auto* t = table_of(this)) {
      if (auto p = number_value(t->get_attr("cellpadding"))) put("padding", std::to_string(*p) + "px");
      if (auto b = number_value(t->get_attr("border")); b && *b > 0) put("border", "1px solid #808080");
    }
  }

  void body() {
    if (auto c = colour_value(this->get_attr("bgcolor"))) put("background-color", *c);
    if (auto c = colour_value(this->get_attr("text"))) put("color", *c);
  }

  void rule() {
    // The line is the top border from the master sheet, which also makes it solid, so only width
    // and colour are set. Thickness stops at 100px, and 0 keeps the default.
    if (auto s = number_value(this->get_attr("size")); s && *s > 0) put("border-top-width", std::to_string(std::min(*s, 100)) + "px");
    if (auto w = length_value(this->get_attr("width"))) put("width", *w);
    if (auto c = colour_value(this->get_attr("color"))) put("border-top-color", *c);
  }

  // The page's default font size in pixels, which size 3 of a font element stands for.
  int default_size_;
};

// ---- text ---------------------------------------------------------------------------------

// Characters that break lines on their own: the CJK scripts and their punctuation.
bool breaks_alone(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// One UTF-8 sequence starting at s[i]: its code point and length (a bad byte is itself).
std::pair<char32_t, std::size_t> next_code_point(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // A stray continuation byte, or a sequence cut off by the end, counts as one byte, so the length
  // is at least 1 and a loop over the text always moves on. The index must be inside the string.
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
  if (i + n > s.size()) n = 1;
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  // Each further byte adds six bits: E4 B8 AD starts as 4, becomes 0x138 and then 0x4E2D.
  for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return {c, n};
}

// A COLORREF has no alpha, so it is dropped; draw_background tests alpha before it fills.
COLORREF colour(const litehtml::web_color& c) { return RGB(c.red, c.green, c.blue); }

// What a litehtml font handle points at: made by create_font, freed by delete_font. GDI draws the
// underline as part of the font, while draw_text draws the strike line itself and needs the ascent
// to place it.
struct Font {
  HFONT font = nullptr;
  int ascent = 0;
  int height = 0;
  bool underline = false;
  bool strike = false;
};

}  // namespace

// ---- the container ----------------------------------------------------------------------------

class PageContainer final : public litehtml::document_container {
 public:
  // dc_ is a memory context used for measuring text only; painting uses the context handed to
  // Page::paint. face_ is a member because get_default_font_name returns a pointer into it. The
  // picture map is not owned.
  PageContainer(const PageSettings& settings, std::map<std::string, Picture>* pictures)
      : settings_(settings), face_(utf16_to_utf8(settings.face)), pictures_(pictures), dc_(CreateCompatibleDC(nullptr)) {}
  ~PageContainer() { DeleteDC(dc_); }

  // The starting value serves callbacks made while the page is parsed; Page::layout sets the real
  // width before it renders.
  int view_width = 240;
  std::string base;

  litehtml::uint_ptr create_font(const char*, int size, int weight, litehtml::font_style italic, unsigned int decoration,
                                 litehtml::font_metrics* fm) override {
    LOGFONTW lf{};
    // A negative height asks GDI for the height of the characters without internal leading, which
    // is what a CSS font size means. The family name a page asks for is ignored: text uses the
    // face from the settings.
    lf.lfHeight = -std::clamp(size, 1, 400);
    lf.lfWeight = weight;
    lf.lfItalic = italic == litehtml::fontStyleItalic;
    lf.lfUnderline = (decoration & litehtml::font_decoration_underline) != 0;
    lf.lfCharSet = DEFAULT_CHARSET;
    // One place less than the array holds, so the zeroed LOGFONTW keeps its terminator however
    // long the face name is.
    const auto n = std::min<std::size_t>(settings_.face.size(), LF_FACESIZE - 1);
    std::copy_n(settings_.face.begin(), n, lf.lfFaceName);
    auto f = std::make_unique<Font>();
    f->font = CreateFontIndirectW(&lf);
    f->underline = lf.lfUnderline;
    // Kept out of the LOGFONTW, or GDI would draw a second strike line beside the one from
    // draw_text.
    f->strike = (decoration & litehtml::font_decoration_linethrough) != 0;
    HGDIOBJ old = SelectObject(dc_, f->font);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc_, &tm);
    SIZE x{};
    GetTextExtentPoint32W(dc_, u"x", 1, &x);
    // The old font goes back in, because GDI does not delete a font that is still selected when
    // delete_font runs.
    SelectObject(dc_, old);
    f->ascent = tm.tmAscent;
    f->height = tm.tmHeight;
    if (fm) {
      fm->ascent = tm.tmAscent;
      fm->descent = tm.tmDescent;
      fm->height = tm.tmHeight;
      // An estimate: half the ascent, and at least 1.
      fm->x_height = std::max<int>(1, tm.tmAscent / 2);
      // Blanks are runs of their own, so they must be drawn for an underline or strike line to
      // pass unbroken between words.
      fm->draw_spaces = f->underline || f->strike;
    }
    // Ownership passes to litehtml, which gives the handle back through delete_font.
    return reinterpret_cast<litehtml::uint_ptr>(f.release());
  }

  void delete_font(litehtml::uint_ptr handle) override {
    auto* f = reinterpret_cast<Font*>(handle);
    if (!f) return;
    DeleteObject(f->font);
    delete f;
  }

  // Measures with the same conversion and font as draw_text, so the width laid out matches the
  // text painted.
  int text_width(const char* text, litehtml::uint_ptr handle) override {
    auto* f = reinterpret_cast<Font*>(handle);
    const std::u16string t = utf8_to_utf16(text);
    HGDIOBJ old = SelectObject(dc_, f->font);
    SIZE s{};
    GetTextExtentPoint32W(dc_, t.c_str(), static_cast<int>(t.size()), &s);
    SelectObject(dc_, old);
    return s.cx;
  }

  void draw_text(litehtml::uint_ptr hdc, const char* text, litehtml::uint_ptr handle, litehtml::web_color color,
                 const litehtml::position& pos) override {
    auto* f = reinterpret_cast<Font*>(handle);
    HDC dc = reinterpret_cast<HDC>(hdc);
    const std::u16string t = utf8_to_utf16(text);
    HGDIOBJ old = SelectObject(dc, f->font);
    SetTextColor(dc, colour(color));
    SetBkMode(dc, TRANSPARENT);
    ExtTextOutW(dc, pos.x, pos.y, 0, nullptr, t.c_str(), static_cast<UINT>(t.size()), nullptr);
    SelectObject(dc, old);
    // One pixel high, two thirds of the ascent below the top: with an ascent of 15 it lies 10
    // pixels down. It spans the box from the layout, not the glyphs.
    if (f->strike) fill(dc, {pos.x, pos.y + f->ascent * 2 / 3, pos.right(), pos.y + f->ascent * 2 / 3 + 1}, colour(color));
    // GDI underlines the glyphs itself; the spaces between words are runs of their own.
  }

  // At 96 pixels and 72 points to the inch, 12pt is 16px.
  int pt_to_px(int pt) const override { return MulDiv(pt, 96, 72); }
  int get_default_font_size() const override { return settings_.font_size; }
  const char* get_default_font_name() const override { return face_.c_str(); }

  void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override {
    const auto& p = marker.pos;
    // Whatever marker type the list asks for, it is a centred square of half the smaller side, at
    // least 2 pixels: a 10 by 10 box gets a square of 5, set in by 2.
    const int side = std::max(2, std::min(p.width, p.height) / 2);
    const int x = p.x + (p.width - side) / 2, y = p.y + (p.height - side) / 2;
    fill(reinterpret_cast<HDC>(hdc), {x, y, x + side, y + side}, colour(marker.color));
  }

  // Pictures are asked for by the view once the page is parsed, one request each <img>.
  void load_image(const char*, const char*, bool) override {}

  void get_image_size(const char* src, const char*, litehtml::size& sz) override {
    auto size = picture_size(src ? src : "");
    sz.width = size.cx;
    sz.height = size.cy;
  }

  // litehtml brings both background colours and the pictures of img elements through here. An
  // empty image name means a colour, and alpha 0 leaves the ground as it is.
  void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override {
    HDC dc = reinterpret_cast<HDC>(hdc);
    const RECT clip = rect(bg.clip_box);
    if (bg.image.empty()) {
      if (bg.color.alpha) fill(dc, clip, colour(bg.color));
      return;
    }
    auto it = pictures_->find(bg.image);
    if (it == pictures_->end()) return;  // a background picture: not loaded
    const RECT box = rect(bg.origin_box);
    // A known picture without a bitmap shows as a grey outline in the place layout gave it.
    if (!it->second.bitmap) {
      frame(dc, box, RGB(0xC0, 0xC0, 0xC0));
      return;
    }
    BITMAP info{};
    GetObjectW(it->second.bitmap, sizeof info, &info);
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, it->second.bitmap);
    const int w = box.right - box.left, h = box.bottom - box.top;
    // Cut at the clip (the right edge of a picture wider than the view when shrinking is off).
    const int cut_w = std::min(w, static_cast<int>(clip.right - box.left));
    if (cut_w > 0 && h > 0 && info.bmWidth > 0 && info.bmHeight > 0) {
      // Equal sizes are copied as they are. Otherwise the source width is scaled along with the
      // cut: a 400 wide bitmap in a box of 200 that is cut at 150 gives 300 source columns, so
      // cutting does not squeeze the picture.
      if (w == info.bmWidth && h == info.bmHeight)
        BitBlt(dc, box.left, box.top, cut_w, h, source, 0, 0, SRCCOPY);
      else
        StretchBlt(dc, box.left, box.top, cut_w, h, source, 0, 0, MulDiv(cut_w, info.bmWidth, w), info.bmHeight, SRCCOPY);
    }
    // The bitmap must leave this context: it belongs to the map, and GDI allows a bitmap in only
    // one context at a time.
    SelectObject(source, old);
    DeleteDC(source);
  }

  // Each visible side is a solid bar inside the box, whatever its style, and the corner radius is
  // not used. Left and right are filled last, so the corners take their colours.
  void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& b, const litehtml::position& p, bool) override {
    HDC dc = reinterpret_cast<HDC>(hdc);
    auto visible = [](const litehtml::border& s) {
      return s.width > 0 && s.style != litehtml::border_style_none && s.style != litehtml::border_style_hidden;
    };
    if (visible(b.top)) fill(dc, {p.left(), p.top(), p.right(), p.top() + b.top.width}, colour(b.top.color));
    if (visible(b.bottom)) fill(dc, {p.left(), p.bottom() - b.bottom.width, p.right(), p.bottom()}, colour(b.bottom.color));
    if (visible(b.left)) fill(dc, {p.left(), p.top(), p.left() + b.left.width, p.bottom()}, colour(b.left.color));
    if (visible(b.right)) fill(dc, {p.right() - b.right.width, p.top(), p.right(), p.bottom()}, colour(b.right.color));
  }

  void set_caption(const char*) override {}
  void set_base_url(const char* url) override { base = url ? url : ""; }
  void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
  void on_anchor_click(const char*, const litehtml::element::ptr&) override {}
  void set_cursor(const char*) override {}

  void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override {
    for (auto& c : text) {
      const auto u = static_cast<unsigned char>(c);
      // Bytes from 0x80 up belong to multi-byte UTF-8 characters and would be damaged by a change
      // of case. Transforms other than upper and lower case leave the text alone.
      if (u >= 0x80) continue;
      if (tt == litehtml::text_transform_uppercase) c = static_cast<char>(std::toupper(u));
      if (tt == litehtml::text_transform_lowercase) c = static_cast<char>(std::tolower(u));
    }
  }

  // Style sheets of other addresses are not fetched.
  void import_css(litehtml::tstring&, const litehtml::tstring&, litehtml::tstring&) override {}
  // Overflow is not clipped: pages the view shows do not hide content.
  void set_clip(const litehtml::position&, const litehtml::border_radiuses&, bool, bool) override {}
  void del_clip() override {}

  void get_client_rect(litehtml::position& client) const override {
    client = litehtml::position(0, 0, view_width, settings_.view_height);
  }

  std::shared_ptr<litehtml::element> create_element(const char* tag, const litehtml::string_map&,
                                                    const std::shared_ptr<litehtml::document>& doc) override {
    const std::string t = tag ? tag : "";
    if (t == "font") return std::make_shared<Presentational<litehtml::el_font>>(doc, settings_.font_size);
    if (t == "table") return std::make_shared<Presentational<litehtml::el_table>>(doc, settings_.font_size);
    if (t == "td" || t == "th") return std::make_shared<Presentational<litehtml::el_td>>(doc, settings_.font_size);
    if (t == "body") return std::make_shared<Presentational<litehtml::el_body>>(doc, settings_.font_size);
    if (t == "hr") return std::make_shared<Presentational<litehtml::html_tag>>(doc, settings_.font_size);
    // Null leaves the tag to litehtml, which then makes its own element for it.
    return nullptr;
  }

  void get_media_features(litehtml::media_features& media) const override {
    media.type = litehtml::media_type_screen;
    media.width = view_width;
    media.height = settings_.view_height;
    media.device_width = GetSystemMetrics(SM_CXSCREEN);
    media.device_height = GetSystemMetrics(SM_CYSCREEN);
    media.color = 5;
    media.monochrome = 0;
    media.color_index = 0;
    // The same 96 to the inch that pt_to_px uses.
    media.resolution = 96;
  }

  void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
    language = "zh";
    culture = "zh-TW";
  }

  // Words end at blanks, and every CJK character is a word of its own, so such text wraps
  // between any two characters.
  void split_text(const char* text, const std::function<void(const char*)>& on_word,
                  const std::function<void(const char*)>& on_space) override {
    // Pieces are reported in text order. A word is held back until a blank or a CJK character ends
    // it: "ab", a blank and two CJK characters give the word "ab", one space, then two words of
    // one character each.
    const std::string_view s(text ? text : "");
    std::string word;
    auto flush = [&] {
      // Nothing is reported for an empty word, as happens between two blanks in a row.
      if (!word.empty()) on_word(word.c_str());
      word.clear();
    };
    for (std::size_t i = 0; i < s.size();) {
      auto [c, n] = next_code_point(s, i);
      const std::string piece(s.substr(i, n));
      i += n;
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
        flush();
        on_space(piece.c_str());
      } else if (breaks_alone(c)) {
        flush();
        on_word(piece.c_str());
      } else {
        word += piece;
      }
    }
    // The last word has no blank after it to end it.
    flush();
  }

 private:
  static RECT rect(const litehtml::position& p) { return {p.left(), p.top(), p.right(), p.bottom()}; }

  static void fill(HDC dc, const RECT& r, COLORREF c) {
    // An empty or inverted rectangle draws nothing, so callers need not test for one.
    if (r.right <= r.left || r.bottom <= r.top) return;
    HBRUSH brush = CreateSolidBrush(c);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
  }

  static void frame(HDC dc, const RECT& r, COLORREF c) {
    fill(dc, {r.left, r.top, r.right, r.top + 1}, c);
    fill(dc, {r.left, r.bottom - 1, r.right, r.bottom}, c);
    fill(dc, {r.left, r.top, r.left + 1, r.bottom}, c);
    fill(dc, {r.right - 1, r.top, r.right, r.bottom}, c);
  }

  SIZE picture_size(const std::string& src) const {
    constexpr SIZE kEmptyBox{16, 16};
    auto it = pictures_->find(src);
    // A picture missing from the map, without a bitmap or without a size gets a 16 by 16 box,
    // which holds its place until a later layout.
    if (it == pictures_->end() || !it->second.bitmap || it->second.width <= 0 || it->second.height <= 0) return kEmptyBox;
    SIZE s{it->second.width, it->second.height};
    // The 8 pixels are what the master sheet's 4px body margins take on both sides. In a view of
    // 240, a 400 by 300 picture gets 232 by 300 * 232 / 400 = 174. The height stays at least 1, so
    // a very flat picture does not vanish.
    const int room = std::max(1, view_width - 8);
    if (settings_.shrink && s.cx > room) {
      s.cy = std::max<LONG>(1, MulDiv(s.cy, room, s.cx));
      s.cx = room;
    }
    return s;
  }

  PageSettings settings_;
  std::string face_;
  std::map<std::string, Picture>* pictures_;
  HDC dc_;
};

// ---- the page ---------------------------------------------------------------------------------

namespace {
constexpr int kMaxDepth = 128;
}

Page::Page(const std::string& html, const PageSettings& settings, std::map<std::string, Picture>* pictures)
    : container_(std::make_unique<PageContainer>(settings, pictures)) {
  // The master sheet has to be in the context before the document is created from it.
  context_.load_master_stylesheet(kMasterStyleSheet);
  const std::string source = bounded_source(html, kMaxDepth);
  // The document works with the container and the context by plain pointer, so both have to
  // outlive it.
  document_ = litehtml::document::createFromUTF8(source.c_str(), container_.get(), &context_);
  if (!document_) return;
  for (const auto& img : document_->root()->select_all(std::string("img"))) {
    const char* src = img->get_attr("src");
    // An img without a src still gets an empty entry, so positions in this list match the img
    // elements in document order.
    picture_sources_.emplace_back(src ? src : "");
  }
}

Page::~Page() {
  // Some trees the engine builds (tables mended around stray cells) hold their parts in a
  // cycle: taken apart here, they go with the document.
  if (document_ && document_->root()) document_->root()->clearRecursive();
  // Done here while container_ still exists, because a dying document gives its fonts back through
  // delete_font.
  document_.reset();
}

const std::string& Page::base_url() const { return container_->base; }

// Returns the height of the page, 0 when there is no document. To be called again when the width
// or a picture's size changes, since the boxes kept by collect() belong to one layout.
int Page::layout(int width) {
  width_ = std::max(1, width);
  // Set before render, because litehtml asks the container for the client area and picture sizes
  // while it lays out.
  container_->view_width = width_;
  height_ = 0;
  if (document_) {
    document_->render(width_);
    height_ = document_->height();
  }
  collect();
  return height_;
}

void Page::paint(HDC dc, int top, const RECT& area) const {
  if (!document_) return;
  const litehtml::position clip(area.left, area.top, area.right - area.left, area.bottom - area.top);
  // top is the document row shown at the top edge of area. With area.top 20 and top 100 the page
  // is drawn from -80, so row 100 lands on 20. The clip is in the coordinates of the device
  // context, not the document.
  document_->draw(reinterpret_cast<litehtml::uint_ptr>(dc), area.left, area.top - top, &clip);
}

namespace {

// Everything that is not one of the inline kinds counts as a block, table cells and list items
// included.
bool is_block(const litehtml::element& e) {
  switch (e.get_display()) {
    case litehtml::display_inline:
    case litehtml::display_inline_text:
    case litehtml::display_inline_block:
      return false;
    default:
      return true;
  }
}

// An anchor element with only a name is no link; an empty href still makes one.
bool has_href(const litehtml::element& e) {
  return litehtml::t_strcasecmp(e.get_tagName(), "a") == 0 && e.get_attr("href");
}

}  // namespace

// Walks the laid-out tree once and rebuilds the three lists from nothing. Block and link are
// handed down from parent to child on the stack, so a text run knows its nearest block and its
// enclosing link without a search upward. Boxes are in document coordinates, and anchors hold
// indexes into runs_, so the lists are valid only together.
void Page::collect() {
  runs_.clear();
  links_.clear();
  anchors_.clear();
  if (!document_) return;
  std::map<const litehtml::element*, int> link_index;
  // Depth-first in document order; the tree is no deeper than bounded_source lets it be.
  struct Frame {
    litehtml::element::ptr element;
    const litehtml::element* block;
    // An index into links_, or -1 outside any link.
    int link;
  };
  std::vector<Frame> stack{{document_->root(), document_->root().get(), -1}};
  while (!stack.empty()) {
    Frame f = std::move(stack.back());
    stack.pop_back();
    auto& e = *f.element;
    // Leaving here skips the children too, so nothing within a hidden element is collected.
    if (e.get_display() == litehtml::display_none) continue;
    if (is_block(e)) f.block = &e;
    // try_emplace keeps the first element of a name when several share it. runs_.size() is at this
    // moment the index of the next run to be collected, which anchor_top uses for an anchor
    // without height.
    for (const char* attr : {"name", "id"})
      if (const char* n = e.get_attr(attr)) anchors_.try_emplace(n, Anchor{f.element, runs_.size()});
    if (has_href(e)) {
      auto [it, fresh] = link_index.emplace(&e, static_cast<int>(links_.size()));
      if (fresh) links_.push_back(Link{e.get_attr("href"), {}});
      // Changed before the children are pushed, so all of them inherit this link.
      f.link = it->second;
    }
    const auto count = e.get_children_count();
    if (count == 0) {
      if (dynamic_cast<const litehtml::el_text*>(&e)) {
        litehtml::tstring text;
        e.get_text(text);
        const auto p = e.get_placement();
        if (!text.empty() && p.width > 0) {
          TextRun run{{p.left(), p.top(), p.right(), p.bottom()}, utf8_to_utf16(text), f.link, f.block};
          // One link can have many boxes, one for each run of text in it. The box is copied before
          // run is moved away.
          if (f.link >= 0) links_[static_cast<std::size_t>(f.link)].boxes.push_back(run.box);
          runs_.push_back(std::move(run));
        }
      } else if (f.link >= 0) {
        const auto p = e.get_placement();  // a picture inside a link
        if (p.width > 0 && p.height > 0) links_[static_cast<std::size_t>(f.link)].boxes.push_back({p.left(), p.top(), p.right(), p.bottom()});
      }
      continue;
    }
    // Pushed last to first, so the first child is popped first and the runs come out in document
    // order.
    for (std::size_t i = count; i-- > 0;) stack.push_back({e.get_child(static_cast<int>(i)), f.block, f.link});
  }
}

// Takes document coordinates and returns an index into links_. The right and bottom edges are
// outside a box, so a point on the border of two touching boxes belongs to one. Where boxes
// overlap, the earlier link wins.
std::optional<int> Page::link_at(int x, int y) const {
  for (std::size_t i = 0; i < links_.size(); ++i)
    for (const auto& b : links_[i].boxes)
      if (x >= b.left && x < b.right && y >= b.top && y < b.bottom) return static_cast<int>(i);
  return std::nullopt;
}

// Names are compared exactly, case included. The answer is a document row from the latest layout,
// or nothing for an unknown name.
std::optional<int> Page::anchor_top(const std::string& name) const {
  auto it = anchors_.find(name);
  if (it == anchors_.end()) return std::nullopt;
  const auto p = it->second.element->get_placement();
  if (p.height > 0) return p.top();
  // An empty anchor has no box of its own: the text that follows it says where it is.
  if (it->second.next_run < runs_.size()) return runs_[it->second.next_run].box.top;
  // With no text after the anchor, the end of the page is the nearest place.
  return height_;
}

// ---- sources ------------------------------------------------------------------------------

std::string bounded_source(const std::string& html, int max_depth) {
  // Elements that need no end tag, or whose end the parser supplies at the next of their kind,
  // do not nest the page deeper.
  static const char* const kFlat[] = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link",
                                      "meta", "param", "source", "track", "wbr", "p", "li", "td", "th",
                                      "tr", "option", "dt", "dd"};
  // Counts the open elements without building a tree. Only names outside kFlat change the count,
  // by both their start and end tags.
  int depth = 0;
  for (std::size_t i = 0; i + 1 < html.size(); ++i) {
    if (html[i] != '<') continue;
    const bool closing = html[i + 1] == '/';
    std::size_t n = i + (closing ? 2 : 1);
    std::size_t start = n;
    while (n < html.size() && std::isalnum(static_cast<unsigned char>(html[n]))) ++n;
    // A name has to start with a letter, so comments, doctypes and a "<" in running text are
    // passed over.
    if (n == start || !std::isalpha(static_cast<unsigned char>(html[start]))) continue;
    std::string name = html.substr(start, n - start);
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (std::find(std::begin(kFlat), std::end(kFlat), name) != std::end(kFlat)) continue;
    if (closing) {
      // Surplus end tags stop at 0, so they cannot earn room for deeper nesting later on.
      depth = std::max(0, depth - 1);
      continue;
    }
    const auto end = html.find('>', n);
    if (end != std::string::npos && end > 0 && html[end - 1] == '/') continue;
    // Cuts just before the tag that would go one too deep: with max_depth 2, three nested div tags
    // leave the first two. The rest of the page is dropped, and the parser closes what is still
    // open.
    if (++depth > max_depth) return html.substr(0, i);
  }
  return html;
}

std::string plain_text_source(const std::string& utf8) {
  // pre-wrap keeps the text's line breaks and blanks but wraps long lines at the view's width,
  // which the master sheet's rule for pre does not.
  std::string out = "<pre style=\"white-space: pre-wrap\">";
  for (char c : utf8) {
    // These three would otherwise be read as tags or entities. Other bytes pass unchanged, so
    // multi-byte UTF-8 characters stay whole.
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      default: out += c;
    }
  }
  return out + "</pre>";
}

}  // namespace platform::htmlview
