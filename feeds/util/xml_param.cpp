/*
 * Reads and writes attributes and named settings through the DOM. A lookup builds an XPath query
 * from key and language, takes the first match among the direct children of the settings node, and
 * reads its "value" attribute. Writing follows the same lookup, creates the element when there is
 * none, and then sets the attribute through the owning document, as DOM nodes are made by a
 * document. Missing nodes and failed calls end as empty text, 0 or an error HRESULT.
 */
#include "feeds/util/xml_param.h"

#include "platform/api/wide_format.h"
#include "platform/base/text.h"

platform::ComRef<IXMLDOMDocument> NewXmlDocument() {
  platform::ComRef<IXMLDOMDocument> document;
  if (FAILED(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                              IID_IXMLDOMDocument, document.put_void())) ||
      !document)
    return nullptr;
  // With async off, a later load returns after parsing is done, so the tree can be used at once.
  document->put_async(VARIANT_FALSE);
  return document;
}

using platform::Bstr;
using platform::ComRef;

namespace {

// "param[@name='key']" and, with a language, "[@lang='2052']" behind it. The key is written as
// an XPath literal, so a key with quotes in it names that key and cannot change the query.
std::u16string param_query(LPCWSTR key, LANGID language) {
  // For "title" and 1028 the result is param[@name='title'][@lang='1028']. Language 0 adds no
  // condition, so elements with a lang attribute match as well.
  std::u16string query = u"param[@name=" + platform::xpath_literal(platform::u16_view(key)) + u"]";
  if (language != 0) query += platform::format_wide_text(u"[@lang='%d']", static_cast<int>(language));
  return query;
}

ComRef<IXMLDOMNode> find_param(IXMLDOMNode* settings, LPCWSTR key, LANGID language) {
  ComRef<IXMLDOMNode> param;
  if (!settings || !key) return param;
  std::u16string query = param_query(key, language);
  // No match is S_FALSE, which counts as success for FAILED; hence the comparison with S_OK.
  if (settings->selectSingleNode(query.c_str(), param.put()) != S_OK) param.reset();
  return param;
}

ComRef<IXMLDOMDocument> document_of(IXMLDOMNode* node) {
  ComRef<IXMLDOMDocument> document;
  // A document has no owner document, so for it this call yields none.
  if (node->get_ownerDocument(document.put()) != S_OK || !document)
    document = ComRef<IXMLDOMNode>::share(node).as<IXMLDOMDocument>();  // the node is the document
  return document;
}

}  // namespace

std::u16string GetNodeText(IXMLDOMNode* node) {
  if (!node) return {};
  Bstr text;
  if (FAILED(node->get_text(text.put()))) return {};
  return std::u16string(text.view());
}

std::u16string GetChildText(IXMLDOMNamedNodeMap* attributes, LPCWSTR name) {
  if (!attributes || !name) return {};
  ComRef<IXMLDOMNode> attribute;
  // A missing attribute is also reported as S_FALSE with a null node.
  if (attributes->getNamedItem(name, attribute.put()) != S_OK || !attribute) return {};
  return GetNodeText(attribute.get());
}

// The attribute is built and filled before it joins the map, so a failure in the earlier steps
// leaves the element as it was. A null `value` is stored as empty text.
HRESULT SetAttributeText(IXMLDOMDocument* document, IXMLDOMNamedNodeMap* attributes, LPCWSTR name, LPCWSTR value) {
  if (!document || !attributes || !name) return E_INVALIDARG;
  ComRef<IXMLDOMAttribute> attribute;
  HRESULT hr = document->createAttribute(name, attribute.put());
  if (FAILED(hr)) return hr;
  if (!attribute) return E_FAIL;
  hr = attribute->put_text(value ? value : u"");
  if (FAILED(hr)) return hr;
  // The null argument says that a replaced attribute is not wanted back.
  return attributes->setNamedItem(attribute.get(), nullptr);
}

// An absent element, an absent "value" and an empty "value" look the same to the caller.
std::u16string GetParam(IXMLDOMNode* settings, LPCWSTR key, LANGID language) {
  ComRef<IXMLDOMNode> param = find_param(settings, key, language);
  if (!param) return {};
  ComRef<IXMLDOMNamedNodeMap> attributes;
  if (param->get_attributes(attributes.put()) != S_OK) return {};
  return GetChildText(attributes.get(), u"value");
}

// The search uses language 0: with several elements of one key, the first is changed, whatever its
// lang, and its other attributes stay.
int SetParam(IXMLDOMNode* settings, LPCWSTR key, LPCWSTR text) {
  if (!settings || !key) return 0;
  ComRef<IXMLDOMDocument> document = document_of(settings);
  if (!document) return 0;
  ComRef<IXMLDOMNode> param = find_param(settings, key, 0);
  ComRef<IXMLDOMNamedNodeMap> attributes;
  if (!param) {
    ComRef<IXMLDOMElement> element;
    if (FAILED(document->createElement(u"param", element.put())) || !element) return 0;
    // `param` receives the node as inserted, so both branches go on with an element that is in the
    // tree.
    if (FAILED(settings->appendChild(element.get(), param.put())) || !param) return 0;
    if (param->get_attributes(attributes.put()) != S_OK) return 0;
    // Name goes in before value, which gives the order seen in the serialized element.
    if (FAILED(SetAttributeText(document.get(), attributes.get(), u"name", key))) return 0;
  } else if (param->get_attributes(attributes.put()) != S_OK) {
    return 0;
  }
  return SUCCEEDED(SetAttributeText(document.get(), attributes.get(), u"value", text)) ? 1 : 0;
}

int SetParamNumber(IXMLDOMNode* settings, LPCWSTR key, LONG number) {
  std::u16string text = platform::format_wide_text(u"%ld", number);
  return SetParam(settings, key, text.c_str());
}
