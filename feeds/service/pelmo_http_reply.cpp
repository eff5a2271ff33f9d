/*
 * Turns the pieces of an HTTP reply into values and text. Small parsers read the head lines;
 * CPelmoHttpChunks collects the body through Start, then Place and Commit in turn, and Join gives
 * it out as one run of bytes. GunzipBody unpacks compressed bytes, and DecodeBodyText or
 * DecodeBodyXml settles a code page from label, marks and content before convert makes UTF-16.
 * Failures are negative numbers: -4 for memory or a size limit, -17 for data that cannot be
 * unpacked or gives no text.
 */
#include "feeds/service/pelmo_http_reply.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "feeds/service/private_heap.h"
#include "feeds/util/text_encoding.h"
#include "platform/api/codepage.h"
#include "platform/base/text.h"

namespace {

constexpr std::uint64_t kUnknownLengthChunk = 262144;

bool is_blank(WCHAR c) { return c == u' ' || c == u'\t'; }

WCHAR lower(WCHAR c) { return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c + 32) : c; }

// The value without the blanks around it.
std::u16string_view trimmed(const WCHAR* value, std::size_t length) {
  // A null value is read as empty whatever `length` says.
  std::u16string_view v(value ? value : u"", value ? length : 0);
  while (!v.empty() && is_blank(v.front())) v.remove_prefix(1);
  while (!v.empty() && is_blank(v.back())) v.remove_suffix(1);
  return v;
}

// Only `text` is folded, so the prefix must be passed in lower case.
bool starts_nocase(std::u16string_view text, std::u16string_view lowered_prefix) {
  if (text.size() < lowered_prefix.size()) return false;
  for (std::size_t i = 0; i < lowered_prefix.size(); ++i)
    if (lower(text[i]) != lowered_prefix[i]) return false;
  return true;
}

// Copies at most `capacity - 1` units, lower-cased, and terminates.
void copy_lower(std::u16string_view from, WCHAR* out, std::size_t capacity) {
  // `capacity` must be at least 1, or the subtraction wraps and the copy is no longer bounded.
  std::size_t n = std::min(from.size(), capacity - 1);
  for (std::size_t i = 0; i < n; ++i) out[i] = lower(from[i]);
  out[n] = 0;
}

struct NamedPage {
  std::u16string_view name;
  UINT page;
};

// The further IANA names of pages the platform converts.
constexpr NamedPage kNamedPages[] = {
    {u"iso-8859-1", 28591},   {u"iso-8859-2", 28592},   {u"iso-8859-3", 28593},   {u"iso-8859-4", 28594},
    {u"iso-8859-5", 28595},   {u"iso-8859-6", 28596},   {u"iso-8859-7", 28597},   {u"iso-8859-8", 28598},
    {u"iso-8859-9", 28599},   {u"iso-8859-13", 28603},  {u"iso-8859-15", 28605},  {u"windows-1250", 1250},
    {u"windows-1251", 1251},  {u"windows-1252", 1252},  {u"windows-1253", 1253},  {u"windows-1254", 1254},
    {u"windows-1255", 1255},  {u"windows-1256", 1256},  {u"windows-1257", 1257},  {u"windows-1258", 1258},
    {u"gb18030", 54936},      {u"shift_jis", 932},      {u"euc-kr", 949},         {u"koi8-r", 20866},
    {u"us-ascii", 20127},
};

// --- decoding -------------------------------------------------------------------------------

bool starts_with_bytes(const BYTE* p, std::size_t n, std::initializer_list<BYTE> mark) {
  return n >= mark.size() && std::equal(mark.begin(), mark.end(), p);
}

// The label's UTF-16: in the byte order its mark says (the mark skipped), else as it stands.
UINT utf16_order(const BYTE* p, std::size_t n, std::size_t& skip) {
  // `skip` is written only when a mark is found, so the caller must set it to 0 first.
  if (starts_with_bytes(p, n, {0xFF, 0xFE})) {
    skip = 2;
    return kCodePageUtf16;
  }
  if (starts_with_bytes(p, n, {0xFE, 0xFF})) {
    skip = 2;
    return kCodePageUtf16BigEndian;
  }
  return kCodePageUtf16;
}

