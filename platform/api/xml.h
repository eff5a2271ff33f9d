// The XML document object: a DOM document created by class id, loaded synchronously from a
// phone path or from text, queried with XPath, edited and saved.
//
// Names are matched as they are written in the document, prefix included: "dc:date", "rdf:RDF",
// and an Atom "entry" under a default namespace all answer to exactly those names. Node
// objects keep their document alive, so a node may outlive every reference to the document.
//
// Results: S_OK; S_FALSE where something asked for does not exist (no such node, attribute,
// child, sibling or list item; a document that did not load); E_POINTER for a missing output,
// E_INVALIDARG for a missing or unusable argument, E_FAIL for a query that is not valid XPath
// or an edit the tree does not allow. Strings passed in are read up to their first NUL; a null
// string reads as empty.
#pragma once

#include <string>
#include <string_view>

#include "platform/api/com.h"

enum DOMNodeType {
  NODE_INVALID = 0,
  NODE_ELEMENT = 1,
  NODE_ATTRIBUTE = 2,
  NODE_TEXT = 3,
  NODE_CDATA_SECTION = 4,
  NODE_ENTITY_REFERENCE = 5,
  NODE_ENTITY = 6,
  NODE_PROCESSING_INSTRUCTION = 7,
  NODE_COMMENT = 8,
  NODE_DOCUMENT = 9,
  NODE_DOCUMENT_TYPE = 10,
  NODE_DOCUMENT_FRAGMENT = 11,
  NODE_NOTATION = 12,
};

struct IXMLDOMNode;
struct IXMLDOMNodeList;
struct IXMLDOMNamedNodeMap;
struct IXMLDOMDocument;
struct IXMLDOMElement;
struct IXMLDOMAttribute;

