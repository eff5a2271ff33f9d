/*
 * Shows libxml2 trees through the IXMLDOM COM interfaces. Node objects are small handles made on
 * demand: each pairs a shared reference to a Tree with a raw node pointer, so two objects may
 * stand for one node. A typical call gets its tree and node from target(), locks the tree's mutex,
 * works on the libxml2 structures directly and wraps the resulting node through give(). Nodes
 * taken out of the tree are handed to Tree::orphan instead of being freed, because other objects
 * may still point at them. Loading swaps a Document's whole tree, while older node objects keep
 * the one they came from. The two functions at the end read a child's text or attribute without
 * making objects for the child.
 */
#include "platform/xml/dom_objects.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <atomic>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/api/errors.h"
#include "platform/base/text.h"
#include "platform/xml/xml_tree.h"
#include "platform/xml/xpath_query.h"

namespace platform::xml {

namespace {

// The pointer is borrowed from the string, so it holds only while that string lives unchanged.
const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }
const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

std::string in_text(LPCOLESTR s) { return utf16_to_utf8(u16_view(s)); }

// A short argument such as a name or a query, as UTF-8: ASCII text narrowed into the room on
// the stack, anything else converted into `spill`.
template <std::size_t N>
std::string_view short_text(std::u16string_view text, char (&room)[N], std::string& spill) {
  // One ASCII unit becomes one byte, so N units fit exactly, with no terminator: 64 letters fill a
  // 64-byte room. The first unit of 0x80 or more drops the partial copy and the whole text is
  // converted instead. The view returned points into `room` or `spill`, so both must outlive it.
  if (text.size() <= N) {
    std::size_t i = 0;
    for (; i < text.size() && text[i] < 0x80; ++i) room[i] = static_cast<char>(text[i]);
    if (i == text.size()) return std::string_view(room, i);
  }
  spill = utf16_to_utf8(text);
  return spill;
}
template <std::size_t N>
std::string_view short_text(LPCOLESTR s, char (&room)[N], std::string& spill) {
  return short_text(u16_view(s), room, spill);
}

// UTF-8 from the tree as UTF-16 in `out`, ill-formed parts as U+FFFD (as out_bstr gives them).
// A short text is decoded once into room on the stack and copied; a long one is measured and
// decoded into room of its exact size.
void assign_utf16(std::u16string& out, std::string_view utf8) {
  char16_t room[2048];
  // UTF-8 never decodes to more UTF-16 units than it has bytes: one to three bytes give one unit,
  // four bytes give two. So 2048 bytes or fewer always fit in the 2048 units of room.
  if (utf8.size() <= std::size(room)) {
    if (const auto units = utf8_decode_checked(utf8, room)) {
      out.assign(room, *units);
      return;
    }
  } else if (const auto units = utf8_units(utf8)) {
    out.resize(*units);
    utf8_decode_into(utf8, out.data());
    return;
  }
  // Reached from either branch when the text is ill-formed, since neither the checked decode nor
  // the measuring gives a count then.
  out = utf8_to_utf16(utf8);
}

// What get_text gives for a node, as UTF-8: read in place where the text is one piece, else
// joined in `joined`.
std::string_view text_of(const xmlNode* n, std::string& joined) {
  // The view returned points into the node's own content or into `joined`, so the caller must keep
  // the tree locked and `joined` alive until it has copied the text. Blanks are trimmed for
  // elements, documents, text and CDATA, but not for attributes, comments or processing
  // instructions.
  switch (n->type) {
    case XML_ELEMENT_NODE: case XML_DOCUMENT_NODE: {
      // Most elements hold one piece of text: it is read in place.
      const xmlNode* only = n->children;
      // For <a>x</a> the single text child is read without a copy. With <a>x<b/>y</a> the first
      // child has a sibling, so the pieces have to be joined below.
      if (only && !only->next && (only->type == XML_TEXT_NODE || only->type == XML_CDATA_SECTION_NODE))
        return trimmed_blanks(only->content ? C(only->content) : "");
      joined = descendant_text(n);
      return trimmed_blanks(joined);
    }
    case XML_TEXT_NODE: case XML_CDATA_SECTION_NODE:
      return trimmed_blanks(n->content ? C(n->content) : "");
    case XML_ATTRIBUTE_NODE:
      joined = attribute_value(reinterpret_cast<const xmlAttr*>(n));
      return joined;
    case XML_COMMENT_NODE: case XML_PI_NODE:
      return n->content ? C(n->content) : "";
    default:
      return "";
  }
}

HRESULT out_bstr(BSTR* out, std::string_view utf8) {
  *out = bstr_from_utf8(utf8);
  // A null BSTR can mean ill-formed text or no memory. Only when the text has no valid unit count
  // is it converted again with replacements; well-formed text that gave null falls through to
  // E_OUTOFMEMORY.
  if (!*out && !utf8_units(utf8)) {  // ill-formed: U+FFFD for each bad part
    std::u16string text = utf8_to_utf16(utf8);
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  }
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT out_variant_text(VARIANT* out, std::string_view utf8) {
  // The type stays VT_EMPTY until the string exists, so after a failure the caller never sees
  // VT_BSTR with a null string from here.
  VariantInit(out);
  HRESULT hr = out_bstr(&out->bstrVal, utf8);
  if (SUCCEEDED(hr)) out->vt = VT_BSTR;
  return hr;
}

// A variant's value as text for the tree: anything that converts to a string.
HRESULT variant_text(const VARIANT& value, std::string& out) {
  // An empty variant counts as the empty string, while a null one is refused.
  if (value.vt == VT_EMPTY) {
    out.clear();
    return S_OK;
  }
  if (value.vt == VT_NULL) return E_INVALIDARG;
  VARIANT text;
  VariantInit(&text);
  // The conversion goes to a separate variant, which leaves the caller's value as it was. A number
  // such as 5 arrives in the tree as "5".
  if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR))) return E_INVALIDARG;
  out = in_text(text.bstrVal);
  VariantClear(&text);
  // Checked after the conversion, so characters that XML cannot hold are refused whatever type the
  // value had.
  return is_xml_text(out) ? S_OK : E_INVALIDARG;
}

