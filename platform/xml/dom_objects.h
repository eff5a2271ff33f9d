// The COM objects of the XML document: document, nodes, node lists and attribute maps.
#pragma once

#include <memory>
#include <string_view>

#include "platform/api/xml.h"

namespace platform::xml {

class Tree;

// A new, empty document object (CoCreateInstance of CLSID_DOMDocument lands here).
HRESULT create_document(REFIID riid, void** object);

// A document object over an existing tree (one reference, owned by the caller).
IXMLDOMDocument* document_on(std::shared_ptr<Tree> tree);

// Well-formed UTF-8 as a new BSTR, decoded once straight into it; null when the text is
// ill-formed or there is no memory (the caller tells them apart).
BSTR bstr_from_utf8(std::string_view utf8);

}  // namespace platform::xml
