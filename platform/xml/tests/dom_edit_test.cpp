// Editing documents and writing them back: create, append, replace and remove nodes, set
// attributes from text and integers, the XML text of nodes, and saves that replace files whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "platform/api/errors.h"
#include "platform/base/faults.h"
#include "platform/testing/temp_device.h"
#include "platform/xml/tests/dom_test_support.h"

namespace platform::test {
namespace {

// The tree as lines: one per node, attributes below their element, text as stored.
void dump(IXMLDOMNode* n, const std::string& indent, std::vector<std::string>& out) {
  std::string line = indent + name_of(n);
  DOMNodeType type;
  n->get_nodeType(&type);
  // Elements and documents have no value of their own; their text appears as child nodes, which
  // the recursion prints on separate lines.
  if (type != NODE_ELEMENT && type != NODE_DOCUMENT) {
    ScopedVariant v;
    n->get_nodeValue(&v);
    if (v.vt == VT_BSTR) line += " " + u8(v.bstrVal);
  }
  out.push_back(line);
  ComRef<IXMLDOMNamedNodeMap> attrs;
  // Nodes without an attribute map answer with something other than S_OK, and the block is skipped
  // for them.
  if (n->get_attributes(attrs.put()) == S_OK) {
    LONG count = 0;
    attrs->get_length(&count);
    for (LONG i = 0; i < count; ++i) {
      ComRef<IXMLDOMNode> a;
      attrs->get_item(i, a.put());
      out.push_back(indent + "  @" + name_of(a.get()) + "=" + text_of(a.get()));
    }
  }
  ComRef<IXMLDOMNode> child;
  // Walks the children through their sibling links. The next sibling is fetched while child still
  // holds the current node, and the loop ends at the first result that is not S_OK.
  for (HRESULT hr = n->get_firstChild(child.put()); hr == S_OK;) {
    dump(child.get(), indent + "  ", out);
    ComRef<IXMLDOMNode> next;
    hr = child->get_nextSibling(next.put());
    child = next;
  }
}

// Begins at the document node with no indent, and each level adds two spaces. The order of the
// lines is document order, so two dumps can be compared index by index.
std::vector<std::string> dump(IXMLDOMDocument* doc) {
  std::vector<std::string> out;
  dump(doc, "", out);
  return out;
}

// The sample mixes what a save could damage: CRLF line ends, a comment, empty attributes, an
// escaped ampersand and backslashes. The two items also carry different sets of attributes.
const char kToday[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<Glance>\r\n"
    "  <Layout><PluginWndWidth>240</PluginWndWidth><SelectIcon>sel.bmp</SelectIcon></Layout>\r\n"
    "  <!-- shortcut cells in display order -->\r\n"
    "  <TodayList>\r\n"
    "    <Item ID=\"01\" ActionType=\"PL\" IconIndex=\"a.bmp\" SIconIndex=\"a2.bmp\" IconX=\"4\" IconY=\"2\" WordX=\"4\" WordY=\"40\" Link=\"\\Windows\\a.exe\" Para=\"\"/>\r\n"
    "    <Item ID=\"02\" ActionType=\"WL\" IconIndex=\"\" IconX=\"64\" IconY=\"2\" WordIndex=\"Mail &amp; more\" Link=\"\\Windows\\b.lnk\" Para=\"-x\"/>\r\n"
    "  </TodayList>\r\n"
    "</Glance>\r\n";

TEST(DomEdit, ChangeOneAttributeSaveAndLoadAgain) {
  ComScope com;
  TempDevice device;
  device.write_file("Windows/Glancepane409.xml", kToday);
  auto doc = new_document();
  // The path differs from the written name in case, so this load also shows that device paths
  // ignore case.
  ASSERT_EQ(VARIANT_TRUE, load_path(doc.get(), u"\\windows\\GLANCEPANE409.xml"));
  // Taken before the edit; the comparison at the end depends on it.
  const auto before = dump(doc.get());

  auto item = select_one(doc.get(), "Glance/TodayList/Item[2]");
  ASSERT_TRUE(item);
  // Link already exists on this item, so its value changes in place. Were it moved to the end,
  // several lines of the dump would differ and not one.
  ASSERT_EQ(S_OK, item.as<IXMLDOMElement>()->setAttribute(u"Link", ScopedVariant(u"\\Windows\\Calendar.lnk")));
  ASSERT_EQ(S_OK, save_path(doc.get(), u"\\Windows\\Glancepane409.xml"));

  auto again = new_document();
  ASSERT_EQ(VARIANT_TRUE, load_path(again.get(), u"\\Windows\\Glancepane409.xml"));
  const auto after = dump(again.get());
  // The loop below indexes both lists with one counter, so equal lengths have to be established
  // first.
  ASSERT_EQ(before.size(), after.size());
  std::vector<std::pair<std::string, std::string>> differences;
  for (std::size_t i = 0; i < before.size(); ++i)
    if (before[i] != after[i]) differences.emplace_back(before[i], after[i]);
  ASSERT_EQ(1u, differences.size());
  // Eight spaces: the document has none, Glance 2, TodayList 4 and Item 6, and an attribute stands
  // two further in than its element.
  EXPECT_EQ("        @Link=\\Windows\\b.lnk", differences[0].first);
  EXPECT_EQ("        @Link=\\Windows\\Calendar.lnk", differences[0].second);
  // The file keeps its encoding and its layout.
  const std::string written = device.read_file("Windows/Glancepane409.xml");
  // A position of 0 means the file begins with the declaration, still in the lower-case spelling
  // of the source.
  EXPECT_EQ(0u, written.find("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
  // The match runs across two line breaks, so it fails if a save changes CRLF to LF or indents the
  // elements anew.
  EXPECT_NE(std::string::npos, written.find("<!-- shortcut cells in display order -->\r\n  <TodayList>\r\n    <Item ID=\"01\""));
}

TEST(DomEdit, ReplaceAnItemByANewElementWithTextAndIntegerAttributes) {
  ComScope com;
  TempDevice device;
  device.write_file("Windows/Glancepane409.xml", kToday);
  auto doc = new_document();
  ASSERT_EQ(VARIANT_TRUE, load_path(doc.get(), u"\\Windows\\Glancepane409.xml"));
  auto list = select_one(root_of(doc.get()).get(), "TodayList");
  auto items = select_all(list.get(), "Item");
  ASSERT_EQ(2u, items.size());
  auto old_item = items[0].as<IXMLDOMElement>();

  ComRef<IXMLDOMElement> fresh;
  ASSERT_EQ(S_OK, doc->createElement(u"Item", fresh.put()));
  ScopedVariant id;
  ASSERT_EQ(S_OK, old_item->getAttribute(u"ID", &id));
  ASSERT_EQ(S_OK, fresh->setAttribute(u"ID", id));
  ASSERT_EQ(S_OK, fresh->setAttribute(u"ActionType", ScopedVariant(u"WL")));
  for (const char16_t* name : {u"IconX", u"IconY", u"WordX", u"WordY"}) {
    ScopedVariant v;
    // An attribute the old item lacks is skipped and not written empty. The first item has all
    // four, with the values 4, 2, 4 and 40.
    if (old_item->getAttribute(name, &v) != S_OK) continue;
    // Converts the text to an integer in place, which releases the string. setAttribute then has
    // to turn the integer back into text.
    ASSERT_EQ(S_OK, VariantChangeType(&v, &v, 0, VT_I4));
    ASSERT_EQ(S_OK, fresh->setAttribute(name, v));
  }
  ASSERT_EQ(S_OK, fresh->setAttribute(u"Link", ScopedVariant(u"\\Windows\\c.lnk")));
  ComRef<IXMLDOMNode> replaced;
  // The new node comes first and the old one second; the last argument receives the node that was
  // taken out.
  ASSERT_EQ(S_OK, list->replaceChild(fresh.as<IXMLDOMNode>().get(), items[0].get(), replaced.put()));
  // Compares pointers and not contents: the node handed back is the very object the test already
  // holds.
  EXPECT_EQ(replaced.get(), items[0].get());
  ASSERT_EQ(S_OK, save_path(doc.get(), u"\\Windows\\Glancepane409.xml"));

  auto again = new_document();
  ASSERT_EQ(VARIANT_TRUE, load_path(again.get(), u"\\Windows\\Glancepane409.xml"));
  auto first = select_one(again.get(), "Glance/TodayList/Item[1]");
  // Attributes appear in the order they were set. IconIndex, SIconIndex and Para were never
  // copied, so they are absent from the new item.
  EXPECT_EQ("<Item ID=\"01\" ActionType=\"WL\" IconX=\"4\" IconY=\"2\" WordX=\"4\" WordY=\"40\" Link=\"\\Windows\\c.lnk\"/>",
            xml_of(first.get()));
  EXPECT_EQ(2u, select_all(again.get(), "Glance/TodayList/Item").size());
  // The replaced item is out of the tree but its object still works.
  EXPECT_EQ("a2.bmp", attribute_of(items[0].get(), "SIconIndex"));
  ComRef<IXMLDOMNode> parent;
  // S_FALSE tells that there is no parent; it is not an error.
  EXPECT_EQ(S_FALSE, items[0]->get_parentNode(parent.put()));
}

TEST(DomEdit, BuildADocumentFromATemplate) {
  ComScope com;
  auto doc = document_from("<opml><head><title>Fenmoor channels</title></head><body/></opml>");
  auto body = select_one(root_of(doc.get()).get(), "body");
  ASSERT_TRUE(body);
  ComRef<IXMLDOMElement> category;
  ASSERT_EQ(S_OK, doc->createElement(u"outline", category.put()));
  ComRef<IXMLDOMNode> appended;
  ASSERT_EQ(S_OK, body->appendChild(category.as<IXMLDOMNode>().get(), appended.put()));
  // appendChild returns the appended node itself and not a copy, so later changes through category
  // reach the tree.
  EXPECT_EQ(appended.get(), category.as<IXMLDOMNode>().get());
  ASSERT_EQ(S_OK, category->setAttribute(u"id", ScopedVariant(LONG{4})));
  ASSERT_EQ(S_OK, category->setAttribute(u"text", ScopedVariant(u"News & \"more\" <here>")));
  ASSERT_EQ(S_OK, category->setAttribute(u"type", ScopedVariant(u"channel")));
  for (int i = 0; i < 2; ++i) {
    ComRef<IXMLDOMElement> channel;
    ASSERT_EQ(S_OK, doc->createElement(u"outline", channel.put()));
    // Appended before its attributes are set, so the text below also proves that edits to a node
    // already in the tree are seen. The null shows that the returned node is optional.
    ASSERT_EQ(S_OK, category->appendChild(channel.as<IXMLDOMNode>().get(), nullptr));
    ASSERT_EQ(S_OK, channel->setAttribute(u"xmlUrl", ScopedVariant(u"http://a/?x=1&y=2")));
    // The two channels get the flags 3 and 4, which tells them apart in the expected text.
    ASSERT_EQ(S_OK, channel->setAttribute(u"flags", ScopedVariant(LONG{3 + i})));
  }
  // Values are escaped on output: & becomes &amp;, a double quote &quot; and < becomes &lt;. The
  // integer 4 is written as plain digits.
  EXPECT_EQ(
      "<opml><head><title>Fenmoor channels</title></head><body><outline id=\"4\" text=\"News &amp; &quot;more&quot; "
      "&lt;here&gt;\" type=\"channel\"><outline xmlUrl=\"http://a/?x=1&amp;y=2\" flags=\"3\"/><outline "
      "xmlUrl=\"http://a/?x=1&amp;y=2\" flags=\"4\"/></outline></body></opml>",
      xml_of(root_of(doc.get()).get()));
  // Reading the attribute gives the characters as they were set; the escapes exist in the written
  // text alone.
  EXPECT_EQ("News & \"more\" <here>", attribute_of(category.as<IXMLDOMNode>().get(), "text"));

  // An attribute made on its own replaces the one of the same name, in its place.
  ComRef<IXMLDOMAttribute> attr;
  ASSERT_EQ(S_OK, doc->createAttribute(u"text", attr.put()));
  ASSERT_EQ(S_OK, attr->put_text(u"Sport"));
  ComRef<IXMLDOMNamedNodeMap> map;
  ASSERT_EQ(S_OK, category->get_attributes(map.put()));
  ComRef<IXMLDOMNode> old_text;
  // Holds the old attribute before it is replaced, so that its text can be read once it has left
  // the element.
  ASSERT_EQ(S_OK, map->getNamedItem(u"text", old_text.put()));
  ComRef<IXMLDOMNode> set;
  ASSERT_EQ(S_OK, map->setNamedItem(attr.as<IXMLDOMNode>().get(), set.put()));
  // The node handed back is the new attribute, not the one it displaced.
  EXPECT_EQ(set.get(), attr.as<IXMLDOMNode>().get());
  Bstr tag;
  ASSERT_EQ(S_OK, category.as<IXMLDOMNode>()->get_xml(tag.put()));
  EXPECT_EQ(0u, u8(tag.get()).find("<outline id=\"4\" text=\"Sport\" type=\"channel\">"));
  EXPECT_EQ("News & \"more\" <here>", text_of(old_text.get()));
  // A new attribute goes last; the same attribute object on another element is refused.
  ComRef<IXMLDOMAttribute> lang;
  ASSERT_EQ(S_OK, doc->createAttribute(u"lang", lang.put()));
  // An integer value is stored as its decimal text, read back below as "1028".
  ASSERT_EQ(S_OK, lang->put_value(ScopedVariant(LONG{1028})));
  ASSERT_EQ(S_OK, map->setNamedItem(lang.as<IXMLDOMNode>().get(), nullptr));
  EXPECT_EQ("1028", attribute_of(category.as<IXMLDOMNode>().get(), "lang"));
  ComRef<IXMLDOMNamedNodeMap> body_map;
  ASSERT_EQ(S_OK, body->get_attributes(body_map.put()));
  // lang already belongs to category. It has to leave that element before another may take it, so
  // one attribute never has two owners.
  EXPECT_EQ(E_FAIL, body_map->setNamedItem(lang.as<IXMLDOMNode>().get(), nullptr));
}

TEST(DomEdit, TextPutAndTakenAndNodesRemovedAndMoved) {
  ComScope com;
  auto doc = document_from("<a><b>one<c>two</c></b><d/></a>");
  auto b = select_one(doc.get(), "a/b");
  auto c = select_one(b.get(), "c");
  // Setting the text of an element replaces all of its children: the text "one" and the element c
  // both go, and a single text node takes their place.
  ASSERT_EQ(S_OK, b->put_text(u"  new text "));
  EXPECT_EQ("<b>  new text </b>", xml_of(b.get()));
  // get_text trims the spaces at both ends, while the XML text above shows that they are stored
  // unchanged.
  EXPECT_EQ("new text", text_of(b.get()));
  EXPECT_EQ("two", text_of(c.get()));  // out of the tree, still readable

  // Moving a node: appendChild takes it from where it was.
  auto d = select_one(doc.get(), "a/d");
  // c has no parent at this point, since put_text took it out of b. The next call moves b, which
  // still stands under a.
  ASSERT_EQ(S_OK, d->appendChild(c.get(), nullptr));
  ASSERT_EQ(S_OK, d->appendChild(b.get(), nullptr));
  EXPECT_EQ("<a><d><c>two</c><b>  new text </b></d></a>", xml_of(root_of(doc.get()).get()));
  ComRef<IXMLDOMNode> removed;
  ASSERT_EQ(S_OK, d->removeChild(c.get(), removed.put()));
  EXPECT_EQ(removed.get(), c.get());
  EXPECT_EQ("<a><d><b>  new text </b></d></a>", xml_of(root_of(doc.get()).get()));
  auto text = select_one(d.get(), "b/text()");
  // On a text node put_text and put_nodeValue change the same string, which then shows through the
  // parent element.
  ASSERT_EQ(S_OK, text->put_text(u"changed"));
  ScopedVariant value(u"again");
  ASSERT_EQ(S_OK, text->put_nodeValue(value));
  EXPECT_EQ("again", text_of(b.get()));

  // A document element can be built on an empty document.
  auto empty = new_document();
  ComRef<IXMLDOMElement> root;
  // An empty document answers S_FALSE and no element, so a caller has to compare with S_OK and not
  // merely test for success.
  EXPECT_EQ(S_FALSE, empty->get_documentElement(root.put()));
  ASSERT_EQ(S_OK, empty->createElement(u"pelmo", root.put()));
  ASSERT_EQ(S_OK, empty->appendChild(root.as<IXMLDOMNode>().get(), nullptr));
  // The XML text of a whole document ends with a line feed, which the text of a single element
  // does not have.
  EXPECT_EQ("<pelmo/>\n", xml_of(empty.as<IXMLDOMNode>().get()));
}

TEST(DomEdit, EditsTheTreeDoesNotAllowAreRefused) {
  ComScope com;
  auto doc = document_from("<a><b><c/></b></a>");
  auto other = document_from("<x/>");
  auto a = root_of(doc.get());
  auto b = select_one(a.get(), "b");
  auto c = select_one(b.get(), "c");
  // An attribute that belongs to no element yet; further down it is offered as a child, where
  // attributes are not accepted.
  ComRef<IXMLDOMAttribute> loose;
  ASSERT_EQ(S_OK, doc->createAttribute(u"k", loose.put()));
  ComRef<IXMLDOMElement> second_root;
  ASSERT_EQ(S_OK, doc->createElement(u"second", second_root.put()));

  EXPECT_EQ(E_INVALIDARG, b->appendChild(nullptr, nullptr));
  EXPECT_EQ(E_INVALIDARG, c->appendChild(a.get(), nullptr));  // its own ancestor
  // A node cannot be its own child. Together with the ancestor check above this keeps cycles out
  // of the tree, on which a recursive walk would never end.
  EXPECT_EQ(E_INVALIDARG, b->appendChild(b.get(), nullptr));
  EXPECT_EQ(E_INVALIDARG, b->appendChild(root_of(other.get()).get(), nullptr));  // another document
  EXPECT_EQ(E_INVALIDARG, b->appendChild(loose.as<IXMLDOMNode>().get(), nullptr));
  // The node itself would be acceptable; it is the document that already has its root, and the
  // result is E_FAIL and not E_INVALIDARG.
  EXPECT_EQ(E_FAIL, doc->appendChild(second_root.as<IXMLDOMNode>().get(), nullptr));  // one root
  EXPECT_EQ(E_INVALIDARG, a->removeChild(c.get(), nullptr));  // not a child of a
  // c is a child of b and not of a. The call must fail before second_root is linked in, or the
  // tree would be left half changed.
  EXPECT_EQ(E_INVALIDARG, a->replaceChild(second_root.as<IXMLDOMNode>().get(), c.get(), nullptr));
  // An element has no value to set; its text is changed through put_text.
  EXPECT_EQ(E_FAIL, select_one(b.get(), "c")->put_nodeValue(ScopedVariant(u"x")));

  ComRef<IXMLDOMElement> bad;
  // A blank or an empty string cannot form an XML name. createElement reports this as E_FAIL,
  // while setAttribute gives E_INVALIDARG for the bad name "1st".
  EXPECT_EQ(E_FAIL, doc->createElement(u"two words", bad.put()));
  EXPECT_EQ(E_FAIL, doc->createElement(u"", bad.put()));
  EXPECT_FALSE(bad);
  auto be = b.as<IXMLDOMElement>();
  EXPECT_EQ(E_INVALIDARG, be->setAttribute(u"1st", ScopedVariant(u"x")));
  // The bell character U+0007 may not appear in XML 1.0, even escaped. Accepting it would let a
  // save produce a file that no parser loads. The form feed below is refused for the same reason.
  EXPECT_EQ(E_INVALIDARG, be->setAttribute(u"k", ScopedVariant(u"bell\a")));
  VARIANT null_value;
  VariantInit(&null_value);
  // VT_NULL has no text form, as the conversion table for variants also shows, so it cannot become
  // an attribute value.
  null_value.vt = VT_NULL;
  EXPECT_EQ(E_INVALIDARG, be->setAttribute(u"k", null_value));
  EXPECT_EQ(E_INVALIDARG, b->put_text(u"form\ffeed"));
  // After all the refusals the tree must read as it did at the start: a failed edit leaves nothing
  // behind.
  EXPECT_EQ("<a><b><c/></b></a>", xml_of(a.get()));
}

TEST(DomEdit, XmlOfANodeCarriesTheDeclarationsItNeeds) {
  ComScope com;
  // All three declarations stand on the root, so a node taken from deeper down has to bring along
  // the ones it depends on.
  auto doc = document_from(
      "<rdf:RDF xmlns:rdf='r' xmlns='d' xmlns:dc='c'><item><dc:date>2007</dc:date><title a='1'>t</title></item></rdf:RDF>");
  auto date = select_one(doc.get(), "rdf:RDF/item/dc:date");
  // Only the prefix dc is used here, so neither the default namespace nor rdf is written.
  EXPECT_EQ("<dc:date xmlns:dc=\"c\">2007</dc:date>", xml_of(date.get()));
  auto item = select_one(doc.get(), "rdf:RDF/item");
  // item and title are in the default namespace and its child uses dc, so both declarations are
  // added. rdf is used nowhere inside and is left out.
  EXPECT_EQ("<item xmlns=\"d\" xmlns:dc=\"c\"><dc:date>2007</dc:date><title a=\"1\">t</title></item>", xml_of(item.get()));
  // An attribute gives its name and quoted value, and the single quotes of the source become
  // double quotes.
  EXPECT_EQ("a=\"1\"", xml_of(select_one(item.get(), "title/@a").get()));
  EXPECT_EQ("t", xml_of(select_one(item.get(), "title/text()").get()));
  // The text of a node loads on its own as a document with the same names.
  auto alone = document_from(xml_of(item.get()));
  EXPECT_EQ("2007", text_of(select_one(alone.get(), "item/dc:date").get()));
}

// Gives each test its own COM scope and device. Members are destroyed in reverse order, so the
// device goes before COM ends.
class DomSave : public ::testing::Test {
 protected:
  ComScope com;
  TempDevice device;
};

TEST_F(DomSave, FailedSavesLeaveTheFileWhole) {
  const std::string original = "<pelmo><options><param name=\"flags\" value=\"1\"/></options></pelmo>";
  device.write_file("Fenmoor/options.xml", original);
  // The document differs from the file in one digit, value 2 against 1, so a save that got through
  // would be visible.
  auto doc = document_from("<pelmo><options><param name=\"flags\" value=\"2\"/></options></pelmo>");
  // Lists the folder, so that a temporary file left behind by a failed save shows up as an extra
  // name.
  auto folder_entries = [&] {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(device.fs() / "Fenmoor")) names.push_back(e.path().filename());
    return names;
  };

  // Fails the move step, so the save must give up with the old file still in place. The error is
  // reported twice, as an HRESULT and as the last error.
  inject_fault("file.move", ERROR_DISK_FULL, 1);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_DISK_FULL), save_path(doc.get(), u"\\Fenmoor\\options.xml"));
  EXPECT_EQ(ERROR_DISK_FULL, GetLastError());
  // The next save fails while writing. The two checks that follow cover both failures together.
  inject_fault("file.write", ERROR_WRITE_FAULT, 1);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_WRITE_FAULT), save_path(doc.get(), u"\\Fenmoor\\options.xml"));
  EXPECT_EQ(original, device.read_file("Fenmoor/options.xml"));
  EXPECT_EQ(std::vector<std::string>{"options.xml"}, folder_entries());

