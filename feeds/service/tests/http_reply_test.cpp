// What the HTTP client makes of a reply without a network: head values, the character set and
// the decoded text, gzip bodies, the chunks within the private heap, the well-formedness scan
// and the credentials.
#include "feeds/service/pelmo_http_reply.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "feeds/service/pelmo_http_auths.h"
#include "feeds/service/private_heap.h"
#include "feeds/util/diag_log.h"
#include "feeds/util/diag_log_testing.h"
#include "platform/base/text.h"
#include "platform/testing/temp_device.h"
#include "tools/fixture-server/route.h"

namespace {

using platform::utf8_to_utf16;

using fixture::gzip;

const BYTE* bytes_of(const std::string& s) { return reinterpret_cast<const BYTE*>(s.data()); }

class HttpReply : public ::testing::Test {
 protected:
  HttpReply() { feeds_log_testing::reset(); }
  ~HttpReply() override { feeds_log_testing::reset(); }
  platform::test::TempDevice device;
};

TEST_F(HttpReply, ContentTypeAndCharsetTable) {
  struct Case {
    std::u16string value;
    std::u16string type, charset;
  } cases[] = {
      {u"text/xml; Charset=GBK", u"text/xml", u"gbk"},
      {u"Text/XML", u"text/xml", u""},
      {u"application/rss+xml;charset=\"UTF-8\"", u"application/rss+xml", u"utf-8"},
      {u"text/html; q=1;  charset = big5-HKSCS ; x=y", u"text/html", u"big5-hkscs"},
      {u"text/xml; format=flowed", u"text/xml", u""},
      {u"text/xml ;charset =KOI8-R", u"text/xml", u"koi8-r"},
      {u"text/xml; charset=" + std::u16string(60, u'A'), u"text/xml", std::u16string(49, u'a')},
      {u"", u"", u""},
  };
  for (const auto& c : cases) {
    WCHAR type[kContentTypeChars], charset[kCharsetChars];
    ParseContentType(c.value.data(), c.value.size(), type, charset);
    EXPECT_EQ(std::u16string(type), c.type) << platform::utf16_to_utf8(c.value);
    EXPECT_EQ(std::u16string(charset), c.charset) << platform::utf16_to_utf8(c.value);
  }
  // A value longer than the field is cut at 259 characters, the parameters with it.
  std::u16string huge = u"text/" + std::u16string(400, u'X') + u"; charset=utf-8";
  WCHAR type[kContentTypeChars], charset[kCharsetChars];
  ParseContentType(huge.data(), huge.size(), type, charset);
  EXPECT_EQ(std::u16string(type), u"text/" + std::u16string(254, u'x'));
  EXPECT_EQ(charset[0], 0);
}

TEST_F(HttpReply, CodePagesOfCharsetNames) {
  struct Case {
    const char16_t* name;
    UINT page;
  } cases[] = {
      {u"utf-8", 65001},       {u"gb2312", 936},        {u"gbk", 936},          {u"gbk2", 936},
      {u"big5", 950},          {u"big5-hkscs", 950},    {u"utf-16", 1200},      {u"ucs2", 1200},
      {u"iso-8859-1", 28591},  {u"iso-8859-15", 28605}, {u"windows-1252", 1252}, {u"gb18030", 54936},
      {u"shift_jis", 932},     {u"euc-kr", 949},        {u"koi8-r", 20866},     {u"us-ascii", 20127},
      {u"iso-8859-11", 0},     {u"x-unknown", 0},       {u"", 0},               {u"utf-8 ", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(CharsetToCodePage(c.name), c.page) << platform::utf16_to_utf8(c.name);
  EXPECT_EQ(CharsetToCodePage(nullptr), kCodePageUnknown);
}

TEST_F(HttpReply, HeadValues) {
  auto length = [](std::u16string v) { return ParseContentLength(v.data(), v.size()); };
  EXPECT_EQ(length(u"1234"), 1234u);
  EXPECT_EQ(length(u" 0 "), 0u);
  EXPECT_EQ(length(u"4294967295"), 4294967295u);
  EXPECT_EQ(length(u"18446744073709551615"), std::nullopt);  // 20 digits: not read
  EXPECT_EQ(length(u"-1"), std::nullopt);
  EXPECT_EQ(length(u"12a"), std::nullopt);
  EXPECT_EQ(length(u""), std::nullopt);
  auto basic = [](std::u16string v) { return IsBasicChallenge(v.data(), v.size()); };
  EXPECT_TRUE(basic(u"Basic realm=\"fixture\""));
  EXPECT_TRUE(basic(u"BASIC"));
  EXPECT_FALSE(basic(u"Digest realm=\"x\", nonce=\"1\""));
  EXPECT_FALSE(basic(u"Bas"));
  auto gz = [](std::u16string v) { return IsGzipEncoding(v.data(), v.size()); };
  EXPECT_TRUE(gz(u"gzip"));
  EXPECT_TRUE(gz(u" X-GZIP "));
  EXPECT_FALSE(gz(u"deflate"));
  EXPECT_FALSE(gz(u"gzipx"));
}

struct Decoded {
  int result;
  std::u16string text;
  UINT page;
  std::u16string charset;
};

Decoded text_of(const std::string& body, const char16_t* charset) {
  Decoded d;
  d.result = DecodeBodyText(bytes_of(body), body.size(), charset, d.text, d.page);
  return d;
}

Decoded xml_of(const std::string& body, const char16_t* header_charset) {
  Decoded d;
  WCHAR charset[kCharsetChars] = {};
  platform::copy_to_buffer(platform::u16_view(header_charset), charset, kCharsetChars);
  d.result = DecodeBodyXml(bytes_of(body), body.size(), charset, d.text, d.page);
  d.charset = charset;
  return d;
}

TEST_F(HttpReply, TextDecodingTable) {
  struct Case {
    std::string body;
    const char16_t* charset;
    std::u16string text;
    UINT page;
  } cases[] = {
      {"\xD6\xD0\xCE\xC4\xB1\xEA\xCC\xE2", u"gbk", u"中文标题", 936},
      {"\xAD\xBB\xB4\xE4", u"big5-hkscs", u"香港", 950},
      {"caf\xE9", u"iso-8859-1", u"café", 28591},
      {"caf\xC3\xA9", u"iso-8859-1", u"café", 65001},  // UTF-8 labelled Latin-1
      {"caf\xC3\xA9", u"", u"café", 65001},
      {"\xEF\xBB\xBFok", u"", u"ok", 65001},
      {std::string("\xFF\xFEo\0k\0", 6), u"", u"ok", kCodePageUtf16},
      {std::string("\xFE\xFF\0o\0k", 6), u"", u"ok", kCodePageUtf16BigEndian},
      {std::string("\xFE\xFF\0o\0k", 6), u"utf-16", u"ok", kCodePageUtf16BigEndian},
      {"\xB7\x73\xBB\x44", u"", u"新聞", 950},         // no charset, not UTF-8: the device's page
      {"\xB7\x73\xBB\x44", u"x-unknown", u"新聞", 950},
      {"plain", u"", u"plain", 950},
  };
  for (const auto& c : cases) {
    auto d = text_of(c.body, c.charset);
    EXPECT_EQ(d.text, c.text) << platform::utf16_to_utf8(c.charset);
    EXPECT_EQ(d.result, static_cast<int>(c.text.size()));
    EXPECT_EQ(d.page, c.page) << platform::utf16_to_utf8(c.charset);
  }
  // A conversion that gives no characters gives no text.
  EXPECT_EQ(text_of("\xFF\xFE", u"").result, -17);
  EXPECT_EQ(text_of("\x81", u"gbk").result, -17);  // ends inside a double-byte character
}

TEST_F(HttpReply, XmlDecodingTable) {
  struct Case {
    std::string body;
    const char16_t* header_charset;
    std::u16string text;
    UINT page;
    std::u16string charset;  // after the decoding
  } cases[] = {
      // The declaration names the page when the head does not.
      {"<?xml version=\"1.0\" encoding=\"GBK\"?><t>\xD6\xD0\xCE\xC4</t>", u"", u"<t>中文</t>", 936, u"gbk"},
      {"<?xml version='1.0' encoding = 'big5' ?>\r\n<t>\xB7\x73</t>", u"", u"\r\n<t>新</t>", 950, u"big5"},
      // With a charset in the head the declaration is not consulted.
      {"<?xml version=\"1.0\" encoding=\"GBK\"?><t>caf\xE9</t>", u"iso-8859-1", u"<t>café</t>", 28591, u"iso-8859-1"},
      {"<?xml version=\"1.0\" encoding=\"GBK\"?><t>\xB7\x73</t>", u"x-unknown", u"<t>新</t>", 950, u"x-unknown"},
      // A byte-order mark wins over the declaration.
      {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"gb2312\"?><t>caf\xC3\xA9</t>", u"", u"<t>café</t>", 65001,
       u"gb2312"},
      {"<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><t>caf\xC3\xA9</t>", u"", u"<t>café</t>", 65001, u"iso-8859-1"},
      {"<?xml version=\"1.0\"?><!-- c --><!DOCTYPE rss><rss/>", u"", u"<rss/>", 950, u""},
      {"<!-- only a comment --><rss/>", u"", u"<rss/>", 950, u""},
      {"<?xml version=\"1.0\" encoding=\"utf-16\"?><t/>", u"", u"<t/>", 950, u"utf-16"},
      {std::string("\xFF\xFE<\0?\0x\0?\0>\0<\0a\0/\0>\0", 20), u"", u"<a/>", kCodePageUtf16, u""},
      {std::string("\xFE\xFF\0<\0?\0x\0?\0>\0<\0a\0/\0>", 20), u"", u"<a/>", kCodePageUtf16BigEndian, u""},
      {std::string("<\0a\0/\0>\0", 8), u"utf-16", u"<a/>", kCodePageUtf16, u"utf-16"},
  };
  for (const auto& c : cases) {
    auto d = xml_of(c.body, c.header_charset);
    EXPECT_EQ(d.text, c.text) << c.body;
    EXPECT_EQ(d.page, c.page) << c.body;
    EXPECT_EQ(d.charset, c.charset) << c.body;
  }
  EXPECT_EQ(xml_of("<?xml version=\"1.0\"?>", u"").result, -17);  // nothing after the declaration
}

TEST_F(HttpReply, ScanTable) {
  struct Case {
    std::u16string text;
    int result;
  } cases[] = {
      {u"<a><b>x</b><c/></a>", 0},
      {u"<a><b></a>", 9},  // b closed by its parent's end tag: the position of that tag's ">"
      {u"<a>", 1},
      {u"<a><![CDATA[ if (a < b) ]]></a>", 0},
      {u"<a><!-- <b> --></a>", 0},
      {u"<?pi x ><a/>", 7},  // ">" after a blank ends no instruction
      {u"<?pi x?><a/>", 0},
      {u"<item\r\n attr='x'>t</item>", 0},
      {u"<item title=\"a/>b\">t</item>", 0},
      {u"<item title='x>y'>t</item>", 0},
      {u"<a></A>", 6},
      {u"<ab></a>", 7},
      {u"</a>", 3},
      {u"<a><b</a>", 5},
      {u"x>", 1},
      {u">", 1},  // the first character: reported as 1, never as acceptable
      {u"<a", 1},
      {u"<a title='open></a>", 1},
      {u"", 0},
      // Text, names and values longer than the blocks that are passed over at once, with
      // what matters at places inside and after them.
      {u"<item>0123456789abcdef0123456789</item>", 0},
      {u"<item>0123456789abcdef>0123456789</item>", 0},  // ">" in text
      {u"<item>0123456789abcdef<0123456789</item>", 33},
      {u"<item>0123456789<abcdef0123456789</item>", 33},  // in the second half of 16 looked at once
      {u"<item>0123456789ab>cdef0123456789abcdef0123456789</item>", 0},
      {u"<abcdefghijklmnop>x</abcdefghijklmnoq>", 37},
      {u"<abcdefghijklmnop\tattribute='x'>x</abcdefghijklmnop>", 0},
      {u"<abcdefghijklmnop attribute='0123456789abcdef<>/>'>x</abcdefghijklmnop>", 0},
      {u"<abcdefghijklmnop attribute<='x'>x</abcdefghijklmnop>", 27},
      {u"<abcdefghijklmnop attribute='0123456789abcdef", 1},
      {u"<a><!-- 0123456789abcdef <b> 0123456789 --></a>", 0},
      {u"<a><![CDATA[0123456789abcdef <b> 0123456789]]></a>", 0},
  };
  for (const auto& c : cases) {
    std::u16string t = c.text;
    EXPECT_EQ(CheckXmlText(t.data(), static_cast<int>(t.size())), c.result) << platform::utf16_to_utf8(c.text);
  }
}

TEST_F(HttpReply, ScanRepairsControlCharactersAndLoneCarriageReturns) {
  std::u16string t = u"<a>x\x01y\rz\r\n\tw</a>";
  EXPECT_EQ(CheckXmlText(t.data(), static_cast<int>(t.size())), 0);
  EXPECT_EQ(t, u"<a>x y\nz\r\n\tw</a>");
  // In long text, in a long name (where the repaired character ends it) and in a long value.
  t = u"<abcdefghijklmnop\x02 v='0123456789abcdef\x03\r0123456789'>0123456789abcdef\x04\r0123456789\r"
      u"</abcdefghijklmnop>";
  EXPECT_EQ(CheckXmlText(t.data(), static_cast<int>(t.size())), 0);
  EXPECT_EQ(t, u"<abcdefghijklmnop  v='0123456789abcdef \n0123456789'>0123456789abcdef \n0123456789\n"
               u"</abcdefghijklmnop>");
}

TEST_F(HttpReply, ScanNestingStopsAtTheStackDepth) {
  auto nested = [](int depth) {
    std::u16string t;
    for (int i = 0; i < depth; ++i) t += u"<e>";
    for (int i = 0; i < depth; ++i) t += u"</e>";
    return t;
  };
  std::u16string ok = nested(49);
  EXPECT_EQ(CheckXmlText(ok.data(), static_cast<int>(ok.size())), 0);
  SetLogPath(u"\\scan.log");
  std::u16string deep = nested(51);
  EXPECT_EQ(CheckXmlText(deep.data(), static_cast<int>(deep.size())), -1);
  std::string log = device.read_file("scan.log");
  std::u16string line = u"The XML tag stack overflow!\r\n";
  EXPECT_NE(std::u16string_view(reinterpret_cast<const char16_t*>(log.data()), log.size() / 2).find(line),
            std::u16string_view::npos);
}

TEST_F(HttpReply, GzipBodiesUnpackWithinTheirBound) {
  std::string feed = "<rss><channel><title>x</title></channel></rss>";
  std::string packed = gzip(feed);
  std::vector<BYTE> out;
  ASSERT_EQ(GunzipBody(bytes_of(packed), packed.size(), kGunzipLimit, out), 200);
  EXPECT_EQ(std::string(out.begin(), out.end()), feed);

  std::string two = packed + gzip("<more/>");  // members one after the other
  ASSERT_EQ(GunzipBody(bytes_of(two), two.size(), kGunzipLimit, out), 200);
  EXPECT_EQ(std::string(out.begin(), out.end()), feed + "<more/>");

  std::string bomb = gzip(std::string(3 << 20, 'a'));
  ASSERT_LT(bomb.size(), 100000u);
  EXPECT_EQ(GunzipBody(bytes_of(bomb), bomb.size(), kGunzipLimit, out), -4);
  EXPECT_TRUE(out.empty());

  EXPECT_EQ(GunzipBody(bytes_of(packed), packed.size() - 5, kGunzipLimit, out), -17);  // cut
  std::string damaged = packed;
  damaged[12] ^= 0x55;
  EXPECT_EQ(GunzipBody(bytes_of(damaged), damaged.size(), kGunzipLimit, out), -17);
  std::string trailing = packed + "junk";
  EXPECT_EQ(GunzipBody(bytes_of(trailing), trailing.size(), kGunzipLimit, out), -17);
  EXPECT_EQ(GunzipBody(bytes_of(feed), feed.size(), kGunzipLimit, out), -17);  // not gzip at all
}

TEST_F(HttpReply, ChunksStayWithinThePrivateHeap) {
  const SIZE_T max = GetPrivateHeap()->maximumSize;
  EXPECT_EQ(CPelmoHttpChunks::ChunkSizeFor(std::nullopt), 262144u);
  EXPECT_EQ(CPelmoHttpChunks::ChunkSizeFor(0u), 262144u);
  EXPECT_EQ(CPelmoHttpChunks::ChunkSizeFor(1000u), 1002u);
  EXPECT_EQ(CPelmoHttpChunks::ChunkSizeFor(2147483647u), std::nullopt);
  EXPECT_EQ(CPelmoHttpChunks::ChunkSizeFor(4294967295u), std::nullopt);
  EXPECT_EQ(CPelmoHttpChunks::ChunkSizeFor(4294967294u), std::nullopt);  // + 2 would wrap to 0
  EXPECT_EQ(CPelmoHttpChunks::ChunkSizeFor(max - 6), max - 4);
  EXPECT_EQ(CPelmoHttpChunks::ChunkSizeFor(max - 5), std::nullopt);

  // Chunks are added as they fill, and the next one is refused once the heap is full.
  CPelmoHttpChunks chunks;
  ASSERT_EQ(chunks.Start(262144), 200);
  std::string piece(2048, 'p');
  int result = 200;
  std::uint64_t written = 0;
  while (result == 200 && written < 4u << 20) {
    DWORD room = 0;
    BYTE* place = chunks.Place(&room);
    DWORD n = std::min<DWORD>(room, 2048);
    std::memcpy(place, piece.data(), n);
    written += n;
    result = chunks.Commit(n);
    EXPECT_LE(PrivateHeapBytes(), max);
  }
  EXPECT_EQ(result, -4);
  EXPECT_EQ(written, 7u * 262144);  // seven full chunks of 262,148-byte blocks, the eighth refused
  chunks.Free();
  EXPECT_EQ(PrivateHeapBytes(), 0u);
  EXPECT_EQ(GetPrivateHeap()->heap, nullptr);  // destroyed with its last block

  // Joined: in place when the body fits the first chunk, else one copy outside the heap.
  std::vector<BYTE> joined;
  void* block = nullptr;
  ASSERT_EQ(chunks.Start(16), 200);
  DWORD room = 0;
  std::memcpy(chunks.Place(&room), "0123456789", 10);
  chunks.Commit(10);
  const BYTE* data = chunks.Join(&block, joined);
  EXPECT_NE(block, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data)), "0123456789");
  PrivateHeapFree(block);
  ASSERT_EQ(chunks.Start(4), 200);
  for (int i = 0; i < 3; ++i) {
    BYTE* place = chunks.Place(&room);
    std::memcpy(place, "abcd", room);
    chunks.Commit(room);
  }
  data = chunks.Join(&block, joined);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data)), "abcdabcdabcd");
  EXPECT_EQ(PrivateHeapBytes(), 0u);
}

