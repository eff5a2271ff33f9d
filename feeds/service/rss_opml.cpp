// The channel list as OPML, through the platform's XML document object.
//
// Written:  <opml><head><title>Fenmoor channels</title></head><body>
//             <outline id=".." text=".." type="channel">   one per named category
//               <outline type="rss" text=".." xmlUrl=".." [title=".."] [description=".."] id=".." flags=".."/>
//             </outline>
//             <outline type="rss" .../>                    channels of the default category
//           </body></opml>
//
// Read: every "outline" below "body" at any depth. One with a non-empty "xmlUrl" is a feed; any
// other is a folder, which names the category of the feeds below it (folders never nest
// categories). Feeds outside any named folder go to the default category.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "feeds/service/rss_model.h"
#include "feeds/util/diag_log.h"
#include "feeds/util/xml_param.h"
#include "platform/api/files.h"
#include "platform/api/sync.h"
#include "platform/api/wide_format.h"
#include "platform/api/xml.h"
#include "platform/base/text.h"

using platform::ComRef;
using platform::ScopedVariant;

namespace {

constexpr char16_t kTemplate[] = u"<opml><head><title>Fenmoor channels</title></head><body/></opml>";

ComRef<IXMLDOMElement> DocumentElement(IXMLDOMDocument* document) {
  ComRef<IXMLDOMElement> root;
  if (document->get_documentElement(root.put()) != S_OK) root.reset();
  return root;
}

std::u16string NodeName(IXMLDOMNode* node) {
  platform::Bstr name;
  if (FAILED(node->get_nodeName(name.put()))) return {};
  return std::u16string(name.view());
}

ComRef<IXMLDOMNode> SelectOne(IXMLDOMNode* node, LPCWSTR query) {
  ComRef<IXMLDOMNode> found;
  if (node->selectSingleNode(query, found.put()) != S_OK) found.reset();
  return found;
}

// A decimal number within [low, high], with blanks around it allowed; nothing otherwise.
bool ParseDecimal(std::u16string_view text, long long low, long long high, long long* out) {
  std::size_t begin = text.find_first_not_of(u" \t\r\n");
  std::size_t end = text.find_last_not_of(u" \t\r\n");
  if (begin == std::u16string_view::npos) return false;
  text = text.substr(begin, end - begin + 1);
  bool negative = false;
  if (text.front() == u'-' || text.front() == u'+') {
    negative = text.front() == u'-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 18) return false;
  long long value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c - u'0');
  }
  if (negative) value = -value;
  if (value < low || value > high) return false;
  *out = value;
  return true;
}

// "&amp;" and "&AMP;" written into an address (a second escaping) stand for "&". The address is
// cleaned until none is left, so that an address escaped three times reads the same after the
// next save as before it; each "&" that a cleaning leaves is checked again with what follows.
std::u16string CleanAddress(std::u16string_view url) {
  std::u16string clean;
  clean.reserve(url.size());
  for (char16_t c : url) {
    clean.push_back(c);
    std::u16string_view tail = std::u16string_view(clean).substr(clean.size() >= 5 ? clean.size() - 5 : 0);
    if (tail == u"&amp;" || tail == u"&AMP;") clean.resize(clean.size() - 4);
  }
  return clean;
}

// Attribute names and texts in writing order; the texts belong to the caller.
using Attributes = std::vector<std::pair<LPCWSTR, LPCWSTR>>;

class OutlineWriter {
 public:
  explicit OutlineWriter(IXMLDOMDocument* document) : document_(document) {}

  // A new "outline" element appended to `parent`, with the attributes in the order given.
  ComRef<IXMLDOMNode> Append(IXMLDOMNode* parent, const Attributes& attributes) {
    ComRef<IXMLDOMElement> element;
    if (FAILED(document_->createElement(u"outline", element.put())) || !element) return nullptr;
    ComRef<IXMLDOMNode> added;
    if (FAILED(parent->appendChild(element.get(), added.put())) || !added) return nullptr;
    ComRef<IXMLDOMNamedNodeMap> map;
    if (added->get_attributes(map.put()) != S_OK || !map) return nullptr;
    for (const auto& [name, value] : attributes)
      if (FAILED(SetAttributeText(document_, map.get(), name, value))) return nullptr;
    return added;
  }

