// Reading zv_ tags straight from the page text: attributes and their values, the "<html"
// documents of a multi-document page, the text-input test and fitting a text at a word boundary.
#include <cstring>

#include "nav/applet/markup/zvjhtmlviewer3.h"
#include "nav/draw/draw.h"
#include "nav/env/helpers.h"

namespace {

// Lower case only, since the search compares bytes exactly: "<HTML" starts no document here.
// "</html" does not match either, because "/" follows its "<". Searches resume kHtmlLength after a
// hit so that the same tag is not found twice.
constexpr char kHtml[] = "<html";
constexpr int kHtmlLength = 5;

bool is_line_break(char c) { return c == '\r' || c == '\n'; }

// The index of the first `part` in `page` at or after `from`, or -1.
int find_from(const char* page, int from, const char* part) {
  // `from` must not lie beyond the terminator. Callers pass 0 or the index just past an earlier
  // match, which is at most the terminator itself.
  const char* p = std::strstr(page + from, part);
  return p ? static_cast<int>(p - page) : -1;
}

int text_length(const char* text) { return static_cast<int>(std::strlen(text)); }

// A heap copy of text[from, to), or null.
char* copy_range(const char* text, int from, int to) {
  // A reversed or empty range gives an empty heap text, so null means only that memory ran out.
  const int length = to > from ? to - from : 0;
  auto* copy = static_cast<char*>(Helper_Malloc(static_cast<std::size_t>(length) + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text + from, static_cast<std::size_t>(length));
  copy[length] = '\0';
  return copy;
}

// Document n runs from its "<html" to the character before the next "<html" (left out), or to
// the end of the page. -> 1 with its range, or 0 when the page has fewer documents.
int document_range(const char* page, int n, int* from, int* to) {
  // In "<html>a\n<html>b" the second "<html" is at 8, so document 0 is [0, 7) and the line feed at
  // 7 is dropped. Document 1 runs from 8 to the terminator.
  int at = find_from(page, 0, kHtml);
  for (int i = 0; at >= 0 && i < n; ++i) at = find_from(page, at + kHtmlLength, kHtml);
  if (at < 0) return 0;
  const int next = find_from(page, at + kHtmlLength, kHtml);
  *from = at;
  *to = next >= 0 ? next - 1 : text_length(page);
  return 1;
}

// The end of the tag that starts at `start`: its ">", or the end of the text.
int tag_end(const char* page, int start) {
  return HtmlViewer3_FindChar(page, start, text_length(page), '>', text_length(page));
}

}  // namespace

int HvParse_MatchName(const char* text, int from, int to, const char* name) {
  const int n = text_length(name);
  const int length = to - from;
  if (length < n) return 1;
  // A name before "=" must have the full length, so "idx=" is not "id". A bare token may go on
  // after the name.
  if (length != n && text[to] == '=') return 1;
  int j = from;
  for (int k = 0; k < n; ++k, ++j) {
    while (j < to && is_line_break(text[j])) ++j;
    // Skipped line breaks can use up a token that passed the length test: "i\n" has two characters
    // but runs out before the "d" of "id".
    if (j >= to) return 1;
    char c = text[j];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[k]) return 1;
  }
  return 0;
}

int HvParse_FindAttr(const char* text, int start, int end, const char* name) {
  // Checks the token [from, to) that ended at index `ended`.
  auto check = [&](int from, int to) -> int {
    // The first "=" splits name from value, so a value may hold further ones. For a bare attribute
    // the result is the index of the space or ">" after it, where HvParse_GetAttr stops at once
    // and yields an empty value.
    const int equals = HtmlViewer3_FindChar(text, from, to, '=', -1);
    if (equals >= 0) return HvParse_MatchName(text, from, equals, name) == 0 ? equals + 1 : -1;
    return HvParse_MatchName(text, from, to, name) == 0 ? to : -1;
  };
  int token = start;
  int quotes = 0;
  // text[end] is the tag's ">" or the text's terminator: both end the walk.
  for (int i = start; i <= end; ++i) {
    const char c = i == end ? '>' : text[i];
    if (c == '<') {
      // The tag's own name becomes the first token and is tested like an attribute, so `name` must
      // not be a beginning of the tag name.
      token = i + 1;
      quotes = 0;
      continue;
    }
    int to = -1;
    if (c == ' ' || c == '>') {
      to = i;
    } else if (c == '"' && ++quotes % 2 == 0 && i + 1 <= end && text[i + 1] != ' ' && text[i + 1] != '>') {
      to = i + 1;  // a closing quote with the next attribute right after it
    }
    if (to < 0) continue;
    const int found = check(token, to);
    if (found >= 0) return found;
    if (c == '>') return -1;
    // A space is stepped over, but after a closing quote the next attribute starts at `to` itself.
    // In <x a="1"b="2"> the quote at 7 gives to = 8, the "b", and a search for "b" returns 10.
    token = to == i ? i + 1 : to;
    quotes = 0;
  }
  return -1;
}

char* HvParse_GetAttr(const char* text, int limit, int start, int end, const char* name, char* out, int size) {
  if (!out || size < 1) return nullptr;
  int p = HvParse_FindAttr(text, start, end, name);
  if (p < 0) return nullptr;
  const bool quoted = p < limit && text[p] == '"';
  if (quoted) ++p;
  int stop = p;
  // A ">" ends even a quoted value, matching the way tag_end finds the tag's end. An unquoted
  // value ends only at a space, ">" or the limit, so a line break stays in it.
  while (stop < limit && text[stop] != '\0' && text[stop] != '>' && (quoted ? text[stop] != '"' : text[stop] != ' '))
    ++stop;
  int length = stop > p ? stop - p : 0;
  if (length > size - 1) length = size - 1;
  std::memcpy(out, text + p, static_cast<std::size_t>(length));
  out[length] = '\0';
  return out;
}

