// Pictures for the markup viewer's tests and fuzz target: one-colour BMPs, and an IWeb that
// answers addresses with them.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "nav/applet/web/applet_web.h"
#include "nav/draw/draw.h"
#include "nav/web/web.h"

namespace markuptest {

constexpr NavRGB kRed = NAV_RGB(255, 0, 0);
constexpr NavRGB kBlue = NAV_RGB(0, 0, 255);
constexpr NavRGB kGreen = NAV_RGB(0, 255, 0);
constexpr NavRGB kBlack = 0;
constexpr NavRGB kWhite = 0xFFFFFF00;

inline void put16(std::vector<std::uint8_t>& b, unsigned v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
inline void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// A 24-bit BMP of one colour.
inline std::vector<std::uint8_t> solid_bmp(int width, int height, NavRGB colour) {
  const int row = (width * 3 + 3) & ~3;
  std::vector<std::uint8_t> b{'B', 'M'};
  put32(b, 54 + row * height);
  put32(b, 0);
  put32(b, 54);
  put32(b, 40);
  put32(b, width);
  put32(b, height);
  put16(b, 1);
  put16(b, 24);
  put32(b, 0);
  put32(b, row * height);
  put32(b, 2835);
  put32(b, 2835);
  put32(b, 0);
  put32(b, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      b.push_back((colour >> 24) & 0xFF);
      b.push_back((colour >> 16) & 0xFF);
      b.push_back((colour >> 8) & 0xFF);
    }
    for (int p = width * 3; p < row; ++p) b.push_back(0);
  }
  return b;
}

// An IWeb that answers the addresses a test maps (and, with a fallback, every other) with their bytes, at once (the way the
// local-content proxy answers mapped addresses), through responses the proxy makes.
struct PictureWeb : IWeb {
  IWebOpsTable table{};
  IWebProxy* proxy = nullptr;
  std::list<std::pair<std::string, std::vector<std::uint8_t>>> answers;
  std::vector<std::uint8_t> fallback;  // the answer to every other address, when not empty

  PictureWeb() {
    table.AddRef = [](IBase*) -> std::uint32_t { return 1; };
    table.Release = [](IBase*) -> std::uint32_t { return 1; };
    table.GetResponseV = [](IWeb* self, IWebResponse** out, EnvCallback*, const char* url, const WebOpt*) {
      auto* web = static_cast<PictureWeb*>(self);
      *out = nullptr;
      const std::vector<std::uint8_t>* answer = web->fallback.empty() ? nullptr : &web->fallback;
      for (const auto& [address, bytes] : web->answers)
        if (address == url) answer = &bytes;
      if (answer)
        *out = WebProxy_MakeLocalResponse(web->proxy, answer->data(), static_cast<std::uint32_t>(answer->size()),
                                          "image/bmp", [](void*) {}, nullptr);
    };
    ops = &table;
  }
};

}  // namespace markuptest
