// The markup viewer control (IHtmlViewer3).
#include "nav/applet/markup/zvjhtmlviewer3.h"

#include <cstring>

#include "nav/env/helpers.h"

namespace {

int count_of(const char* page, const char* part) {
  const std::size_t length = std::strlen(part);
  int n = 0;
  for (const char* p = std::strstr(page, part); p; p = std::strstr(p + length, part)) ++n;
  return n;
}

}  // namespace

int HtmlViewer3_FindChar(const char* text, int from, int to, char c, int fallback) {
  for (int i = from; i < to; ++i)
    if (text[i] == c) return i;
  return fallback;
}

std::uint32_t HtmlViewer3_ParseColor(const char* text) {
  char value[16];
  Helper_strlcpy(value, text ? text : "", sizeof value);
  const char* digits = value[0] == '#' ? value + 1 : value;
  const unsigned long v = Helper_strtoul(digits, nullptr, 16);
  return static_cast<std::uint32_t>(((v & 0xFF) << 24) | (((v >> 8) & 0xFF) << 16) | (((v >> 16) & 0xFF) << 8));
}

int HtmlViewer3_CountDocuments(const char* page) {
  if (!page) return 1;
  const int n = count_of(page, "<html") + count_of(page, "<zv_launcher");
  return n > 0 ? n : 1;
}

int HtmlViewer3_HasLauncher(const char* page) { return page && std::strstr(page, "<zv_launcher") ? 1 : 0; }