char16_t* HvParse_GetAttrW(const char* text, int limit, int start, int end, const char* name, char16_t* out,
                           int units) {
  if (!out || units < 1) return nullptr;
  // The UTF-8 text is cut to 2 * units - 1 bytes before it is converted. With 16 units that is 31
  // bytes, enough for ten three-byte characters.
  const int bytes = 2 * units;
  auto* value = static_cast<char*>(Helper_Malloc(static_cast<std::size_t>(bytes)));
  if (!value) return nullptr;
  char16_t* result = nullptr;
  // `out` is cleared only once the attribute is found, so a caller's default text survives a
  // missing one.
  if (HvParse_GetAttr(text, limit, start, end, name, value, bytes)) {
    std::memset(out, 0, static_cast<std::size_t>(bytes));
    Helper_Utf8ToWide(value, -1, out, units);
    result = out;
  }
  Helper_Free(value);
  return result;
}

int HvParse_GetAttrInt(const char* text, int start, int end, const char* name, int fallback) {
  char value[16];
  // `end` also serves as the limit, which keeps the value inside the tag. A bare attribute counts
  // as present: its empty value is converted and `fallback` is not used.
  if (!HvParse_GetAttr(text, end, start, end, name, value, sizeof value)) return fallback;
  return Helper_atoi(value);
}

std::uint32_t HvParse_GetAttrColor(const char* text, int start, int end, const char* name, std::uint32_t fallback) {
  char value[16];
  if (!HvParse_GetAttr(text, end, start, end, name, value, sizeof value)) return fallback;
  return HtmlViewer3_ParseColor(value);
}

char* HvParse_GetDocument(const char* page, int n) {
  int from = 0;
  int to = 0;
  if (!page || n < 0 || !document_range(page, n, &from, &to)) return nullptr;
  return copy_range(page, from, to);
}

char* HvParse_FindDocumentById(const char* page, const char* id, int* index) {
  if (!page || !id) return nullptr;
  int n = 0;
  for (int at = find_from(page, 0, kHtml); at >= 0; at = find_from(page, at + kHtmlLength, kHtml), ++n) {
    char value[16];
    // The buffer keeps 15 bytes of the page's id, so a longer `id` never matches. Documents
    // without an id are passed over but still counted in n.
    if (!HvParse_GetAttr(page, text_length(page), at, tag_end(page, at), "id", value, sizeof value)) continue;
    if (index) *index = n;
    if (std::strcmp(value, id) != 0) continue;
    int from = 0;
    int to = 0;
    // n counts every "<html" just as document_range does, so the second scan lands on this same
    // tag.
    return document_range(page, n, &from, &to) ? copy_range(page, from, to) : nullptr;
  }
  return nullptr;
}

int HvParse_FindSelectedDocument(const char* page) {
  if (!page) return 0;
  int n = 0;
  for (int at = find_from(page, 0, kHtml); at >= 0; ++n) {
    if (HvParse_FindAttr(page, at, tag_end(page, at), "selected") >= 0) return n;
    // The search goes on after "</html", so another "<html" before it is not counted.
    // HvParse_GetDocument does count it, and the numbers agree only when each document is closed
    // before the next begins.
    const int close = find_from(page, at + kHtmlLength, "</html");
    at = find_from(page, close >= 0 ? close + 6 : at + kHtmlLength, kHtml);
  }
  return 0;
}

int HvParse_HasTextInput(const char* page) {
  if (!page) return 0;
  for (int at = find_from(page, 0, "<input"); at >= 0; at = find_from(page, at + 6, "<input")) {
    char type[16];
    // An "<input" without a type does not count as a text input.
    if (HvParse_GetAttr(page, text_length(page), at, tag_end(page, at), "type", type, sizeof type) &&
        Helper_stricmp(type, "text") == 0)
      return 1;
  }
  return 0;
}

int HvParse_FitText(IDisplay* display, const char16_t* text, int width, int* count) {
  if (!text || !text[0]) return -1;
  int fit = 0;
  // `fit` gets the number of characters that fit, and `measured` their width.
  const int measured = IDisplay_MeasureTextEx(display, NAV_FONT_NORMAL, text, -1, width, &fit);
  int breakpoint = 0;
  if (fit >= 1) {
    // If 7 characters of "one two three" fit, the next is a space and the break is at 7. If 9 fit,
    // the cut is inside "three" and the break moves back to 8, just after the last space.
    if (text[fit] == u' ' || text[fit] == u'\0') {
      breakpoint = fit;
    } else {
      for (int i = 0; i < fit; ++i)
        if (text[i] == u' ') breakpoint = i + 1;
    }
  }
  // No word boundary fits, so the word is cut where the width ends. The count can be 0 here, and a
  // caller that loops over lines must stop on it, as HvStyle_DrawGuide does.
  if (breakpoint == 0) {
    if (count) *count = fit;
    return measured;
  }
  int refit = 0;
  // The first width covered all characters that fit, so the shortened part is measured again for
  // its own width.
  const int result = IDisplay_MeasureTextEx(display, NAV_FONT_NORMAL, text, breakpoint, width, &refit);
  if (count) *count = refit;
  return result;
}