// The 0 tells libxml2 not to accept blanks around the name; it returns 0 for a valid one.
bool is_valid_name(const std::string& name) { return !name.empty() && xmlValidateName(X(name), 0) == 0; }

// Where a node object points: the tree and the node in it.
struct Target {
  // A counted reference, not a borrowed one: a Document may swap its tree during a call, and this
  // copy keeps the old tree and its mutex alive until the call ends.
  std::shared_ptr<Tree> tree;
  xmlNodePtr node;
};

// Every node object of this module, whatever interface it shows.
class NodeCore {
 public:
  virtual ~NodeCore() = default;
  virtual Target target() = 0;
};

// Asked of a node object, this module's own ones answer with their NodeCore (with a reference
// added, as QueryInterface does): cheaper than a cast across the class tree.
constexpr IID kNodeCoreId = {0x246B2DA5, 0xFF37, 0x4550, {0x8C, 0xCE, 0x32, 0xF5, 0x02, 0x48, 0xAE, 0x66}};

// Declared early because give() needs it before the node classes exist. The object comes back with
// one reference, owned by the caller, or is null when memory runs out.
IXMLDOMNode* wrap(const std::shared_ptr<Tree>& tree, xmlNodePtr node);

// Turns a tree node into the interface asked for. No node gives S_FALSE and a null result, which
// is how "nothing there" is reported by the callers. Each call makes a new object, so comparing
// object pointers does not tell whether two objects stand for the same node.
template <class I>
HRESULT give(I** out, const std::shared_ptr<Tree>& tree, xmlNodePtr node) {
  *out = nullptr;
  if (!node) return S_FALSE;
  IXMLDOMNode* n = wrap(tree, node);
  if (!n) return E_OUTOFMEMORY;
  if constexpr (std::is_same_v<I, IXMLDOMNode>) {
    *out = n;
    return S_OK;
  } else {
    // QueryInterface adds the caller's reference and Release drops the one wrap() gave. If the
    // interface is refused, that Release destroys the object.
    HRESULT hr = n->QueryInterface(InterfaceId<I>::get(), reinterpret_cast<void**>(out));
    n->Release();
    return hr;
  }
}

// The node an argument object stands for, when it is one of ours and in the same tree.
xmlNodePtr node_of(IXMLDOMNode* object, const std::shared_ptr<Tree>& tree) {
  auto* core = object ? dynamic_cast<NodeCore*>(object) : nullptr;
  if (!core) return nullptr;
  // For a Document this takes its own mutex while the caller already holds the tree's mutex, so
  // that is the lock order to keep.
  Target t = core->target();
  // Trees are compared by identity. A node obtained before a load belongs to the earlier tree and
  // is refused by objects on the new one.
  return t.tree == tree ? t.node : nullptr;
}

bool is_ancestor_or_self(const xmlNode* maybe_ancestor, const xmlNode* node) {
  for (; node; node = node->parent)
    if (node == maybe_ancestor) return true;
  return false;
}

// Children a DOM node offers: none for attributes (their value is not a node here) and for
// the document type.
xmlNodePtr first_child(const xmlNode* n) {
  // An entity reference is excluded as well: in libxml2 its children pointer leads to the entity's
  // declaration, which is not content of its own.
  if (n->type != XML_ELEMENT_NODE && n->type != XML_DOCUMENT_NODE) return nullptr;
  return n->children;
}

// An attribute's next pointer leads to the element's next attribute, which the DOM does not count
// as a sibling.
xmlNodePtr next_sibling(const xmlNode* n) { return n->type == XML_ATTRIBUTE_NODE ? nullptr : n->next; }

// ---- linking, which libxml2's own calls would do with merging and freeing -----------------

void unlink_to_orphans(Tree& tree, xmlNodePtr n) {
  // Unlinking comes first, so that the tree receives a node with no ties to its former parent and
  // siblings.
  xmlUnlinkNode(n);
  tree.orphan(n);
}

// Takes a node from wherever it stands, before it is linked elsewhere. A node fresh from
// createElement has no parent but was registered with orphan(), so adopt() is called whether or
// not anything was unlinked.
void detach_for_link(Tree& tree, xmlNodePtr n) {
  if (n->parent) xmlUnlinkNode(n);
  tree.adopt(n);
}

// The node must already be detached. xmlAddChild is not used because it may merge a text node into
// its neighbour and free it, which would leave node objects pointing at freed memory.
void link_last(xmlNodePtr parent, xmlNodePtr n) {
  n->parent = parent;
  n->next = nullptr;
  n->prev = parent->last;
  if (parent->last) parent->last->next = n;
  else parent->children = n;
  parent->last = n;
}

// `ref` must have a parent. The parent's last pointer needs no change, because `ref` still follows
// the new node.
void link_before(xmlNodePtr ref, xmlNodePtr n) {
  n->parent = ref->parent;
  n->next = ref;
  n->prev = ref->prev;
  if (ref->prev) ref->prev->next = n;
  else ref->parent->children = n;
  ref->prev = n;
}

