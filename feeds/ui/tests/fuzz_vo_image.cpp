// Picture files from outside (skin folders, cached article pictures): any bytes given to
// CVOImage::Load through a file must never crash; a load that succeeds holds a bitmap of the
// size it answers, one that fails holds none, and drawing and copying work in both cases.
#include <cstdint>
#include <cstdlib>
#include <fstream>

#include "feeds/service/tests/fuzz_support.h"
#include "feeds/ui/vo_image.h"
#include "platform/api/gdi.h"
#include "platform/api/user.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz_support::FuzzDevice device("vo_image", false);
  {
    std::ofstream out(device.root / "fs" / "picture", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  static HDC screen = CreateCompatibleDC(nullptr);
  static HBITMAP target = CreateCompatibleBitmap(GetDC(nullptr), 64, 64);
  static HGDIOBJ first = SelectObject(screen, target);
  (void)first;
  CVOImage picture;
  const BOOL loaded = picture.Load(screen, u"\\picture");
  if (loaded) {
    BITMAP info{};
    if (!picture.Bitmap() || GetObjectW(picture.Bitmap(), sizeof(info), &info) != sizeof(info)) std::abort();
    if (info.bmWidth != picture.GetWidth() || info.bmHeight != picture.GetHeight() || info.bmWidth <= 0) std::abort();
    HBITMAP copy = picture.CopyBitmap();
    if (!copy) std::abort();
    DeleteObject(copy);
  } else if (picture.Bitmap() || picture.GetWidth() || picture.GetHeight()) {
    std::abort();
  }
  picture.Draw(screen, 0, 0);
  picture.Draw(screen, 0, 0, 64, 64);
  return 0;
}
