/*
 * Loads a skin file into a folder and a list of id and file name pairs, then turns ids into paths
 * and decoded bitmaps. Load has to succeed before an id resolves to anything; GetImagePath joins
 * folder and file name, and GetImageMemory decodes that path once and keeps the result in memory_.
 * The cache is searched by full path rather than by id, so requests that resolve to the same file
 * share one entry. The object owns the bitmaps, and the pointers it hands out last until it is
 * destroyed.
 */
#include "feeds/service/pelmo_skin.h"

#include <algorithm>

#include "feeds/service/pelmo_rss_options.h"
#include "feeds/ui/vo_image.h"
#include "feeds/util/xml_param.h"
#include "platform/api/files.h"
#include "platform/api/library.h"
#include "platform/api/user.h"
#include "platform/api/wide_format.h"
#include "platform/base/text.h"

using platform::ComRef;

namespace {

// `_wtol` of the text: blanks, a sign and the digits that follow; 0 without digits.
long LeadingNumber(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  unsigned long value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) value = value * 10 + (text[i] - u'0');
  return negative ? -static_cast<long>(value) : static_cast<long>(value);
}

void ReplaceAll(std::u16string& text, std::u16string_view from, std::u16string_view to) {
  // The search resumes after the inserted text, so a replacement that contains the pattern is not
  // matched again; `from` must not be empty.
  for (auto at = text.find(from); at != std::u16string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

BOOL CPelmoSkin::Load(LPCWSTR path, LANGID language) {
  if (!path || !*path) return FALSE;
  ComRef<IXMLDOMDocument> document = NewXmlDocument();
  if (!document) return FALSE;
  platform::ScopedVariant where(path);
  VARIANT_BOOL loaded = VARIANT_FALSE;
  if (document->load(where, &loaded) != S_OK || loaded != VARIANT_TRUE) return FALSE;
  ComRef<IXMLDOMNode> images;
  if (language)
    images = SelectNode(document.get(), platform::format_wide_text(u"pelmo/skin[@lang='%d']/images", int{language}));
  // Language 0, or a language the file has no section for, falls back to the path without a lang
  // condition.
  if (!images) images = SelectNode(document.get(), u"pelmo/skin/images");
  if (!images) return FALSE;

  ComRef<IXMLDOMNamedNodeMap> attributes;
  std::u16string value;
  if (images->get_attributes(attributes.put()) == S_OK && attributes) value = GetChildText(attributes.get(), u"path");
  std::u16string folder;
  // A path that starts with a backslash is used exactly as written; GetImagePath adds no
  // separator, so it must end in one itself. Other paths are placed under the program's folder.
  if (value.starts_with(u"\\")) {
    folder = value;
  } else {
    WCHAR program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    folder = ProgramFolderOf(platform::u16_view(program)) + value;
    if (!value.empty() && !value.ends_with(u"\\")) folder += u'\\';
  }
  // A folder longer than the field is not taken: nothing is written past it.
  if (folder.size() >= std::size(folder_)) return FALSE;

  ComRef<IXMLDOMNodeList> list;
  if (images->selectNodes(u"./image", list.put()) != S_OK || !list) return FALSE;
  // Nothing in the object changes before this point, so a failed Load leaves the previous folder
  // and images in use.
  std::copy(folder.begin(), folder.end(), folder_);
  folder_[folder.size()] = 0;
  images_.clear();
  LONG count = 0;
  list->get_length(&count);
  images_.reserve(static_cast<std::size_t>(count) + 1);
  for (LONG i = 0; i < count; ++i) {
    ComRef<IXMLDOMNode> image;
    if (list->get_item(i, image.put()) != S_OK || !image) continue;
    ComRef<IXMLDOMNamedNodeMap> fields;
    if (image->get_attributes(fields.put()) != S_OK || !fields) continue;
    IMAGE entry;
    // The cast keeps the low 16 bits: 40000 is stored as -25536 and 65537 as 1, and lookups
    // compare against that value.
    entry.id = static_cast<SHORT>(LeadingNumber(GetChildText(fields.get(), u"id")));
    entry.file = GetChildText(fields.get(), u"file");
    images_.push_back(std::move(entry));
  }
  return TRUE;
}

std::u16string CPelmoSkin::GetImagePath(LONG id) const {
  // With duplicate ids the first entry in file order wins.
  auto it = std::find_if(images_.begin(), images_.end(), [&](const IMAGE& image) { return image.id == id; });
  if (it == images_.end() || it->file.empty()) return {};
  std::u16string path = std::u16string(platform::u16_view(folder_)) + it->file;
  if (GetSystemMetrics(SM_CXSCREEN) > GetSystemMetrics(SM_CYSCREEN)) {
    // The "." of the file name's extension: one after its first character.
    const auto dot = path.rfind(u'.');
    const auto slash = path.rfind(u'\\');
    const std::size_t name_start = slash == std::u16string::npos ? 0 : slash + 1;
    // Passes over a dot in a folder name or at the start of the file name. For "\skin\a.bmp"
    // name_start is 6 and dot is 7, so the candidate is "\skin\a_w.bmp".
    if (dot != std::u16string::npos && dot > name_start) {
      std::u16string wide = path;
      wide.insert(dot, u"_w");
      if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) path = std::move(wide);
    }
  }
  return path;
}

std::u16string CPelmoSkin::GetImagePath(LONG id, LONG state) const {
  std::u16string path = GetImagePath(id);
  if (path.empty()) return path;
  if (state == 2) ReplaceAll(path, u"_Normal.", u"_Over.");
  else if (state == 3) ReplaceAll(path, u"_Normal.", u"_Select.");
  return path;
}

CPelmoSkin::~CPelmoSkin() {
  for (auto& entry : memory_) {
    entry->image.Destroy();
    entry->mask.Destroy();
  }
}

const CPelmoSkin::IMAGE_MEMDC* CPelmoSkin::CachedImage(LONG id, LONG state) const {
  const std::u16string path = state ? GetImagePath(id, state) : GetImagePath(id);
  for (const auto& entry : memory_)
    if (entry->path == path) return entry.get();
  return nullptr;
}

MEMDC* CPelmoSkin::GetImageMemory(LONG id, HDC dc, LONG state) {
  const std::u16string path = state ? GetImagePath(id, state) : GetImagePath(id);
  if (path.empty()) return nullptr;
  for (auto& entry : memory_)
    if (entry->path == path) return &entry->image;
  // A cached image is returned even without a device context; only decoding needs one.
  if (!dc) return nullptr;
  CVOImage picture;
  if (!picture.Load(dc, path.c_str())) return nullptr;
  auto entry = std::make_unique<IMAGE_MEMDC>();
  entry->path = path;
  if (!entry->image.Create(dc, picture.GetWidth(), picture.GetHeight()) || !entry->image.bitmap) {
    entry->image.Destroy();
    return nullptr;
  }
  picture.Draw(entry->image.hdc, 0, 0);
  if (state) MakeMask(&entry->image, &entry->mask, dc, RGB(255, 0, 255));
  memory_.push_back(std::move(entry));
  // Entries are held by pointer, so this address stays valid when memory_ grows.
  return &memory_.back()->image;
}