// What may stand below a parent: the DOM's rules.
HRESULT check_child(const xmlNode* parent, const xmlNode* child, const xmlNode* replacing) {
  switch (child->type) {
    case XML_ATTRIBUTE_NODE: case XML_DOCUMENT_NODE: case XML_DTD_NODE:
      return E_INVALIDARG;
    default:
      break;
  }
  // Putting a node below itself or below its own descendant would close a loop, and walks along
  // the parent pointers would never end.
  if (is_ancestor_or_self(child, parent)) return E_INVALIDARG;
  if (parent->type == XML_ELEMENT_NODE) return S_OK;
  if (parent->type != XML_DOCUMENT_NODE) return E_FAIL;
  if (child->type == XML_COMMENT_NODE || child->type == XML_PI_NODE) return S_OK;
  // What is left here is a document as parent. It takes one element at most, so text is refused.
  // The child itself is skipped in the count, so the root can be moved to the end, and so is
  // `replacing`, so that root <a> can give way to <b>.
  if (child->type != XML_ELEMENT_NODE) return E_FAIL;
  // One document element.
  for (xmlNodePtr c = parent->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && c != child && c != replacing) return E_FAIL;
  return S_OK;
}

// ---- node lists ---------------------------------------------------------------------------

class NodeList final : public IXMLDOMNodeList {
 public:
  // A fixed selection.
  NodeList(std::shared_ptr<Tree> tree, std::vector<xmlNodePtr> nodes) : tree_(std::move(tree)), nodes_(std::move(nodes)) {}
  // The live children of a node.
  NodeList(std::shared_ptr<Tree> tree, xmlNodePtr parent) : tree_(std::move(tree)), parent_(parent) {}

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IXMLDOMNodeList) {
      AddRef();
      *object = static_cast<IXMLDOMNodeList*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The count starts at 1, so whoever creates the object owns the first reference.
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The decremented value is kept in a local: exactly one thread sees zero, and no member is
    // read after the delete.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT get_item(LONG index, IXMLDOMNode** node) override {
    if (!node) return E_POINTER;
    std::lock_guard lock(tree_->mutex());
    return give(node, tree_, at(index));
  }
  HRESULT get_length(LONG* length) override {
    if (!length) return E_POINTER;
    std::lock_guard lock(tree_->mutex());
    *length = static_cast<LONG>(count());
    return S_OK;
  }
  HRESULT nextNode(IXMLDOMNode** node) override {
    if (!node) return E_POINTER;
    std::lock_guard lock(tree_->mutex());
    // The cursor is a position, not a node. In a live list of a, b, c, removing a after it was
    // returned makes the next call give c, because position 1 now holds c.
    xmlNodePtr n = at(cursor_);
    // Past the end the cursor stays put, so repeated calls give S_FALSE, and a child appended
    // later to a live list is still delivered.
    if (n) ++cursor_;
    return give(node, tree_, n);
  }
  HRESULT reset() override {
    std::lock_guard lock(tree_->mutex());
    cursor_ = 0;
    return S_OK;
  }

 private:
  ~NodeList() = default;

  std::size_t count() const {
    // A null parent_ marks a fixed selection; otherwise the children are counted afresh on each
    // call.
    if (!parent_) return nodes_.size();
    std::size_t n = 0;
    for (xmlNodePtr c = first_child(parent_); c; c = next_sibling(c)) ++n;
    return n;
  }
  xmlNodePtr at(LONG index) const {
    if (index < 0) return nullptr;
    if (!parent_) return static_cast<std::size_t>(index) < nodes_.size() ? nodes_[index] : nullptr;
    // Each lookup walks from the first child, so stepping through 1000 live children takes about
    // half a million steps in total.
    xmlNodePtr c = first_child(parent_);
    for (LONG i = 0; c && i < index; ++i) c = next_sibling(c);
    return c;
  }

  std::atomic<ULONG> refs_{1};
  // Keeps alive the tree that the raw node pointers below belong to.
  std::shared_ptr<Tree> tree_;
  std::vector<xmlNodePtr> nodes_;
  xmlNodePtr parent_ = nullptr;
  // Guarded by the tree's mutex, like the nodes it counts.
  LONG cursor_ = 0;
};

// ---- attribute maps -----------------------------------------------------------------------

