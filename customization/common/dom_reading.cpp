/*
 * Loads an XML document through COM and takes texts and numbers out of it; a failed step ends in
 * an empty reference or false, with no reason given. Callers go from load_document to
 * document_element, then down through child_element or child_text. Both attribute readers fetch
 * the raw variant through attribute_value first and convert it afterwards.
 */
#include "customization/common/dom_reading.h"

namespace customization {

using platform::Bstr;
using platform::ComRef;
using platform::ScopedVariant;

ComRef<IXMLDOMDocument> load_document(LPCWSTR path) {
  if (!path) return {};
  ComRef<IXMLDOMDocument> document;
  // In-process server, handler, local server and remote server, as the programs ask.
  constexpr DWORD kContext = 0x17;
  if (FAILED(CoCreateInstance(CLSID_DOMDocument, nullptr, kContext, IID_IXMLDOMDocument, document.put_void())) ||
      !document)
    return {};
  ScopedVariant source(path);
  VARIANT_BOOL loaded = VARIANT_FALSE;
  // A file that does not parse gives S_FALSE, which SUCCEEDED would accept, hence the comparison
  // with S_OK.
  if (document->load(source, &loaded) != S_OK || loaded != VARIANT_TRUE) return {};
  return document;
}

ComRef<IXMLDOMNode> document_element(IXMLDOMDocument* document) {
  ComRef<IXMLDOMElement> root;
  if (!document || document->get_documentElement(root.put()) != S_OK || !root) return {};
  return ComRef<IXMLDOMNode>::share(root.get());
}

ComRef<IXMLDOMNode> child_element(IXMLDOMNode* parent, LPCWSTR name) {
  ComRef<IXMLDOMNode> child;
  // The name is evaluated as a query relative to parent; no match gives S_FALSE.
  if (!parent || parent->selectSingleNode(name, child.put()) != S_OK) return {};
  return child;
}

std::u16string bstr_text(BSTR text) { return text ? std::u16string(text) : std::u16string(); }

bool child_text(IXMLDOMNode* parent, LPCWSTR name, std::u16string* text) {
  auto child = child_element(parent, name);
  if (!child) return false;
  Bstr value;
  // On failure *text keeps what the caller had in it.
  if (FAILED(child->get_text(value.put()))) return false;
  *text = bstr_text(value.get());
  return true;
}

namespace {

// The attribute's node value as a variant; false when absent.
bool attribute_value(IXMLDOMNamedNodeMap* attributes, LPCWSTR name, ScopedVariant* value) {
  if (!attributes) return false;
  ComRef<IXMLDOMNode> node;
  if (attributes->getNamedItem(name, node.put()) != S_OK || !node) return false;
  return SUCCEEDED(node->get_nodeValue(value));
}

}  // namespace

bool attribute_text(IXMLDOMNamedNodeMap* attributes, LPCWSTR name, std::u16string* text) {
  ScopedVariant value;
  if (!attribute_value(attributes, name, &value)) return false;
  if (value.vt == VT_BSTR) {
    *text = bstr_text(value.bstrVal);
  } else if (SUCCEEDED(VariantChangeType(&value, &value, 0, VT_BSTR))) {
    *text = bstr_text(value.bstrVal);
  } else {
    // A present attribute that has no text form still counts as found, with empty text.
    text->clear();
  }
  return true;
}

bool attribute_long(IXMLDOMNamedNodeMap* attributes, LPCWSTR name, LONG* value) {
  *value = 0;
  ScopedVariant raw;
  if (!attribute_value(attributes, name, &raw)) return false;
  // The whole value must convert: "12" gives 12, "abc" fails.
  if (FAILED(VariantChangeType(&raw, &raw, 0, VT_I4))) return false;
  *value = raw.lVal;
  return true;
}

}  // namespace customization
