/*
 * Splits a text into lines from the advances of its units, without touching a font or a surface.
 * Layout::run cuts the text into paragraphs at line breaks, add_paragraph wraps each of them to
 * the width, and a last pass shortens lines with an ellipsis when DT_END_ELLIPSIS is set. Lines
 * are index ranges into the request's text, so no characters are copied. strip_prefixes is a
 * separate step that DrawTextW runs before layout.
 */
#include "platform/gdi/text_layout.h"

#include <algorithm>

#include "platform/api/gdi.h"
#include "platform/gdi/font_engine.h"

namespace platform::text {

namespace {

bool is_blank(char16_t u) { return u == u' ' || u == u'\t'; }
bool is_break(char16_t u) { return u == u'\r' || u == u'\n'; }
bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

class Layout {
 public:
  // Running sums make the width of any range one subtraction: advances 5, 5, 10 give 0, 5, 10, 20,
  // and units 1 to 3 measure 20 - 5 = 15. The advances must cover the whole text.
  explicit Layout(const LayoutRequest& r) : r_(r), text_(r.text), sums_(r.text.size() + 1, 0) {
    for (std::size_t i = 0; i < text_.size(); ++i) sums_[i + 1] = sums_[i] + (*r.advances)[i];
  }

  std::vector<LayoutLine> run() {
    const UINT f = r_.format;
    if (text_.empty()) return {};
    std::vector<std::size_t> paragraph_ends;  // the end of the paragraph of each line
    if (f & DT_SINGLELINE) {
      add_paragraph(0, text_.size(), paragraph_ends);
    } else {
      std::size_t start = 0;
      for (std::size_t i = 0; i < text_.size();) {
        if (!is_break(text_[i])) {
          ++i;
          continue;
        }
        add_paragraph(start, i, paragraph_ends);
        i += (text_[i] == u'\r' && i + 1 < text_.size() && text_[i + 1] == u'\n') ? 2 : 1;
        start = i;
      }
      // A final line break starts no further line.
      if (start < text_.size()) add_paragraph(start, text_.size(), paragraph_ends);
    }
    if (!(f & DT_END_ELLIPSIS)) return std::move(lines_);

    const bool limited = !(f & (DT_SINGLELINE | DT_CALCRECT));
    // Counts whole lines, but at least one: height 50 with 16-pixel lines shows 3.
    const std::size_t visible = std::max<std::size_t>(1, static_cast<std::size_t>(std::max(0, r_.height) / std::max(1, r_.line_height)));
    if (limited && lines_.size() > visible) {
      lines_.resize(visible);
      LayoutLine& last = lines_.back();
      // Starts from the paragraph's end, not the wrapped line's, so text that had moved to the
      // next line can fill the space before the dots.
      last = ellipsize(last.begin, paragraph_ends[visible - 1], true);
    }
    for (auto& line : lines_)
      if (!line.ellipsis && line.width > r_.width) line = ellipsize(line.begin, line.end, false);
    return std::move(lines_);
  }

 private:
  int width(std::size_t a, std::size_t b) const { return sums_[b] - sums_[a]; }
  // The end of the character that starts at i.
  std::size_t char_end(std::size_t i) const {
    std::size_t j = i;
    next_char(text_, j);
    return j;
  }
  char32_t char_before(std::size_t i) const {
    std::size_t start = i - 1;
    if (start > 0 && is_low_surrogate(text_[start])) --start;
    return next_char(text_, start);
  }
  char32_t char_at(std::size_t i) const { return next_char(text_, i); }

  void add(std::size_t a, std::size_t b, std::vector<std::size_t>& ends, std::size_t paragraph_end) {
    lines_.push_back(LayoutLine{a, b, width(a, b), false});
    ends.push_back(paragraph_end);
  }

  void add_paragraph(std::size_t a, std::size_t e, std::vector<std::size_t>& ends) {
    if (!(r_.format & DT_WORDBREAK) || (r_.format & DT_SINGLELINE)) {
      add(a, e, ends, e);
      return;
    }
    std::size_t pos = a;
    // An empty paragraph still takes a line, so "a\n\nb" gives three.
    if (pos == e) add(a, e, ends, e);
    while (pos < e) {
      // The most units from pos that fit; a surrogate pair's second unit adds nothing, so
      // the largest such end never splits a pair.
      std::size_t k = pos;
      while (k < e && width(pos, k + 1) <= r_.width) ++k;
      if (k == e) {
        add(pos, e, ends, e);
        break;
      }
      std::size_t b;
      if (k == pos) {
        b = char_end(pos);  // not even one character fits: it goes alone
      } else if (is_blank(text_[k])) {
        b = k;
      } else {
        b = 0;
        // Looks back for a break after a blank or beside a wide character. With 5-pixel units and
        // width 20, "ab cd" stops fitting at "d" and breaks before "c". Since i stays above pos, 0
        // can stand for "none found".
        for (std::size_t i = k; i > pos; --i) {
          if (is_low_surrogate(text_[i])) continue;
          if (is_blank(text_[i - 1]) || is_wide(char_before(i)) || is_wide(char_at(i))) {
            b = i;
            break;
          }
        }
        if (b == 0) b = k;  // one word longer than the line: cut where it stops fitting
      }
      std::size_t line_end = b;
      while (line_end > pos && is_blank(text_[line_end - 1])) --line_end;
      add(pos, line_end, ends, e);
      pos = b;
      while (pos < e && is_blank(text_[pos])) ++pos;
    }
  }

  // Keeps the characters that fit beside the dots: width 40, dots 15 and 5-pixel units leave room
  // for five. If none fits, the dots stand alone, even when wider than the line.
  LayoutLine ellipsize(std::size_t a, std::size_t e, bool always) const {
    if (!always && width(a, e) <= r_.width) return LayoutLine{a, e, width(a, e), false};
    std::size_t k = a;
    while (k < e) {
      const std::size_t next = char_end(k);
      if (width(a, next) + r_.ellipsis_width > r_.width) break;
      k = next;
    }
    while (k > a && is_blank(text_[k - 1])) --k;
    return LayoutLine{a, k, width(a, k) + r_.ellipsis_width, true};
  }

  const LayoutRequest& r_;
  std::u16string_view text_;
  std::vector<int> sums_;
  std::vector<LayoutLine> lines_;
};

}  // namespace

std::vector<LayoutLine> layout_lines(const LayoutRequest& request) { return Layout(request).run(); }

// "a&&b&c" becomes "a&bc" with index 3 underlined.
std::u16string strip_prefixes(std::u16string_view text, std::vector<std::size_t>& underlined) {
  std::u16string out;
  out.reserve(text.size());
  underlined.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'&') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 1 >= text.size()) break;
    ++i;
    if (text[i] != u'&') underlined.push_back(out.size());
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace platform::text
