// Encodings of documents: UTF-8, UTF-16 with a byte-order mark, declared Big5, GB2312 and
// GBK, UTF-16 text given to loadXML, and saves in the encoding a document declares.
#include <gtest/gtest.h>

#include "platform/testing/temp_device.h"
#include "platform/xml/tests/dom_test_support.h"

namespace platform::test {
namespace {

using namespace std::string_literals;

// Builds small XML documents as raw bytes or UTF-16 text, hands them to the DOM and compares the
// text and attributes that come back as UTF-16. The two converters turn code units into bytes, and
// the fixture's load_root writes such bytes to the temporary device and loads them by path, so
// that decoding starts from a file. The loadXML test leaves the device out, since its text is
// UTF-16 already. The save test goes the whole way round: load, change, save, check the raw bytes,
// then load again in a second document object.
std::string utf16le(std::u16string_view s, bool bom) {
  std::string out = bom ? "\xFF\xFE" : "";
  for (char16_t c : s) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

// The mark is fixed here and the high byte goes first: U+4E2D becomes 4E 2D, where utf16le writes
// 2D 4E.
std::string utf16be(std::u16string_view s) {
  std::string out = "\xFE\xFF";
  for (char16_t c : s) {
    out += static_cast<char>(c >> 8);
    out += static_cast<char>(c & 0xFF);
  }
  return out;
}

std::u16string text16(IXMLDOMNode* n) {
  Bstr s;
  EXPECT_EQ(S_OK, n->get_text(s.put()));
  return std::u16string(s.view());
}

std::u16string attribute16(IXMLDOMNode* n, const char16_t* name) {
  auto element = ComRef<IXMLDOMNode>::share(n).as<IXMLDOMElement>();
  ScopedVariant value;
  EXPECT_EQ(S_OK, element->getAttribute(name, &value));
  return value.vt == VT_BSTR ? std::u16string(value.bstrVal, SysStringLen(value.bstrVal)) : u"<none>";
}

class DomEncoding : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so the device goes before the COM scope declared ahead
  // of it.
  ComScope com;
  TempDevice device;

  // A failed load is recorded but does not stop the test, so callers check the returned reference
  // before they use it. The document reference ends with this function, and callers read on
  // through the element alone.
  ComRef<IXMLDOMNode> load_root(const std::string& file, std::string_view bytes) {
    device.write_file(file, bytes);
    auto doc = new_document();
    EXPECT_EQ(VARIANT_TRUE, load_path(doc.get(), u"\\" + u16(file))) << file;
    ComRef<IXMLDOMElement> root;
    doc->get_documentElement(root.put());
    return root.as<IXMLDOMNode>();
  }
};

TEST_F(DomEncoding, DocumentsYieldTheRightUtf16Text) {
  const std::u16string zhongwen = u"\u4E2D\u6587";  // the two characters of "Chinese"
  struct Case {
    const char* file;
    std::string bytes;
    std::u16string text;
  };
  // The same character arrives in different bytes: U+4E2D is A4 A4 in Big5, D6 D0 in GB2312 and
  // GBK, and E4 B8 AD in UTF-8. Text and attribute carry the same bytes, so both paths out of the
  // tree are checked.
  const Case cases[] = {
      {"big5.xml", "<?xml version=\"1.0\" encoding=\"Big5\"?><a t=\"\xA4\xA4\xA4\xE5\">\xA4\xA4\xA4\xE5</a>", zhongwen},
      {"big5-lower.xml", "<?xml version='1.0' encoding='big5'?><a t='\xA4\xA4'>\xA4\xA4</a>", u"\u4E2D"},
      {"gb2312.xml", "<?xml version=\"1.0\" encoding=\"gb2312\"?><a t=\"\xD6\xD0\xCE\xC4\">\xD6\xD0\xCE\xC4</a>", zhongwen},
      // Labelled GB2312, holding a GBK character (U+9555): read as the phone's code page 936.
      {"gb2312-gbk.xml", "<?xml version=\"1.0\" encoding=\"GB2312\"?><a t=\"\xE9\x46\">\xE9\x46</a>", u"\u9555"},
      {"gbk.xml", "<?xml version=\"1.0\" encoding=\"GBK\"?><a t=\"\xD6\xD0\x80\">\xD6\xD0\x80</a>", u"\u4E2D\u20AC"},
      {"utf8.xml", "<a t=\"\xE4\xB8\xAD\xE6\x96\x87\">\xE4\xB8\xAD\xE6\x96\x87</a>", zhongwen},
      {"utf8-bom.xml", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><a t=\"\xE4\xB8\xAD\xE6\x96\x87\">\xE4\xB8\xAD\xE6\x96\x87</a>", zhongwen},
      {"utf16le.xml", utf16le(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a t=\"" + zhongwen + u"\">" + zhongwen + u"</a>", true), zhongwen},
      {"utf16le-nodecl.xml", utf16le(u"<a t=\"" + zhongwen + u"\">" + zhongwen + u"</a>", true), zhongwen},
      {"utf16be.xml", utf16be(u"<a t=\"" + zhongwen + u"\">" + zhongwen + u"</a>"), zhongwen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto root = load_root(c.file, c.bytes);
    ASSERT_TRUE(root);
    EXPECT_EQ(c.text, text16(root.get()));
    std::u16string attr = attribute16(root.get(), u"t");
    EXPECT_EQ(c.text.substr(0, attr.size()), attr);
    EXPECT_FALSE(attr.empty());
  }
}

TEST_F(DomEncoding, BytesThatDoNotMatchTheirEncodingDoNotLoad) {
  // In bad-utf8.xml the byte C3 opens a two-byte sequence, but 28 cannot continue it. In
  // bad-big5.xml the lead byte A4 is followed by '<', which cannot complete a character.
  const std::pair<const char*, std::string> cases[] = {
      {"bad-utf8.xml", "<a>\xC3\x28</a>"},
      {"bad-big5.xml", "<?xml version=\"1.0\" encoding=\"Big5\"?><a>\xA4</a>"},
      {"unknown.xml", "<?xml version=\"1.0\" encoding=\"x-no-such-encoding\"?><a>x</a>"},
      {"odd-utf16.xml", std::string("\xFF\xFE<\0a\0>\0<", 8)},
  };
  for (const auto& [file, bytes] : cases) {
    SCOPED_TRACE(file);
    device.write_file(file, bytes);
    auto doc = new_document();
    EXPECT_EQ(VARIANT_FALSE, load_path(doc.get(), u"\\" + u16(file)));
  }
}

TEST_F(DomEncoding, LoadXmlTakesUtf16TextWhateverItsDeclarationSays) {
  auto doc = new_document();
  VARIANT_BOOL ok = VARIANT_FALSE;
  // The literal holds UTF-16 code units, so decoding them again as the declared gb2312 would ruin
  // the text. The leading U+FEFF must be accepted as a mark before the declaration.
  const std::u16string text = u"\uFEFF<?xml version=\"1.0\" encoding=\"gb2312\"?><Result Msg=\"\u932F\u8AA4\">\u4E2D</Result>";
  ASSERT_EQ(S_OK, doc->loadXML(text.c_str(), &ok));
  ASSERT_EQ(VARIANT_TRUE, ok);
  auto root = root_of(doc.get());
  EXPECT_EQ(u"\u4E2D", text16(root.get()));
  EXPECT_EQ(u"\u932F\u8AA4", attribute16(root.get(), u"Msg"));
  // Text a BSTR cut at its first NUL.
  BSTR cut = SysAllocStringLen(u"<a>x</a>\0garbage", 16);
  // The 16 units are 8 of markup, the NUL and 7 of "garbage". Reading by the BSTR's full length
  // would put text after the root element and fail the load.
  ASSERT_EQ(S_OK, doc->loadXML(cut, &ok));
  EXPECT_EQ(VARIANT_TRUE, ok);
  SysFreeString(cut);
  // ok is still VARIANT_TRUE from the load above, so the next check shows that empty input writes
  // the flag.
  EXPECT_EQ(S_FALSE, doc->loadXML(u"", &ok));
  EXPECT_EQ(VARIANT_FALSE, ok);
  EXPECT_EQ(S_FALSE, doc->loadXML(nullptr, &ok));
}

TEST_F(DomEncoding, SavesKeepTheDeclaredEncoding) {
  device.write_file("big5.xml", "<?xml version=\"1.0\" encoding=\"Big5\"?><a t=\"\xA4\xA4\">\xA4\xA4</a>");
  auto doc = new_document();
  ASSERT_EQ(VARIANT_TRUE, load_path(doc.get(), u"\\big5.xml"));
  auto root = root_of(doc.get());
  // One character Big5 has, one it has not.
  ASSERT_EQ(S_OK, root.as<IXMLDOMElement>()->setAttribute(u"u", ScopedVariant(u"\u6587\U0001F600")));
  ASSERT_EQ(S_OK, save_path(doc.get(), u"\\big5.xml"));
  const std::string bytes = device.read_file("big5.xml");
  EXPECT_EQ(0u, bytes.find("<?xml version=\"1.0\" encoding=\"Big5\"?>"));
  // U+6587 is written as its Big5 bytes A4 E5, while U+1F600 becomes the decimal reference 128512,
  // one number for the whole surrogate pair.
  EXPECT_NE(std::string::npos, bytes.find("u=\"\xA4\xE5&#128512;\""));
  EXPECT_NE(std::string::npos, bytes.find(">\xA4\xA4</a>"));

  // A second document object reads the file, so the result cannot come from the tree still held by
  // doc.
  auto again = new_document();
  ASSERT_EQ(VARIANT_TRUE, load_path(again.get(), u"\\big5.xml"));
  EXPECT_EQ(u"\u6587\U0001F600", attribute16(root_of(again.get()).get(), u"u"));

  const std::u16string zhongwen = u"\u4E2D\u6587";
  device.write_file("utf16.xml", utf16le(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<a>" + zhongwen + u"</a>", true));
  // doc held a Big5 document until now; the save that follows must use the encoding of the newly
  // loaded one.
  ASSERT_EQ(VARIANT_TRUE, load_path(doc.get(), u"\\utf16.xml"));
  ASSERT_EQ(S_OK, save_path(doc.get(), u"\\utf16.xml"));
  const std::string saved = device.read_file("utf16.xml");
  // The s suffix keeps the NUL bytes in the pattern. A plain literal would end at the first one
  // and compare only the mark and '<'.
  EXPECT_EQ(0u, saved.find("\xFF\xFE<\0?\0x\0m\0l\0"s));
  ASSERT_EQ(VARIANT_TRUE, load_path(again.get(), u"\\utf16.xml"));
  EXPECT_EQ(zhongwen, text16(root_of(again.get()).get()));
}

}  // namespace
}  // namespace platform::test
