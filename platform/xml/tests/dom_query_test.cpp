// Queries and navigation over small documents of the shapes the programs read: service
// replies, settings files, install scripts, menus, Atom, RSS 1.0 and 2.0, OPML.
#include <gtest/gtest.h>

#include <map>

#include "platform/xml/tests/dom_test_support.h"

namespace platform::test {
namespace {

// Parses sample documents from one constant table and checks what queries, child lists, attribute
// maps and sibling or parent steps return for them. Nodes are mostly compared as "name=text"
// strings made by describe, so one comparison covers both identity and content. Tests parse their
// own trees from the table or from short literals and share no document. A ComScope opens each
// test before the first interface reference is made and, being declared first, outlives them. The
// later tests also compare a direct tree reader with the interfaces, and check names when entities
// are expanded.
const std::map<std::string, std::string> kDocuments = {
    {"reply", R"(<Result Code="0" Msg="" Expires="20240101 093000">
  <Key>k-1</Key><RT>quote.example</RT>
  <Version><Ver>1.2</Ver><Url>http://example.com/u.cab</Url></Version>
  <List Index="0"><ID>2330</ID><ID>2303</ID></List><List Index="1"><ID>1101</ID></List>
  <TDate><T0 date="20240102" permit="090000-133000" forbid=""/><T1 date=""/></TDate>
  <Info Type="1"><Title TextColor="#ff0000" Align="2">  Table title  </Title>
    <Columns Display="1"><Column Name="A"/><Column Name="B"/></Columns></Info>
  <Rows BackColor="#FFFFFF"><Row><Cell Value="1"/><Cell Value="2"/></Row></Rows>
  <Data LastDate="20240101"><Item Date="20240101" O="10.5"/><Item Date="20231231" O="9"/></Data>
  <Opt ID="TXO"><O S="1"/><O S="2"/></Opt><Opt ID="TEO"><O S="3"/></Opt>
  <Sector Type="1"><Group ID="g1">2330,2303</Group></Sector><Sector Type="2"><Group ID="g2">1101</Group></Sector>
</Result>)"},
    {"settings", R"(<?xml version="1.0" ?><pelmo>
  <environment>
    <param name="file-config" value="\Fenmoor\options.xml"/>
    <param name="app-title" lang="1028" value="T-1028"/>
    <param name="app-title" lang="9" value="T-9"/>
    <param name="app-title" value="T"/>
  </environment>
  <options><param name="flags" value="1"/></options>
  <opml type="install" lang="1028"><head><title>zh</title></head></opml>
  <opml type="install"><head><title>any</title></head></opml>
  <skin lang="9"><images><image id="1"/><image id="2"/></images></skin>
</pelmo>)"},
    {"script", R"(<pelmo>
  <setup lang="2052"><install/></setup>
  <setup lang="1028">
    <string lang="1028"><allow-platform value="no platform"/></string>
    <string lang="9"><allow-platform value="wrong device"/></string>
    <install>
      <allow-platform value="PPC"/><allow-platform value="SP"/>
      <!-- the checks are done -->
      <delete-files path="\Temp" required="true"/>
    </install>
    <uninstall/>
  </setup>
</pelmo>)"},
    {"menu", R"(<Menu><ScreenList>
  <Screen ID="01" Title="Main" Type="Menu" NP="Y"><Item ID="1" X="12" Width="abc"/><Item ID="2" X=" 7 "/></Screen>
  <Screen ID="02" Type="Link"/>
</ScreenList><TipList/></Menu>)"},
    {"atom", R"(<?xml version="1.0" encoding="utf-8"?>
<feed xmlns="http://www.w3.org/2005/Atom">
  <title>Example Feed</title>
  <link href="http://example.org/"/>
  <updated>2003-12-13T18:30:02Z</updated>
  <entry><title>Atom-Powered Robots Run Amok</title><link href="http://example.org/2003/12/13/atom03"/>
    <id>urn:uuid:1225c695</id><summary>Some text.</summary></entry>
  <entry><title>Second</title><content type="html">&lt;p&gt;body&lt;/p&gt;</content></entry>
</feed>)"},
    {"rss1", R"(<?xml version="1.0"?>
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns="http://purl.org/rss/1.0/"
         xmlns:dc="http://purl.org/dc/elements/1.1/">
  <channel rdf:about="http://www.xml.com/xml/news.rss">
    <title>XML.com</title><link>http://xml.com/pub</link><dc:date>2007-10-12T09:55:27Z</dc:date>
  </channel>
  <item rdf:about="http://xml.com/pub/2000/08/09/xslt/xslt.html">
    <title>Processing Inclusions</title><link>http://xml.com/a</link><dc:date>2007-10-11</dc:date>
  </item>
  <item><title>Second item</title></item>
</rdf:RDF>)"},
    {"rss2", R"(<rss version="2.0"><channel><title>News</title>
  <image><url>http://x/logo.png</url></image>
  <item><title>A &amp; B</title><enclosure url="http://x/a.mp3" length="1"/><enclosure url="http://x/b.mp3"/></item>
  <item><title><![CDATA[<b>bold</b>]]></title><description/></item>
</channel></rss>)"},
    {"opml", R"(<opml version="1.0"><head><title>Fenmoor channels</title></head><body>
  <outline text="News" type="channel" id="4"><outline type="rss" text="A" xmlUrl="http://a/?x=1&amp;y=2"/></outline>
  <outline type="rss" text="Top" xmlUrl="http://top/"/>
</body></opml>)"},
};

// A node as "name=text" (attributes: name=value).
std::string describe(IXMLDOMNode* n) { return name_of(n) + "=" + text_of(n); }

// One row of the query table: a document key, the node to start from, the query, and the nodes
// expected from it.
struct QueryCase {
  const char* document;
  const char* context;  // a query from the document to the node queried, "" for the document
  const char* query;
  // Expected nodes in document order. An empty list means that the query is valid but matches
  // nothing, which differs from a query that fails.
  std::vector<std::string> found;
};

TEST(DomQuery, EachQueryFormFindsWhatItShould) {
  ComScope com;
  // The expected strings also fix how text is read. Element text loses its outer white space, so "
  // Table title  " gives "Table title", but white space between children stays, as in the first
  // Atom entry. Attribute values keep their blanks, as in "X= 7 ". Names match as written: "feed"
  // is found under a default namespace, while "RDF" does not find "rdf:RDF".
  const QueryCase cases[] = {
      // Service replies: absolute paths, descendants, attribute predicates.
      {"reply", "", "/Result/@Code", {"Code=0"}},
      {"reply", "", "/Result/Key", {"Key=k-1"}},
      {"reply", "", "/Result/Version/Url", {"Url=http://example.com/u.cab"}},
      {"reply", "", "/Result/TDate/T0/@permit", {"permit=090000-133000"}},
      {"reply", "", "/Result/Home/name", {}},
      {"reply", "", "//List[@Index='0']/ID", {"ID=2330", "ID=2303"}},
      {"reply", "", "//List[@Index='1']/ID", {"ID=1101"}},
      {"reply", "", "//List[@Index='7']/ID", {}},
      {"reply", "", "//Info/Title", {"Title=Table title"}},
      {"reply", "", "//Info/Blocks", {}},
      {"reply", "", "//Rows", {"Rows="}},
      {"reply", "//Rows/Row", "Cell", {"Cell=", "Cell="}},
      {"reply", "//Data", "Item", {"Item=", "Item="}},
      {"reply", "", "//Opt[@ID='TXO']/O", {"O=", "O="}},
      {"reply", "", "//Opt[@ID='TEO']/O/@S", {"S=3"}},
      {"reply", "", "//Sector[@Type='2']/Group", {"Group=1101"}},
      {"reply", "//Data", "/Result/Key", {"Key=k-1"}},
      {"reply", "", "//F", {}},
      // Settings: child paths from the document and from a node, chained predicates.
      {"settings", "", "pelmo/environment/param[@name='file-config']/@value", {"value=\\Fenmoor\\options.xml"}},
      {"settings", "pelmo/environment", "param[@name='app-title'][@lang='9']/@value", {"value=T-9"}},
      {"settings", "pelmo/environment", "param[@name='app-title'][@lang='2052']", {}},
      {"settings", "pelmo/environment", "param[@name='app-title']/@value", {"value=T-1028", "value=T-9", "value=T"}},
      {"settings", "", "pelmo/opml[@type='install'][@lang='1028']/head/title", {"title=zh"}},
      {"settings", "", "pelmo/opml[@type='install']/head/title", {"title=zh", "title=any"}},
      {"settings", "", "pelmo/skin[@lang='9']/images", {"images="}},
      {"settings", "pelmo/skin/images", "./image/@id", {"id=1", "id=2"}},
      {"settings", "pelmo/options", "param[@name='missing']", {}},
      // Install script: numeric and text comparisons of "lang", first of several.
      {"script", "", "pelmo/setup[@lang=1028]/@lang", {"lang=1028"}},
      {"script", "", "pelmo/setup[@lang=9]", {}},
      {"script", "", "pelmo/setup/@lang", {"lang=2052", "lang=1028"}},
      {"script", "pelmo/setup[2]", "string[@lang='1028']/allow-platform/@value", {"value=no platform"}},
      {"script", "pelmo/setup[2]", "install/allow-platform/@value", {"value=PPC", "value=SP"}},
      {"script", "pelmo/setup[2]/install", "delete-files/@required", {"required=true"}},
      // Menus: child names at any level below a section.
      {"menu", "", "Menu/ScreenList", {"ScreenList="}},
      {"menu", "Menu/ScreenList", "Screen/@ID", {"ID=01", "ID=02"}},
      {"menu", "Menu/ScreenList/Screen", "Item/@X", {"X=12", "X= 7 "}},
      {"menu", "Menu", "TipList/Item", {}},
      // One name below the document or an element: children only, elements only.
      {"menu", "", "Menu", {"Menu="}},
      {"menu", "", "ScreenList", {}},
      {"menu", "Menu/ScreenList/Screen", "ID", {}},
      {"menu", "Menu/ScreenList", "Screen", {"Screen=", "Screen="}},
      // Atom 1.0 under a default namespace: names as written.
      {"atom", "", "feed/updated", {"updated=2003-12-13T18:30:02Z"}},
      {"atom", "feed", "title", {"title=Example Feed"}},
      {"atom", "feed", "entry/title", {"title=Atom-Powered Robots Run Amok", "title=Second"}},
      {"atom", "feed", "link/@href", {"href=http://example.org/"}},
      {"atom", "feed/entry[1]", "summary", {"summary=Some text."}},
      {"atom", "feed/entry[1]", "content", {}},
      {"atom", "feed/entry[2]", "content", {"content=<p>body</p>"}},
      {"atom", "", "//entry", {"entry=Atom-Powered Robots Run Amok\n    urn:uuid:1225c695Some text.", "entry=Second<p>body</p>"}},
      // RSS 1.0: prefixed names, items beside the channel.
      {"rss1", "", "rdf:RDF/channel/title", {"title=XML.com"}},
      {"rss1", "rdf:RDF", "item/title", {"title=Processing Inclusions", "title=Second item"}},
      {"rss1", "rdf:RDF/channel", "dc:date", {"dc:date=2007-10-12T09:55:27Z"}},
      {"rss1", "rdf:RDF/item[1]", "dc:date", {"dc:date=2007-10-11"}},
      {"rss1", "rdf:RDF/item[2]", "dc:date", {}},
      {"rss1", "rdf:RDF", "item/@rdf:about", {"rdf:about=http://xml.com/pub/2000/08/09/xslt/xslt.html"}},
      {"rss1", "", "//dc:date", {"dc:date=2007-10-12T09:55:27Z", "dc:date=2007-10-11"}},
      {"rss1", "", "rdf:*/channel/link", {"link=http://xml.com/pub"}},
      {"rss1", "rdf:RDF/channel", "item", {}},
      {"rss1", "", "RDF", {}},
      {"rss1", "rdf:RDF", "rdf:about", {}},
      // RSS 2.0: entity and character data in text, the first of several children.
      {"rss2", "rss/channel", "item/title", {"title=A & B", "title=<b>bold</b>"}},
      {"rss2", "rss/channel/item[1]", "enclosure/@url", {"url=http://x/a.mp3", "url=http://x/b.mp3"}},
      {"rss2", "rss/channel", "./image/url", {"url=http://x/logo.png"}},
      {"rss2", "rss/channel/item[2]", "description", {"description="}},
      // OPML: nested outlines.
      {"opml", "opml", "body/outline/@text", {"text=News", "text=Top"}},
      {"opml", "opml/body/outline[1]", "outline/@xmlUrl", {"xmlUrl=http://a/?x=1&y=2"}},
      {"opml", "opml", "head/title", {"title=Fenmoor channels"}},
      {"opml", "opml", "head/description", {}},
  };
  std::map<std::string, ComRef<IXMLDOMDocument>> docs;
  // The table is parsed once and the trees are shared by the cases, which is sound because the
  // queries only read them.
  for (const auto& [key, text] : kDocuments) docs[key] = document_from(text);
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(std::string(c.document) + " / " + c.context + " / " + c.query);
    // Indexing the map with an unknown key would add an empty reference, so a case must use a key
    // of kDocuments.
    ComRef<IXMLDOMNode> context = docs[c.document].as<IXMLDOMNode>();
    // A context query that matches several nodes yields the first: "Menu/ScreenList/Screen" starts
    // from the screen with ID 01, not 02.
    if (*c.context) context = select_one(context.get(), c.context);
    ASSERT_TRUE(context);
    std::vector<std::string> found;
    for (auto& n : select_all(context.get(), c.query)) found.push_back(describe(n.get()));
    EXPECT_EQ(c.found, found);
    // The same query is asked for a single node. It must find none when the list is expected to be
    // empty, and a node it does return must be the head of the list, such as value=T-1028 among
    // the three app-title values.
    auto first = select_one(context.get(), c.query);
    if (c.found.empty()) {
      EXPECT_FALSE(first);
    } else if (first) {
      EXPECT_EQ(c.found.front(), describe(first.get()));
    }
  }
}

TEST(DomQuery, InvalidQueriesFailAndLeaveNoNode) {
  ComScope com;
  auto doc = document_from(kDocuments.at("reply"));
  // The inputs fail for different reasons. Some are broken syntax, such as an open bracket or
  // quote. count(//ID) is well formed but gives a number rather than nodes, and $undefined names a
  // variable that has no value.
  for (const char16_t* q : {u"", u"/Result[", u"'open", u"count(//ID)", u"/Result/@", u"foo:bar()", u"$undefined"}) {
    // The pointers start at a non-null dummy, so the null checks prove that the failing call wrote
    // them. They are raw pointers because a smart reference would try to release the dummy.
    IXMLDOMNode* node = reinterpret_cast<IXMLDOMNode*>(1);
    EXPECT_EQ(E_FAIL, doc->selectSingleNode(q, &node)) << utf16_to_utf8(q);
    EXPECT_EQ(nullptr, node);
    IXMLDOMNodeList* list = reinterpret_cast<IXMLDOMNodeList*>(1);
    EXPECT_EQ(E_FAIL, doc->selectNodes(q, &list));
    EXPECT_EQ(nullptr, list);
  }
  ComRef<IXMLDOMNode> node;
  // A null query and a null result pointer have their own error codes, apart from the E_FAIL of a
  // query that cannot be evaluated.
  EXPECT_EQ(E_INVALIDARG, doc->selectSingleNode(nullptr, node.put()));
  EXPECT_EQ(E_POINTER, doc->selectSingleNode(u"/Result", nullptr));
}

TEST(DomQuery, QueriesBuiltFromOutsideTextStayInsideTheirLiteral) {
  ComScope com;
  // The second name reads it's "x" once the entities are resolved, so it holds both kinds of
  // quote.
  auto doc = document_from(R"(<s><param name="a" value="1"/><param name="it's &quot;x&quot;" value="2"/></s>)");
  auto settings = root_of(doc.get());
  // A key that would end a quoted literal and add a condition of its own.
  const std::u16string hostile = u"x' or '1'='1";
  // Pasted between plain single quotes, the key would give param[@name='x' or '1'='1'], a
  // condition true for both params. S_FALSE shows that the whole key was compared as one name.
  auto query = u"param[@name=" + xpath_literal(hostile) + u"]";
  ComRef<IXMLDOMNode> none;
  EXPECT_EQ(S_FALSE, settings->selectSingleNode(query.c_str(), none.put()));
  // An XPath 1.0 literal has no escape for its own delimiter, so a value with both kinds of quote
  // cannot be written as one literal. Finding value 2 shows that xpath_literal still expresses it
  // exactly.
  auto both_quotes = u"param[@name=" + xpath_literal(u"it's \"x\"") + u"]/@value";
  auto found = select_one(settings.get(), utf16_to_utf8(both_quotes));
  ASSERT_TRUE(found);
  EXPECT_EQ("value=2", describe(found.get()));
}

TEST(DomQuery, RootNamesAttributeMapsAndVariantReads) {
  ComScope com;
  struct Root {
    const char* document;
    const char* name;
    const char* version;
  };
  for (Root r : {Root{"atom", "feed", "<none>"}, Root{"rss1", "rdf:RDF", "<none>"}, Root{"rss2", "rss", "2.0"},
                 Root{"opml", "opml", "1.0"}}) {
    // The document reference is a temporary that ends with this statement, so the element is used
    // afterwards without it.
    auto root = root_of(document_from(kDocuments.at(r.document)).get());
    ComRef<IXMLDOMElement> element = root.as<IXMLDOMElement>();
    Bstr tag;
    ASSERT_EQ(S_OK, element->get_tagName(tag.put()));
    EXPECT_EQ(r.name, u8(tag.get()));
    EXPECT_EQ(r.name, name_of(root.get()));
    EXPECT_EQ(r.version, attribute_of(root.get(), "version"));
  }

  // Attribute maps hold the declarations and attributes as written, in order.
  auto rdf = root_of(document_from(kDocuments.at("rss1")).get());
  ComRef<IXMLDOMNamedNodeMap> map;
  ASSERT_EQ(S_OK, rdf->get_attributes(map.put()));
  // This root has no attributes besides its three namespace declarations, so the list below shows
  // that the map counts them and returns them by index in source order.
  LONG length = 0;
  ASSERT_EQ(S_OK, map->get_length(&length));
  std::vector<std::string> names;
  for (LONG i = 0; i < length; ++i) {
    ComRef<IXMLDOMNode> a;
    ASSERT_EQ(S_OK, map->get_item(i, a.put()));
    names.push_back(describe(a.get()));
  }
  EXPECT_EQ((std::vector<std::string>{"xmlns:rdf=http://www.w3.org/1999/02/22-rdf-syntax-ns#",
                                      "xmlns=http://purl.org/rss/1.0/", "xmlns:dc=http://purl.org/dc/elements/1.1/"}),
            names);

  // Menu items: attributes from the map, converted to VT_I4 by the variant conversion.
  auto screen = select_one(document_from(kDocuments.at("menu")).get(), "Menu/ScreenList/Screen");
  ASSERT_TRUE(screen);
  auto items = select_all(screen.get(), "Item");
  ASSERT_EQ(2u, items.size());
  // One attribute read: which item, which name, the lookup result, the conversion result and the
  // final number. The conversion result is compared only when the attribute exists.
  struct Read {
    std::size_t item;
    const char16_t* name;
    HRESULT found;
    HRESULT converted;
    LONG value;
  };
  // "12" and " 7 " convert to 12 and 7, so blanks around a number are accepted. "abc" is found but
  // fails to convert, and the second item has no Width; in both cases the value stays 0.
  for (Read r : {Read{0, u"X", S_OK, S_OK, 12}, Read{1, u"X", S_OK, S_OK, 7}, Read{0, u"Width", S_OK, DISP_E_TYPEMISMATCH, 0},
                 Read{1, u"Width", S_FALSE, DISP_E_TYPEMISMATCH, 0}}) {
    ComRef<IXMLDOMNamedNodeMap> attrs;
    ASSERT_EQ(S_OK, items[r.item]->get_attributes(attrs.put()));
    ComRef<IXMLDOMNode> attr;
    EXPECT_EQ(r.found, attrs->getNamedItem(r.name, attr.put()));
    LONG value = 0;
    if (attr) {
      ScopedVariant v;
      ASSERT_EQ(S_OK, attr->get_nodeValue(&v));
      ASSERT_EQ(VT_BSTR, v.vt);
      // Source and target are the same variant, so the string is replaced by the number on
      // success.
      EXPECT_EQ(r.converted, VariantChangeType(&v, &v, 0, VT_I4));
      // lVal is read only once the type says VT_I4, because a failed conversion leaves no number
      // there.
      if (v.vt == VT_I4) value = v.lVal;
    }
    EXPECT_EQ(r.value, value);
  }

  // getAttribute of "12" converts to VT_I4 12.
  auto item = select_one(screen.get(), "Item[@ID='1']");
  // Here the attribute comes through the element and is converted into a second variant, so x
  // keeps its string. The result must match the 12 read through the map.
  ScopedVariant x;
  ASSERT_EQ(S_OK, item.as<IXMLDOMElement>()->getAttribute(u"X", &x));
  ScopedVariant as_int;
  ASSERT_EQ(S_OK, VariantChangeType(&as_int, &x, 0, VT_I4));
  EXPECT_EQ(VT_I4, as_int.vt);
  EXPECT_EQ(12, as_int.lVal);
}

TEST(DomQuery, ChildNodesNameEveryKindOfNode) {
  ComScope com;
  auto doc = document_from(kDocuments.at("script"));
  // The second setup is chosen because the install element of the first has no children.
  auto install = select_one(doc.get(), "pelmo/setup[2]/install");
  ASSERT_TRUE(install);
  ComRef<IXMLDOMNodeList> children;
  ASSERT_EQ(S_OK, install->get_childNodes(children.put()));
  std::vector<std::string> names;
  ComRef<IXMLDOMNode> n;
  while (children->nextNode(n.put()) == S_OK) names.push_back(name_of(n.get()));
  // White space between tags is kept as text nodes: one before the first platform, one on either
  // side of the comment and one before the end tag. The two allow-platform elements touch, so
  // nothing stands between them.
  EXPECT_EQ((std::vector<std::string>{"#text", "allow-platform", "allow-platform", "#text", "#comment", "#text",
                                      "delete-files", "#text"}),
            names);
  // The call that ends the loop must also clear the reference, or the last child would still be
  // held here.
  EXPECT_FALSE(n);
  // The list keeps a cursor, which now stands past the end. After reset the next call must return
  // the first child again.
  children->reset();
  ASSERT_EQ(S_OK, children->nextNode(n.put()));
  EXPECT_EQ("#text", name_of(n.get()));

  // The expected type, name, value type and text for the first node a query finds.
  struct Kind {
    const char* query;
    DOMNodeType type;
    const char* name;
    VARTYPE value_type;
    const char* text;
  };
  auto rss = document_from(kDocuments.at("rss2"));
  auto script_root = root_of(doc.get());
  // The comment keeps its outer blanks, while the white-space text node reads as empty text. The
  // last query passes over the empty install of the first setup and finds its node in the second.
  for (Kind k : {Kind{"pelmo/setup[2]/install/comment()", NODE_COMMENT, "#comment", VT_BSTR, " the checks are done "},
                 Kind{"pelmo/setup[2]/install/allow-platform", NODE_ELEMENT, "allow-platform", VT_NULL, ""},
                 Kind{"pelmo/setup[2]/install/allow-platform/@value", NODE_ATTRIBUTE, "value", VT_BSTR, "PPC"},
                 Kind{"pelmo/setup/install/text()", NODE_TEXT, "#text", VT_BSTR, ""}}) {
    SCOPED_TRACE(k.query);
    auto node = select_one(doc.get(), k.query);
    ASSERT_TRUE(node);
    DOMNodeType type;
    ASSERT_EQ(S_OK, node->get_nodeType(&type));
    EXPECT_EQ(k.type, type);
    EXPECT_EQ(k.name, name_of(node.get()));
    ScopedVariant v;
    // An element has no value of its own: the call answers S_FALSE and sets the variant to
    // VT_NULL. The other kinds return S_OK with a string.
    EXPECT_EQ(k.value_type == VT_NULL ? S_FALSE : S_OK, node->get_nodeValue(&v));
    EXPECT_EQ(k.value_type, v.vt);
    EXPECT_EQ(k.text, text_of(node.get()));
  }
  // text() also matches a CDATA section, and the node still reports its own kind by name.
  auto cdata = select_one(rss.get(), "rss/channel/item[2]/title/text()");
  ASSERT_TRUE(cdata);
  EXPECT_EQ("#cdata-section", name_of(cdata.get()));
  EXPECT_EQ("#document", name_of(doc.as<IXMLDOMNode>().get()));

  // Navigation: first child, siblings, parents up to the document.
  ComRef<IXMLDOMNode> first;
  // The line break after the root's start tag is its first child, so the first setup is reached
  // only as the sibling of that text.
  ASSERT_EQ(S_OK, script_root->get_firstChild(first.put()));
  EXPECT_EQ("#text", name_of(first.get()));
  ComRef<IXMLDOMNode> setup;
  ASSERT_EQ(S_OK, first->get_nextSibling(setup.put()));
  EXPECT_EQ("2052", attribute_of(setup.get(), "lang"));
  ComRef<IXMLDOMNode> up, top, none;
  ASSERT_EQ(S_OK, setup->get_parentNode(up.put()));
  EXPECT_EQ("pelmo", name_of(up.get()));
  ASSERT_EQ(S_OK, up->get_parentNode(top.put()));
  EXPECT_EQ("#document", name_of(top.get()));
  // The document ends the chain of parents, so the call answers S_FALSE rather than an error.
  EXPECT_EQ(S_FALSE, top->get_parentNode(none.put()));
  auto attr = select_one(setup.get(), "@lang");
  // An attribute belongs to its element but is not its child, so it reports no parent. It exposes
  // no child node here either.
  EXPECT_EQ(S_FALSE, attr->get_parentNode(none.put()));
  EXPECT_EQ(S_FALSE, attr->get_firstChild(none.put()));
  // The line break before the root's end tag is the last child and has no sibling after it.
  ComRef<IXMLDOMNode> last = select_one(script_root.get(), "text()[last()]");
  EXPECT_EQ(S_FALSE, last->get_nextSibling(none.put()));
  EXPECT_FALSE(none);
}


// The fields a feed reader takes from each item, read straight from the tree, are what the
// interfaces give: the child selectSingleNode finds, its text, and an attribute of it.
TEST(DomQuery, ChildFieldsReadFromTheTreeMatchTheInterfaces) {
  ComScope com;
  struct Context {
    const char* document;
    const char* context;  // "" for the document itself
  };
  // The contexts cover the document itself, roots, and elements deeper down, with and without
  // namespaces, so that most names below exist in some contexts and are absent in others.
  const Context contexts[] = {{"rss2", "rss/channel"},       {"rss2", "rss/channel/item[1]"}, {"rss2", "rss/channel/item[2]"},
                              {"rss1", "rdf:RDF/channel"},   {"rss1", "rdf:RDF/item[1]"},     {"atom", "feed"},
                              {"atom", "feed/entry[1]"},     {"atom", "feed/entry[2]"},       {"reply", "Result"},
                              {"reply", ""},                 {"script", "pelmo/setup[2]"},    {"menu", "Menu/ScreenList"}};
  // The entries "a/b", "*", "@lang" and "" are not single element names; they test where the
  // direct reader declines.
  const char* names[] = {"title", "link", "description", "dc:date", "enclosure", "image", "Info", "install",
                         "Screen", "Result", "summary", "content", "missing", "rdf:about", "a/b", "*", "@lang", ""};
  const char* attributes[] = {"url", "href", "length", "type", "ID", "Title", "rdf:about", "lang", "none", ""};
  for (const Context& c : contexts) {
    auto doc = document_from(kDocuments.at(c.document));
    // An empty context means the document node, which is shared directly instead of being looked
    // up by a query.
    ComRef<IXMLDOMNode> node = *c.context ? select_one(doc.get(), c.context) : ComRef<IXMLDOMNode>::share(doc.get());
    ASSERT_TRUE(node) << c.context;
    for (const char* name : names) {
      SCOPED_TRACE(testing::Message() << c.document << " " << c.context << " " << name);
      const std::u16string query = u16(name);
      ComRef<IXMLDOMNode> child;
      // An empty query is an error for selectSingleNode, so the empty name is counted as not found
      // without asking.
      const HRESULT selected = *name ? node->selectSingleNode(query.c_str(), child.put()) : S_FALSE;
      // The text starts with a marker so that a miss which leaves the output alone is noticed: the
      // reader must empty it.
      std::u16string text = u"unchanged";
      const HRESULT read = child_element_text(node.get(), query, text);
      // Declining is accepted only for an empty name or one containing '/', '*' or '@'. For a
      // plain name E_NOTIMPL fails the test.
      if (read == E_NOTIMPL) {  // not one name: the caller asks through the interfaces
        EXPECT_TRUE(std::string_view(name).find_first_of("/*@") != std::string_view::npos || !*name);
        continue;
      }
      // A query result other than S_OK, errors included, counts as not found, because the direct
      // reader reports a missing child as S_FALSE.
      ASSERT_EQ(selected == S_OK ? S_OK : S_FALSE, read);
      if (selected != S_OK) {
        EXPECT_EQ(u"", text);
        continue;
      }
      EXPECT_EQ(u16(text_of(child.get())), text);
      for (const char* attribute : attributes) {
        SCOPED_TRACE(attribute);
        std::u16string value = u"unchanged";
        // The reader looks up the child by name again, while the interface call below uses the
        // child already selected. Equal results show that both settle on the same element, as with
        // the two enclosures of the first RSS item.
        const HRESULT got = child_element_attribute(node.get(), query, u16(attribute), value);
        ScopedVariant expected;
        const HRESULT asked = child.as<IXMLDOMElement>()->getAttribute(u16(attribute).c_str(), &expected);
        EXPECT_EQ(asked, got);
        // Without an attribute to return, the marker must have been replaced by an empty string.
        EXPECT_EQ(asked == S_OK ? std::u16string(expected.bstrVal, SysStringLen(expected.bstrVal)) : u"", value);
      }
    }
  }
  // Text, comments and attributes have no children to read.
  auto doc = document_from(kDocuments.at("script"));
  std::u16string text;
  // These nodes are refused with E_NOTIMPL, not S_FALSE, so a caller can tell an unsuitable node
  // from a missing child. A null node gets the same answer.
  EXPECT_EQ(E_NOTIMPL, child_element_text(select_one(doc.get(), "pelmo/text()").get(), u"setup", text));
  EXPECT_EQ(E_NOTIMPL, child_element_text(select_one(doc.get(), "pelmo/setup/@lang").get(), u"setup", text));
  EXPECT_EQ(E_NOTIMPL, child_element_text(nullptr, u"setup", text));
  // A name reads up to its first NUL, as a query does.
  EXPECT_EQ(S_OK, child_element_text(root_of(doc.get()).get(), std::u16string_view(u"setup\0x", 7), text));
}

// Names are as written whether the parser noted the elements that have namespaces or the whole
// tree is visited (a document with entities, whose expansion copies elements).
TEST(DomQuery, NamesAsWrittenWithAndWithoutEntities) {
  ComScope com;
  // The attribute a:b stands before the declaration of its prefix in the same tag, and xml:lang
  // uses a prefix that needs no declaration.
  const std::string body =
      "<r xmlns:dc='c' xmlns='d'><dc:x a:b='1' xmlns:a='y'>v</dc:x><y xml:lang='en'/>&e;</r>";
  // The three documents have an entity that holds an element, an entity that holds plain text, and
  // no entity. The third is made by cutting the last 7 characters, "&e;</r>", and closing the root
  // again.
  for (const std::string& xml : {"<!DOCTYPE r [<!ENTITY e '<dc:z xmlns:dc=\"c2\">w</dc:z>'>]>" + body,
                                 "<!DOCTYPE r [<!ENTITY e 'text'>]>" + body, body.substr(0, body.size() - 7) + "</r>"}) {
    SCOPED_TRACE(xml);
    auto doc = document_from(xml);
    auto root = root_of(doc.get());
    ASSERT_TRUE(root);
    // The root's own declarations must be readable as attributes under their written names,
    // whichever of the three documents is loaded.
    EXPECT_EQ("c", attribute_of(root.get(), "xmlns:dc"));
    EXPECT_EQ("d", attribute_of(root.get(), "xmlns"));
    auto x = select_one(root.get(), "dc:x");
    ASSERT_TRUE(x);
    EXPECT_EQ("1", attribute_of(x.get(), "a:b"));
    EXPECT_EQ("y", attribute_of(x.get(), "xmlns:a"));
    auto y = select_one(root.get(), "y");
    ASSERT_TRUE(y);
    EXPECT_EQ("en", attribute_of(y.get(), "xml:lang"));
    // Only the first document contains dc:z, and only inside the entity's text, so finding it as a
    // child of the root shows that the entity was expanded.
    if (xml.find("dc:z") != std::string::npos) {
      auto z = select_one(root.get(), "dc:z");
      ASSERT_TRUE(z);
      // The copied element binds dc to c2 while the root binds it to c. The query still finds it,
      // since it goes by the written name, and its own declaration must survive the copy.
      EXPECT_EQ("c2", attribute_of(z.get(), "xmlns:dc"));
      EXPECT_EQ("w", text_of(z.get()));
    }
  }
}

}  // namespace
}  // namespace platform::test
