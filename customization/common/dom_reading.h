// Reading configuration documents through the XML document object: open a file, the text of a
// named child element, attributes as text or as 32-bit integers. Texts end at their first NUL.
#pragma once

#include <string>

#include "platform/api/com.h"
#include "platform/api/xml.h"

namespace customization {

// A document loaded from the phone path, or empty when it cannot be created, read or parsed.
platform::ComRef<IXMLDOMDocument> load_document(LPCWSTR path);

// The document element of a loaded document (empty when there is none).
platform::ComRef<IXMLDOMNode> document_element(IXMLDOMDocument* document);

// The first child element of `parent` with this name (empty when there is none).
platform::ComRef<IXMLDOMNode> child_element(IXMLDOMNode* parent, LPCWSTR name);

// The text of the child element `name` of `parent`; false when there is no such child.
bool child_text(IXMLDOMNode* parent, LPCWSTR name, std::u16string* text);

// An attribute's value as text; false when the element has no such attribute.
bool attribute_text(IXMLDOMNamedNodeMap* attributes, LPCWSTR name, std::u16string* text);

// An attribute's value converted to a 32-bit integer by the variant rules; false when the
// attribute is absent or its value does not convert (and *value is then 0).
bool attribute_long(IXMLDOMNamedNodeMap* attributes, LPCWSTR name, LONG* value);

// A BSTR's text up to its first NUL.
std::u16string bstr_text(BSTR text);

}  // namespace customization
