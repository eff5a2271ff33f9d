// Arbitrary bytes as a bitmap file: loading must refuse what does not hold together, and what
// loads must draw without reading outside the file.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "customization/common/dib.h"
#include "platform/api/gdi.h"
#include "platform/device/device.h"

namespace {

struct FuzzDevice {
  FuzzDevice() {
    std::string root = (std::filesystem::temp_directory_path() / "fuzz-dib-XXXXXX").string();
    if (!mkdtemp(root.data())) abort();
    setenv("DEVICE_ROOT", root.c_str(), 1);
    device = platform::current_device();
    if (!device) abort();
    file = device->fs_root() / "fuzz.bmp";
    host_root = root;
  }
  ~FuzzDevice() {
    std::error_code ec;
    std::filesystem::remove_all(host_root, ec);
  }
  std::shared_ptr<platform::Device> device;
  std::filesystem::path file;
  std::filesystem::path host_root;
};

FuzzDevice& fuzz_device() {
  static FuzzDevice d;
  return d;
}

// A small 32-bit surface to draw into, made once.
HDC target() {
  static HDC dc = [] {
    BITMAPINFO info{};
    info.bmiHeader = BITMAPINFOHEADER{40, 16, -16, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC memory = CreateCompatibleDC(nullptr);
    SelectObject(memory, CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    return memory;
  }();
  return dc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& d = fuzz_device();
  {
    std::ofstream out(d.file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  CDib dib;
  if (!dib.Load(u"\\fuzz.bmp")) return 0;
  const BITMAPINFOHEADER& h = dib.GetInfo()->bmiHeader;
  const int rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  // The whole bitmap into the target, and a corner of it stretched.
  dib.RealizePalette(target());
  dib.DrawTransparent(target(), 0, 0, 16, 16, 0, 0, h.biWidth, rows, RGB(255, 0, 255));
  dib.DrawTransparent(target(), 3, 2, 7, 5, h.biWidth / 2, rows / 2, h.biWidth - h.biWidth / 2, rows - rows / 2,
                      RGB(0, 0, 0));
  return 0;
}
