// What the sub-commands that show a page on a host window share (htmlview run and htmlview
// markup): their options, the host window with an environment of the built-in packages, the
// message loop, the keys of --keys and the picture of the back buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "nav/draw/draw.h"
#include "nav/env/env.h"
#include "platform/api/user.h"
#include "tools/htmlview/keys.h"

namespace htmlview {

struct ViewOptions {
  std::string page, base, out;
  int width = 240, height = 320;
  bool test_face = false;
  std::vector<Key> keys;
};

// Parses the options after the command's name; an empty string on success, else the problem.
// `base_required`: the command refuses to run without --base.
std::string parse_view_options(int argc, char** argv, const char* command, bool base_required, ViewOptions& o);

// "htmlview: PROBLEM" on standard error. -> 2.
int fail(const std::string& problem);

// The host window of W x H and an environment for a screen large enough for both orientations,
// with the built-in packages and the device's data folder; the environment's wakes run its
// ring. One at a time in a process.
class ViewHost {
 public:
  ViewHost() = default;
  ViewHost(const ViewHost&) = delete;
  ViewHost& operator=(const ViewHost&) = delete;
  ~ViewHost();

  // Reads the page and makes the window and the environment; an empty string on success, else
  // the problem (the page unread, no device, no window or environment).
  std::string open(const ViewOptions& o, std::string& page);
  EnvContext* env() const { return env_; }
  IShell* shell() const { return env_->shell; }
  IModule* module() const { return Env_GetModule(env_); }

  // Runs the window's messages until `done()` holds, or until the guard (a minute) has run
  // `on_guard` and `done()` then holds.
  void pump_until(const std::function<bool()>& done, const std::function<void()>& on_guard);
  // Runs what is queued now: the window's messages and the ring.
  void pump_pending();
  // Hands each key to `handle` (event, key, data) and each rotation to `set_rect` with the
  // rectangle's width and height swapped, running what is queued after each; `after_key` runs
  // after each as well (may be empty).
  void apply_keys(const std::vector<Key>& keys, NavRect& rect,
                  const std::function<void(std::uint16_t, std::uint16_t, std::uint32_t)>& handle,
                  const std::function<void(const NavRect&)>& set_rect, const std::function<void()>& after_key);
  // Writes `rect` of the back buffer as a PNG; the problem, or an empty string.
  std::string write_picture(const NavRect& rect, const std::string& out);

 private:
  HWND window_ = nullptr;
  EnvContext* env_ = nullptr;
};

}  // namespace htmlview