// A page decided without a known charset from the marks at the start; kCodePageUnknown when
// there is none.
UINT page_from_marks(const BYTE* p, std::size_t n, std::size_t& skip) {
  if (starts_with_bytes(p, n, {0xFF, 0xFE}) || starts_with_bytes(p, n, {0xFE, 0xFF})) return utf16_order(p, n, skip);
  if (starts_with_bytes(p, n, {0xEF, 0xBB, 0xBF})) {
    skip = 3;
    return CP_UTF8;
  }
  return kCodePageUnknown;
}

bool looks_utf8(const BYTE* p, std::size_t n) { return n <= 0x7FFFFFFF && IsUtf8(p, static_cast<int>(n)); }

// The device's page, by number.
UINT device_page() { return GetACP(); }

bool is_utf16(UINT page) { return page == kCodePageUtf16 || page == kCodePageUtf16BigEndian; }

std::u16string utf16_from_bytes(const BYTE* p, std::size_t n, bool big_endian) {
  // An odd last byte is dropped. The bytes 41 00 give U+0041 in little-endian order, 00 41 the
  // same in big-endian order.
  std::u16string out(n / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    BYTE a = p[2 * i], b = p[2 * i + 1];
    out[i] = big_endian ? static_cast<char16_t>(a << 8 | b) : static_cast<char16_t>(b << 8 | a);
  }
  return out;
}

std::u16string convert(UINT page, const BYTE* p, std::size_t n) {
  if (is_utf16(page)) return utf16_from_bytes(p, n, page == kCodePageUtf16BigEndian);
  // The platform call takes an int length; a larger or empty input gives no text, which the
  // decoders report as -17.
  if (n == 0 || n > 0x7FFFFFFF) return {};
  auto source = reinterpret_cast<LPCSTR>(p);
  // A byte gives at most one unit in the code pages in use, so one call into room for n units
  // decodes the text once; a page that needs more room is measured first.
  std::u16string out(n, u'\0');
  int got = MultiByteToWideChar(page, 0, source, static_cast<int>(n), out.data(), static_cast<int>(n));
  if (got <= 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    int need = MultiByteToWideChar(page, 0, source, static_cast<int>(n), nullptr, 0);
    if (need <= 0) return {};
    out.assign(static_cast<std::size_t>(need), u'\0');
    got = MultiByteToWideChar(page, 0, source, static_cast<int>(n), out.data(), need);
  }
  // Multi-byte text fills less than the room: the two bytes C3 A9 in UTF-8 give one unit, so the
  // unused tail is cut off.
  out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return out;
}

// A single-byte label on bytes that form valid multi-byte UTF-8 means UTF-8: Latin text
// almost never does.
UINT settle_label(UINT page, const BYTE* p, std::size_t n) {
  // For example, C3 A9 labelled iso-8859-1 is read as the one letter U+00E9 instead of two
  // characters. Multi-byte labels such as gbk are left alone.
  return IsSingleByteCodePage(page) && looks_utf8(p, n) ? CP_UTF8 : page;
}

// --- the XML prolog -------------------------------------------------------------------------

template <class C>
std::size_t find_char(const C* p, std::size_t from, std::size_t n, char c) {
  // Returns `n` when nothing is found, so a caller's test of `lt + 1 >= n` covers both a missing
  // "<" and one at the very end.
  for (std::size_t i = from; i < n; ++i)
    if (p[i] == static_cast<C>(c)) return i;
  return n;
}

struct Declaration {
  std::size_t open = 0;   // its "<"
  std::size_t close = 0;  // its ">"
};

