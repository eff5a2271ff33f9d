// device view [--scale N] [--window NAME] | device view --keys
//   The device screen (what `device shot` saves) in a desktop window, N times its size (2
//   unless given, 1 to 4), redrawn when the server says the screen changed and on each minute
//   for the title strip's clock. The mouse is the pen; keys are the phone's (--keys prints the
//   map); Ctrl+S saves a screenshot beside the device folder. With --window only that
//   top-level window is shown (named as `device shot WINDOW` names it).
//   Closing the window ends the view only. When the device server ends, the view says so and
//   ends with status 1; without a display it ends at once with status 2.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/gdi.h"
#include "platform/api/time.h"
#include "platform/api/user.h"
#include "platform/base/text.h"
#include "platform/device/device.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/pixels.h"
#include "platform/gdi/png.h"
#include "platform/server/client.h"
#include "platform/server/device_screen.h"
#include "tools/device/command.h"
#include "tools/device/input_journal.h"

namespace {

constexpr char kUsage[] = "view [--scale N] [--window NAME] | view --keys";
constexpr char kNoDisplay[] = "device view: no display (run under a desktop or Xvfb, or use device shot)\n";

// The desktop's keys as the phone's. A key with a keycode is taken when it goes down; one with
// a character is taken from the typed text (so the keyboard's layout and the keypad both
// serve). Other typed text goes to the foreground window as characters.
struct ViewKey {
  const char* desktop;
  SDL_Keycode code;  // 0: taken from the typed text
  char text;
  UINT vk;
  const char* phone;
};

constexpr ViewKey kKeys[] = {
    {"Up", SDLK_UP, 0, VK_TUP, "up"},
    {"Down", SDLK_DOWN, 0, VK_TDOWN, "down"},
    {"Left", SDLK_LEFT, 0, VK_TLEFT, "left"},
    {"Right", SDLK_RIGHT, 0, VK_TRIGHT, "right"},
    {"Enter", SDLK_RETURN, 0, VK_TACTION, "action"},
    {"Keypad Enter", SDLK_KP_ENTER, 0, VK_TACTION, "action"},
    {"F1", SDLK_F1, 0, VK_TSOFT1, "left soft key"},
    {"F2", SDLK_F2, 0, VK_TSOFT2, "right soft key"},
    {"Escape", SDLK_ESCAPE, 0, VK_TBACK, "back"},
    {"Home", SDLK_HOME, 0, VK_THOME, "home"},
    {"Backspace", SDLK_BACKSPACE, 0, VK_BACK, "backspace"},
    {"0", 0, '0', '0', "0"},
    {"1", 0, '1', '1', "1"},
    {"2", 0, '2', '2', "2"},
    {"3", 0, '3', '3', "3"},
    {"4", 0, '4', '4', "4"},
    {"5", 0, '5', '5', "5"},
    {"6", 0, '6', '6', "6"},
    {"7", 0, '7', '7', "7"},
    {"8", 0, '8', '8', "8"},
    {"9", 0, '9', '9', "9"},
    {"*", 0, '*', VK_TSTAR, "star"},
    {"#", 0, '#', VK_TPOUND, "pound"},
};

void print_keys() {
  std::printf("%-14s %-16s %s\n", "desktop", "phone", "virtual key");
  for (const auto& k : kKeys) std::printf("%-14s %-16s 0x%02X\n", k.desktop, k.phone, k.vk);
  std::printf("%-14s %-16s %s\n", "other text", "characters", "WM_CHAR to the foreground window");
  std::printf("%-14s %-16s %s\n", "mouse", "pen", "press, move with the button held, release");
  std::printf("%-14s %-16s %s\n", "Ctrl+S", "-", "a screenshot beside the device folder");
}

const ViewKey* key_for_code(SDL_Keycode code) {
  for (const auto& k : kKeys)
    if (k.code && k.code == code) return &k;
  return nullptr;
}

const ViewKey* key_for_text(char c) {
  for (const auto& k : kKeys)
    if (k.text && k.text == c) return &k;
  return nullptr;
}

bool has_display() {
  // SDL_VIDEODRIVER names the display the caller chose (offscreen, x11, wayland ...).
  for (const char* name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* v = std::getenv(name); v && *v) return true;
  return false;
}

class View {
 public:
  View(platform::Device& device, int scale, std::optional<std::string> window)
      : device_(device), scale_(scale), window_name_(std::move(window)) {}

