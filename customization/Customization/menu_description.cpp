/*
 * Reads an XML menu description into records and answers lookups on them by id. LoadXml passes the
 * document's root through the Loader sections in a fixed order, and the first that fails ends the
 * load. A missing section or required child element is a failure, whereas an absent attribute
 * leaves its field at the default. A screen's Type picks the reader for its items, and an item's
 * ActionType then picks the fields. Screens belong to the object and are lent out as pointers,
 * while the other records are copied to the caller.
 */
#include "customization/Customization/menu_description.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "customization/common/dom_reading.h"
#include "customization/common/text_number.h"
#include "platform/api/com.h"
#include "platform/api/xml.h"

using customization::attribute_long;
using customization::attribute_text;
using customization::child_element;
using customization::child_text;
using platform::ComRef;

BOOL Menu_Screen_t::GetItem(int index, Menu_Item_t* item) const {
  if (!item || index < 0 || index >= GetItemCount()) return FALSE;
  *item = items_[static_cast<std::size_t>(index)];
  return TRUE;
}

namespace {

// A far edge of a rectangle; sums beyond the 32-bit range stop at its ends.
LONG far_edge(LONG origin, LONG extent) {
  // Widened before adding, since the 32-bit sum could overflow: 2147483647 + 1 becomes 2147483648
  // here and is then clamped to 2147483647.
  const std::int64_t sum = std::int64_t{origin} + extent;
  return static_cast<LONG>(std::clamp<std::int64_t>(sum, INT32_MIN, INT32_MAX));
}

// Fails only when the child's text cannot be had, and then leaves *value alone. Text that is no
// number still counts as read, so a bad number does not fail the section but a missing element
// does.
bool read_integer(IXMLDOMNode* section, LPCWSTR name, LONG* value) {
  std::u16string text;
  if (!child_text(section, name, &text)) return false;
  *value = TextToLong(text);
  return true;
}

// Attributes read as text or integer; absent ones leave the field as it is (cleared).
void read(IXMLDOMNamedNodeMap* attributes, LPCWSTR name, std::u16string* field) {
  attribute_text(attributes, name, field);
}
void read(IXMLDOMNamedNodeMap* attributes, LPCWSTR name, LONG* field) { attribute_long(attributes, name, field); }

// The attributes of every item of a "Menu" screen.
void read_menu_item(IXMLDOMNamedNodeMap* a, Menu_Item_t* item) {
  read(a, u"ID", &item->ID);
  read(a, u"ActionType", &item->ActionType);
  // Refers to the item's own field, so ActionType has to be read before this point. With no
  // ActionType the item gets its icons and caption and nothing further.
  const std::u16string& action = item->ActionType;
  if (action != u"CS") {
    read(a, u"IconIndex", &item->IconIndex);
    read(a, u"SIconIndex", &item->SIconIndex);
    read(a, u"WordIndex", &item->WordIndex);
  }
  if (action == u"IA") {
    read(a, u"IAID", &item->IAID);
  } else if (action == u"SM") {
    read(a, u"ScreenID", &item->ScreenID);
  } else if (action == u"PL" || action == u"WL" || action == u"CS" || action == u"LJ") {
    // The four launching actions share Link, Para and Prompt; JSR and JAN are taken for "LJ"
    // alone.
    read(a, u"Link", &item->Link);
    read(a, u"Para", &item->Para);
    if (action == u"LJ") {
      read(a, u"JSR", &item->JSR);
      read(a, u"JAN", &item->JAN);
    }
    read(a, u"Prompt", &item->Prompt);
  }
}

// The file gives a corner and a size, but rc keeps edges: X=10 with Width=220 gives left 10 and
// right 230. An absent size stays 0, which puts the far edge on the near one.
void read_rectangle(IXMLDOMNamedNodeMap* a, Menu_Item_t* item) {
  LONG x = 0, y = 0, width = 0, height = 0;
  read(a, u"X", &x);
  read(a, u"Y", &y);
  read(a, u"Width", &width);
  read(a, u"Height", &height);
  item->rc = RECT{x, y, far_edge(x, width), far_edge(y, height)};
}

void read_link_item(IXMLDOMNamedNodeMap* a, Menu_Item_t* item) {
  read(a, u"ID", &item->ID);
  read(a, u"ActionType", &item->ActionType);
  read(a, u"WordIndex", &item->WordIndex);
  read_rectangle(a, item);
  // A narrower choice than for "Menu" items: "WL", "CS" and "LJ" match no branch here and keep
  // only id, caption and rectangle.
  const std::u16string& action = item->ActionType;
  if (action == u"PL") {
    read(a, u"Link", &item->Link);
    read(a, u"Para", &item->Para);
    read(a, u"Prompt", &item->Prompt);
  } else if (action == u"SM") {
    read(a, u"ScreenID", &item->ScreenID);
  } else if (action == u"IA") {
    read(a, u"IAID", &item->IAID);
  }
}

void read_edit_item(IXMLDOMNamedNodeMap* a, Menu_Item_t* item) {
  read(a, u"ID", &item->ID);
  read(a, u"Type", &item->Type);
  read_rectangle(a, item);
}

// Every node of a list in document order; false when one cannot be fetched.
template <class Visit>
bool for_each_node(IXMLDOMNode* parent, LPCWSTR query, Visit visit) {
  ComRef<IXMLDOMNodeList> nodes;
  // Compared with S_OK rather than tested with FAILED, so S_FALSE also counts as no list. A list
  // of length 0 is a success and visits nothing.
  if (parent->selectNodes(query, nodes.put()) != S_OK || !nodes) return false;
  LONG count = 0;
  if (FAILED(nodes->get_length(&count))) return false;
  for (LONG i = 0; i < count; ++i) {
    ComRef<IXMLDOMNode> node;
    if (nodes->get_item(i, node.put()) != S_OK || !node) return false;
    // A visitor that returns false ends the walk and fails it; whatever it stored for earlier
    // nodes stays with the caller.
    if (!visit(node.get())) return false;
  }
  return true;
}

ComRef<IXMLDOMNamedNodeMap> attributes_of(IXMLDOMNode* node) {
  ComRef<IXMLDOMNamedNodeMap> attributes;
  if (node->get_attributes(attributes.put()) != S_OK) return {};
  return attributes;
}

// Gives null when the attributes of the screen or of one of its items cannot be fetched.
// Individual attributes may be absent and then come out as empty text.
std::unique_ptr<Menu_Screen_t> read_screen(IXMLDOMNode* node) {
  auto attributes = attributes_of(node);
  if (!attributes) return nullptr;
  auto screen = std::make_unique<Menu_Screen_t>();
  std::u16string id, title, type, next_page, tips, function;
  read(attributes.get(), u"ID", &id);
  read(attributes.get(), u"Title", &title);
  read(attributes.get(), u"Type", &type);
  read(attributes.get(), u"NP", &next_page);
  read(attributes.get(), u"TipID", &tips);
  if (type == u"Edit") read(attributes.get(), u"IAID", &function);
  screen->SetID(std::move(id));
  screen->SetTitle(std::move(title));
  // The match is exact, so "y" or an absent attribute means 0.
  screen->SetNextPage(next_page == u"Y" ? 1 : 0);
  screen->SetTipID(std::move(tips));
  screen->SetIAID(std::move(function));

  const bool items_read = for_each_node(node, u"Item", [&](IXMLDOMNode* item_node) {
    auto a = attributes_of(item_node);
    if (!a) return false;
    // Begins empty for each node. Under an unknown screen type no reader runs, yet the item is
    // still added, so the item count matches the nodes.
    Menu_Item_t item;
    if (type == u"Menu") {
      read_menu_item(a.get(), &item);
    } else if (type == u"Link") {
      read_link_item(a.get(), &item);
    } else if (type == u"Edit") {
      read_edit_item(a.get(), &item);
    }
    screen->AddItem(item);
    return true;
  });
  // Must follow the walk: the visitor compares `type` for each item, and moving the text out
  // earlier would leave it nothing dependable to compare.
  screen->SetType(std::move(type));
  if (!items_read) return nullptr;
  return screen;
}

}  // namespace

