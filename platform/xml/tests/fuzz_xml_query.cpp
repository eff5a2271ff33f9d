// Documents and queries from outside: loading, querying, reading and writing back must never
// crash, and a document that loaded must load again from the bytes a save would write.
//
// Input: one flag byte (bit 0: the rest is UTF-16 text for loadXML rather than file bytes),
// then a query up to the first newline, then the document.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/api/xml.h"
#include "platform/base/text.h"
#include "platform/xml/dom_objects.h"
#include "platform/xml/xml_tree.h"

namespace {

using platform::ComRef;

// Run from the root of each document that loads, whatever query the input brings, so that
// prefixes, predicates, wildcards, attributes and the parent step are exercised even when the
// input's own query is useless.
const char16_t* const kQueries[] = {
    u"/Result", u"//Data", u"//List[@Index='1']/ID", u"//Opt[@ID='TXO']/O", u"pelmo/setup[@lang=1028]",
    u"param[@name='a'][@lang='9']", u"rdf:RDF/item", u"dc:date", u"entry/title", u"//*", u"//@*", u"//text()",
    u"//comment()", u"*[1]/@*", u"..", u"rdf:*",
};

// Calls the readers of one node and ignores most answers: the aim is to run them on odd nodes, not
// to check values.
void read_node(IXMLDOMNode* n) {
  BSTR s = nullptr;
  n->get_nodeName(&s);
  SysFreeString(s);
  n->get_text(&s);
  SysFreeString(s);
  n->get_xml(&s);
  SysFreeString(s);
  VARIANT v;
  VariantInit(&v);
  n->get_nodeValue(&v);
  VARIANT i4;
  VariantInit(&i4);
  // Tries to turn whatever the node holds into a number. i4 needs no clearing, as it ends up as a
  // plain integer or stays empty.
  VariantChangeType(&i4, &v, 0, VT_I4);
  VariantClear(&v);
  DOMNodeType type;
  n->get_nodeType(&type);
  ComRef<IXMLDOMNamedNodeMap> attrs;
  if (n->get_attributes(attrs.put()) == S_OK) {
    LONG length = 0;
    attrs->get_length(&length);
    // At most 16 attributes are read, which bounds the time spent on one node.
    for (LONG i = 0; i < length && i < 16; ++i) {
      ComRef<IXMLDOMNode> a;
      if (attrs->get_item(i, a.put()) == S_OK) a->get_text(&s), SysFreeString(s);
    }
    ComRef<IXMLDOMNode> a;
    attrs->getNamedItem(u"ID", a.put());
  }
  if (auto e = ComRef<IXMLDOMNode>::share(n).as<IXMLDOMElement>()) {
    e->getAttribute(u"Code", &v);
    VariantClear(&v);
  }
}

void run_query(IXMLDOMNode* context, const char16_t* query) {
  ComRef<IXMLDOMNodeList> list;
  if (context->selectNodes(query, list.put()) != S_OK) return;
  ComRef<IXMLDOMNode> n;
  for (int i = 0; i < 32 && list->nextNode(n.put()) == S_OK; ++i) read_node(n.get());
  ComRef<IXMLDOMNode> first;
  context->selectSingleNode(query, first.put());
}

}  // namespace

// Control goes from parsing to a save and reload of the tree, then to queries through the COM
// objects on that same tree, and last to edits. The edits come last so that the queries see the
// document as parsed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool as_text = data[0] & 1;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  auto newline = rest.find('\n');
  // With "//a", a newline and "<a/>" after the flag byte, the query is "//a" and the document
  // "<a/>". Without a newline the query is empty and everything is document.
  std::string_view query = newline == std::string_view::npos ? std::string_view() : rest.substr(0, newline);
  std::string_view document = newline == std::string_view::npos ? rest : rest.substr(newline + 1);
  // The cut counts bytes and may split a character, so the conversion below can meet incomplete
  // UTF-8.
  if (query.size() > 80) query = query.substr(0, 80);

  // An odd last byte is dropped: 7 bytes make 3 units.
  std::u16string text(document.size() / 2, u'\0');
  if (as_text) std::memcpy(text.data(), document.data(), text.size() * sizeof(char16_t));  // input may be unaligned
  auto tree = as_text ? platform::xml::parse_text(text) : platform::xml::parse_bytes(document);
  // Refusing the input is a valid outcome, not a finding.
  if (!tree) return 0;

  // Bytes a save would write load again.
  auto bytes = platform::xml::document_bytes(**tree);
  // A wrong result does not crash by itself, so abort makes the fuzzer record it.
  if (!bytes || !platform::xml::parse_bytes(*bytes)) std::abort();

  auto doc = ComRef<IXMLDOMDocument>::adopt(platform::xml::document_on(*tree));
  ComRef<IXMLDOMElement> root;
  doc->get_documentElement(root.put());
  // Parsing succeeds only for a document with a root element, so a missing one here is a bug.
  if (!root) std::abort();
  std::u16string q = platform::utf8_to_utf16(query);
  // Run from the document and from the root because a relative query starts at a different node in
  // each.
  run_query(doc.get(), q.c_str());
  run_query(root.get(), q.c_str());
  for (const char16_t* fixed : kQueries) run_query(root.get(), fixed);

  ComRef<IXMLDOMNodeList> children;
  root->get_childNodes(children.put());
  LONG length = 0;
  children->get_length(&length);
  if (length > 0) {
    ComRef<IXMLDOMNode> last;
    children->get_item(length - 1, last.put());
    ComRef<IXMLDOMNode> removed;
    // Takes the last child out and puts it back; the reference in last keeps the node usable in
    // between.
    root->removeChild(last.get(), removed.put());
    root->appendChild(last.get(), nullptr);
  }
  root->setAttribute(u"fuzz", platform::ScopedVariant(LONG{1}));
  return 0;
}
