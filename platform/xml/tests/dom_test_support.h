// Shared helpers of the XML document tests: documents from text, and node facts as UTF-8.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/api/com.h"
#include "platform/api/xml.h"
#include "platform/base/text.h"

namespace platform::test {

// COM for the test's thread.
struct ComScope {
  // Expects S_OK and not S_FALSE, so a second scope on a thread where COM is already initialised
  // fails the test.
  ComScope() { EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED)); }
  ~ComScope() { CoUninitialize(); }
};

inline std::u16string u16(std::string_view s) { return utf8_to_utf16(s); }
// A null BSTR has length 0 and gives an empty string. The length comes from the BSTR, not from a
// terminator, so embedded NULs are kept.
inline std::string u8(BSTR s) { return utf16_to_utf8(std::u16string_view(s ? s : u"", SysStringLen(s))); }

inline ComRef<IXMLDOMDocument> new_document() {
  ComRef<IXMLDOMDocument> doc;
  // A failure is only recorded, and the caller then gets an empty reference.
  EXPECT_EQ(S_OK, CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument, doc.put_void()));
  return doc;
}

// A document parsed from text; fails the test when it does not load.
inline ComRef<IXMLDOMDocument> document_from(std::string_view xml) {
  auto doc = new_document();
  // Starts as false, so that success has to be reported by the call. The text is passed as a
  // terminated string: anything after a NUL in it is not seen.
  VARIANT_BOOL ok = VARIANT_FALSE;
  std::u16string text = u16(xml);
  EXPECT_EQ(S_OK, doc->loadXML(text.c_str(), &ok)) << xml;
  EXPECT_EQ(VARIANT_TRUE, ok) << xml;
  return doc;
}

inline VARIANT_BOOL load_path(IXMLDOMDocument* doc, std::u16string_view path, HRESULT* hr_out = nullptr) {
  ScopedVariant where(std::u16string(path).c_str());
  // Starts as true, the opposite of document_from, because callers use this to check refusals: a
  // load that fails must write false itself.
  VARIANT_BOOL ok = VARIANT_TRUE;
  HRESULT hr = doc->load(where, &ok);
  if (hr_out) *hr_out = hr;
  return ok;
}

inline HRESULT save_path(IXMLDOMDocument* doc, std::u16string_view path) {
  ScopedVariant where(std::u16string(path).c_str());
  return doc->save(where);
}

inline std::string name_of(IXMLDOMNode* n) {
  Bstr s;
  EXPECT_EQ(S_OK, n->get_nodeName(s.put()));
  return u8(s.get());
}

inline std::string text_of(IXMLDOMNode* n) {
  Bstr s;
  EXPECT_EQ(S_OK, n->get_text(s.put()));
  return u8(s.get());
}

inline std::string xml_of(IXMLDOMNode* n) {
  Bstr s;
  EXPECT_EQ(S_OK, n->get_xml(s.put()));
  return u8(s.get());
}

// The attribute as text; "<none>" when the element has none.
inline std::string attribute_of(IXMLDOMNode* n, std::string_view name) {
  ComRef<IXMLDOMElement> e = ComRef<IXMLDOMNode>::share(n).as<IXMLDOMElement>();
  // A node without the element interface, such as the document, gives this text instead of a null
  // call.
  if (!e) return "<not an element>";
  ScopedVariant v;
  HRESULT hr = e->getAttribute(u16(name).c_str(), &v);
  // A missing attribute is S_FALSE with VT_NULL, which keeps it apart from one that is present but
  // empty, returned as "".
  if (hr == S_FALSE) {
    EXPECT_EQ(VT_NULL, v.vt);
    return "<none>";
  }
  EXPECT_EQ(S_OK, hr);
  EXPECT_EQ(VT_BSTR, v.vt);
  return u8(v.bstrVal);
}

inline ComRef<IXMLDOMNode> select_one(IXMLDOMNode* context, std::string_view query) {
  ComRef<IXMLDOMNode> n;
  HRESULT hr = context->selectSingleNode(u16(query).c_str(), n.put());
  // No match is a valid answer: S_FALSE and an empty reference, which the caller must check before
  // use. A query that is refused fails the test.
  EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << query;
  EXPECT_EQ(hr == S_OK, static_cast<bool>(n)) << query;
  return n;
}

inline std::vector<ComRef<IXMLDOMNode>> items_of(IXMLDOMNodeList* list) {
  std::vector<ComRef<IXMLDOMNode>> out;
  LONG length = -1;
  EXPECT_EQ(S_OK, list->get_length(&length));
  for (LONG i = 0; i < length; ++i) {
    ComRef<IXMLDOMNode> n;
    EXPECT_EQ(S_OK, list->get_item(i, n.put()));
    out.push_back(n);
  }
  ComRef<IXMLDOMNode> past;
  // Valid indexes run from 0 to length - 1; asking for index length must answer S_FALSE, not an
  // error. For an empty list that is index 0.
  EXPECT_EQ(S_FALSE, list->get_item(length, past.put()));
  return out;
}

inline std::vector<ComRef<IXMLDOMNode>> select_all(IXMLDOMNode* context, std::string_view query) {
  ComRef<IXMLDOMNodeList> list;
  EXPECT_EQ(S_OK, context->selectNodes(u16(query).c_str(), list.put())) << query;
  // A refused query has already been recorded as a failure; without this return the null list
  // would be used.
  if (!list) return {};
  return items_of(list.get());
}

inline ComRef<IXMLDOMNode> root_of(IXMLDOMDocument* doc) {
  ComRef<IXMLDOMElement> root;
  // Also fails the test when the document has no root, since that answers S_FALSE.
  EXPECT_EQ(S_OK, doc->get_documentElement(root.put()));
  return root.as<IXMLDOMNode>();
}

}  // namespace platform::test