// The sections of the file, each read into the configuration in turn.
struct CCustomization::Loader {
  static bool platform(CCustomization& c, IXMLDOMNode* root) {
    auto section = child_element(root, u"PlatForm");
    // Cleared before the section is tested, so a missing section leaves defaults rather than
    // values from an earlier load.
    c.platform_ = {};
    if (!section) return false;
    return child_text(section.get(), u"Device", &c.platform_.Device) &&
           child_text(section.get(), u"Ver", &c.platform_.Ver);
  }

  static bool layout(CCustomization& c, IXMLDOMNode* root) {
    auto section = child_element(root, u"Layout");
    c.layout_ = {};
    if (!section) return false;
    IXMLDOMNode* s = section.get();
    Menu_Layout_t& l = c.layout_;
    // The chain stops at the first missing child: fields before it hold file values, the rest
    // their defaults. ItemsPerRow and RowsPerPage are not read and remain 0.
    return read_integer(s, u"ScreenWidth", &l.ScreenWidth) && read_integer(s, u"ScreenHeight", &l.ScreenHeight) &&
           read_integer(s, u"TaskBarHeight", &l.TaskBarHeight) &&
           read_integer(s, u"MenuBarHeight", &l.MenuBarHeight) &&
           read_integer(s, u"ScrollBarWidth", &l.ScrollBarWidth) &&
           read_integer(s, u"IconToTopVInterval", &l.IconToTopVInterval) &&
           read_integer(s, u"TextToIconVInterval", &l.TextToIconVInterval) &&
           read_integer(s, u"ItemWidth", &l.ItemWidth) && read_integer(s, u"ItemHeight", &l.ItemHeight) &&
           read_integer(s, u"IconWidth", &l.IconWidth) && read_integer(s, u"IconHeight", &l.IconHeight) &&
           read_integer(s, u"SIconWidth", &l.SIconWidth) && read_integer(s, u"SIconHeight", &l.SIconHeight) &&
           child_text(s, u"FontName", &l.FontName) && read_integer(s, u"FontSize", &l.FontSize) &&
           child_text(s, u"FontColor", &l.FontColor) && read_integer(s, u"TextLine", &l.TextLine) &&
           child_text(s, u"VBGIndex", &l.VBGIndex) && child_text(s, u"HBGIndex", &l.HBGIndex) &&
           child_text(s, u"SelectIndex", &l.SelectIndex) && child_text(s, u"SelectMode", &l.SelectMode);
  }

