#include "platform/kernel/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/base/text.h"
#include "platform/device/device.h"

namespace platform {

namespace {

constexpr UINT kFallbackSystemPage = 950;
constexpr char16_t kPageDefaultUnicode = u'?';
constexpr char kPageDefaultByte = '?';

// --- iconv descriptors ----------------------------------------------------------------------

// The iconv name of a code page, or none when the page cannot be converted here.
std::optional<std::string> iconv_name(UINT page) {
  switch (page) {
    case 20127: return "ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 28591: case 28592: case 28593: case 28594: case 28595: case 28596: case 28597:
    case 28598: case 28599:
      return "ISO-8859-" + std::to_string(page - 28590);
    case 28603: return "ISO-8859-13";
    case 28605: return "ISO-8859-15";
    case 51932: return "EUC-JP";
    case 51936: return "EUC-CN";
    case 51949: return "EUC-KR";
    case 54936: return "GB18030";
    // UTF-16 and UTF-32 are not byte code pages; UTF-7 and the stateful ISO-2022 pages are not
    // offered (nothing here uses them, and a byte skipped on an error would break their state).
    case 1200: case 1201: case 12000: case 12001: case 65000:
    case 50220: case 50221: case 50222: case 50225: case 50227:
      return std::nullopt;
    default:
      // The other numbered pages (437, 850, 874, 932, 936, 949, 950, 1250-1258 ...) carry
      // the same numbers in glibc's names.
      return "CP" + std::to_string(page);
  }
}

const char kUtf16[] = "UTF-16LE";
static_assert(std::endian::native == std::endian::little, "char16_t buffers are handed to iconv as UTF-16LE");

// An iconv descriptor keeps conversion state, so one thread at a time uses it: each page and
// direction has one descriptor and one lock, opened on first use and kept for the life of the
// process (closing them at thread exit would unload the host's conversion modules under other
// threads' feet).
struct Converter {
  std::mutex mutex;
  iconv_t cd;
};

class ConverterTable {
 public:
  // The converter of a page and direction, or none when the host lacks the page.
  Converter* get(UINT page, bool to_utf16) {
    std::lock_guard g(mutex_);
    auto key = std::make_pair(page, to_utf16);
    auto it = converters_.find(key);
    if (it != converters_.end()) return it->second.get();
    // Only pages the host has are kept, so the table stays as small as the host's list.
    auto name = iconv_name(page);
    if (!name) return nullptr;
    iconv_t cd = to_utf16 ? iconv_open(kUtf16, name->c_str()) : iconv_open(name->c_str(), kUtf16);
    if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
    auto& slot = converters_[key];
    slot.reset(new Converter{{}, cd});
    return slot.get();
  }

