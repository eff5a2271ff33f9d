#include "feeds/util/file_list.h"

#include <string_view>
#include <vector>

#include "platform/api/files.h"
#include "platform/base/text.h"

namespace {

// Lists `pattern`, calling `take` with every entry found.
template <class Take>
void list(const std::u16string& pattern, Take take) {
  if (pattern.size() >= MAX_PATH) return;  // no folder of the device has a longer path
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(pattern.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    take(data);
  } while (FindNextFileW(search, &data));
  FindClose(search);
}

}  // namespace

void CFileList::Init() {
  // The list owns its entries, so starting over frees those it holds.
  RemoveAll();
}

const CFileListEntry* CFileList::GetAt(int index) {
  if (index < 0 || index >= count_) return nullptr;
  CFileListEntry* at = head_.get();
  int i = 0;
  if (cursor_ && index >= cursor_index_) {
    at = cursor_;
    i = cursor_index_;
  }
  for (; at && i < index; ++i) at = at->next.get();
  if (!at) return nullptr;
  cursor_ = at;
  cursor_index_ = index;
  return at;
}

void CFileList::RemoveAll() {
  // One entry at a time: a long list must not free itself by recursion.
  while (head_) head_ = std::move(head_->next);
  count_ = 0;
  reserved_ = 0;
  cursor_index_ = 0;
  cursor_ = nullptr;
}

void CFileList::Add(std::u16string name, std::u16string path) {
  auto entry = std::make_unique<CFileListEntry>();
  entry->name = std::move(name);
  entry->path = std::move(path);
  entry->next = std::move(head_);
  head_ = std::move(entry);
  // The entries moved one place back; the cursor stands on the same entry at its new index.
  if (cursor_) ++cursor_index_;
  ++count_;
}

int CFileList::Find(LPCWSTR pattern, int depth) {
  if (!pattern || !*pattern) return 0;
  const std::u16string text(platform::u16_view(pattern));
  const auto slash = text.rfind(u'\\');
  // The folder with its separator: "\a\*.opml" -> "\a\".
  const std::u16string folder = slash == std::u16string::npos ? std::u16string() : text.substr(0, slash + 1);

  int found = 0;
  list(text, [&](const WIN32_FIND_DATAW& data) {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return;
    std::u16string name(platform::u16_view(data.cFileName));
    Add(name, folder + name);
    ++found;
  });
  if ((depth < 1 && depth != -1) || slash == std::u16string::npos) return found;

  // Each subfolder gets the same mask: folder + D + "\" + mask. The platform's searches never
  // report links, so a descent cannot come back to a folder it is in.
  const std::u16string mask = text.substr(slash);  // with its leading "\"
  const int next_depth = depth == -1 ? -1 : depth - 1;
  std::u16string subfolders_pattern = folder + u"*.*";
  std::vector<std::u16string> subfolders;
  list(subfolders_pattern, [&](const WIN32_FIND_DATAW& data) {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) subfolders.emplace_back(platform::u16_view(data.cFileName));
  });
  for (const auto& d : subfolders) {
    std::u16string sub = folder + d + mask;
    found += Find(sub.c_str(), next_depth);
  }
  return found;
}