  // The read-only attribute keeps the file; once it is cleared the save goes through.
  const auto path = device.fs() / "Fenmoor" / "options.xml";
  // Under POSIX, moving a file over another needs write access to the folder and not to the
  // target. The target's own mode must therefore be looked at, or a read-only file would be
  // replaced.
  ASSERT_EQ(0, chmod(path.c_str(), 0444));
  EXPECT_EQ(E_ACCESSDENIED, save_path(doc.get(), u"\\Fenmoor\\options.xml"));
  EXPECT_EQ(original, device.read_file("Fenmoor/options.xml"));
  // 0640 is writable again and also serves as a mark: the stat below expects the saved file to
  // keep exactly these permission bits.
  ASSERT_EQ(0, chmod(path.c_str(), 0640));
  ASSERT_EQ(S_OK, save_path(doc.get(), u"\\Fenmoor\\options.xml"));
  // The document came from text without a declaration, so the save adds one, and line feeds after
  // it and after the root. A file that had its own declaration keeps it, as the first test shows.
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pelmo><options><param name=\"flags\" value=\"2\"/></options></pelmo>\n",
            device.read_file("Fenmoor/options.xml"));
  struct stat st {};
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 0777);
  EXPECT_EQ(std::vector<std::string>{"options.xml"}, folder_entries());

  // No folder, a folder as target, a path out of the device, and an empty document.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), save_path(doc.get(), u"\\Missing\\options.xml"));
  EXPECT_EQ(E_ACCESSDENIED, save_path(doc.get(), u"\\Fenmoor"));
  EXPECT_EQ(E_ACCESSDENIED, save_path(doc.get(), u"\\..\\escape.xml"));
  // A document without a root is not written. The file from the save above stays the last good
  // one.
  EXPECT_EQ(E_FAIL, save_path(new_document().get(), u"\\Fenmoor\\options.xml"));
  ScopedVariant number(LONG{5});
  // The target is passed as a variant, and an integer names no file.
  EXPECT_EQ(E_INVALIDARG, doc->save(number));
  // Looks beside the device's file system and not inside it, where the refused path with ".."
  // would have ended up.
  EXPECT_FALSE(std::filesystem::exists(device.root() / "escape.xml"));
}