  static bool control(CCustomization& c, IXMLDOMNode* root) {
    auto section = child_element(root, u"Control");
    c.control_ = {};
    if (!section) return false;
    return read_integer(section.get(), u"Rocker", &c.control_.Rocker) &&
           read_integer(section.get(), u"DPadMode", &c.control_.DPadMode);
  }

  static bool screens(CCustomization& c, IXMLDOMNode* root) {
    // Destroys the screens held so far, so pointers obtained from GetScreen before a reload must
    // not be used after it.
    c.screens_.clear();
    auto section = child_element(root, u"ScreenList");
    if (!section) return false;
    return for_each_node(section.get(), u"Screen", [&](IXMLDOMNode* node) {
      auto screen = read_screen(node);
      if (!screen) return false;
      c.screens_.push_back(std::move(screen));
      return true;
    });
  }

  static bool tips(CCustomization& c, IXMLDOMNode* root) {
    c.tips_.clear();
    auto section = child_element(root, u"TipList");
    if (!section) return false;
    return for_each_node(section.get(), u"Item", [&](IXMLDOMNode* node) {
      auto a = attributes_of(node);
      Menu_Tip_t tip;
      // Unlike a screen, a tip whose attributes cannot be fetched does not fail the load; it is
      // kept as an empty record.
      if (a) {
        read(a.get(), u"ID", &tip.ID);
        read(a.get(), u"X", &tip.X);
        read(a.get(), u"Y", &tip.Y);
        read(a.get(), u"Tip", &tip.Tip);
      }
      c.tips_.push_back(std::move(tip));
      return true;
    });
  }
};