  ~View() {
    {
      // The connection's thread pushes events until here, and none is pushed while SDL ends.
      std::lock_guard g(push_mutex());
      pushing() = false;
    }
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  // 0 when the window was closed, 1 when the device server ended, 2 without a display.
  int run() {
    // A view of a device is no reason to keep the desktop's screen saver away.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (!has_display() || SDL_Init(SDL_INIT_VIDEO) != 0) return std::fputs(kNoDisplay, stderr), 2;
    changed_event_ = SDL_RegisterEvents(2);
    if (changed_event_ == static_cast<Uint32>(-1)) return std::fputs(kNoDisplay, stderr), 2;
    lost_event_ = changed_event_ + 1;
    const Uint32 changed = changed_event_, lost = lost_event_;
    {
      std::lock_guard g(push_mutex());
      pushing() = true;
    }
    platform::server::set_screen_watcher([changed] { push(changed); }, [lost] { push(lost); });
    if (auto w = platform::server::watch_screen(); !w) return device_tool::fail("cannot reach the device server", w.error());
    // The view belongs to this server: once it is gone, nothing may start another.
    connection_ = platform::server::Connection::existing();
    auto first = compose();
    if (!first) return device_tool::fail("cannot take the picture", first.error());
    window_ = SDL_CreateWindow("device view", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, first->width() * scale_,
                               first->height() * scale_, 0);
    if (!window_) return std::fputs(kNoDisplay, stderr), 2;
    present(*first);
    std::printf("device view: %s at scale %d (the keys: device view --keys)\n", device_.root().c_str(), scale_);
    std::fflush(stdout);
    return loop();
  }

 private:
  // Called on the connection's dispatch thread, which outlives the view's SDL.
  static void push(Uint32 type) {
    std::lock_guard g(push_mutex());
    if (!pushing()) return;
    SDL_Event e{};
    e.type = type;
    SDL_PushEvent(&e);
  }
  static std::mutex& push_mutex() {
    static std::mutex m;
    return m;
  }
  static bool& pushing() {
    static bool open = false;
    return open;
  }

  int loop() {
    for (;;) {
      SDL_Event e;
      if (!SDL_WaitEventTimeout(&e, ms_to_next_minute())) {
        redraw_ = true;  // the strip's clock
      } else {
        do {
          if (e.type == SDL_QUIT) return 0;
          if (e.type == lost_event_) return server_ended();
          handle(e);
        } while (SDL_PollEvent(&e));
      }
      if (!connection_ || !connection_->alive()) return server_ended();
      if (redraw_) {
        redraw_ = false;
        // Asked before the picture is taken, so no change after it goes unheard.
        if (auto w = platform::server::watch_screen(); !w) return server_ended();
        if (auto picture = compose()) present(*picture);
      }
    }
  }

  void handle(const SDL_Event& e) {
    if (!connection_->alive()) return;  // the loop ends the view
    if (e.type == changed_event_) {
      redraw_ = true;
    } else if (e.type == SDL_WINDOWEVENT) {
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) redraw_ = true;
    } else if (e.type == SDL_KEYDOWN) {
      if (e.key.keysym.sym == SDLK_s && (e.key.keysym.mod & KMOD_CTRL)) return save_screenshot();
      if (const ViewKey* k = key_for_code(e.key.keysym.sym)) press(k->vk);
    } else if (e.type == SDL_TEXTINPUT) {
      type(e.text.text);
    } else if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT) {
      pen(platform::server::PenAction::Down, e.button.x, e.button.y);
    } else if (e.type == SDL_MOUSEMOTION && (e.motion.state & SDL_BUTTON_LMASK) && !stroke_.empty()) {
      pen(platform::server::PenAction::Move, e.motion.x, e.motion.y);
    } else if (e.type == SDL_MOUSEBUTTONUP && e.button.button == SDL_BUTTON_LEFT && !stroke_.empty()) {
      pen(platform::server::PenAction::Up, e.button.x, e.button.y);
    }
  }

  void press(UINT vk) {
    if (auto r = platform::server::press_key(vk)) device_tool::journal_key(device_tool::kFromView, vk, "press");
    else refused("the key " + std::to_string(vk), r.error());
  }