// The XML declaration: the first "<" followed by "?", ended by the first ">" after it, which
// must follow a "?".
template <class C>
std::optional<Declaration> find_declaration(const C* p, std::size_t n) {
  std::size_t lt = find_char(p, 0, n, '<');
  if (lt + 1 >= n || p[lt + 1] != static_cast<C>('?')) return std::nullopt;
  std::size_t gt = find_char(p, lt + 2, n, '>');
  if (gt >= n || p[gt - 1] != static_cast<C>('?')) return std::nullopt;
  return Declaration{lt, gt};
}

// Past leading "<!" constructs (comments, document types), each up to its first ">".
template <class C>
std::size_t skip_markup_declarations(const C* p, std::size_t start, std::size_t n) {
  // Each round restarts behind the construct just passed. In "<!DOCTYPE rss><rss>" the first ">"
  // is at 13, so start becomes 14; the next "<" is followed by "r" and 14 is returned. A construct
  // without ">" is left in the text.
  for (;;) {
    std::size_t lt = find_char(p, start, n, '<');
    if (lt + 1 >= n || p[lt + 1] != static_cast<C>('!')) return start;
    std::size_t gt = find_char(p, lt + 2, n, '>');
    if (gt >= n) return start;
    start = gt + 1;
  }
}

// The "encoding" value of a declaration in bytes: after blanks, "=", blanks and a quote, up to
// the closing quote or the end of the declaration.
std::string declared_encoding(const BYTE* p, const Declaration& d) {
  // The view stops before the declaration's ">", so a missing closing quote cannot carry the value
  // into the document.
  std::string_view decl(reinterpret_cast<const char*>(p) + d.open, d.close - d.open);
  std::size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return {};
  std::size_t i = at + 8;
  auto blank = [&](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (i < decl.size() && blank(decl[i])) ++i;
  if (i < decl.size() && decl[i] == '=') ++i;
  while (i < decl.size() && blank(decl[i])) ++i;
  while (i < decl.size() && (decl[i] == '"' || decl[i] == '\'')) ++i;
  // A blank or "?" ends the value too, so encoding=utf-8?> without quotes still gives "utf-8".
  std::size_t end = i;
  while (end < decl.size() && decl[end] != '"' && decl[end] != '\'' && decl[end] != '?' && !blank(decl[end])) ++end;
  return std::string(decl.substr(i, end - i));
}

}  // namespace

// Names are compared exactly as they come, so the caller must have lower-cased them, as copy_lower
// does for the charset fields.
UINT CharsetToCodePage(LPCWSTR name) {
  std::u16string_view n = platform::u16_view(name);
  if (n == u"utf-8") return CP_UTF8;
  if (n == u"gb2312" || n.starts_with(u"gbk")) return 936;
  if (n.starts_with(u"big5")) return 950;
  if (n == u"utf-16" || n == u"ucs2") return kCodePageUtf16;
  for (const auto& named : kNamedPages)
    if (n == named.name) return named.page;
  return kCodePageUnknown;
}

// Multi-byte pages such as 932, 936, 949, 950 and 54936 fall outside these ranges, which keeps
// settle_label from overriding them.
bool IsSingleByteCodePage(UINT page) {
  return (page >= 28591 && page <= 28605) || (page >= 1250 && page <= 1258) || page == 20866 || page == 20127;
}

void ParseContentType(const WCHAR* value, std::size_t length, WCHAR* contentType, WCHAR* charset) {
  contentType[0] = 0;
  charset[0] = 0;
  // What the field holds of the value.
  std::u16string_view v(value ? value : u"", value ? std::min<std::size_t>(length, kContentTypeChars - 1) : 0);
  // Without a ";" the position is npos; the min below then takes the whole value, and the loop is
  // not entered.
  std::size_t semi = v.find(u';');
  copy_lower(trimmed(v.data(), std::min(semi, v.size())), contentType, kContentTypeChars);
  // Each round cuts off everything through the last ";" and finds the next one, so `continue`
  // moves on to the following parameter. For Text/XML; Charset="UTF-8" the type becomes
  // "text/xml", and the only round gives "utf-8".
  while (semi != std::u16string_view::npos) {
    v.remove_prefix(semi + 1);
    semi = v.find(u';');
    std::u16string_view param = trimmed(v.data(), std::min(semi, v.size()));
    if (!starts_nocase(param, u"charset")) continue;
    // 7 is the length of "charset"; the blanks, "=" and quote after it are each optional.
    std::size_t i = 7;
    while (i < param.size() && is_blank(param[i])) ++i;
    if (i < param.size() && param[i] == u'=') ++i;
    while (i < param.size() && is_blank(param[i])) ++i;
    if (i < param.size() && param[i] == u'"') ++i;  // a quoted value names the same set
    std::size_t end = i;
    while (end < param.size() && !is_blank(param[end]) && param[end] != u'"') ++end;
    copy_lower(param.substr(i, end - i), charset, kCharsetChars);
    return;
  }
}