// SUCCEEDED also accepts S_FALSE, COM's answer when the thread is already initialized; that call
// needs its own CoUninitialize too. After a failure there is nothing to balance.
CCustomization::CCustomization() { com_started_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)); }

// CoUninitialize acts on the calling thread, so the object has to be destroyed on the thread that
// constructed it.
CCustomization::~CCustomization() {
  if (com_started_) CoUninitialize();
}

BOOL CCustomization::LoadXml(LPCWSTR path) {
  auto document = customization::load_document(path);
  if (!document) return FALSE;
  auto root = customization::document_element(document.get());
  if (!root) return FALSE;
  IXMLDOMNode* r = root.get();
  // Short-circuits: after a failure the later sections are not touched and keep what they held
  // before the call. On FALSE the object may therefore mix new, default and earlier values.
  return Loader::platform(*this, r) && Loader::layout(*this, r) && Loader::control(*this, r) &&
         Loader::screens(*this, r) && Loader::tips(*this, r);
}

BOOL CCustomization::GetPlatform(Menu_Platform_t* platform) const {
  if (!platform) return FALSE;
  *platform = platform_;
  return TRUE;
}

BOOL CCustomization::GetLayout(Menu_Layout_t* layout) const {
  if (!layout) return FALSE;
  *layout = layout_;
  return TRUE;
}

BOOL CCustomization::GetControl(Menu_Control_t* control) const {
  if (!control) return FALSE;
  *control = control_;
  return TRUE;
}

BOOL CCustomization::GetScreen(LPCWSTR id, Menu_Screen_t** screen) {
  // A pointer already set is refused, not overwritten, so a caller reusing a variable must reset
  // it to null before each lookup.
  if (!screen || *screen) return FALSE;
  const std::u16string_view wanted = id && *id ? std::u16string_view(id) : std::u16string_view(u"01");
  for (const auto& s : screens_) {
    if (s->GetID() == wanted) {
      *screen = s.get();
      return TRUE;
    }
  }
  return FALSE;
}

// Goes by the id "01", not by position; a list without that id has no first screen even if it
// holds others.
BOOL CCustomization::GetFirstScreen(Menu_Screen_t** screen) { return GetScreen(u"01", screen); }

BOOL CCustomization::GetTip(LPCWSTR id, Menu_Tip_t* tip) const {
  if (!tip) return FALSE;
  // A null id is taken as empty text and compared as such, with no fallback to "01" as in
  // GetScreen. Without a match *tip is left unchanged.
  const std::u16string_view wanted = id ? std::u16string_view(id) : std::u16string_view();
  for (const auto& t : tips_) {
    if (t.ID == wanted) {
      *tip = t;
      return TRUE;
    }
  }
  return FALSE;
}

// Ids are not checked for duplicates; GetScreen keeps answering the earlier screen. Growing the
// vector moves the owning pointers, not the screens, so lent pointers survive.
BOOL CCustomization::AddScreen(std::unique_ptr<Menu_Screen_t> screen) {
  if (!screen) return FALSE;
  screens_.push_back(std::move(screen));
  return TRUE;
}

// Destroys the screen, which ends any pointer to it. With ids 01, 0101, SM00, 0101 a call for 0101
// takes the last entry, and a second call takes the one in second place.
BOOL CCustomization::RemoveScreen(LPCWSTR id) {
  if (screens_.empty()) return FALSE;
  const std::u16string_view wanted = id ? std::u16string_view(id) : std::u16string_view();
  // Generated screens are appended and removed from the end, so the last one is looked at first.
  if (screens_.back()->GetID() == wanted) {
    screens_.pop_back();
    return TRUE;
  }
  auto found = std::find_if(screens_.begin(), screens_.end(), [&](const auto& s) { return s->GetID() == wanted; });
  if (found == screens_.end()) return FALSE;
  screens_.erase(found);
  return TRUE;
}
