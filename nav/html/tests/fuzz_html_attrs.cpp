// Tag texts are outside input: any bytes go through attribute lookup, the value readers and the
// decoded string items.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "nav/html/html_parse.h"
#include "nav/html/html_view.h"
#include "nav/html/tests/temp_view.h"

// The input is treated first as the text of a tag, then as a bare value, and last as a string item
// written to a page's stream and read back. Most calls are there for their memory accesses alone;
// a trap marks a text longer than its buffer or an item that does not read back as it should.
// Inputs over 4096 bytes are skipped.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  HtmlView* view = HtmlTest_TempView();
  if (!view || size > 4096) return 0;
  // The copy puts a NUL behind the bytes, which c_str() needs later; the attribute lookup goes by
  // the range 0 to end instead.
  std::string tag(reinterpret_cast<const char*>(data), size);
  const int end = static_cast<int>(tag.size());
  static const char* const kNames[] = {"href", "src", "alt", "name", "value", "type", "size", "color", "bgcolor",
                                       "width", "height", "style", "align", "valign", "colspan", "checked", "a"};
  char value[256], field[64];
  for (const char* name : kNames) {
    // The result is null when the tag lacks the attribute, and it goes to the readers below all
    // the same, so they are run with null as well.
    const char* v = HtmlParse_GetAttr(tag.data(), 0, end, name, value, sizeof value);
    if (v && std::strlen(v) > sizeof value - 1) __builtin_trap();
    HtmlParse_GetAttrNumber(tag.data(), 0, end, name, -1);
    HtmlParse_Colour(v, 0x123456);
    HtmlParse_Length(v, 200);
    HtmlParse_Length(v, -1);
    HtmlParse_Decoration(v, 1);
    HtmlParse_Align(v);
    HtmlParse_VAlign(v);
    for (int n = 1; n <= 4; ++n) {
      HtmlParse_FieldNumber(v, n, 0);
      // The last argument alternates with n, so fields 1 and 3 are read with it set and fields 2
      // and 4 without.
      if (const char* f = HtmlParse_GetField(v, n, ',', field, sizeof field, n & 1))
        if (std::strlen(f) > sizeof field - 1) __builtin_trap();
    }
  }
  // The whole text, NUL-terminated, as a value of its own.
  const char* whole = tag.c_str();
  HtmlParse_Colour(whole, 0);
  HtmlParse_Decoration(whole, 1);
  HtmlParse_FieldNumber(whole, 2, 0);
  char small[8];
  HtmlParse_GetField(whole, 2, '&', small, sizeof small, false);

  // Decoded and plain string items of the text, read back whole.
  HtmlView_LoadPage(view, "", 0);
  HtmlView_LayOut(view, 240, 320);
  // Drops the laid-out content so that the string item starts a stream of its own.
  view->stream_length = 0;
  for (bool decode : {true, false}) {
    const int at = HtmlParse_PutString(view, tag.data(), 0, end, HTML_STRING, decode);
    // A negative position means that no item was stored, so there is nothing to read back.
    if (at < 0) continue;
    std::string back(static_cast<std::size_t>(end) + 1, '\0');
    HtmlDoc_ReadString(view->stream, at, view->stream_length, back.data(), end + 1);
    const int length = HtmlDoc_StringLength(view->stream, at, view->stream_length);
    // Decoding may shorten a text but not lengthen it. A plain item must return every byte, NULs
    // included, hence memcmp and not a string comparison.
    if (length > end || (!decode && std::memcmp(back.data(), tag.data(), static_cast<std::size_t>(end)) != 0))
      __builtin_trap();
  }
  return 0;
}
