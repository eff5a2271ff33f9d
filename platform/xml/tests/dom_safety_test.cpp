// Documents from outside: nothing is read from files or the network on a document's behalf,
// entity expansion is capped, and malformed text is refused without harm.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/testing/temp_device.h"
#include "platform/xml/tests/dom_test_support.h"

namespace platform::test {
namespace {

// The tests hand documents to the DOM through loadXML, through a file loaded by path, or both, and
// judge them by what the tree then shows. Before each test the fixture plants two files with
// marker strings in the device's Temp folder; shown_text writes a document beside them and returns
// its text and markup, so a marker in that string means outside content got in. laughs and
// wide_blowup build small documents that would expand to huge ones, in content or in an attribute.
// The last test builds its deep tree by calls, where no parser limit applies.
class DomSafety : public ::testing::Test {
 protected:
  // Declared before the device, so COM is up first and goes down last, after the device has been
  // destroyed.
  ComScope com;
  TempDevice device;

  void SetUp() override {
    device.write_file("Temp/secret.txt", "SECRET-CONTENT");
    device.write_file("Temp/evil.dtd", "<!ENTITY leak \"LEAKED-BY-DTD\">");
    // Host paths, for the cases that name a planted file by its full path rather than relative to
    // the document.
    secret_ = (device.fs() / "Temp" / "secret.txt").string();
    dtd_ = (device.fs() / "Temp" / "evil.dtd").string();
  }

  // Loads the document from a file beside the secret; the text it shows, or "<refused>".
  std::string shown_text(const std::string& xml) {
    // Written into the folder of secret.txt, so that a relative reference to "secret.txt" would
    // find it if it were followed. Each call overwrites the file of the one before.
    device.write_file("Temp/doc.xml", xml);
    auto doc = new_document();
    if (load_path(doc.get(), u"\\Temp\\doc.xml") != VARIANT_TRUE) return "<refused>";
    // Both forms are needed: content pulled into an attribute value appears in the markup but not
    // in the text.
    return text_of(doc.as<IXMLDOMNode>().get()) + "|" + xml_of(doc.as<IXMLDOMNode>().get());
  }

