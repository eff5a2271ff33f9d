// A headless environment for tests: the notify callback records delivered events and wakes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "nav/env/applet.h"
#include "nav/env/draw.h"
#include "nav/env/env.h"
#include "platform/api/gdi.h"

namespace envtest {

// One event as the host receives it, with the packed code and wparam already split.
struct Delivered {
  std::uint16_t code;
  std::uint16_t wparam;
  std::uintptr_t dwparam;
  bool operator==(const Delivered&) const = default;
};

// Lets a failed comparison of event lists print readable values. The longest text, with a 20-digit
// dwparam, is 38 characters and fits the buffer.
inline std::ostream& operator<<(std::ostream& os, const Delivered& d) {
  char text[64];
  std::snprintf(text, sizeof text, "{0x%X, 0x%X, %ju}", d.code, d.wparam, static_cast<std::uintmax_t>(d.dwparam));
  return os << text;
}

struct Recorder {
  std::vector<Delivered> events;
  int wakes = 0;
  std::vector<std::uint32_t> other_codes;

  // Static because the callback is a plain function pointer; the recorder travels in `data`. For
  // an event, `a` packs the code in its low half and wparam in its high half: 0x00050101 gives
  // code 0x101 and wparam 5.
  static int notify(std::uint32_t code, std::uint32_t a, std::uintptr_t b, void* data) {
    auto* self = static_cast<Recorder*>(data);
    if (code == HOSTNOTIFY_EVENT)
      self->events.push_back({static_cast<std::uint16_t>(a & 0xFFFF), static_cast<std::uint16_t>(a >> 16), b});
    else if (code == HOSTNOTIFY_WAKE)
      ++self->wakes;
    else
      self->other_codes.push_back(code);
    return 1;
  }
};

// Settings as the host fills them, with the recorder as the notify callback.
inline EnvSettings settings_for(Recorder* recorder, int width = 240, int height = 294) {
  EnvSettings s{};
  s.screen_width = width;
  s.screen_height = height;
  s.notify = Recorder::notify;
  // The recorder is passed by address and must outlive the environment.
  s.notify_data = recorder;
  return s;
}

// The back buffer's pixel as an RGB value, whatever the clip region.
inline NavRGB pixel(const EnvContext* env, int x, int y) {
  HDC dc = env->dc.current;
  // GetPixel fails for points outside the clip region, so clipping is lifted for the read and the
  // environment's region is selected again afterwards.
  SelectClipRgn(dc, nullptr);
  const COLORREF c = GetPixel(dc, x, y);
  SelectClipRgn(dc, env->dc.clip);
  return Nav_FromColorref(c);
}

class EnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnvSettings s = settings_for(&rec_);
    env_ = Env_Create(&s);
    ASSERT_NE(env_, nullptr);
  }
  void TearDown() override { Env_Destroy(env_); }

  int key(std::uint16_t code, std::uint16_t wparam) { return Env_PostEvent(env_, CLSID_NAVAPPLET_ID, code, wparam, 0); }

  // The same value as CLSID_NAVAPPLET_HOST in packages.h.
  static constexpr std::uint32_t CLSID_NAVAPPLET_ID = 0x01013284;
  Recorder rec_;
  EnvContext* env_ = nullptr;
};

}  // namespace envtest