TEST_F(HttpReply, CredentialsBelongToTheirSiteOnly) {
  struct Case {
    const char16_t* prefix;
    const char16_t* url;
    bool covers;
  } cases[] = {
      {u"http://acct.example", u"http://acct.example/feed", true},
      {u"http://acct.example", u"http://acct.example.evil/", false},
      {u"http://acct.example/x", u"http://acct.example/x", true},
      {u"http://acct.example/x", u"http://acct.example/x/y?z=1", true},
      {u"http://acct.example/x", u"http://acct.example/x?z=1", true},
      {u"http://acct.example/x", u"http://acct.example/xy", false},
      {u"http://acct.example/x/", u"http://acct.example/x/y", true},
      {u"http://acct.example", u"https://acct.example/", false},
      {u"http://acct.example", u"http://acct.example:8080/", false},
      {u"http://acct.example:80", u"http://ACCT.example/", true},
      {u"http://acct.example", u"http://other@acct.example.evil/", false},
      {u"", u"http://acct.example/", false},
      {u"ftp://acct.example", u"ftp://acct.example/", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CredentialCovers(c.prefix, c.url), c.covers)
        << platform::utf16_to_utf8(c.prefix) << " " << platform::utf16_to_utf8(c.url);
}

TEST_F(HttpReply, CredentialTable) {
  CPelmoHttpAuths auths;
  EXPECT_EQ(auths.Add(u"", u"pw", u"http://a/"), -1);
  EXPECT_EQ(auths.Add(nullptr, u"pw", u"http://a/"), -1);
  EXPECT_EQ(auths.Add(u"user", u"pass", u"http://a/"), 0);
  EXPECT_EQ(std::u16string(auths[0]->headerLine), u"Authorization: Basic dXNlcjpwYXNz");
  EXPECT_EQ(auths[0]->schemeFlag, 0u);
  EXPECT_EQ(auths.Add(u"user", u"pass", u"http://a/"), 0);  // the same: kept
  EXPECT_EQ(auths.Add(u"user", u"other", u"http://a/"), 0);  // a new password replaces it
  EXPECT_EQ(std::u16string(auths[0]->password), u"other");
  EXPECT_EQ(auths.Add(u"user", u"pass", u"http://b/"), 1);
  EXPECT_EQ(auths.Add(u"其他", u"密码", u"http://a/feeds"), 2);
  // Base64 of the UTF-8 bytes.
  EXPECT_EQ(std::u16string(auths[2]->headerLine), u"Authorization: Basic 5YW25LuWOuWvhueggQ==");
  EXPECT_EQ(auths.Find(u"user", u"http://b/x"), 1);
  EXPECT_EQ(auths.Find(nullptr, u"http://a/feeds/1"), 2);  // the last that matches
  EXPECT_EQ(auths.Find(u"user", u"http://a/feeds/1"), 0);
  EXPECT_EQ(auths.Find(u"nobody", u"http://a/"), -1);
  EXPECT_EQ(auths.Find(u"user", nullptr), 1);
  EXPECT_EQ(auths.Get(nullptr, u"http://c/"), nullptr);
  // A credential without a prefix belongs to no address.
  EXPECT_EQ(auths.Add(u"anyone", u"pw", u""), 3);
  EXPECT_EQ(auths.Add(u"anyone", u"pw", u""), 3);
  EXPECT_EQ(auths.Get(u"anyone", u"http://c/"), nullptr);
  auths.RemoveAll();
  EXPECT_EQ(auths.GetCount(), 0);
  EXPECT_EQ(auths.Add(u"a", u"", u"http://x/"), 0);
  EXPECT_EQ(std::u16string(auths[0]->headerLine), u"Authorization: Basic YTo=");
}

}  // namespace