// Only blanks at the ends are allowed: " 1024 " gives 1024, while a sign or two lengths joined by
// a comma give none.
std::optional<std::uint64_t> ParseContentLength(const WCHAR* value, std::size_t length) {
  std::u16string_view v = trimmed(value, length);
  if (v.empty() || v.size() > 19) return std::nullopt;  // 19 digits always fit 64 bits
  std::uint64_t n = 0;
  for (WCHAR c : v) {
    if (c < u'0' || c > u'9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - u'0');
  }
  return n;
}

bool IsBasicChallenge(const WCHAR* value, std::size_t length) {
  return starts_nocase(std::u16string_view(value ? value : u"", value ? length : 0), u"basic");
}

bool IsGzipEncoding(const WCHAR* value, std::size_t length) {
  std::u16string_view v = trimmed(value, length);
  // The size is tested along with the prefix so that a list such as "gzip, br" does not count as
  // gzip.
  return (v.size() == 4 && starts_nocase(v, u"gzip")) || (v.size() == 6 && starts_nocase(v, u"x-gzip"));
}

// --- chunks ---------------------------------------------------------------------------------

std::optional<std::uint64_t> CPelmoHttpChunks::ChunkSizeFor(std::optional<std::uint64_t> contentLength) {
  std::uint64_t size = contentLength && *contentLength > 0 ? *contentLength : 0;
  // A missing length and a length of 0 are treated alike and take the default size.
  if (size == 0) return kUnknownLengthChunk;
  // Decided in 64 bits before anything is allocated: a length near 2^32 must not wrap.
  if (size > GetPrivateHeap()->maximumSize) return std::nullopt;
  // The 2 extra bytes are room for Join's zeros. An announced 1000 gives a chunk of 1002: the full
  // body leaves it unfilled, so Commit allocates no second chunk and Join needs no copy.
  std::uint64_t chunk = size + 2;
  if (chunk + kHead > GetPrivateHeap()->maximumSize) return std::nullopt;
  return chunk;
}

int CPelmoHttpChunks::Start(std::uint64_t chunkSize) {
  // A second Start drops the chunks collected before. When the allocation fails there is no block
  // at all, so Place must not be called.
  Free();
  chunkSize_ = chunkSize;
  void* block = PrivateHeapAlloc(static_cast<SIZE_T>(chunkSize + kHead));
  if (!block) return -4;
  blocks_.push_back(static_cast<BYTE*>(block));
  return 200;
}

BYTE* CPelmoHttpChunks::Place(DWORD* room) {
  std::uint64_t left = chunkSize_ - fill_;
  *room = static_cast<DWORD>(std::min<std::uint64_t>(left, 0xFFFFFFFFu));
  // The address changes when Commit opens a new chunk, so Place must be called again before each
  // write.
  return blocks_.back() + kHead + fill_;
}

int CPelmoHttpChunks::Commit(DWORD count) {
  // `count` must not exceed the room that Place reported, since nothing here checks it.
  fill_ += count;
  total_ += count;
  if (fill_ < chunkSize_) return 200;
  // A full chunk gets its successor at once, so that Place has room again, even if the body ends
  // there; the last chunk may therefore be empty. If the allocation fails, the bytes are already
  // counted but Place has no room left.
  void* block = PrivateHeapAlloc(static_cast<SIZE_T>(chunkSize_ + kHead));
  if (!block) return -4;
  blocks_.push_back(static_cast<BYTE*>(block));
  fill_ = 0;
  return 200;
}

// After a handover the caller owns the block in `inPlace` and frees that address, not the returned
// one, which lies 4 bytes further. Otherwise the result lives as long as `joined`. Both ways leave
// this object without chunks.
const BYTE* CPelmoHttpChunks::Join(void** inPlace, std::vector<BYTE>& joined) {
  *inPlace = nullptr;
  // The zeros must fit as well: 262,143 bytes in a chunk of 262,144 are copied, 262,142 are handed
  // over.
  if (blocks_.size() == 1 && total_ + 2 <= chunkSize_) {
    BYTE* data = blocks_.front() + kHead;
    data[total_] = data[total_ + 1] = 0;
    *inPlace = blocks_.front();
    // Forgetting the block without freeing it passes it on; otherwise Free would release it again.
    blocks_.clear();
    fill_ = total_ = 0;
    return data;
  }
  // The vector starts out zeroed, so the two bytes past the body are already the terminators.
  joined.assign(static_cast<std::size_t>(total_) + 2, 0);
  std::uint64_t at = 0;
  for (BYTE* block : blocks_) {
    // Every chunk before the last is full; the last gives what remains, possibly 0 bytes.
    std::uint64_t n = std::min(chunkSize_, total_ - at);
    std::memcpy(joined.data() + at, block + kHead, static_cast<std::size_t>(n));
    at += n;
  }
  Free();
  return joined.data();
}

void CPelmoHttpChunks::Free() {
  for (BYTE* block : blocks_) PrivateHeapFree(block);
  blocks_.clear();
  fill_ = total_ = 0;
}

// --- gzip -----------------------------------------------------------------------------------

int GunzipBody(const BYTE* bytes, std::size_t count, std::size_t limit, std::vector<BYTE>& out) {
  out.clear();
  z_stream z{};
  // Adding 16 to the window bits makes zlib accept the gzip wrapper only, and check its trailer.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return -4;
  int result = 200;
  std::size_t used = 0;  // input taken by finished members
  BYTE piece[16384];
  bool ended = false;
  z.next_in = const_cast<Bytef*>(bytes);
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(count, 0xFFFFFFFFu));
  for (;;) {
    z.next_out = piece;
    z.avail_out = sizeof piece;
    int r = inflate(&z, Z_NO_FLUSH);
    std::size_t produced = sizeof piece - z.avail_out;
    // Tested before the piece is appended, so `out` never exceeds the limit; the min keeps the
    // subtraction from wrapping. With a limit of 0x200000, 128 full pieces of 16,384 bytes fit and
    // one more byte gives -4.
    if (produced > limit - std::min(limit, out.size())) {
      result = -4;
      break;
    }
    out.insert(out.end(), piece, piece + produced);
    if (r == Z_STREAM_END) {
      // avail_in counts what is left of the whole input, so `used` is the offset behind all
      // members finished so far.
      used = count - z.avail_in;
      ended = true;
      if (used == count) break;
      // Another member follows; anything else after the end is damage.
      if (count - used < 2 || bytes[used] != 0x1F || bytes[used + 1] != 0x8B) {
        result = -17;
        break;
      }
      // The reset keeps next_in and avail_in, so inflate goes straight on with the next member.
      // `out` is kept too, which makes the limit apply to all members together.
      inflateReset(&z);
      ended = false;
      continue;
    }
    // Empty input ends up here as well.
    if (r == Z_BUF_ERROR && z.avail_in == 0) {  // the stream stops before its end
      result = -17;
      break;
    }
    if (r != Z_OK) {
      result = r == Z_MEM_ERROR ? -4 : -17;
      break;
    }
  }
  inflateEnd(&z);
  if (result == 200 && !ended) result = -17;
  // A failure leaves no partial output behind.
  if (result != 200) out.clear();
  return result;
}

