// Reading and writing through the platform's XML document object: the text of a node or of an
// attribute, setting an attribute, and settings kept as elements
//   <param name="key" value="text" [lang="2052"]/>
// below a settings node.
#pragma once

#include <string>

#include "platform/api/com.h"
#include "platform/api/xml.h"

// A new synchronous DOM document, or null.
platform::ComRef<IXMLDOMDocument> NewXmlDocument();

// The node's text (the text of all its descendants); empty when there is none.
std::u16string GetNodeText(IXMLDOMNode* node);
// The text of the attribute `name` in `attributes`; empty when there is none.
std::u16string GetChildText(IXMLDOMNamedNodeMap* attributes, LPCWSTR name);
// Makes an attribute `name` in `document` with the text `value` and puts it into `attributes`,
// in place of one of the same name. The platform's result (negative on failure).
HRESULT SetAttributeText(IXMLDOMDocument* document, IXMLDOMNamedNodeMap* attributes, LPCWSTR name, LPCWSTR value);

// The "value" of the first param element with the name `key` and, when `language` is not 0,
// with that "lang" (no fallback to the element without one). Empty when either is missing.
std::u16string GetParam(IXMLDOMNode* settings, LPCWSTR key, LANGID language = 0);
// Sets the "value" of the param element `key`, appending the element to `settings` when it has
// none. 1, or 0 when the element cannot be made or reached.
int SetParam(IXMLDOMNode* settings, LPCWSTR key, LPCWSTR text);
// SetParam with the number written in decimal.
int SetParamNumber(IXMLDOMNode* settings, LPCWSTR key, LONG number);
