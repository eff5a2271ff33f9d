// The state of one HTML view control: the source added to it, the laid-out page, scrolling,
// zoom, link focus, the selection, picture requests and navigation.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/api/htmlctrl.h"
#include "platform/htmlview/fetch.h"
#include "platform/htmlview/page.h"

namespace platform::htmlview {

class View {
 public:
  View(HWND outer, HWND inner);
  ~View();

  // Messages of the outer window (DTM_*, WM_SETTEXT); nothing for other messages.
  std::optional<LRESULT> control_message(UINT message, WPARAM wparam, LPARAM lparam);
  // Messages of the inner window (paint, keys, pen, timers, fetch results).
  std::optional<LRESULT> inner_message(UINT message, WPARAM wparam, LPARAM lparam);

  // The message the worker announces its results with.
  static constexpr UINT kFetched = WM_USER + 0x300;

 private:
  void clear();
  void add_text(const char16_t* text, bool plain);
  void end_of_source();
  void navigate(const std::string& address);
  void show_error(const std::string& address);
  void show_source(std::string source);
  void build(bool request_pictures);
  void request_pictures();
  void load_picture(DWORD cookie, const std::string& src);
  void set_picture(const std::string& src, HBITMAP bitmap, bool owned, int width, int height);
  void picture_from_bytes(DWORD cookie, std::string_view bytes);
  bool take_image(const INLINEIMAGEINFO& info);
  void fetched();
  void relayout();

  LRESULT notify(UINT code, const std::string& target, DWORD cookie);
  void activate(int link);
  void follow(const std::string& target);

  // Geometry.
  RECT content() const;  // the inner window's client area left of the scroll bar
  bool has_bar() const;
  int max_scroll() const;
  void scroll_to(int y);
  int line_step() const;

  // Input.
  void paint();
  bool key(UINT vk);
  bool move_focus(int direction);
  bool link_in_view(int link) const;
  void pen_down(POINT p);
  void pen_move(POINT p);
  void pen_up(POINT p);
  void hold();
  std::optional<std::size_t> run_near(POINT page_point) const;
  std::u16string selected_text() const;
  void copy_selection();

  HWND outer_;
  HWND inner_;
  std::string source_;        // UTF-8, as added
  bool ended_ = false;
  std::string address_;       // of a navigated page; empty for text
  bool navigated_ = false;
  std::uint64_t generation_ = 1;
  int zoom_ = 2;
  bool shrink_ = false;
  std::map<std::string, Picture> pictures_;
  std::map<DWORD, std::string> cookies_;  // pictures asked for and not yet answered
  DWORD next_cookie_ = 1;
  std::unique_ptr<Page> page_;
  int scroll_ = 0;
  int focus_ = -1;
  std::optional<std::pair<std::size_t, std::size_t>> selection_;  // runs, first and last

  struct Pen {
    bool down = false;
    POINT start{};
    bool selecting = false;
    bool held = false;   // the context menu came up
    bool thumb = false;  // dragging the scroll bar's thumb
    int thumb_offset = 0;
    std::optional<std::size_t> anchor;  // the run the selection started at
  } pen_;

  std::unique_ptr<Fetcher> fetcher_;
};

}  // namespace platform::htmlview