  // An input the device did not take is said on standard error, so that whoever drives the
  // view sees why nothing happened.
  static void refused(const std::string& what, unsigned long error) {
    std::fprintf(stderr, "device view: the device did not take %s: error %lu\n", what.c_str(), error);
  }

  void type(const char* utf8) {
    std::string text;
    auto flush = [&] {
      if (text.empty()) return;
      bool sent = false;
      for (char16_t c : platform::utf8_to_utf16(text)) {
        if (auto r = platform::server::type_char(c)) sent = true;
        else refused("the character " + std::to_string(static_cast<unsigned>(c)), r.error());
      }
      if (sent) device_tool::journal_char(device_tool::kFromView, text);
      text.clear();
    };
    for (const char* p = utf8; *p; ++p) {
      if (const ViewKey* k = key_for_text(*p)) {
        flush();
        press(k->vk);
      } else {
        text += *p;
      }
    }
    flush();
  }

  // A point of the window as a point of the device screen, inside what the view shows.
  std::pair<int, int> device_point(int x, int y) const {
    const int px = std::clamp(x / scale_, 0, std::max(shown_width_ - 1, 0));
    const int py = std::clamp(y / scale_, 0, std::max(shown_height_ - 1, 0));
    return {origin_x_ + px, origin_y_ + py};
  }

  // The pen follows the mouse; the stroke is journalled once it ends: a tap when the pen did
  // not move, else a drag with every point it passed.
  void pen(platform::server::PenAction action, int x, int y) {
    using platform::server::PenAction;
    auto [dx, dy] = device_point(x, y);
    if (action == PenAction::Move && !stroke_.empty() && stroke_.back() == std::pair{dx, dy}) return;
    const auto result = platform::server::pen_event(action, dx, dy);
    if (action == PenAction::Down) {
      stroke_.clear();
      if (!result) {  // nothing under the pen: no stroke
        refused("the pen at " + std::to_string(dx) + "," + std::to_string(dy), result.error());
        return;
      }
      stroke_.emplace_back(dx, dy);
    } else if (action == PenAction::Move) {
      stroke_.emplace_back(dx, dy);
    } else {
      if (stroke_.back() != std::pair{dx, dy}) stroke_.emplace_back(dx, dy);
      device_tool::journal_pen(device_tool::kFromView, stroke_.size() == 1 ? "tap" : "drag", stroke_);
      stroke_.clear();
    }
  }

  // The picture the view shows: the device screen, or the one window it was asked for.
  platform::Result<platform::Surface> compose() {
    // A program that does not settle soon shows what it last painted.
    (void)platform::server::sync_programs(u"", 500);
    auto windows = platform::server::device_windows();
    if (!windows) return platform::Error{windows.error()};
    std::u16string foreground;
    for (const auto& w : *windows)
      if (w.foreground) foreground = w.program;
    set_title(foreground);
    if (!window_name_) {
      origin_x_ = origin_y_ = 0;
      auto screen = platform::server::device_screen();
      if (screen) shown_width_ = screen->width(), shown_height_ = screen->height();
      return screen;
    }
    auto w = platform::server::find_device_window(platform::utf8_to_utf16(*window_name_));
    if (!w) return platform::Error{w.error()};
    origin_x_ = w->rect.left;
    origin_y_ = w->rect.top;
    auto picture = platform::server::window_picture(w->window);
    if (picture) shown_width_ = picture->width(), shown_height_ = picture->height();
    return picture;
  }

  void set_title(const std::u16string& program) {
    std::string title = "device view: " + device_.root().string();
    if (!program.empty()) title += " - " + platform::utf16_to_utf8(program);
    if (window_ && title != title_) SDL_SetWindowTitle(window_, title.c_str());
    title_ = title;
  }