// --- text -----------------------------------------------------------------------------------

int DecodeBodyText(const BYTE* bytes, std::size_t count, LPCWSTR charset, std::u16string& text, UINT& codePage) {
  std::size_t skip = 0;
  // A label that is missing or not known leaves the choice to the marks and then to the bytes; a
  // known one decides, apart from the byte order of UTF-16 and the UTF-8 check in settle_label.
  UINT page = CharsetToCodePage(charset);
  if (page == kCodePageUnknown) {
    page = page_from_marks(bytes, count, skip);
    if (page == kCodePageUnknown) page = looks_utf8(bytes, count) ? CP_UTF8 : device_page();
  } else if (page == kCodePageUtf16) {
    page = utf16_order(bytes, count, skip);
  } else {
    page = settle_label(page, bytes, count);
  }
  // Set before converting, so the caller learns the page even when the result is -17.
  codePage = page;
  text = convert(page, bytes + skip, count - skip);
  return text.empty() ? -17 : static_cast<int>(text.size());
}

int DecodeBodyXml(const BYTE* bytes, std::size_t count, WCHAR* charset, std::u16string& text, UINT& codePage) {
  std::size_t skip = 0;
  UINT page = charset[0] ? CharsetToCodePage(charset) : kCodePageUnknown;
  if (page == kCodePageUnknown) page = page_from_marks(bytes, count, skip);
  else if (page == kCodePageUtf16) page = utf16_order(bytes, count, skip);

  // UTF-16 has to be decoded before the markup can be searched. Its declaration is dropped without
  // reading the encoding, so `charset` stays as it was.
  if (is_utf16(page)) {
    codePage = page;
    text = convert(page, bytes + skip, count - skip);
    std::size_t start = 0;
    if (auto d = find_declaration(text.data(), text.size())) start = d->close + 1;
    start = skip_markup_declarations(text.data(), start, text.size());
    text.erase(0, start);
    return text.empty() ? -17 : static_cast<int>(text.size());
  }

  // In the other pages the declaration is searched in the raw bytes, because it may name the page
  // needed to decode them.
  const BYTE* p = bytes + skip;
  std::size_t n = count - skip;
  std::size_t start = 0;
  if (auto d = find_declaration(p, n)) {
    start = d->close + 1;
    // A charset from the reply outranks the declaration, even when CharsetToCodePage does not know
    // it.
    if (!charset[0]) {
      std::string declared = declared_encoding(p, *d);
      if (!declared.empty()) {
        // One unit is kept for the terminator. A name too long for the rest makes the conversion
        // return 0, and `charset` stays empty.
        WCHAR name[kCharsetChars] = {};
        int got = MultiByteToWideChar(CP_ACP, 0, declared.data(), static_cast<int>(declared.size()), name,
                                      kCharsetChars - 1);
        copy_lower(std::u16string_view(name, got > 0 ? static_cast<std::size_t>(got) : 0), charset, kCharsetChars);
        // A page already settled by a UTF-8 mark is kept; the declared name is then only recorded
        // in `charset`.
        if (page == kCodePageUnknown) page = CharsetToCodePage(charset);
      }
    }
  }
  // `start` is behind the declaration, or 0 without one, so a document type is skipped in both
  // cases.
  start = skip_markup_declarations(p, start, n);
  // A declaration that can be read byte by byte is not in UTF-16, whatever it names.
  if (page == kCodePageUnknown || page == kCodePageUtf16)
    page = looks_utf8(p + start, n - start) ? CP_UTF8 : device_page();
  else
    page = settle_label(page, p + start, n - start);
  // This can differ from `charset`: a declaration naming ISO-8859-1 over UTF-8 bytes leaves
  // "iso-8859-1" in the field, while settle_label makes the page 65001.
  codePage = page;
  text = convert(page, p + start, n - start);
  return text.empty() ? -17 : static_cast<int>(text.size());
}