 private:
  std::mutex mutex_;
  std::map<std::pair<UINT, bool>, std::unique_ptr<Converter>> converters_;
};

ConverterTable& converters() {
  static auto* table = new ConverterTable;
  return *table;
}

bool is_high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// --- UTF-8 ----------------------------------------------------------------------------------

Result<std::u16string> decode_utf8(std::string_view in, bool strict) {
  auto out = utf8_decode(in, strict);
  if (!out) return Error{ERROR_NO_UNICODE_TRANSLATION};
  return std::move(*out);
}

Result<std::string> encode_utf8(std::u16string_view in, bool strict) {
  auto out = utf8_encode(in, strict);
  if (!out) return Error{ERROR_NO_UNICODE_TRANSLATION};
  return std::move(*out);
}

// --- iconv pages ----------------------------------------------------------------------------

// Decodes the whole input in one pass, so a multi-byte character cut by the end of the input is
// seen as such (iconv reports it as incomplete) and never read past.
Result<std::u16string> decode_with_iconv(iconv_t cd, std::string_view in, bool strict) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::u16string out(in.size() + 8, u'\0');
  char* inp = const_cast<char*>(in.data());
  std::size_t in_left = in.size();
  std::size_t produced = 0;
  for (;;) {
    char* outp = reinterpret_cast<char*>(out.data() + produced);
    std::size_t out_left = (out.size() - produced) * sizeof(char16_t);
    std::size_t r = iconv(cd, &inp, &in_left, &outp, &out_left);
    int err = errno;
    produced = static_cast<std::size_t>(reinterpret_cast<char16_t*>(outp) - out.data());
    if (r != static_cast<std::size_t>(-1)) break;
    if (err == E2BIG) {
      out.resize(out.size() * 2 + 8);
    } else if (err == EILSEQ) {
      if (strict) return Error{ERROR_NO_UNICODE_TRANSLATION};
      if (produced == out.size()) out.resize(out.size() * 2 + 8);
      out[produced++] = kPageDefaultUnicode;
      ++inp;
      --in_left;
    } else {
      // EINVAL: the text ends inside a double-byte character.
      return Error{ERROR_NO_UNICODE_TRANSLATION};
    }
  }
  out.resize(produced);
  return out;
}

void encode_with_iconv(iconv_t cd, std::u16string_view in, const std::string& default_char, Encoded& acc) {
  if (in.empty()) return;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string& out = acc.bytes;
  std::size_t produced = out.size();
  out.resize(produced + in.size() * 2 + 8);
  char* inp = reinterpret_cast<char*>(const_cast<char16_t*>(in.data()));
  std::size_t in_left = in.size() * sizeof(char16_t);
  auto append_default = [&] {
    if (out.size() - produced < default_char.size()) out.resize(out.size() * 2 + default_char.size());
    std::memcpy(out.data() + produced, default_char.data(), default_char.size());
    produced += default_char.size();
    acc.used_default = true;
  };
  for (;;) {
    char* outp = out.data() + produced;
    std::size_t out_left = out.size() - produced;
    std::size_t r = iconv(cd, &inp, &in_left, &outp, &out_left);
    int err = errno;
    produced = static_cast<std::size_t>(outp - out.data());
    if (r != static_cast<std::size_t>(-1)) break;
    if (err == E2BIG) {
      out.resize(out.size() * 2 + 8);
      continue;
    }
    // A character the page lacks, or a lone surrogate: the default character stands for it.
    std::size_t pos = (in.size() * sizeof(char16_t) - in_left) / sizeof(char16_t);
    std::size_t skip = 1;
    if (is_high_surrogate(in[pos]) && pos + 1 < in.size() && is_low_surrogate(in[pos + 1])) skip = 2;
    append_default();
    if (err != EILSEQ) break;  // EINVAL: a high surrogate at the very end
    inp += skip * sizeof(char16_t);
    in_left -= skip * sizeof(char16_t);
    if (in_left == 0) break;
  }
  out.resize(produced);
}

// --- composite checking ---------------------------------------------------------------------

struct Composition {
  char16_t mark;
  std::u16string_view bases;
  std::u16string_view composed;  // composed[i] = bases[i] + mark
};

constexpr Composition kCompositions[] = {
    {0x0300, u"AEIOUaeiou", u"ÀÈÌÒÙàèìòù"},                                // grave
    {0x0301, u"AEIOUYaeiouyCcLlNnRrSsZz", u"ÁÉÍÓÚÝáéíóúýĆćĹĺŃńŔŕŚśŹź"},    // acute
    {0x0302, u"AEIOUaeiouCcGgHhJjSsWwYy", u"ÂÊÎÔÛâêîôûĈĉĜĝĤĥĴĵŜŝŴŵŶŷ"},    // circumflex
    {0x0303, u"ANOanoIiUu", u"ÃÑÕãñõĨĩŨũ"},                                // tilde
    {0x0304, u"AaEeIiOoUu", u"ĀāĒēĪīŌōŪū"},                                // macron
    {0x0306, u"AaEeGgIiOoUu", u"ĂăĔĕĞğĬĭŎŏŬŭ"},                            // breve
    {0x0307, u"CcEeGgIZz", u"ĊċĖėĠġİŻż"},                                  // dot above
    {0x0308, u"AEIOUaeiouyY", u"ÄËÏÖÜäëïöüÿŸ"},                            // diaeresis
    {0x030A, u"AaUu", u"ÅåŮů"},                                            // ring above
    {0x030B, u"OoUu", u"ŐőŰű"},                                            // double acute
    {0x030C, u"CcDdEeLlNnRrSsTtZz", u"ČčĎďĚěĽľŇňŘřŠšŤťŽž"},                // caron
    {0x0327, u"CcGgKkLlNnRrSsTt", u"ÇçĢģĶķĻļŅņŖŗŞşŢţ"},                    // cedilla
    {0x0328, u"AaEeIiUu", u"ĄąĘęĮįŲų"},                                    // ogonek
};

bool is_nonspacing_mark(char16_t c) { return c >= 0x0300 && c <= 0x036F; }

std::optional<char16_t> compose(char16_t base, char16_t mark) {
  for (const auto& c : kCompositions) {
    if (c.mark != mark) continue;
    auto at = c.bases.find(base);
    if (at != std::u16string_view::npos) return c.composed[at];
  }
  return std::nullopt;
}

bool page_has(iconv_t cd, char16_t c) {
  Encoded probe;
  encode_with_iconv(cd, std::u16string_view(&c, 1), "?", probe);
  return !probe.used_default;
}

// A base character followed by a non-spacing mark is written as the precomposed character when
// the page has it; otherwise the sub-flag decides: both separately (the default), the mark
// dropped, or the default character for the pair.
void encode_composite_checked(iconv_t cd, std::u16string_view in, DWORD flags, const std::string& default_char,
                              Encoded& acc) {
  std::size_t run = 0;  // start of the text not yet written
  for (std::size_t i = 0; i + 1 < in.size(); ++i) {
    char16_t base = in[i], mark = in[i + 1];
    if (!is_nonspacing_mark(mark) || is_nonspacing_mark(base) || is_high_surrogate(base) || is_low_surrogate(base))
      continue;
    auto composed = compose(base, mark);
    if (composed && page_has(cd, *composed)) {
      encode_with_iconv(cd, in.substr(run, i - run), default_char, acc);
      encode_with_iconv(cd, std::u16string_view(&*composed, 1), default_char, acc);
    } else if (flags & WC_DISCARDNS) {
      encode_with_iconv(cd, in.substr(run, i + 1 - run), default_char, acc);
    } else if (flags & WC_DEFAULTCHAR) {
      encode_with_iconv(cd, in.substr(run, i - run), default_char, acc);
      acc.bytes += default_char;
      acc.used_default = true;
    } else {
      continue;  // WC_SEPCHARS: both stay in the run
    }
    run = i + 2;
    ++i;
  }
  encode_with_iconv(cd, in.substr(run), default_char, acc);
}

// --- flags ----------------------------------------------------------------------------------

Result<void> check_decode_flags(UINT page, DWORD flags) {
  if (page == CP_UTF8) {
    if (flags & ~MB_ERR_INVALID_CHARS) return Error{ERROR_INVALID_FLAGS};
    return {};
  }
  constexpr DWORD known = MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
  if (flags & ~known) return Error{ERROR_INVALID_FLAGS};
  // Decomposed output is not offered; the double-byte pages have no glyph characters for
  // control codes, so MB_USEGLYPHCHARS changes nothing.
  if (flags & MB_COMPOSITE) return Error{ERROR_INVALID_FLAGS};
  return {};
}

Result<void> check_encode_flags(UINT page, DWORD flags) {
  if (page == CP_UTF8) {
    if (flags & ~WC_ERR_INVALID_CHARS) return Error{ERROR_INVALID_FLAGS};
    return {};
  }
  constexpr DWORD known = WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_NO_BEST_FIT_CHARS;
  if (flags & ~known) return Error{ERROR_INVALID_FLAGS};
  int sub_flags = !!(flags & WC_DISCARDNS) + !!(flags & WC_SEPCHARS) + !!(flags & WC_DEFAULTCHAR);
  if (sub_flags > 1) return Error{ERROR_INVALID_FLAGS};
  return {};
}

// The length of the first character of a caller's default-character text in `page`.
std::string first_character(UINT page, const char* text) {
  std::size_t length = std::strlen(text);
  if (length >= 2) {
    auto one = decode_text(page, std::string_view(text, 1), MB_ERR_INVALID_CHARS);
    auto two = decode_text(page, std::string_view(text, 2), MB_ERR_INVALID_CHARS);
    if (!one && two && two->size() == 1) return std::string(text, 2);
  }
  return std::string(text, 1);  // the terminator itself when the text is empty
}

}  // namespace

