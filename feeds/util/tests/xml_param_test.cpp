/*
 * Checks the XML helpers against a real DOM document holding one settings node with several param
 * elements. The fixture loads that document and keeps its options node; the tests read and change
 * it through the helpers, then look at the serialized XML to see what else was touched. The two
 * "title" elements, differing in language, show which element a lookup picks.
 */
#include "feeds/util/xml_param.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/api/com.h"
#include "platform/base/text.h"
#include "platform/testing/temp_device.h"

namespace {

using platform::Bstr;
using platform::ComRef;

class XmlParam : public ::testing::Test {
 protected:
  XmlParam() {
    // COM must be running before the document can be created, and the destructor ends it last.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument, doc.put_void()),
              S_OK);
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(doc->loadXML(u"<pelmo><options>"
                           u"<param name=\"title\" lang=\"2052\" value=\"zh-chs\"/>"
                           u"<param name=\"title\" lang=\"1028\" value=\"zh-cht\"/>"
                           u"<param name=\"interval\" value=\"60\"/>"
                           u"<param name=\"quote'key\" value=\"q\"/>"
                           u"<param name=\"novalue\"/>"
                           u"<label>  Fen <b>moor</b> </label>"
                           u"</options></pelmo>",
                           &ok),
              S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    EXPECT_EQ(doc->selectSingleNode(u"pelmo/options", options.put()), S_OK);
  }
  // Members are destroyed after this body, which would be after CoUninitialize; the references are
  // therefore dropped by hand first.
  ~XmlParam() override {
    options.reset();
    doc.reset();
    CoUninitialize();
  }

  // The node as markup, which shows attribute order and escaping that the value getters hide.
  std::u16string xml_of(IXMLDOMNode* node) {
    Bstr text;
    EXPECT_EQ(node->get_xml(text.put()), S_OK);
    return std::u16string(text.view());
  }

  platform::test::TempDevice dev;
  ComRef<IXMLDOMDocument> doc;
  ComRef<IXMLDOMNode> options;
};

// An empty result covers several cases at once: no such element, no element in that language, or
// an element without a value attribute. The last row would select "interval" and give 60 if its
// quote could close the name in the query.
TEST_F(XmlParam, GetParamTable) {
  struct Case {
    const char16_t* key;
    LANGID language;
    std::u16string value;
  } cases[] = {
      {u"title", 0, u"zh-chs"},        // any element of that name: the first
      {u"title", 1028, u"zh-cht"},
      {u"title", 1033, u""},           // no fallback to another language
      {u"interval", 0, u"60"},
      {u"interval", 2052, u""},        // the language-free element is not taken for a language
      {u"missing", 0, u""},
      {u"novalue", 0, u""},
      {u"quote'key", 0, u"q"},
      {u"x'] | //param[@name='interval", 0, u""},  // quotes in a key name a key, nothing more
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetParam(options.get(), c.key, c.language), c.value) << platform::utf16_to_utf8(c.key) << " " << c.language;
  EXPECT_EQ(GetParam(nullptr, u"title", 0), u"");
  EXPECT_EQ(GetParam(options.get(), nullptr, 0), u"");
}

// "interval" exists, so its value is replaced; "retries" and a"b do not, so an element is appended
// for each. Reading back proves the lookup, and the serialized text proves that no second
// "interval" was needed and that special characters were escaped.
TEST_F(XmlParam, SetParamChangesOnlyTheValueOrAppendsAnElement) {
  EXPECT_EQ(SetParam(options.get(), u"interval", u"30"), 1);
  EXPECT_EQ(SetParamNumber(options.get(), u"retries", -5), 1);
  EXPECT_EQ(SetParam(options.get(), u"a\"b", u"<&>"), 1);
  EXPECT_EQ(GetParam(options.get(), u"interval"), u"30");
  EXPECT_EQ(GetParam(options.get(), u"retries"), u"-5");
  EXPECT_EQ(GetParam(options.get(), u"a\"b"), u"<&>");
  std::u16string xml = xml_of(options.get());
  EXPECT_NE(xml.find(u"<param name=\"interval\" value=\"30\"/>"), std::u16string::npos) << platform::utf16_to_utf8(xml);
  EXPECT_NE(xml.find(u"<param name=\"retries\" value=\"-5\"/>"), std::u16string::npos) << platform::utf16_to_utf8(xml);
  // The value is passed raw and escaped by the DOM on output, so callers must not escape it
  // themselves.
  EXPECT_NE(xml.find(u"value=\"&lt;&amp;&gt;\""), std::u16string::npos) << platform::utf16_to_utf8(xml);
  // The language elements were left as they were.
  EXPECT_NE(xml.find(u"<param name=\"title\" lang=\"2052\" value=\"zh-chs\"/>"), std::u16string::npos);
  EXPECT_EQ(SetParam(nullptr, u"k", u"v"), 0);
}

TEST_F(XmlParam, NodeAndAttributeTexts) {
  ComRef<IXMLDOMNode> label;
  ASSERT_EQ(options->selectSingleNode(u"label", label.put()), S_OK);
  // The text of the nested b element is included, and the blanks around the label are gone.
  EXPECT_EQ(GetNodeText(label.get()), u"Fen moor");
  EXPECT_EQ(GetNodeText(nullptr), u"");

  ComRef<IXMLDOMNode> param;
  // The first param in document order: "title" with lang 2052.
  ASSERT_EQ(options->selectSingleNode(u"param", param.put()), S_OK);
  ComRef<IXMLDOMNamedNodeMap> attributes;
  ASSERT_EQ(param->get_attributes(attributes.put()), S_OK);
  EXPECT_EQ(GetChildText(attributes.get(), u"lang"), u"2052");
  EXPECT_EQ(GetChildText(attributes.get(), u"none"), u"");
  EXPECT_EQ(GetChildText(nullptr, u"lang"), u"");

  EXPECT_EQ(SetAttributeText(doc.get(), attributes.get(), u"lang", u"9"), S_OK);
  EXPECT_EQ(SetAttributeText(doc.get(), attributes.get(), u"extra", u"e"), S_OK);
  // Replacing lang keeps its place between name and value, while the new attribute goes to the
  // end.
  EXPECT_EQ(xml_of(param.get()), u"<param name=\"title\" lang=\"9\" value=\"zh-chs\" extra=\"e\"/>");
  EXPECT_LT(SetAttributeText(nullptr, attributes.get(), u"x", u"y"), 0);
  // A name with blanks is not a valid XML name; the DOM's failure comes back as a negative
  // HRESULT.
  EXPECT_LT(SetAttributeText(doc.get(), attributes.get(), u"not a name", u"y"), 0);
}

}  // namespace