  std::string secret_;
  std::string dtd_;
};

// A refused document passes as well as one that loads with its reference unexpanded; what counts
// is that neither marker turns up.
TEST_F(DomSafety, NothingOutsideTheDocumentIsRead) {
  const std::string cases[] = {
      "<!DOCTYPE a [<!ENTITY x SYSTEM \"secret.txt\">]><a>&x;</a>",
      "<!DOCTYPE a [<!ENTITY x SYSTEM \"file://" + secret_ + "\">]><a>&x;</a>",
      "<!DOCTYPE a [<!ENTITY x SYSTEM \"" + secret_ + "\">]><a t=\"&x;\">x</a>",
      "<!DOCTYPE a [<!ENTITY x SYSTEM \"http://127.0.0.1:9/secret.txt\">]><a>&x;</a>",
      "<!DOCTYPE a SYSTEM \"file://" + dtd_ + "\"><a>&leak;</a>",
      "<!DOCTYPE a [<!ENTITY % p SYSTEM \"file://" + dtd_ + "\"> %p;]><a>&leak;</a>",
      "<a xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"secret.txt\" parse=\"text\"/></a>",
      "<a xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"file://" + secret_ + "\" parse=\"text\"/></a>",
  };
  for (const std::string& xml : cases) {
    SCOPED_TRACE(xml);
    const std::string shown = shown_text(xml);
    // The cases name the file but never contain its content, so markup that merely repeats the
    // reference cannot match.
    EXPECT_EQ(std::string::npos, shown.find("SECRET-CONTENT"));
    EXPECT_EQ(std::string::npos, shown.find("LEAKED-BY-DTD"));
  }
  // An XInclude element stays what it is written as.
  auto doc = document_from("<a xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"secret.txt\"/></a>");
  EXPECT_EQ("secret.txt", attribute_of(select_one(doc.get(), "a/xi:include").get(), "href"));
}

// Each level holds ten references to the one below, so lol9 stands for 10^9 times "lol", three
// billion characters, from a source of under a kilobyte.
std::string laughs(bool in_attribute) {
  std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol \"lol\">\n";
  for (int i = 1; i <= 9; ++i) {
    std::string prev = i == 1 ? "lol" : "lol" + std::to_string(i - 1);
    xml += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) xml += "&" + prev + ";";
    xml += "\">\n";
  }
  // Both places are tried because content and attribute values are expanded by different code.
  xml += in_attribute ? "]>\n<lolz a=\"&lol9;\"/>\n" : "]>\n<lolz>&lol9;</lolz>\n";
  return xml;
}

// One entity of 10,000 characters used 2,000 times.
std::string wide_blowup(bool in_attribute) {
  // About 20 KB of source that would become 20 million characters. Nothing is nested, so a limit
  // on depth alone would not stop it; the total has to be counted.
  std::string xml = "<!DOCTYPE a [<!ENTITY big \"" + std::string(10000, 'x') + "\">]>";
  std::string refs;
  for (int i = 0; i < 2000; ++i) refs += "&big;";
  return xml + (in_attribute ? "<a v=\"" + refs + "\"/>" : "<a>" + refs + "</a>");
}

TEST_F(DomSafety, EntityExpansionIsCapped) {
  for (bool in_attribute : {false, true}) {
    for (const std::string& xml : {laughs(in_attribute), wide_blowup(in_attribute)}) {
      const auto start = std::chrono::steady_clock::now();
      auto doc = new_document();
      VARIANT_BOOL ok = VARIANT_TRUE;
      // Refusal is S_FALSE, not a failure code. ok starts as true, so the false must have been
      // written by the call.
      EXPECT_EQ(S_FALSE, doc->loadXML(u16(xml).c_str(), &ok));
      EXPECT_EQ(VARIANT_FALSE, ok);
      EXPECT_EQ("<refused>", shown_text(xml));
      // Covers both loads: a refusal that came only after the expansion had been done would be too
      // late.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    }
  }
  // Entities of ordinary size are expanded into the tree, and saved expanded.
  auto doc = document_from(
      "<!DOCTYPE a [<!ENTITY co \"Company &amp; Co\"><!ENTITY tag \"<b>&co;</b>\">]><a t=\"&co;!\">&co; &tag;</a>");
  auto a = root_of(doc.get());
  // The second half comes through two levels, tag and then co inside it; the blank between the
  // halves is the document's own.
  EXPECT_EQ("Company & Co Company & Co", text_of(a.get()));
  EXPECT_EQ("Company & Co!", attribute_of(a.get(), "t"));
  EXPECT_EQ("Company & Co", text_of(select_one(a.get(), "b").get()));
  EXPECT_EQ("<a t=\"Company &amp; Co!\">Company &amp; Co <b>Company &amp; Co</b></a>", xml_of(a.get()));
}

TEST_F(DomSafety, MalformedTextIsRefusedAndLeavesTheDocumentEmpty) {
  std::string deep;
  // This text is well formed; it is refused because 5,000 levels exceed the parser's own depth
  // limit.
  for (int i = 0; i < 5000; ++i) deep += "<d>";
  for (int i = 0; i < 5000; ++i) deep += "</d>";
  // The last case is given its length, 8, because a plain literal would end at the NUL after
  // "<a>".
  const std::string cases[] = {
      "", "   ", "<", "<a>", "<a></b>", "<a><b></a></b>", "just text", "<a/><b/>", "<a x='1' x='2'/>",
      "<a>&undefined;</a>", "<a>&#0;</a>", "<a>&#xD800;</a>", "<?xml version='1.0'?>", "<!DOCTYPE a>", "<a b=c/>",
      "<a>\x01</a>", "<a><![CDATA[x</a>", "<a><!-- x</a>", "<1a/>", "<a:b:c/>x", deep, std::string("<a>\0</a>", 8),
  };
  for (const std::string& xml : cases) {
    // Cut to 40 characters because the deep case is 35,000 long.
    SCOPED_TRACE(xml.substr(0, 40));
    // A good document is loaded first, so that the check for a missing root proves the failed load
    // cleared it.
    auto doc = document_from("<previous/>");
    std::u16string text = u16(xml);
    // The BSTR carries its length, so the embedded NUL reaches the parser; a plain terminated
    // string would turn that case into a second "<a>".
    BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(S_FALSE, doc->loadXML(b, &ok));
    SysFreeString(b);
    EXPECT_EQ(VARIANT_FALSE, ok);
    ComRef<IXMLDOMElement> root;
    EXPECT_EQ(S_FALSE, doc->get_documentElement(root.put()));
    EXPECT_EQ("<refused>", shown_text(xml));
  }
}

TEST_F(DomSafety, DeepTreesBuiltByCallersStayUsable) {
  auto doc = document_from("<top/>");
  ComRef<IXMLDOMNode> parent = root_of(doc.get());
  for (int i = 0; i < 3000; ++i) {
    ComRef<IXMLDOMElement> child;
    ASSERT_EQ(S_OK, doc->createElement(u"d", child.put()));
    ASSERT_EQ(S_OK, parent->appendChild(child.as<IXMLDOMNode>().get(), nullptr));
    // Going down one level each round nests the elements 3,000 deep instead of making them
    // siblings.
    parent = child.as<IXMLDOMNode>();
  }
  ASSERT_EQ(S_OK, parent->put_text(u"bottom"));
  // Reading text, querying and writing markup each have to reach the innermost element, so a walk
  // that recursed per level could run out of stack here.
  EXPECT_EQ("bottom", text_of(doc.as<IXMLDOMNode>().get()));
  EXPECT_EQ(3000u, select_all(doc.get(), "//d").size());
  EXPECT_NE(std::string::npos, xml_of(doc.as<IXMLDOMNode>().get()).find("<d>bottom</d>"));
}

}  // namespace
}  // namespace platform::test