  bool Channels(CPelmoRssCategory& category, IXMLDOMNode* parent) {
    Attributes attributes;
    attributes.reserve(7);
    for (std::int32_t i = 0; i < category.GetCount(); ++i) {
      const CPelmoRssChannel& channel = *category[i];
      const std::u16string id = platform::format_wide_text(u"%d", static_cast<int>(channel.id));
      const std::u16string flags = platform::format_wide_text(u"%d", channel.flags & kChannelOpmlFlags);
      attributes.assign({{u"type", u"rss"}, {u"text", channel.name.c_str()}, {u"xmlUrl", channel.url.c_str()}});
      if (!channel.title.empty()) attributes.emplace_back(u"title", channel.title.c_str());
      if (!channel.description.empty()) attributes.emplace_back(u"description", channel.description.c_str());
      attributes.emplace_back(u"id", id.c_str());
      attributes.emplace_back(u"flags", flags.c_str());
      if (!Append(parent, attributes)) return false;
    }
    return true;
  }

 private:
  IXMLDOMDocument* document_;
};

}  // namespace

LONG CPelmoRssCategorys::SaveOpml(LPCWSTR path, bool markSaved) {
  ComRef<IXMLDOMDocument> document = NewXmlDocument();
  if (!document) return 0;
  VARIANT_BOOL loaded = VARIANT_FALSE;
  if (document->loadXML(kTemplate, &loaded) != S_OK || loaded != VARIANT_TRUE) return 0;
  ComRef<IXMLDOMElement> root = DocumentElement(document.get());
  if (!root) return 0;
  ComRef<IXMLDOMNode> body = SelectOne(root.get(), u"body");
  if (!body) return 0;

  OutlineWriter writer(document.get());
  for (std::int32_t i = 0; i < categories.GetCount(); ++i) {
    CZrSafeObjectPtr<CPelmoRssCategory> category = categories[i];
    ComRef<IXMLDOMNode> parent = body;
    if (!category->name.empty()) {
      const std::u16string id = platform::format_wide_text(u"%ld", category->id);
      parent = writer.Append(body.get(),
                             {{u"id", id.c_str()}, {u"text", category->name.c_str()}, {u"type", u"channel"}});
      if (!parent) return 0;
    }
    if (!writer.Channels(*category, parent.get())) return 0;
  }
  // The default category's channels stand directly under "body", where reading finds them again.
  if (defaultCategory && !writer.Channels(*defaultCategory, body.get())) return 0;

  ScopedVariant where(path ? path : u"");
  if (document->save(where) != S_OK) return 0;
  if (markSaved) changeFlags = 0;
  return 1;
}

namespace {

// Reads a loaded document into `set` when its root is "opml" in any letter case; otherwise
// `refuse` logs the root's name.
template <class Refuse>
LONG ReadLoadedDocument(CPelmoRssCategorys& set, IXMLDOMDocument* document, Refuse refuse) {
  ComRef<IXMLDOMElement> root = DocumentElement(document);
  if (!root) return 0;
  std::u16string name = NodeName(root.get());
  if (!platform::equal_nocase(name, u"opml")) {
    refuse(name);
    return 0;
  }
  return set.ReadOpmlElement(root.get());
}

}  // namespace

LONG CPelmoRssCategorys::LoadOpmlFile(LPCWSTR path) {
  Clear();
  highestChannelId = 0;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  CloseHandle(file);

  ComRef<IXMLDOMDocument> document = NewXmlDocument();
  ScopedVariant where(path);
  VARIANT_BOOL loaded = VARIANT_FALSE;
  if (!document || document->load(where, &loaded) != S_OK || loaded != VARIANT_TRUE) return 0;
  return ReadLoadedDocument(*this, document.get(), [&](const std::u16string& name) {
    WriteLog(u"Invaild OPML file %s,the root node name is %s!\r\n", path, name);
  });
}

LONG CPelmoRssCategorys::LoadOpmlText(LPCWSTR text) {
  Clear();
  if (!text) return 0;
  ComRef<IXMLDOMDocument> document = NewXmlDocument();
  VARIANT_BOOL loaded = VARIANT_FALSE;
  if (!document || document->loadXML(text, &loaded) != S_OK || loaded != VARIANT_TRUE) return 0;
  return ReadLoadedDocument(*this, document.get(), [](const std::u16string& name) {
    WriteLog(u"Invaild OPML format,the root node name is %s!\r\n", name);
  });
}

