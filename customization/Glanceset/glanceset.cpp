/*
 * Loads a today description from an XML file into a record in memory, and rewrites single items of
 * such a file on disk. TodayInitialize reads the layout, then the items, into the Record that
 * copies share, and the getters answer from that record once it is marked as loaded.
 * ModifyTodayItem takes another path: it opens the document afresh, builds a new element from the
 * old item's attributes and its own arguments, and saves, without touching the record. Each
 * constructor starts COM for its own object, and the destructor ends it only when that start
 * succeeded.
 */
#include "customization/Glanceset/glanceset.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "customization/common/dom_reading.h"
#include "customization/common/text_number.h"
#include "platform/api/com.h"
#include "platform/api/sync.h"
#include "platform/api/xml.h"

using customization::attribute_long;
using customization::attribute_text;
using customization::child_element;
using customization::child_text;
using platform::Bstr;
using platform::ComRef;
using platform::ScopedVariant;

// `layout` and `items` may hold the remains of a failed read, so they count only while `loaded` is
// true.
struct CGlanceset::Record {
  bool loaded = false;
  Today_Layout_t layout{};
  std::vector<Today_Item_t> items;
};

namespace {

// Copies `text` into a field of N characters when it fits with its terminator.
template <std::size_t N>
bool copy_text(WCHAR (&field)[N], std::u16string_view text) {
  // A field of 10 characters takes a text of 9. A text of 10 is refused and the field is left
  // untouched.
  if (text.size() + 1 > N) return false;
  std::copy(text.begin(), text.end(), field);
  field[text.size()] = u'\0';
  return true;
}

// Whether a text fits a field of Today_Item_t with its terminator.
template <std::size_t Bytes>
bool fits(std::u16string_view text) {
  // Bytes comes from sizeof and so is divided by the character size: Para gives 100 characters,
  // which admits a text of 99.
  return text.size() + 1 <= Bytes / sizeof(WCHAR);
}

// False both for a missing child and for a text too long, and either makes the whole layout fail;
// item_text is the lenient counterpart for attributes.
template <std::size_t N>
bool read_text(IXMLDOMNode* section, LPCWSTR name, WCHAR (&field)[N]) {
  std::u16string text;
  return child_text(section, name, &text) && copy_text(field, text);
}

// A number of at most 19 characters, read up to its first non-digit.
bool read_number(IXMLDOMNode* section, LPCWSTR name, LONG* field) {
  constexpr std::size_t kLongestNumber = 19;
  std::u16string text;
  // The limit counts leading zeros too: an 8 padded with zeros to 19 characters is read, with one
  // more zero it is refused.
  if (!child_text(section, name, &text) || text.size() > kLongestNumber) return false;
  *field = TextToLong(text);
  return true;
}

// All ten children must be present and acceptable. The chain stops at the first that is not, with
// the earlier fields already filled, so the result is of no use on false.
bool read_layout(IXMLDOMNode* root, Today_Layout_t* l) {
  auto section = child_element(root, u"Layout");
  if (!section) return false;
  *l = Today_Layout_t{};
  IXMLDOMNode* s = section.get();
  return read_number(s, u"PluginWndWidth", &l->PluginWndWidth) &&
         read_number(s, u"PluginWndHeight", &l->PluginWndHeight) && read_number(s, u"IconWidth", &l->IconWidth) &&
         read_number(s, u"IconHeight", &l->IconHeight) && read_number(s, u"SIconWidth", &l->SIconWidth) &&
         read_number(s, u"SIconHeight", &l->SIconHeight) && read_number(s, u"FontSize", &l->FontSize) &&
         read_text(s, u"SelectIcon", l->SelectIcon) && read_text(s, u"SelectMode", l->SelectMode) &&
         read_text(s, u"TextShowMode", l->TextShowMode);
}

// An attribute that does not fit its field leaves it empty.
template <std::size_t N>
void item_text(IXMLDOMNamedNodeMap* a, LPCWSTR name, WCHAR (&field)[N]) {
  std::u16string text;
  if (attribute_text(a, name, &text)) copy_text(field, text);
}

// Does not report failure: a node without attributes gives a zeroed item that still takes its
// place in the list, which keeps the later indexes in step with the file.
Today_Item_t read_item(IXMLDOMNode* node) {
  Today_Item_t item{};
  ComRef<IXMLDOMNamedNodeMap> a;
  if (node->get_attributes(a.put()) != S_OK || !a) return item;
  item_text(a.get(), u"ID", item.ID);
  item_text(a.get(), u"ActionType", item.ActionType);
  item_text(a.get(), u"IconIndex", item.IconIndex);
  item_text(a.get(), u"SIconIndex", item.SIconIndex);
  // The result is ignored on purpose: a position that is missing or is no number leaves the 0 from
  // the initialisation.
  attribute_long(a.get(), u"IconX", &item.IconX);
  attribute_long(a.get(), u"IconY", &item.IconY);
  item_text(a.get(), u"WordIndex", item.WordIndex);
  attribute_long(a.get(), u"WordX", &item.WordX);
  attribute_long(a.get(), u"WordY", &item.WordY);
  item_text(a.get(), u"Link", item.Link);
  item_text(a.get(), u"Para", item.Para);
  return item;
}

// Loading and modifying both select through here, so an index means the same Item in either.
ComRef<IXMLDOMNodeList> items_of(IXMLDOMNode* list) {
  ComRef<IXMLDOMNodeList> nodes;
  if (list->selectNodes(u"Item", nodes.put()) != S_OK) return {};
  return nodes;
}

// Items read so far stay in `items` when one cannot be fetched.
bool read_items(IXMLDOMNode* root, std::vector<Today_Item_t>* items) {
  // Drops what an earlier failed attempt left; a retry would otherwise append to it.
  items->clear();
  auto list = child_element(root, u"TodayList");
  // A file without a TodayList is valid and has no items, unlike one without a Layout.
  if (!list) return true;
  auto nodes = items_of(list.get());
  if (!nodes) return false;
  LONG count = 0;
  if (FAILED(nodes->get_length(&count))) return false;
  items->reserve(static_cast<std::size_t>(std::max<LONG>(count, 0)));
  for (LONG i = 0; i < count; ++i) {
    ComRef<IXMLDOMNode> node;
    // S_FALSE is a success code that comes with no node, so the test is for S_OK and SUCCEEDED
    // would not do.
    if (nodes->get_item(i, node.put()) != S_OK || !node) return false;
    items->push_back(read_item(node.get()));
  }
  return true;
}

// The child element of `parent` whose name is exactly `name` (no query language involved).
ComRef<IXMLDOMNode> named_child(IXMLDOMNode* parent, LPCWSTR name) {
  ComRef<IXMLDOMNode> child;
  if (parent->get_firstChild(child.put()) != S_OK) return {};
  while (child) {
    DOMNodeType type = NODE_INVALID;
    Bstr child_name;
    // The type test passes over comments and white-space text. Names are compared as plain
    // characters, so `*` matches no element, and the first match wins.
    if (SUCCEEDED(child->get_nodeType(&type)) && type == NODE_ELEMENT && SUCCEEDED(child->get_nodeName(child_name.put())) &&
        child_name.view() == std::u16string_view(name))
      return child;
    ComRef<IXMLDOMNode> next;
    if (child->get_nextSibling(next.put()) != S_OK) return {};
    child = next;
  }
  return {};
}

bool set_text(IXMLDOMElement* element, LPCWSTR name, LPCWSTR value) {
  ScopedVariant v(value);
  return element->setAttribute(name, v) == S_OK;
}

bool set_number(IXMLDOMElement* element, LPCWSTR name, LONG value) {
  ScopedVariant v(value);
  return element->setAttribute(name, v) == S_OK;
}

// Carries a whole-number attribute of the old item over when it has one.
bool carry_number(IXMLDOMNamedNodeMap* old_attributes, IXMLDOMElement* element, LPCWSTR name) {
  LONG value = 0;
  // Nothing to carry counts as success: an item without WordX stays without it and still reads
  // back as 0.
  if (!attribute_long(old_attributes, name, &value)) return true;
  return set_number(element, name, value);
}

}  // namespace

