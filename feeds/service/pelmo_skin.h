// The feed reader's table of images: a skin file maps small ids to image files in one folder.
// Wide screens get a "_w" variant of a file when one exists; buttons ask for state variants.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "feeds/ui/memdc.h"
#include "platform/api/types.h"

class CPelmoSkin {
 public:
  struct IMAGE {
    LONG id = 0;  // the file's number taken as a 16-bit signed value
    std::u16string file;
  };

  // A decoded image kept for the life of the skin; the mask only for state images.
  struct IMAGE_MEMDC {
    std::u16string path;
    MEMDC image;
    MEMDC mask;
  };

  CPelmoSkin() = default;
  virtual ~CPelmoSkin();
  CPelmoSkin(const CPelmoSkin&) = delete;
  CPelmoSkin& operator=(const CPelmoSkin&) = delete;

  // Reads "pelmo/skin[@lang='%d']/images" (or "pelmo/skin/images") of the file.
  BOOL Load(LPCWSTR path, LANGID language);
  std::u16string GetImagePath(LONG id) const;
  // State 2 over ("_Normal." becomes "_Over."), 3 selected ("_Select."); others the plain path.
  std::u16string GetImagePath(LONG id, LONG state) const;

  // The cached memory bitmap of the image (state 0 the plain one; 2 and 3 their variants with a
  // magenta mask), decoded for `dc` on first use; null when the image cannot be had, and then
  // nothing is cached so that the next request tries again.
  MEMDC* GetImageMemory(LONG id, HDC dc, LONG state = 0);
  // The cached entry of the image, or null (the mask of a state image).
  const IMAGE_MEMDC* CachedImage(LONG id, LONG state = 0) const;
  std::size_t CachedCount() const { return memory_.size(); }

  const WCHAR* Folder() const { return folder_; }
  const std::vector<IMAGE>& Images() const { return images_; }

 private:
  WCHAR folder_[260] = {};
  std::vector<IMAGE> images_;
  std::vector<std::unique_ptr<IMAGE_MEMDC>> memory_;
};