class AttributeMap final : public IXMLDOMNamedNodeMap {
 public:
  // Holds only the element and no copy of its attributes, so the map shows later changes too.
  AttributeMap(std::shared_ptr<Tree> tree, xmlNodePtr element) : tree_(std::move(tree)), element_(element) {}

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IXMLDOMNamedNodeMap) {
      AddRef();
      *object = static_cast<IXMLDOMNamedNodeMap*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT getNamedItem(LPCOLESTR name, IXMLDOMNode** node) override {
    if (!node) return E_POINTER;
    *node = nullptr;
    if (!name) return E_INVALIDARG;
    std::lock_guard lock(tree_->mutex());
    // The cast works because xmlAttr and xmlNode begin with the same fields, up to the document
    // pointer. A missing attribute stays null through it and gives S_FALSE.
    return give(node, tree_, reinterpret_cast<xmlNodePtr>(find_attribute(element_, in_text(name))));
  }

  HRESULT setNamedItem(IXMLDOMNode* item, IXMLDOMNode** out) override {
    if (out) *out = nullptr;
    std::lock_guard lock(tree_->mutex());
    xmlNodePtr node = node_of(item, tree_);
    if (!node || node->type != XML_ATTRIBUTE_NODE) return E_INVALIDARG;
    auto* attr = reinterpret_cast<xmlAttrPtr>(node);
    if (attr->parent && attr->parent != element_) return E_FAIL;  // in use by another element
    // An attribute that already stands on this element needs no linking; adding it again would
    // break the chain.
    if (attr->parent != element_) {
      // The old attribute has to be looked up before the new one is linked, or the search could
      // find the new one.
      xmlAttrPtr old = find_attribute(element_, qualified_name(node));
      tree_->adopt(node);
      attr->parent = element_;
      if (old) {
        // In the old attribute's place, so that attribute order stays as written.
        attr->prev = old->prev;
        attr->next = old->next;
        if (old->prev) old->prev->next = attr;
        else element_->properties = attr;
        if (old->next) old->next->prev = attr;
        // Clears the old attribute's own links, so that it no longer leads into the element's list
        // when the tree takes charge of it.
        old->prev = old->next = nullptr;
        old->parent = nullptr;
        tree_->orphan(reinterpret_cast<xmlNodePtr>(old));
      } else {
        attr->next = nullptr;
        attr->prev = nullptr;
        // libxml2 keeps no pointer to the last attribute of an element, so the end is found by
        // walking.
        xmlAttrPtr last = element_->properties;
        while (last && last->next) last = last->next;
        if (last) {
          last->next = attr;
          attr->prev = last;
        } else {
          element_->properties = attr;
        }
      }
    }
    // What comes back is the attribute just set, with a reference added, and not the one it
    // replaced.
    if (!out) return S_OK;
    item->AddRef();
    *out = item;
    return S_OK;
  }

  HRESULT get_item(LONG index, IXMLDOMNode** node) override {
    if (!node) return E_POINTER;
    std::lock_guard lock(tree_->mutex());
    xmlAttrPtr a = index < 0 ? nullptr : element_->properties;
    for (LONG i = 0; a && i < index; ++i) a = a->next;
    return give(node, tree_, reinterpret_cast<xmlNodePtr>(a));
  }

  HRESULT get_length(LONG* length) override {
    if (!length) return E_POINTER;
    std::lock_guard lock(tree_->mutex());
    LONG n = 0;
    for (xmlAttrPtr a = element_->properties; a; a = a->next) ++n;
    *length = n;
    return S_OK;
  }

 private:
  ~AttributeMap() = default;

  std::atomic<ULONG> refs_{1};
  std::shared_ptr<Tree> tree_;
  xmlNodePtr element_;
};

// ---- nodes --------------------------------------------------------------------------------

// The IXMLDOMNode operations, for each interface a node object shows.
template <class Interface>
class NodeBase : public Interface, public NodeCore {
 public:
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT get_nodeName(BSTR* name) override {
    if (!name) return E_POINTER;
    // The tree is fetched before locking, since a Document's target() uses a mutex of its own. The
    // local copy is declared before the lock, so the mutex is released before the tree's reference
    // goes. The other operations follow the same order.
    auto [tree, n] = target();
    std::lock_guard lock(tree->mutex());
    switch (n->type) {
      case XML_TEXT_NODE: return out_bstr(name, "#text");
      case XML_CDATA_SECTION_NODE: return out_bstr(name, "#cdata-section");
      case XML_COMMENT_NODE: return out_bstr(name, "#comment");
      case XML_DOCUMENT_NODE: return out_bstr(name, "#document");
      default: return out_bstr(name, qualified_name(n));
    }
  }

  HRESULT get_nodeValue(VARIANT* value) override {
    if (!value) return E_POINTER;
    // The old content is overwritten without being freed, as usual for an output variant.
    VariantInit(value);
    auto [tree, n] = target();
    std::lock_guard lock(tree->mutex());
    switch (n->type) {
      case XML_ATTRIBUTE_NODE:
        return out_variant_text(value, attribute_value(reinterpret_cast<xmlAttrPtr>(n)));
      case XML_TEXT_NODE: case XML_CDATA_SECTION_NODE: case XML_COMMENT_NODE: case XML_PI_NODE:
        // A node of these types without content gives an empty string, not VT_NULL.
        return out_variant_text(value, n->content ? C(n->content) : "");
      default:
        value->vt = VT_NULL;
        return S_FALSE;
    }
  }

  HRESULT put_nodeValue(VARIANT value) override {
    std::string text;
    // The value is converted and checked before the lock is taken, so a bad one leaves the node
    // untouched.
    if (HRESULT hr = variant_text(value, text); FAILED(hr)) return hr;
    auto [tree, n] = target();
    std::lock_guard lock(tree->mutex());
    return set_value(n, text);
  }

  HRESULT get_nodeType(DOMNodeType* type) override {
    if (!type) return E_POINTER;
    // No lock is taken here: nothing in this code changes a node's type once it is built.
    auto [tree, n] = target();
    switch (n->type) {
      case XML_ELEMENT_NODE: *type = NODE_ELEMENT; break;
      case XML_ATTRIBUTE_NODE: *type = NODE_ATTRIBUTE; break;
      case XML_TEXT_NODE: *type = NODE_TEXT; break;
      case XML_CDATA_SECTION_NODE: *type = NODE_CDATA_SECTION; break;
      case XML_ENTITY_REF_NODE: *type = NODE_ENTITY_REFERENCE; break;
      case XML_PI_NODE: *type = NODE_PROCESSING_INSTRUCTION; break;
      case XML_COMMENT_NODE: *type = NODE_COMMENT; break;
      case XML_DOCUMENT_NODE: *type = NODE_DOCUMENT; break;
      case XML_DTD_NODE: *type = NODE_DOCUMENT_TYPE; break;
      default: *type = NODE_INVALID; break;
    }
    return S_OK;
  }

  HRESULT get_parentNode(IXMLDOMNode** parent) override {
    if (!parent) return E_POINTER;
    auto [tree, n] = target();
    std::lock_guard lock(tree->mutex());
    // libxml2 stores the owning element as an attribute's parent, but the DOM gives attributes no
    // parent. The document element's parent is the document; a detached node has none and gives
    // S_FALSE.
    xmlNodePtr p = n->type == XML_ATTRIBUTE_NODE || n->type == XML_DOCUMENT_NODE ? nullptr : n->parent;
    return give(parent, tree, p);
  }

