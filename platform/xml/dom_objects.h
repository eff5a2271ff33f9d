// The COM objects of the XML document: document, nodes, node lists and attribute maps.
#pragma once

#include <memory>

#include "platform/api/xml.h"

namespace platform::xml {

class Tree;

// A new, empty document object (CoCreateInstance of CLSID_DOMDocument lands here).
HRESULT create_document(REFIID riid, void** object);

// A document object over an existing tree (one reference, owned by the caller).
IXMLDOMDocument* document_on(std::shared_ptr<Tree> tree);

}  // namespace platform::xml