inline constexpr CLSID CLSID_DOMDocument = {0x2933BF90, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMDocument = {0x2933BF81, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMNode = {0x5AA2E439, 0x72D0, 0x4DC1, {0xA7, 0x3C, 0x0D, 0xBB, 0xBA, 0x5B, 0x76, 0x74}};
inline constexpr IID IID_IXMLDOMElement = {0x93369AE2, 0x77E8, 0x41AE, {0xAB, 0x38, 0x73, 0x5D, 0xE4, 0x2C, 0xCF, 0xB6}};
inline constexpr IID IID_IXMLDOMAttribute = {0x0DC77AE7, 0xC217, 0x4691, {0xA0, 0xBD, 0x5C, 0xA0, 0xD8, 0x00, 0xF9, 0xD3}};
inline constexpr IID IID_IXMLDOMNodeList = {0x26BE7875, 0xCA4B, 0x4FA7, {0x95, 0x2A, 0x33, 0xD1, 0x9A, 0xC4, 0x3D, 0x40}};
inline constexpr IID IID_IXMLDOMNamedNodeMap = {0x1323E891, 0x8304, 0x4D2F, {0x96, 0xC8, 0xF4, 0x0A, 0xA5, 0x89, 0x7B, 0x76}};

struct IXMLDOMNode : IUnknown {
  // Elements and attributes: the name as written ("dc:date"); text "#text", comments
  // "#comment", character data "#cdata-section", the document "#document"; processing
  // instructions their target; a document type the root name it declares.
  virtual HRESULT get_nodeName(BSTR* name) = 0;
  // VT_BSTR for attributes, text, character data, comments and processing instructions;
  // VT_NULL with S_FALSE for elements and documents.
  virtual HRESULT get_nodeValue(VARIANT* value) = 0;
  virtual HRESULT put_nodeValue(VARIANT value) = 0;
  virtual HRESULT get_nodeType(DOMNodeType* type) = 0;
  virtual HRESULT get_parentNode(IXMLDOMNode** parent) = 0;
  virtual HRESULT get_childNodes(IXMLDOMNodeList** children) = 0;  // live list
  virtual HRESULT get_firstChild(IXMLDOMNode** child) = 0;
  virtual HRESULT get_nextSibling(IXMLDOMNode** sibling) = 0;
  virtual HRESULT get_attributes(IXMLDOMNamedNodeMap** attributes) = 0;  // elements only
  virtual HRESULT get_ownerDocument(IXMLDOMDocument** document) = 0;
  virtual HRESULT appendChild(IXMLDOMNode* new_child, IXMLDOMNode** out_new_child) = 0;
  virtual HRESULT replaceChild(IXMLDOMNode* new_child, IXMLDOMNode* old_child, IXMLDOMNode** out_old_child) = 0;
  virtual HRESULT removeChild(IXMLDOMNode* child, IXMLDOMNode** out_old_child) = 0;
  // Elements and documents: all descendant text joined, leading and trailing white space
  // removed; text and character data likewise; attributes, comments and processing
  // instructions: their value as it stands.
  virtual HRESULT get_text(BSTR* text) = 0;
  // Elements: the content becomes this one text; other nodes: their value.
  virtual HRESULT put_text(LPCOLESTR text) = 0;
  // The node as XML text. An element carries the namespace declarations it needs.
  virtual HRESULT get_xml(BSTR* xml) = 0;
  // The first node in document order that the XPath query selects; S_FALSE and null when none.
  virtual HRESULT selectSingleNode(LPCOLESTR query, IXMLDOMNode** node) = 0;
  // Every node the query selects, in document order (an empty list when none).
  virtual HRESULT selectNodes(LPCOLESTR query, IXMLDOMNodeList** nodes) = 0;
};

struct IXMLDOMNodeList : IUnknown {
  virtual HRESULT get_item(LONG index, IXMLDOMNode** node) = 0;
  virtual HRESULT get_length(LONG* length) = 0;
  virtual HRESULT nextNode(IXMLDOMNode** node) = 0;  // S_FALSE and null after the last
  virtual HRESULT reset() = 0;
};

struct IXMLDOMNamedNodeMap : IUnknown {
  virtual HRESULT getNamedItem(LPCOLESTR name, IXMLDOMNode** node) = 0;
  // Puts an attribute made by createAttribute on the element, in place of one of the same name.
  virtual HRESULT setNamedItem(IXMLDOMNode* attribute, IXMLDOMNode** out_attribute) = 0;
  virtual HRESULT get_item(LONG index, IXMLDOMNode** node) = 0;
  virtual HRESULT get_length(LONG* length) = 0;
};

struct IXMLDOMElement : IXMLDOMNode {
  virtual HRESULT get_tagName(BSTR* name) = 0;
  // VT_BSTR with the value; VT_NULL and S_FALSE when the element has no such attribute.
  virtual HRESULT getAttribute(LPCOLESTR name, VARIANT* value) = 0;
  // Any variant that converts to text (VT_BSTR, VT_I4 ...) becomes the value.
  virtual HRESULT setAttribute(LPCOLESTR name, VARIANT value) = 0;
};

struct IXMLDOMAttribute : IXMLDOMNode {
  virtual HRESULT get_name(BSTR* name) = 0;
  virtual HRESULT get_value(VARIANT* value) = 0;
  virtual HRESULT put_value(VARIANT value) = 0;
};

struct IXMLDOMDocument : IXMLDOMNode {
  virtual HRESULT get_documentElement(IXMLDOMElement** element) = 0;  // S_FALSE and null when empty
  virtual HRESULT createElement(LPCOLESTR tag_name, IXMLDOMElement** element) = 0;
  virtual HRESULT createAttribute(LPCOLESTR name, IXMLDOMAttribute** attribute) = 0;
  // Loading is always synchronous; the flag is kept for callers that set it.
  virtual HRESULT get_async(VARIANT_BOOL* async) = 0;
  virtual HRESULT put_async(VARIANT_BOOL async) = 0;
  // Loads the file at the phone path in a VT_BSTR variant (UTF-8, UTF-16 with a byte-order
  // mark, or the encoding its declaration names). S_OK and VARIANT_TRUE when it parsed;
  // S_FALSE and VARIANT_FALSE otherwise (the thread's last error says why), and the document
  // is then empty. Addresses of other machines are not fetched.
  virtual HRESULT load(VARIANT source, VARIANT_BOOL* is_successful) = 0;
  // Parses the text; an encoding named in its declaration is ignored (the text is UTF-16).
  virtual HRESULT loadXML(LPCOLESTR xml, VARIANT_BOOL* is_successful) = 0;
  // Writes the document to the phone path in a VT_BSTR variant, in the encoding its
  // declaration names (UTF-8 when none). The file is replaced whole or not at all.
  virtual HRESULT save(VARIANT destination) = 0;
};

namespace platform {

template <>
struct InterfaceId<IXMLDOMNode> {
  static const IID& get() { return IID_IXMLDOMNode; }
};
template <>
struct InterfaceId<IXMLDOMDocument> {
  static const IID& get() { return IID_IXMLDOMDocument; }
};
template <>
struct InterfaceId<IXMLDOMElement> {
  static const IID& get() { return IID_IXMLDOMElement; }
};
template <>
struct InterfaceId<IXMLDOMAttribute> {
  static const IID& get() { return IID_IXMLDOMAttribute; }
};
template <>
struct InterfaceId<IXMLDOMNodeList> {
  static const IID& get() { return IID_IXMLDOMNodeList; }
};
template <>
struct InterfaceId<IXMLDOMNamedNodeMap> {
  static const IID& get() { return IID_IXMLDOMNamedNodeMap; }
};

// Fields of a child element read without node objects, for readers that take many of them
// (a feed's items): the same text as selectSingleNode(name) and then get_text on the child, or
// getAttribute(attribute) on it. S_OK with the text; S_FALSE and empty text when there is no
// such child or attribute; E_NOTIMPL when `node` is not an element or document of this DOM or
// `name` is not one name ("title", "dc:date"), and the caller asks through the interfaces.
HRESULT child_element_text(IXMLDOMNode* node, std::u16string_view name, std::u16string& text);
HRESULT child_element_attribute(IXMLDOMNode* node, std::u16string_view name, std::u16string_view attribute,
                                std::u16string& value);

// An XPath string literal that stands for `value` whatever quotes it holds, for queries built
// from outside text: "param[@name=" + xpath_literal(key) + "]". A value without ' is quoted
// with ', one without " with ", and one with both becomes a concat() of pieces.
std::u16string xpath_literal(std::u16string_view value);

}  // namespace platform