CGlanceset::CGlanceset() : record_(std::make_shared<Record>()) {
  // SUCCEEDED also accepts S_FALSE, COM already started on this thread, which has to be balanced
  // by CoUninitialize as well. When the thread already runs in another mode the call fails and
  // nothing is owed.
  com_started_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
}

// The copy makes its own COM start and does not take over the other's flag, since each object ends
// COM for itself.
CGlanceset::CGlanceset(const CGlanceset& other) : record_(other.record_) {
  com_started_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
}

CGlanceset::~CGlanceset() {
  // The record holds plain values and no COM objects, so other copies can go on reading it after
  // this object is gone.
  record_.reset();
  if (com_started_) CoUninitialize();
}

// com_started_ stays as it is because it tells of this object's own start. The former record goes
// when no other copy holds it.
CGlanceset& CGlanceset::operator=(const CGlanceset& other) {
  record_ = other.record_;
  return *this;
}

bool CGlanceset::TodayInitialize(LPCWSTR path) {
  // Tested before the path: once loaded, a null or a different path also gets true, and nothing is
  // read.
  if (record_->loaded) return true;
  if (!path) return false;
  auto document = customization::load_document(path);
  if (!document) return false;
  auto root = customization::document_element(document.get());
  if (!root) return false;
  if (!read_layout(root.get(), &record_->layout)) return false;
  if (!read_items(root.get(), &record_->items)) return false;
  // Set last, so that a failure above leaves the getters refusing. The record is shared, so copies
  // see the load too.
  record_->loaded = true;
  return true;
}

