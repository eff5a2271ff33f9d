// The feed reader's table of images: a skin file maps small ids to image files in one folder.
// Wide screens get a "_w" variant of a file when one exists; buttons ask for state variants.
#pragma once

#include <string>
#include <vector>

#include "platform/api/types.h"

class CPelmoSkin {
 public:
  struct IMAGE {
    LONG id = 0;  // the file's number taken as a 16-bit signed value
    std::u16string file;
  };

  CPelmoSkin() = default;
  virtual ~CPelmoSkin() = default;
  CPelmoSkin(const CPelmoSkin&) = delete;
  CPelmoSkin& operator=(const CPelmoSkin&) = delete;

  // Reads "pelmo/skin[@lang='%d']/images" (or "pelmo/skin/images") of the file.
  BOOL Load(LPCWSTR path, LANGID language);
  std::u16string GetImagePath(LONG id) const;
  // State 2 over ("_Normal." becomes "_Over."), 3 selected ("_Select."); others the plain path.
  std::u16string GetImagePath(LONG id, LONG state) const;

  const WCHAR* Folder() const { return folder_; }
  const std::vector<IMAGE>& Images() const { return images_; }

 private:
  WCHAR folder_[260] = {};
  std::vector<IMAGE> images_;
};