TEST_F(DomSave, LoadsThatFailReportWhyAndLeaveTheDocumentEmpty) {
  device.write_file("Windows/good.xml", "<a/>");
  // The element b is never closed, so the file exists and can be read but is not well-formed. That
  // gives ERROR_INVALID_DATA, distinct from the errors about paths.
  device.write_file("Windows/bad.xml", "<a><b></a>");
  struct Case {
    const char16_t* path;
    DWORD error;
  };
  for (Case c : {Case{u"\\Windows\\none.xml", ERROR_FILE_NOT_FOUND}, Case{u"\\Nowhere\\a.xml", ERROR_PATH_NOT_FOUND},
                 Case{u"\\Windows\\bad.xml", ERROR_INVALID_DATA}, Case{u"\\Windows", ERROR_ACCESS_DENIED},
                 Case{u"\\..\\..\\etc\\passwd", ERROR_ACCESS_DENIED}, Case{u"http://example.com/a.xml", ERROR_INVALID_NAME},
                 Case{u"", ERROR_PATH_NOT_FOUND}}) {
    // Adds the path to every failure message of this round; without it the cases could not be told
    // apart.
    SCOPED_TRACE(utf16_to_utf8(c.path));
    auto doc = new_document();
    // Starts from a loaded document, so the empty one found afterwards proves that the failed load
    // dropped the old contents.
    ASSERT_EQ(VARIANT_TRUE, load_path(doc.get(), u"\\Windows\\good.xml"));
    // Cleared first, so that the code checked below was set by the load and is not left over.
    SetLastError(0);
    HRESULT hr;
    EXPECT_EQ(VARIANT_FALSE, load_path(doc.get(), c.path, &hr));
    // S_FALSE passes a SUCCEEDED test. A caller has to look at the returned boolean to notice the
    // failure and at GetLastError for the reason.
    EXPECT_EQ(S_FALSE, hr);
    EXPECT_EQ(c.error, GetLastError());
    ComRef<IXMLDOMElement> root;
    EXPECT_EQ(S_FALSE, doc->get_documentElement(root.put()));
    ComRef<IXMLDOMNode> node;
    // Selecting in the emptied document finds nothing and is no error, even though "a" matched the
    // root of the file loaded before.
    EXPECT_EQ(S_FALSE, doc->selectSingleNode(u"a", node.put()));
  }
  inject_fault("file.read", ERROR_READ_FAULT, 1, u"\\Windows\\good.xml");
  auto doc = new_document();
  EXPECT_EQ(VARIANT_FALSE, load_path(doc.get(), u"\\Windows\\good.xml"));
  EXPECT_EQ(ERROR_READ_FAULT, GetLastError());
  // The same document object loads the file once the read fault has passed, so a failed load does
  // not spoil it for later use.
  EXPECT_EQ(VARIANT_TRUE, load_path(doc.get(), u"\\Windows\\good.xml"));
}

}  // namespace
}  // namespace platform::test