bool CGlanceset::GetLayout(Today_Layout_t* layout) const {
  if (!record_->loaded || !layout) return false;
  *layout = record_->layout;
  return true;
}

LONG CGlanceset::GetItemCnt() const {
  return record_->loaded ? static_cast<LONG>(record_->items.size()) : 0;
}

bool CGlanceset::GetItem(int index, Today_Item_t* item) const {
  if (!record_->loaded || !item || index < 0 || static_cast<std::size_t>(index) >= record_->items.size()) return false;
  *item = record_->items[static_cast<std::size_t>(index)];
  return true;
}

// Needs no earlier TodayInitialize. Up to the save only the document in memory changes, so each
// early return leaves the file untouched.
bool CGlanceset::ModifyTodayItem(LPCWSTR path, LPCWSTR list_name, int index, LPCWSTR action_type, LPCWSTR icon_index,
                                 LPCWSTR word_index, LPCWSTR link, LPCWSTR para) {
  if (!path || !list_name || !action_type || !icon_index || !word_index || !link || !para || index < 0) return false;
  // What is written must read back whole: a cut link or parameters would start something else.
  if (!fits<sizeof(Today_Item_t::Link)>(link) || !fits<sizeof(Today_Item_t::Para)>(para)) return false;

  auto document = customization::load_document(path);
  if (!document) return false;
  auto root = customization::document_element(document.get());
  if (!root) return false;
  auto list = named_child(root.get(), list_name);
  if (!list) return false;
  auto nodes = items_of(list.get());
  if (!nodes) return false;
  ComRef<IXMLDOMNode> old_item;
  if (nodes->get_item(index, old_item.put()) != S_OK || !old_item) return false;
  ComRef<IXMLDOMNamedNodeMap> old_attributes;
  if (old_item->get_attributes(old_attributes.put()) != S_OK || !old_attributes) return false;

  ComRef<IXMLDOMElement> item;
  if (document->createElement(u"Item", item.put()) != S_OK || !item) return false;
  IXMLDOMElement* e = item.get();
  std::u16string id;
  // An old item without an ID is replaced by one without it.
  if (attribute_text(old_attributes.get(), u"ID", &id)) {
    constexpr std::size_t kLongestId = 9;
    if (id.size() > kLongestId) id.resize(kLongestId);
    if (!set_text(e, u"ID", id.c_str())) return false;
  }
  IXMLDOMNamedNodeMap* old = old_attributes.get();
  // The calls run from left to right, and the attributes appear in the saved file in that order.
  const bool written = set_text(e, u"ActionType", action_type) && set_text(e, u"IconIndex", icon_index) &&
                       carry_number(old, e, u"IconX") && carry_number(old, e, u"IconY") &&
                       set_text(e, u"WordIndex", word_index) && carry_number(old, e, u"WordX") &&
                       carry_number(old, e, u"WordY") && set_text(e, u"Link", link) && set_text(e, u"Para", para);
  if (!written) return false;

  ComRef<IXMLDOMNode> replaced;
  // The new element takes the old one's place, so the other items keep their indexes.
  if (list->replaceChild(e, old_item.get(), replaced.put()) != S_OK) return false;
  // The document object writes the new file beside the old one and renames it over it.
  ScopedVariant destination(path);
  return document->save(destination) == S_OK;
}

// Returning FALSE on process attach would make loading the library fail.
extern "C" BOOL DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