namespace {

// An outline still to read, with the category name its folder hands down.
struct PendingOutline {
  ComRef<IXMLDOMNode> node;
  std::u16string category;
};

// Pushes the outlines of `list` so that they are read in document order.
void PushOutlines(IXMLDOMNodeList* list, const std::u16string& category, std::vector<PendingOutline>& stack) {
  LONG count = 0;
  if (FAILED(list->get_length(&count)) || count <= 0) return;
  for (LONG i = count - 1; i >= 0; --i) {
    ComRef<IXMLDOMNode> child;
    if (list->get_item(i, child.put()) == S_OK && child) stack.push_back({child, category});
  }
}

// Pushes the "outline" element children of `folder`, walked directly (the same nodes as the
// query "outline", without compiling one per folder).
void PushChildOutlines(IXMLDOMNode* folder, const std::u16string& category, std::vector<PendingOutline>& stack) {
  const std::size_t first = stack.size();
  ComRef<IXMLDOMNode> child;
  for (HRESULT hr = folder->get_firstChild(child.put()); hr == S_OK && child;) {
    DOMNodeType type = NODE_INVALID;
    if (child->get_nodeType(&type) == S_OK && type == NODE_ELEMENT && NodeName(child.get()) == u"outline")
      stack.push_back({child, category});
    ComRef<IXMLDOMNode> next;
    hr = child->get_nextSibling(next.put());
    child = next;
  }
  std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
}

}  // namespace

LONG CPelmoRssCategorys::ReadOpmlElement(IXMLDOMElement* root) {
  Clear();
  if (!root) return 0;
  if (!SelectOne(root, u"body")) return 0;
  ComRef<IXMLDOMNodeList> top;
  if (FAILED(root->selectNodes(u"body/outline", top.put())) || !top) return 0;
  if (ComRef<IXMLDOMNode> node = SelectOne(root, u"head/title")) title = GetNodeText(node.get());
  if (ComRef<IXMLDOMNode> node = SelectOne(root, u"head/description")) description = GetNodeText(node.get());
  LONG topCount = 0;
  top->get_length(&topCount);
  channels.Allocate(topCount);

  // Ids read so far: a repeated id or one outside 1 to 32767 is read as none and replaced below,
  // so no two channels share a record file.
  CPelmoRssChannelIdSet taken;
  SHORT highestRead = 0;
  std::vector<PendingOutline> stack;
  PushOutlines(top.get(), std::u16string(), stack);
  while (!stack.empty()) {
    PendingOutline outline = std::move(stack.back());
    stack.pop_back();
    ComRef<IXMLDOMNamedNodeMap> attributes;
    if (outline.node->get_attributes(attributes.put()) != S_OK || !attributes) continue;
    IXMLDOMNamedNodeMap* map = attributes.get();
    std::u16string url = GetChildText(map, u"xmlUrl");

    if (url.empty()) {
      std::u16string name;
      if (platform::equal_nocase(GetChildText(map, u"type"), u"channel")) {
        name = GetChildText(map, u"text");
        long long id = 0;
        ParseDecimal(GetChildText(map, u"id"), INT32_MIN, INT32_MAX, &id);
        if (!AddCategory(name, static_cast<LONG>(id))) AddCategory(name, 0);
      }
      if (name.empty()) name = GetChildText(map, u"title");
      PushChildOutlines(outline.node.get(), name, stack);
      continue;
    }

    CZrSafeObjectPtr<CPelmoRssChannel> channel(new CPelmoRssChannel);
    long long number = 0;
    if (ParseDecimal(GetChildText(map, u"id"), 1, kHighestChannelIdLimit, &number) &&
        !taken.test(static_cast<std::size_t>(number))) {
      channel->id = static_cast<SHORT>(number);
      taken.set(static_cast<std::size_t>(number));
      if (channel->id > highestRead) highestRead = channel->id;
    }
    channel->name = GetChildText(map, u"text");
    channel->title = GetChildText(map, u"title");
    channel->description = GetChildText(map, u"description");
    channel->url = CleanAddress(url);
    // The file carries the low eight bits; the others are states of a running program.
    if (ParseDecimal(GetChildText(map, u"flags"), 0, 0xFFFF, &number))
      channel->flags = static_cast<WORD>(number & kChannelOpmlFlags);
    if (channel->name.empty()) channel->name = channel->title;
    channel->owner = this;
    CZrSafeObjectPtr<CPelmoRssCategory> category =
        outline.category.empty() ? defaultCategory : AddCategory(outline.category, 0);
    category->Append() = channel;
    channels.Append() = channel;
  }

  if (highestRead > highestChannelId) highestChannelId = highestRead;
  for (std::int32_t i = channels.GetCount() - 1; i >= 0; --i) {
    CPelmoRssChannel& channel = *channels[i];
    if (channel.id == 0) channel.id = NextChannelId(taken);
    if (channel.fileName.empty() && channel.id != 0) channel.fileName = ChannelFileName(channel.id);
  }
  return 1;
}
