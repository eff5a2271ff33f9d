// The file finder: the names of the files that match a pattern in one folder and, when asked,
// in its subfolders, newest discovery first.
#pragma once

#include <memory>
#include <string>

#include "platform/api/types.h"

struct CFileListEntry {
  std::u16string name;  // the file's own name
  std::u16string path;  // the folder of the pattern that found it followed by the name
  std::unique_ptr<CFileListEntry> next;
};

class CFileList {
 public:
  CFileList() = default;
  ~CFileList() { RemoveAll(); }
  CFileList(const CFileList&) = delete;
  CFileList& operator=(const CFileList&) = delete;

  void Init();
  int GetCount() const { return count_; }
  // The entry at `index` (below the count), walking on from the cursor when the index is not
  // below it; the cursor is left on the entry returned. Null for an index out of range.
  const CFileListEntry* GetAt(int index);
  void RemoveAll();

  // Adds the files that match `pattern` (a folder path with a file mask, "\My Documents\*.opml")
  // and returns how many were added. `depth` 0 searches the pattern's folder only, n descends n
  // folder levels, -1 descends without limit. Folders reached through links are never entered.
  int Find(LPCWSTR pattern, int depth);

 private:
  void Add(std::u16string name, std::u16string path);

  int count_ = 0;
  std::unique_ptr<CFileListEntry> head_;
  DWORD reserved_ = 0;
  int cursor_index_ = 0;
  CFileListEntry* cursor_ = nullptr;
};