  HRESULT get_childNodes(IXMLDOMNodeList** children) override {
    if (!children) return E_POINTER;
    auto [tree, n] = target();
    *children = new (std::nothrow) NodeList(tree, n);
    return *children ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT get_firstChild(IXMLDOMNode** child) override {
    if (!child) return E_POINTER;
    auto [tree, n] = target();
    std::lock_guard lock(tree->mutex());
    return give(child, tree, first_child(n));
  }

  HRESULT get_nextSibling(IXMLDOMNode** sibling) override {
    if (!sibling) return E_POINTER;
    auto [tree, n] = target();
    std::lock_guard lock(tree->mutex());
    return give(sibling, tree, next_sibling(n));
  }

  HRESULT get_attributes(IXMLDOMNamedNodeMap** attributes) override {
    if (!attributes) return E_POINTER;
    *attributes = nullptr;
    auto [tree, n] = target();
    if (n->type != XML_ELEMENT_NODE) return S_FALSE;
    *attributes = new (std::nothrow) AttributeMap(tree, n);
    return *attributes ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT get_ownerDocument(IXMLDOMDocument** document) override {
    if (!document) return E_POINTER;
    auto [tree, n] = target();
    *document = nullptr;
    // The document handed out otherwise is a new object on the same tree. Edits through either are
    // seen by both, but a later load on one leaves the other on the old tree.
    if (n->type == XML_DOCUMENT_NODE) return S_FALSE;  // a document has no owner
    *document = document_on(tree);
    return *document ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT appendChild(IXMLDOMNode* new_child, IXMLDOMNode** out_new_child) override {
    if (out_new_child) *out_new_child = nullptr;
    auto [tree, n] = target();
    std::lock_guard lock(tree->mutex());
    xmlNodePtr child = node_of(new_child, tree);
    if (!child) return E_INVALIDARG;
    // The check comes before detaching, so a refused child stays where it was. A child already
    // here moves to the end: appending a to a, b, c gives b, c, a.
    if (HRESULT hr = check_child(n, child, nullptr); FAILED(hr)) return hr;
    detach_for_link(*tree, child);
    link_last(n, child);
    return hand_back(new_child, out_new_child);
  }

  HRESULT replaceChild(IXMLDOMNode* new_child, IXMLDOMNode* old_child, IXMLDOMNode** out_old_child) override {
    if (out_old_child) *out_old_child = nullptr;
    auto [tree, n] = target();
    std::lock_guard lock(tree->mutex());
    xmlNodePtr fresh = node_of(new_child, tree);
    xmlNodePtr old = node_of(old_child, tree);
    // The type is tested as well as the parent, because an attribute's parent pointer also names
    // this element though it is not among the children.
    if (!fresh || !old || old->parent != n || old->type == XML_ATTRIBUTE_NODE) return E_INVALIDARG;
    // Replacing a node by itself changes nothing; going on would detach the very node used as the
    // insertion point.
    if (fresh != old) {
      if (HRESULT hr = check_child(n, fresh, old); FAILED(hr)) return hr;
      // The order matters: the new node leaves its old place, is put before `old` while that is
      // still linked, and only then is `old` removed. So a, old, c becomes a, fresh, old, c and
      // then a, fresh, c.
      detach_for_link(*tree, fresh);
      link_before(old, fresh);
      unlink_to_orphans(*tree, old);
    }
    return hand_back(old_child, out_old_child);
  }

  HRESULT removeChild(IXMLDOMNode* child, IXMLDOMNode** out_old_child) override {
    if (out_old_child) *out_old_child = nullptr;
    auto [tree, n] = target();
    std::lock_guard lock(tree->mutex());
    xmlNodePtr c = node_of(child, tree);
    if (!c || c->parent != n || c->type == XML_ATTRIBUTE_NODE) return E_INVALIDARG;
    unlink_to_orphans(*tree, c);
    return hand_back(child, out_old_child);
  }

  HRESULT get_text(BSTR* text) override {
    if (!text) return E_POINTER;
    auto [tree, n] = target();
    std::lock_guard lock(tree->mutex());
    std::string joined;
    // The text may be a view into the tree, so it is copied out while the lock is held.
    return out_bstr(text, text_of(n, joined));
  }

  HRESULT put_text(LPCOLESTR text) override {
    std::string value = in_text(text);
    if (!is_xml_text(value)) return E_INVALIDARG;
    auto [tree, n] = target();
    std::lock_guard lock(tree->mutex());
    // For an element the children are set aside and one text node takes their place. Other types
    // go through set_value(), which refuses a document.
    if (n->type != XML_ELEMENT_NODE) return set_value(n, value);
    while (n->children) unlink_to_orphans(*tree, n->children);
    if (value.empty()) return S_OK;
    // The text is stored literally, so "a &amp; b" keeps its five extra characters instead of
    // turning into "a & b".
    xmlNodePtr t = xmlNewDocTextLen(n->doc, X(value), static_cast<int>(value.size()));
    if (!t) return E_OUTOFMEMORY;
    link_last(n, t);
    return S_OK;
  }

  HRESULT get_xml(BSTR* xml) override {
    if (!xml) return E_POINTER;
    auto [tree, n] = target();
    std::lock_guard lock(tree->mutex());
    return out_bstr(xml, node_xml(n));
  }

  HRESULT selectSingleNode(LPCOLESTR query, IXMLDOMNode** node) override {
    if (!node) return E_POINTER;
    *node = nullptr;
    if (!query) return E_INVALIDARG;
    auto [tree, n] = target();
    std::lock_guard lock(tree->mutex());
    // A query that is just one child name is answered by looking through the children, without
    // running XPath. Other queries, and other node types, take the general path below.
    if (n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_NODE) {
      char room[64];
      std::string spill;
      if (const auto name = single_name_step(short_text(query, room, spill)))
        return give(node, tree, first_child_named(n, *name));
    }
    auto found = select_nodes(tree->doc(), n, u16_view(query));
    // A query that could not be run is E_FAIL; one that ran and matched nothing gives S_FALSE with
    // a null node.
    if (!found) return E_FAIL;
    return give(node, tree, found->empty() ? nullptr : found->front());
  }

  HRESULT selectNodes(LPCOLESTR query, IXMLDOMNodeList** nodes) override {
    if (!nodes) return E_POINTER;
    *nodes = nullptr;
    if (!query) return E_INVALIDARG;
    auto [tree, n] = target();
    std::lock_guard lock(tree->mutex());
    // The result is a snapshot: nodes added later do not join the list, and nodes removed from the
    // tree stay in it.
    auto found = select_nodes(tree->doc(), n, u16_view(query));
    if (!found) return E_FAIL;
    *nodes = new (std::nothrow) NodeList(tree, std::move(*found));
    return *nodes ? S_OK : E_OUTOFMEMORY;
  }

 protected:
  // Release() deletes through this base class, so the destructor must be virtual for the derived
  // members to be destroyed.
  virtual ~NodeBase() = default;

  // QueryInterface for IUnknown and IXMLDOMNode; the classes add their own interface.
  HRESULT query_node(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    // Both identifiers give the same pointer, so an object has one IUnknown identity whichever way
    // it is asked.
    if (riid == IID_IUnknown || riid == IID_IXMLDOMNode) {
      AddRef();
      *object = static_cast<IXMLDOMNode*>(this);
      return S_OK;
    }
    // NodeCore is a second base at a different address, so the void pointer may only be cast back
    // to NodeCore, as child_step() does.
    if (riid == kNodeCoreId) {
      AddRef();
      *object = static_cast<NodeCore*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

  static HRESULT set_value(xmlNodePtr n, const std::string& text) {
    switch (n->type) {
      case XML_ATTRIBUTE_NODE:
        set_attribute_value(reinterpret_cast<xmlAttrPtr>(n), text);
        return S_OK;
      case XML_TEXT_NODE: case XML_CDATA_SECTION_NODE: case XML_COMMENT_NODE: case XML_PI_NODE:
        // For these types libxml2 stores the text as it stands. Attributes keep their value in
        // child nodes and so need the separate path above.
        xmlNodeSetContentLen(n, X(text), static_cast<int>(text.size()));
        return S_OK;
      default:
        return E_FAIL;
    }
  }

  // Returns the caller's own object with one more reference, not a new wrapper.
  static HRESULT hand_back(IXMLDOMNode* node, IXMLDOMNode** out) {
    if (out) {
      node->AddRef();
      *out = node;
    }
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

// Serves the node types without an interface of their own here, such as text, comments and
// processing instructions.
class PlainNode final : public NodeBase<IXMLDOMNode> {
 public:
  PlainNode(std::shared_ptr<Tree> tree, xmlNodePtr node) : tree_(std::move(tree)), node_(node) {}
  Target target() override { return {tree_, node_}; }
  HRESULT QueryInterface(REFIID riid, void** object) override { return query_node(riid, object); }

 private:
  std::shared_ptr<Tree> tree_;
  xmlNodePtr node_;
};

class Element final : public NodeBase<IXMLDOMElement> {
 public:
  Element(std::shared_ptr<Tree> tree, xmlNodePtr node) : tree_(std::move(tree)), node_(node) {}
  Target target() override { return {tree_, node_}; }

  HRESULT QueryInterface(REFIID riid, void** object) override {
    // A null `object` skips this test and is turned into E_POINTER by query_node().
    if (object && riid == IID_IXMLDOMElement) {
      AddRef();
      *object = static_cast<IXMLDOMElement*>(this);
      return S_OK;
    }
    return query_node(riid, object);
  }

  HRESULT get_tagName(BSTR* name) override {
    if (!name) return E_POINTER;
    // The member can be used directly because an element object never changes its tree, unlike a
    // Document.
    std::lock_guard lock(tree_->mutex());
    return out_bstr(name, qualified_name(node_));
  }

  HRESULT getAttribute(LPCOLESTR name, VARIANT* value) override {
    if (!value) return E_POINTER;
    VariantInit(value);
    // Set before the lookup, so a missing attribute gives VT_NULL with S_FALSE, while a present
    // but empty one gives an empty string with S_OK.
    value->vt = VT_NULL;
    if (!name) return E_INVALIDARG;
    char room[64];
    std::string spill;
    const std::string_view key = short_text(name, room, spill);
    std::lock_guard lock(tree_->mutex());
    xmlAttrPtr a = find_attribute(node_, key);
    if (!a) return S_FALSE;
    return out_variant_text(value, attribute_value(a));
  }

  HRESULT setAttribute(LPCOLESTR name, VARIANT value) override {
    std::string key = in_text(name);
    if (!is_valid_name(key)) return E_INVALIDARG;
    std::string text;
    if (HRESULT hr = variant_text(value, text); FAILED(hr)) return hr;
    std::lock_guard lock(tree_->mutex());
    // An existing attribute is changed in place, which keeps its position and the attribute
    // objects that point at it.
    if (xmlAttrPtr a = find_attribute(node_, key)) {
      set_attribute_value(a, text);
      return S_OK;
    }
    // Created without a value and filled by the same function as an existing attribute. It is
    // linked at once, so it is never registered as an orphan.
    xmlAttrPtr a = xmlNewDocProp(node_->doc, X(key), nullptr);
    if (!a) return E_OUTOFMEMORY;
    set_attribute_value(a, text);
    a->parent = node_;
    xmlAttrPtr last = node_->properties;
    while (last && last->next) last = last->next;
    if (last) {
      last->next = a;
      a->prev = last;
    } else {
      node_->properties = a;
    }
    return S_OK;
  }

 private:
  std::shared_ptr<Tree> tree_;
  xmlNodePtr node_;
};

class Attribute final : public NodeBase<IXMLDOMAttribute> {
 public:
  Attribute(std::shared_ptr<Tree> tree, xmlNodePtr node) : tree_(std::move(tree)), node_(node) {}
  Target target() override { return {tree_, node_}; }

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object && riid == IID_IXMLDOMAttribute) {
      AddRef();
      *object = static_cast<IXMLDOMAttribute*>(this);
      return S_OK;
    }
    return query_node(riid, object);
  }

  HRESULT get_name(BSTR* name) override {
    if (!name) return E_POINTER;
    std::lock_guard lock(tree_->mutex());
    return out_bstr(name, qualified_name(node_));
  }
  HRESULT get_value(VARIANT* value) override { return get_nodeValue(value); }
  HRESULT put_value(VARIANT value) override { return put_nodeValue(value); }

 private:
  std::shared_ptr<Tree> tree_;
  xmlNodePtr node_;
};

class Document final : public NodeBase<IXMLDOMDocument> {
 public:
  explicit Document(std::shared_ptr<Tree> tree) : tree_(std::move(tree)) {}

  Target target() override {
    // This mutex guards only the tree_ pointer; the tree's contents have their own. Since
    // node_of() can arrive here with a tree's mutex held, code that holds mutex_ must not wait for
    // a tree's mutex.
    std::lock_guard lock(mutex_);
    return {tree_, reinterpret_cast<xmlNodePtr>(tree_->doc())};
  }

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object && riid == IID_IXMLDOMDocument) {
      AddRef();
      *object = static_cast<IXMLDOMDocument*>(this);
      return S_OK;
    }
    return query_node(riid, object);
  }

  HRESULT get_documentElement(IXMLDOMElement** element) override {
    if (!element) return E_POINTER;
    auto [tree, n] = target();
    std::lock_guard lock(tree->mutex());
    // Comments and processing instructions before the root are skipped. An empty document has no
    // root and gives S_FALSE.
    return give(element, tree, xmlDocGetRootElement(tree->doc()));
  }

  HRESULT createElement(LPCOLESTR tag_name, IXMLDOMElement** element) override {
    if (!element) return E_POINTER;
    *element = nullptr;
    std::string name = in_text(tag_name);
    if (!is_valid_name(name)) return E_FAIL;
    auto [tree, n] = target();
    std::lock_guard lock(tree->mutex());
    xmlNodePtr e = xmlNewDocNode(tree->doc(), nullptr, X(name), nullptr);
    if (!e) return E_OUTOFMEMORY;
    // The new element has no parent, so the tree takes charge of it before give() runs; if
    // wrapping fails, the node is still accounted for.
    tree->orphan(e);
    return give(element, tree, e);
  }

  HRESULT createAttribute(LPCOLESTR name, IXMLDOMAttribute** attribute) override {
    if (!attribute) return E_POINTER;
    *attribute = nullptr;
    std::string key = in_text(name);
    if (!is_valid_name(key)) return E_FAIL;
    auto [tree, n] = target();
    std::lock_guard lock(tree->mutex());
    xmlAttrPtr a = xmlNewDocProp(tree->doc(), X(key), nullptr);
    if (!a) return E_OUTOFMEMORY;
    // The attribute waits as an orphan until setNamedItem() adopts it.
    tree->orphan(reinterpret_cast<xmlNodePtr>(a));
    return give(attribute, tree, reinterpret_cast<xmlNodePtr>(a));
  }

  HRESULT get_async(VARIANT_BOOL* async) override {
    if (!async) return E_POINTER;
    *async = async_.load() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  // The flag is only stored and reported: load() finishes its work before returning whatever the
  // setting.
  HRESULT put_async(VARIANT_BOOL async) override {
    async_ = async != VARIANT_FALSE;
    return S_OK;
  }

  HRESULT load(VARIANT source, VARIANT_BOOL* is_successful) override {
    if (is_successful) *is_successful = VARIANT_FALSE;
    // Only a string naming a file is accepted; any other type is refused before the current tree
    // is touched.
    if (source.vt != VT_BSTR) return E_INVALIDARG;
    auto bytes = read_phone_file(u16_view(source.bstrVal));
    // A file that cannot be read ends like one that cannot be parsed: S_FALSE, an empty document
    // and the reason in the last error.
    if (!bytes) return failed_load(bytes.error());
    return finish_load(parse_bytes(*bytes), is_successful);
  }

  HRESULT loadXML(LPCOLESTR xml, VARIANT_BOOL* is_successful) override {
    if (is_successful) *is_successful = VARIANT_FALSE;
    return finish_load(parse_text(u16_view(xml)), is_successful);
  }

  HRESULT save(VARIANT destination) override {
    if (destination.vt != VT_BSTR || !destination.bstrVal) return E_INVALIDARG;
    auto [tree, n] = target();
    Result<std::string> bytes = Error{ERROR_INVALID_DATA};
    {
      // The lock covers only turning the tree into bytes, so other threads need not wait for the
      // file to be written.
      std::lock_guard lock(tree->mutex());
      // An empty document would replace a file with nothing.
      if (!xmlDocGetRootElement(tree->doc())) return E_FAIL;
      bytes = document_bytes(*tree);
    }
    if (!bytes) return fail_with_error(bytes.error());
    auto written = replace_phone_file(u16_view(destination.bstrVal), *bytes);
    if (!written) return fail_with_error(written.error());
    return S_OK;
  }

 private:
  ~Document() override = default;

  static HRESULT fail_with_error(DWORD error) {
    SetLastError(error);
    return HRESULT_FROM_WIN32(error);
  }

  HRESULT failed_load(DWORD error) {
    // The earlier content is dropped even though the load failed. The error is set after the swap,
    // since work done in between could overwrite it.
    replace_tree(empty_tree());
    SetLastError(error);
    return S_FALSE;
  }

  HRESULT finish_load(Result<std::shared_ptr<Tree>> parsed, VARIANT_BOOL* is_successful) {
    if (!parsed) return failed_load(parsed.error());
    replace_tree(*parsed);
    if (is_successful) *is_successful = VARIANT_TRUE;
    return S_OK;
  }

  void replace_tree(std::shared_ptr<Tree> tree) {
    std::lock_guard lock(mutex_);
    // Only this Document moves to the new tree. Node objects handed out earlier share ownership of
    // the old one and go on working on it.
    tree_ = std::move(tree);
  }

  std::mutex mutex_;
  std::shared_ptr<Tree> tree_;
  std::atomic<bool> async_{true};
};

IXMLDOMNode* wrap(const std::shared_ptr<Tree>& tree, xmlNodePtr node) {
  switch (node->type) {
    case XML_ELEMENT_NODE: return new (std::nothrow) Element(tree, node);
    case XML_ATTRIBUTE_NODE: return new (std::nothrow) Attribute(tree, node);
    // A document node is wrapped in another Document on the same tree, not in the object the
    // caller started from.
    case XML_DOCUMENT_NODE: return document_on(tree);
    default: return new (std::nothrow) PlainNode(tree, node);
  }
}

}  // namespace

IXMLDOMDocument* document_on(std::shared_ptr<Tree> tree) { return new (std::nothrow) Document(std::move(tree)); }

HRESULT create_document(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  std::shared_ptr<Tree> tree;
  try {
    tree = empty_tree();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  IXMLDOMDocument* doc = document_on(std::move(tree));
  if (!doc) return E_OUTOFMEMORY;
  // On success the caller holds the only reference after the Release below. For an unknown
  // interface that Release destroys the document, and `object` stays null.
  HRESULT hr = doc->QueryInterface(riid, object);
  doc->Release();
  return hr;
}

}  // namespace platform::xml

namespace platform {

namespace {

// The element or document a node object of this module stands for, with its tree; no node
// when the object is another's or another kind of node, or the name is not one step.
struct ChildStep {
  xml::Target target;
  // A view into the caller's `room` or `spill`, which must therefore outlive this struct.
  std::string_view name;
};

std::optional<ChildStep> child_step(IXMLDOMNode* node, std::u16string_view name, char (&room)[64], std::string& spill) {
  void* found = nullptr;
  if (!node || node->QueryInterface(xml::kNodeCoreId, &found) != S_OK || !found) return std::nullopt;
  node->Release();  // the caller's reference keeps the object while this call runs
  auto* core = static_cast<xml::NodeCore*>(found);
  // The query a caller would pass reads up to its first NUL.
  if (const auto nul = name.find(u'\0'); nul != std::u16string_view::npos) name = name.substr(0, nul);
  // Given "ab", a NUL and "cd", only "ab" is left to be looked up here.
  const auto step = xml::single_name_step(xml::short_text(name, room, spill));
  if (!step) return std::nullopt;
  xml::Target target = core->target();
  if (target.node->type != XML_ELEMENT_NODE && target.node->type != XML_DOCUMENT_NODE) return std::nullopt;
  return ChildStep{std::move(target), *step};
}

}  // namespace

HRESULT child_element_text(IXMLDOMNode* node, std::u16string_view name, std::u16string& text) {
  text.clear();
  char room[64];
  std::string spill;
  auto step = child_step(node, name, room, spill);
  // E_NOTIMPL says that this shortcut cannot answer for such an object or name, which differs from
  // S_FALSE for a child that is not there. `text` is empty in both cases.
  if (!step) return E_NOTIMPL;
  // Locked after child_step(), because target() may need a Document's own mutex. `step` is
  // declared earlier and so holds the tree until the lock is gone.
  std::lock_guard lock(step->target.tree->mutex());
  const xmlNodePtr child = xml::first_child_named(step->target.node, step->name);
  if (!child) return S_FALSE;
  std::string joined;
  xml::assign_utf16(text, xml::text_of(child, joined));
  return S_OK;
}

HRESULT child_element_attribute(IXMLDOMNode* node, std::u16string_view name, std::u16string_view attribute,
                                std::u16string& value) {
  value.clear();
  char room[64];
  std::string spill;
  auto step = child_step(node, name, room, spill);
  if (!step) return E_NOTIMPL;
  // A second room is needed because the child's name may still be a view into the first.
  char attribute_room[64];
  std::string attribute_spill;
  if (const auto nul = attribute.find(u'\0'); nul != std::u16string_view::npos) attribute = attribute.substr(0, nul);
  const std::string_view key = xml::short_text(attribute, attribute_room, attribute_spill);
  std::lock_guard lock(step->target.tree->mutex());
  const xmlNodePtr child = xml::first_child_named(step->target.node, step->name);
  if (!child) return S_FALSE;
  const xmlAttrPtr found = xml::find_attribute(child, key);
  // A missing child and a missing attribute both give S_FALSE; an attribute with an empty value
  // gives S_OK and empty text.
  if (!found) return S_FALSE;
  xml::assign_utf16(value, xml::attribute_value(found));
  return S_OK;
}

}  // namespace platform