Result<UINT> resolve_code_page(UINT code_page) {
  UINT page = code_page;
  if (code_page == CP_ACP || code_page == CP_OEMCP || code_page == CP_THREAD_ACP) {
    auto device = current_device();
    page = device ? device->code_page() : kFallbackSystemPage;
  }
  if (page == CP_UTF8) return page;
  if (page == CP_ACP || page == CP_OEMCP || page == CP_MACCP || page == CP_THREAD_ACP) return Error{ERROR_INVALID_PARAMETER};
  if (!converters().get(page, true) || !converters().get(page, false)) return Error{ERROR_INVALID_PARAMETER};
  return page;
}

Result<std::u16string> decode_text(UINT code_page, std::string_view bytes, DWORD flags) {
  auto page = resolve_code_page(code_page);
  if (!page) return Error{page.error()};
  if (auto ok = check_decode_flags(*page, flags); !ok) return Error{ok.error()};
  bool strict = flags & MB_ERR_INVALID_CHARS;
  if (*page == CP_UTF8) return decode_utf8(bytes, strict);
  Converter* c = converters().get(*page, true);
  if (!c) return Error{ERROR_INVALID_PARAMETER};
  std::lock_guard g(c->mutex);
  return decode_with_iconv(c->cd, bytes, strict);
}

