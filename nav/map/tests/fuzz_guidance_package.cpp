// A data-folder "guidance.bar" over arbitrary bytes: the input replaces the built-in package,
// and the prompt loader with the player hand-over (the silent sound output), the turn text and
// the turn picture loaders run over it. Nothing may read past an entry or write past a buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "nav/applet/core/core.h"
#include "nav/applet/core/tests/doubles.h"
#include "nav/map/session.h"
#include "nav/map/tests/fuzz_map_app.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MViewerApp* app = FuzzMapApp();
  const char* root = std::getenv("DEVICE_ROOT");
  if (!app || !root) return 0;
  {
    std::ofstream out(std::filesystem::path(root) / "fs" / "Nav" / "guidance.bar", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  for (std::uint32_t prompt : {1000u, 1100u, 2200u, 4513u, 1u, 3000u}) {
    Voice_StartPrompt(app, prompt);
    Voice_StopQueue(app);
  }
  // Turn texts and pictures of a guide point with each kind of code.
  MapSession* s = app->map;
  s->guidance.state = 1;
  s->guidance.pointCount = 1;
  for (std::uint16_t code : {std::uint16_t{4}, std::uint16_t{0x4003}, std::uint16_t{0x0410}, std::uint16_t{0xFFFF}}) {
    s->guidePoints.gpPoints[14] = static_cast<std::uint8_t>(code);
    s->guidePoints.gpPoints[15] = static_cast<std::uint8_t>(code >> 8);
    char16_t text[64];
    text[63] = 0x7777;
    Guide_LoadTurnText(app, text, 0, "guidance.bar");
    if (text[63] != 0x7777 && text[63] != 0) __builtin_trap();
    if (IImage* image = Guide_LoadTurnImage(app, 0, nullptr)) image->ops->Release(image);
  }
  s->guidance.state = 0;
  s->guidance.pointCount = 0;
  coretest::reset();
  return 0;
}