  // Each device pixel as a square of scale x scale window pixels.
  void present(const platform::Surface& picture) {
    const int w = picture.width() * scale_, h = picture.height() * scale_;
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    if (ww != w || wh != h) SDL_SetWindowSize(window_, w, h);
    SDL_SetWindowTitle(window_, title_.c_str());
    SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGB888);
    if (!frame) return;
    std::vector<std::uint32_t> raw(static_cast<std::size_t>(picture.width()));
    for (int y = 0; y < picture.height(); ++y) {
      platform::load_row(picture, y, 0, picture.width(), raw.data());
      auto* out = static_cast<std::uint8_t*>(frame->pixels) + static_cast<std::size_t>(y * scale_) * frame->pitch;
      auto* row = reinterpret_cast<std::uint32_t*>(out);
      for (int x = 0; x < picture.width(); ++x) {
        const std::uint32_t rgb = platform::decode_color(picture, raw[static_cast<std::size_t>(x)]) & 0xFFFFFF;
        std::fill_n(row + x * scale_, scale_, rgb);
      }
      for (int k = 1; k < scale_; ++k) std::memcpy(out + k * frame->pitch, out, static_cast<std::size_t>(w) * 4);
    }
    if (SDL_Surface* target = SDL_GetWindowSurface(window_)) {
      SDL_BlitSurface(frame, nullptr, target, nullptr);
      SDL_UpdateWindowSurface(window_);
    }
    SDL_FreeSurface(frame);
    last_ = picture;
  }

  // Ctrl+S: the device screen as `device shot` saves it, beside the device folder.
  void save_screenshot() {
    auto screen = platform::server::device_screen();
    if (!screen) return (void)device_tool::fail("cannot take the picture", screen.error());
    const auto root = device_.root();
    std::filesystem::path path;
    for (int n = 1;; ++n) {
      path = root.parent_path() / (root.filename().string() + "-view-" + std::to_string(n) + ".png");
      if (!std::filesystem::exists(path)) break;
    }
    if (auto w = platform::write_png(*screen, path); !w) return (void)device_tool::fail("cannot write " + path.string(), w.error());
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);
  }

  // The last picture stays, with the news over it, until the window is closed or a few
  // seconds passed.
  int server_ended() {
    std::fputs("device view: the device server ended\n", stdout);
    std::fflush(stdout);
    if (last_) {
      auto target = std::make_shared<platform::Surface>(*last_);
      if (HDC dc = platform::create_surface_dc(target)) {
        RECT band{0, target->height() / 2 - 20, target->width(), target->height() / 2 + 20};
        HBRUSH brush = CreateSolidBrush(RGB(0, 0, 0));
        FillRect(dc, &band, brush);
        DeleteObject(brush);
        SelectObject(dc, GetStockObject(SYSTEM_FONT));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 255));
        const std::u16string note = u"The device server ended";
        DrawTextW(dc, note.c_str(), static_cast<int>(note.size()), &band, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        DeleteDC(dc);
      }
      present(*target);
    }
    const Uint32 until = SDL_GetTicks() + 3000;
    SDL_Event e;
    while (!SDL_TICKS_PASSED(SDL_GetTicks(), until))
      if (SDL_WaitEventTimeout(&e, 100) && e.type == SDL_QUIT) break;
    return 1;
  }

  // Milliseconds until the local time's next minute.
  static int ms_to_next_minute() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return (60 - now.wSecond) * 1000 - now.wMilliseconds;
  }

  platform::Device& device_;
  const int scale_;
  const std::optional<std::string> window_name_;
  SDL_Window* window_ = nullptr;
  std::shared_ptr<platform::server::Connection> connection_;
  Uint32 changed_event_ = 0, lost_event_ = 0;
  bool redraw_ = false;
  std::string title_;
  int origin_x_ = 0, origin_y_ = 0, shown_width_ = 0, shown_height_ = 0;
  device_tool::Points stroke_;
  std::optional<platform::Surface> last_;
};

int view(platform::Device& device, const device_tool::Args& args) {
  int scale = 2;
  std::optional<std::string> window;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--keys" && args.size() == 1) {
      print_keys();
      return 0;
    } else if (args[i] == "--scale" && i + 1 < args.size()) {
      const std::string& s = args[++i];
      auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), scale);
      if (ec != std::errc() || end != s.data() + s.size() || scale < 1 || scale > 4) return device_tool::usage_error(kUsage);
    } else if (args[i] == "--window" && i + 1 < args.size()) {
      window = args[++i];
    } else {
      return device_tool::usage_error(kUsage);
    }
  }
  return View(device, scale, std::move(window)).run();
}

device_tool::DeviceCommand view_command("view", kUsage, view);

}  // namespace
