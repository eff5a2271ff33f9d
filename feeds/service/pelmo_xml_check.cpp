// The well-formedness scan that XML text passes before it reaches the XML parser.
#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "feeds/service/pelmo_http_reply.h"
#include "feeds/util/diag_log.h"

namespace {

enum class Construct { None, Tag, Content, Comment, Instruction, Cdata };

struct Entry {
  int start;  // its "<"
  int name;   // length of the name after "<" ("/" of an end tag included), -1 until measured
  Construct kind;
};

bool ends_name(WCHAR c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// The first place from `i` on that holds "<", ">" or a character below the space; `length`
// when there is none. Eight characters are looked at once where the processor has 16-byte
// vectors.
int SkipText(const WCHAR* text, int i, int length) {
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi16(static_cast<short>(0xFFE0));
  const __m128i open = _mm_set1_epi16(u'<');
  const __m128i close = _mm_set1_epi16(u'>');
  for (; length - i >= 8; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    const __m128i stop = _mm_or_si128(_mm_cmpeq_epi16(_mm_and_si128(v, low), _mm_setzero_si128()),
                                      _mm_or_si128(_mm_cmpeq_epi16(v, open), _mm_cmpeq_epi16(v, close)));
    if (const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stop))) return i + __builtin_ctz(mask) / 2;
  }
#endif
  while (i < length && text[i] >= 0x20 && text[i] != u'<' && text[i] != u'>') ++i;
  return i;
}

}  // namespace

int CheckXmlText(WCHAR* text, int length) {
  Entry stack[kXmlStackDepth];
  int top = 0;
  stack[0] = {0, -1, Construct::None};
  WCHAR quote = 0;  // the quote of the attribute value being passed over
  auto pop = [&] {
    if (top == 0) stack[0].kind = Construct::None;
    else --top;
  };
  // The position of the offending character; the first character is reported as 1, since 0
  // means the text is acceptable.
  auto fail = [](int i) { return i > 0 ? i : 1; };

  for (int i = 0; i < length; ++i) {
    // Outside a tag only "<", ">" and the characters below the space matter, inside a tag
    // (after what follows its "<") only those, the end of its name and a quote, and in a
    // quoted value only the closing quote: the rest is passed over in tight loops.
    if (quote) {
      while (i < length && text[i] >= 0x20 && text[i] != quote) ++i;
    } else if (stack[top].kind != Construct::Tag) {
      i = SkipText(text, i, length);
    } else if (i > stack[top].start + 1) {
      if (stack[top].name < 0) {
        while (i < length && text[i] > 0x20 && text[i] != u'<' && text[i] != u'>') ++i;
      } else {
        while (i < length && text[i] >= 0x20 && text[i] != u'<' && text[i] != u'>' && text[i] != u'"' &&
               text[i] != u'\'')
          ++i;
      }
    }
    if (i == length) break;
    WCHAR c = text[i];
    if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') c = text[i] = u' ';
    else if (c == u'\r' && (i + 1 >= length || text[i + 1] != u'\n')) c = text[i] = u'\n';
    Entry& e = stack[top];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == u'<') {
      switch (e.kind) {
        case Construct::None:
          e = {i, -1, Construct::Tag};
          break;
        case Construct::Content:
          if (top + 1 >= kXmlStackDepth) {
            WriteLog(u"The XML tag stack overflow!\r\n");
            return -1;
          }
          stack[++top] = {i, -1, Construct::Tag};
          break;
        case Construct::Comment:
        case Construct::Cdata:
          break;  // text
        case Construct::Tag:
        case Construct::Instruction:
          return fail(i);
      }
      continue;
    }
    if (c == u'>') {
      switch (e.kind) {
        case Construct::None:
          return fail(i);
        case Construct::Content:
          break;  // text
        case Construct::Cdata:
          if (text[i - 1] == u']' && text[i - 2] == u']') pop();
          break;
        case Construct::Comment:
          if (i - e.start >= 6 && text[i - 1] == u'-' && text[i - 2] == u'-') pop();
          break;
        case Construct::Instruction:
          if (text[i - 1] != u'?') return fail(i);
          pop();
          break;
        case Construct::Tag:
          if (e.name < 0) e.name = i - e.start - 1;
          if (text[i - 1] == u'/') {  // an empty element
            pop();
          } else if (text[e.start + 1] == u'/') {
            if (top == 0) return fail(i);
            const Entry& open = stack[top - 1];
            if (open.kind != Construct::Content || open.name != e.name - 1 ||
                !std::equal(text + open.start + 1, text + open.start + 1 + open.name, text + e.start + 2))
              return fail(i);
            pop();
            pop();
          } else {
            e.kind = Construct::Content;
          }
          break;
      }
      continue;
    }
    if (e.kind != Construct::Tag) continue;
    if (i == e.start + 1 && c == u'?') {
      e.kind = Construct::Instruction;
    } else if (i == e.start + 1 && c == u'!') {
      if (length - i > 3 && text[i + 1] == u'-' && text[i + 2] == u'-') {
        e.kind = Construct::Comment;
        i += 2;
      } else if (length - i > 8 && std::u16string_view(text + i + 1, 7) == u"[CDATA[") {
        e.kind = Construct::Cdata;
        i += 7;
      }
    } else if (e.name < 0) {
      if (ends_name(c)) e.name = i - e.start - 1;
    } else if (c == u'"' || c == u'\'') {
      quote = c;  // a quoted value may hold "/>" or ">"
    }
  }
  return top > 0 || stack[0].kind != Construct::None ? 1 : 0;
}