Result<Encoded> encode_text(UINT code_page, std::u16string_view text, const EncodeOptions& options) {
  auto page = resolve_code_page(code_page);
  if (!page) return Error{page.error()};
  if (auto ok = check_encode_flags(*page, options.flags); !ok) return Error{ok.error()};
  if (*page == CP_UTF8) {
    auto bytes = encode_utf8(text, options.flags & WC_ERR_INVALID_CHARS);
    if (!bytes) return Error{bytes.error()};
    return Encoded{std::move(*bytes), false};
  }
  Converter* c = converters().get(*page, false);
  if (!c) return Error{ERROR_INVALID_PARAMETER};
  std::lock_guard g(c->mutex);
  std::string default_char = options.default_char.empty() ? std::string(1, kPageDefaultByte) : options.default_char;
  Encoded out;
  if (options.flags & WC_COMPOSITECHECK) encode_composite_checked(c->cd, text, options.flags, default_char, out);
  else encode_with_iconv(c->cd, text, default_char, out);
  return out;
}

Result<std::u16string> system_to_utf16(std::string_view bytes) { return decode_text(CP_ACP, bytes, 0); }

Result<std::string> utf16_to_system(std::u16string_view text) {
  auto encoded = encode_text(CP_ACP, text);
  if (!encoded) return Error{encoded.error()};
  return std::move(encoded->bytes);
}

}  // namespace platform

using platform::Error;
using platform::Result;

int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR source, int source_bytes, LPWSTR dest, int dest_units) {
  if (!source || source_bytes == 0 || source_bytes < -1 || dest_units < 0 || (dest_units > 0 && !dest)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // -1: the text and its terminator; the text ends at the terminator, so a lead byte right
  // before it is a cut character.
  bool terminated = source_bytes == -1;
  std::string_view bytes(source, terminated ? std::strlen(source) : static_cast<std::size_t>(source_bytes));
  const auto page = platform::resolve_code_page(code_page);
  if (page && *page == CP_UTF8 && platform::check_decode_flags(CP_UTF8, flags)) {
    // Well-formed UTF-8, the common case, is decoded straight into the caller's room: in one
    // pass when the room has a unit for every byte (ill-formed text is then written again
    // below, or refused before anything is written).
    const std::size_t with_terminator = bytes.size() + (terminated ? 1 : 0);
    if (!(flags & MB_ERR_INVALID_CHARS) && dest_units > 0 && static_cast<std::size_t>(dest_units) >= with_terminator) {
      if (const auto units = platform::utf8_decode_checked(bytes, dest)) {
        if (terminated) dest[*units] = u'\0';
        return static_cast<int>(*units) + (terminated ? 1 : 0);
      }
    } else if (const auto units = platform::utf8_units(bytes); units && *units < static_cast<std::size_t>(INT32_MAX)) {
      const int need = static_cast<int>(*units) + (terminated ? 1 : 0);
      if (dest_units == 0) return need;
      if (need > dest_units) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
      }
      platform::utf8_decode_into(bytes, dest);
      if (terminated) dest[*units] = u'\0';
      return need;
    }
  }
  auto text = platform::decode_text(code_page, bytes, flags);
  if (!text) return platform::fail_with(text, 0);
  if (terminated) *text += u'\0';
  if (text->size() > static_cast<std::size_t>(INT32_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int units = static_cast<int>(text->size());
  if (dest_units == 0) return units;
  if (units > dest_units) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dest, text->data(), text->size() * sizeof(char16_t));
  return units;
}

int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR source, int source_units, LPSTR dest, int dest_bytes,
                        LPCSTR default_char, LPBOOL used_default_char) {
  if (!source || source_units == 0 || source_units < -1 || dest_bytes < 0 || (dest_bytes > 0 && !dest)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto page = platform::resolve_code_page(code_page);
  if (!page) return platform::fail_with(page, 0);
  // UTF-8 has every character: a default character makes no sense there.
  if (*page == CP_UTF8 && (default_char || used_default_char)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  bool terminated = source_units == -1;
  std::u16string_view text(source, terminated ? platform::u16_length(source) : static_cast<std::size_t>(source_units));
  platform::EncodeOptions options;
  options.flags = flags;
  if (default_char) options.default_char = platform::first_character(*page, default_char);
  auto encoded = platform::encode_text(*page, text, options);
  if (!encoded) return platform::fail_with(encoded, 0);
  if (terminated) encoded->bytes += '\0';
  if (encoded->bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int bytes = static_cast<int>(encoded->bytes.size());
  if (dest_bytes != 0) {
    if (bytes > dest_bytes) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(dest, encoded->bytes.data(), encoded->bytes.size());
  }
  if (used_default_char) *used_default_char = encoded->used_default ? TRUE : FALSE;
  return bytes;
}

UINT GetACP() {
  auto page = platform::resolve_code_page(CP_ACP);
  return page ? *page : 950;
}

UINT GetOEMCP() { return GetACP(); }
