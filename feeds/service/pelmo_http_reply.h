// What the HTTP client makes of a reply once it has it: the head lines it reads (Content-Type
// with its charset, Content-Length, WWW-Authenticate, Content-Encoding), the body collected in
// private-heap chunks, a gzip body unpacked, the character set decided and the text decoded to
// UTF-16, and the well-formedness scan of XML text. None of it needs a network, so the client
// and the fuzz targets run the same code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/types.h"

// Field sizes in UTF-16 units, terminator included.
inline constexpr int kContentTypeChars = 260;
inline constexpr int kCharsetChars = 50;

// Code pages of the decoding beside the platform's numbered ones.
inline constexpr UINT kCodePageUnknown = 0;
inline constexpr UINT kCodePageUtf16 = 1200;           // the bytes are UTF-16 as they stand
inline constexpr UINT kCodePageUtf16BigEndian = 1201;  // UTF-16 with the bytes of each unit swapped

// The code page of a lower-cased charset name: "utf-8" 65001; "gb2312" and names beginning
// "gbk" 936; names beginning "big5" 950; "utf-16" and "ucs2" UTF-16; and the IANA names of the
// other pages the platform converts (iso-8859-1 ... windows-1252 ... gb18030, shift_jis,
// euc-kr, koi8-r, us-ascii). kCodePageUnknown for anything else.
UINT CharsetToCodePage(LPCWSTR name);
// A page of one byte a character: such labels are often put on UTF-8 text.
bool IsSingleByteCodePage(UINT page);

// From a Content-Type value (the first 259 characters of it): `contentType` is the part before
// the first ";", lower-cased; `charset` the value of the first parameter whose name begins
// with "charset" (any case), without quotes, at most 49 characters, lower-cased; empty when
// there is none. Both buffers have the field sizes above.
void ParseContentType(const WCHAR* value, std::size_t length, WCHAR* contentType, WCHAR* charset);

// A Content-Length value: decimal digits with blanks around them, in 64 bits; none when the
// value is anything else.
std::optional<std::uint64_t> ParseContentLength(const WCHAR* value, std::size_t length);

// The WWW-Authenticate value asks for Basic authentication ("basic" in any case first).
bool IsBasicChallenge(const WCHAR* value, std::size_t length);
// The Content-Encoding value says gzip ("gzip" or "x-gzip", any case, blanks around).
bool IsGzipEncoding(const WCHAR* value, std::size_t length);

// The body as it arrives: chunks of the private heap, each `chunkSize` bytes of data behind a
// 4-byte head, another chunk of the same size added whenever one is full.
class CPelmoHttpChunks {
 public:
  CPelmoHttpChunks() = default;
  ~CPelmoHttpChunks() { Free(); }
  CPelmoHttpChunks(const CPelmoHttpChunks&) = delete;
  CPelmoHttpChunks& operator=(const CPelmoHttpChunks&) = delete;

  // The chunk size for an announced length: that length + 2 when positive, else 262,144.
  // None when a chunk of that size could never fit the private heap.
  static std::optional<std::uint64_t> ChunkSizeFor(std::optional<std::uint64_t> contentLength);

  // Allocates the first chunk: 200, or -4 when the private heap refuses it.
  int Start(std::uint64_t chunkSize);
  // Where the next bytes go, and how many fit there (at least 1 after Start succeeded).
  BYTE* Place(DWORD* room);
  // Takes `count` bytes written at Place: 200, or -4 when the next chunk cannot be had.
  int Commit(DWORD count);
  std::uint64_t Total() const { return total_; }

  // The bytes in one place, followed by two zero bytes: the first chunk itself when they fit
  // it (`inPlace` then holds the block, and the chunks are handed over), else a joined copy in
  // `joined` (outside the private heap) and the chunks are freed.
  const BYTE* Join(void** inPlace, std::vector<BYTE>& joined);
  void Free();

 private:
  static constexpr std::size_t kHead = 4;
  std::vector<BYTE*> blocks_;
  std::uint64_t chunkSize_ = 0;
  std::uint64_t fill_ = 0;  // bytes in the last chunk
  std::uint64_t total_ = 0;
};

// Unpacks a gzip body (one or more members) into `out`, never letting it pass `limit` bytes:
// 200; -4 as soon as it would; -17 for a damaged or cut stream.
int GunzipBody(const BYTE* bytes, std::size_t count, std::size_t limit, std::vector<BYTE>& out);
inline constexpr std::size_t kGunzipLimit = 0x200000;

// The text of a body (ReadText): the charset's page when known; else FF FE or FE FF: UTF-16 in
// that byte order, EF BB BF: UTF-8 (the marks skipped); else UTF-8 when the bytes are, else the
// device's code page. A single-byte label on bytes that are UTF-8 gives UTF-8. Returns the
// length in characters, or -17 when the conversion gives none; `codePage` is the page used.
int DecodeBodyText(const BYTE* bytes, std::size_t count, LPCWSTR charset, std::u16string& text, UINT& codePage);

// The XML text of a body (ReadXml): the same decision, where the XML declaration's "encoding"
// names the page when the reply gave no charset (it is then copied into `charset`, a field of
// kCharsetChars); the declaration and the leading "<!" constructs are left out of the text.
int DecodeBodyXml(const BYTE* bytes, std::size_t count, WCHAR* charset, std::u16string& text, UINT& codePage);

// The well-formedness scan, which also repairs the text in place (control characters other
// than TAB, LF and CR become blanks; a CR not followed by LF becomes LF): 0 acceptable, -1
// nesting deeper than 50 constructs, 1 a construct left open, else the position of the first
// offending character.
int CheckXmlText(WCHAR* text, int length);
inline constexpr int kXmlStackDepth = 50;
