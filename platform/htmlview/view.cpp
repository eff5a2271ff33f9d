/*
 * Drives an HTML control made of an outer window, whose parent gets the notifications, and an
 * inner window, which is painted and takes the pen and keys. Text added in pieces, a local file or
 * a fetched body becomes one source string; build() turns it into a Page, asks for its pictures
 * and lays it out. Notifications are sent synchronously, so the parent may clear or replace the
 * page before notify() returns; callers therefore copy strings and recheck state afterwards. The
 * generation counter ties background fetches to what is shown, and cookies tie picture answers to
 * their sources. Scroll, focus and selection all refer to the current page.
 */
#include "platform/htmlview/view.h"

#include <algorithm>
#include <climits>
#include <span>

#include "platform/api/menus.h"
#include "platform/api/stream.h"
#include "platform/base/text.h"
#include "platform/controls/scroll_bar.h"
#include "platform/device/device.h"
#include "platform/device/paths.h"
#include "platform/image/image_decode.h"

namespace platform::htmlview {

namespace {

// Timer id on the inner window; inner_message() compares WM_TIMER against it and leaves other
// timers unhandled.
constexpr UINT_PTR kHoldTimer = 1;
constexpr UINT kHoldMs = 800;
constexpr int kDragSlop = 4;  // pixels the pen moves before a tap becomes a stroke
constexpr std::size_t kMaxSource = 4u << 20;
// Must not be 0, because TrackPopupMenuEx with TPM_RETURNCMD returns 0 when the menu is dismissed.
constexpr UINT kCopyCommand = 1;

// Lets an address be shown inside generated markup without being parsed as tags or entities. Each
// input character is replaced once, so an ampersand written by an earlier replacement is not
// escaped again: "a<b" becomes "a&lt;b".
std::string escape_html(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::u16string system_face() {
  LOGFONTW lf{};
  GetObjectW(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
  return std::u16string(u16_view(lf.lfFaceName));
}

// lfHeight is negative when it gives character height rather than cell height, so the sign is
// dropped: -13 gives 13. A height of 0 means no particular size and falls back to 12.
int system_font_size() {
  LOGFONTW lf{};
  GetObjectW(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
  return lf.lfHeight ? std::abs(static_cast<int>(lf.lfHeight)) : 12;
}

}  // namespace

View::View(HWND outer, HWND inner) : outer_(outer), inner_(inner), fetcher_(std::make_unique<Fetcher>(inner, kFetched)) {}

// The fetcher goes first, while the view's other members still exist. The page holds a pointer to
// pictures_, so it is destroyed before the bitmaps. Bitmaps not marked owned are left to whoever
// supplied them.
View::~View() {
  fetcher_.reset();
  page_.reset();
  for (auto& [src, p] : pictures_)
    if (p.owned && p.bitmap) DeleteObject(p.bitmap);
}

// ---- source and pictures ----------------------------------------------------------------------

void View::clear() {
  // Makes fetched() drop the results of jobs queued for the old page, and stops a
  // request_pictures() loop that is still running further up the stack.
  ++generation_;
  // The page was built with a pointer to pictures_, so it must go before the bitmaps are deleted.
  // Zoom and shrink are not reset here; they carry over to the next page.
  page_.reset();
  for (auto& [src, p] : pictures_)
    if (p.owned && p.bitmap) DeleteObject(p.bitmap);
  pictures_.clear();
  cookies_.clear();
  source_.clear();
  ended_ = false;
  address_.clear();
  navigated_ = false;
  scroll_ = 0;
  focus_ = -1;
  selection_.reset();
  InvalidateRect(inner_, nullptr, TRUE);
}

void View::add_text(const char16_t* text, bool plain) {
  if (!text) return;
  const std::string utf8 = utf16_to_utf8(u16_view(text));
  // Measured on the UTF-8 text before plain_text_source() expands it. A piece that does not fit is
  // dropped whole, so no character is cut in half.
  if (source_.size() + utf8.size() > kMaxSource) return;  // the page ends where the room does
  source_ += plain ? plain_text_source(utf8) : utf8;
}

void View::end_of_source() {
  ended_ = true;
  build(true);
}

void View::show_source(std::string source) {
  source_ = std::move(source);
  end_of_source();
}

void View::show_error(const std::string& address) {
  // The argument may refer to a string that clear() empties, such as address_, so it is copied
  // first.
  const std::string saved = address;
  clear();
  show_source("<html><body><p><b>The page cannot be displayed.</b></p><p>" + escape_html(saved) +
              "</p></body></html>");
}

void View::build(bool ask_for_pictures) {
  // Both hold indices into the old page's runs and links, which mean nothing in the new page.
  selection_.reset();
  focus_ = -1;
  PageSettings settings;
  // Each zoom step is two pixels around level 2, with a floor of 4. With a system size of 12,
  // level 0 gives 8, level 2 gives 12 and level 4 gives 16.
  settings.font_size = std::max(4, system_font_size() + 2 * (zoom_ - 2));
  settings.face = system_face();
  settings.shrink = shrink_;
  const RECT client = content();
  settings.view_height = client.bottom - client.top;
  // Pictures are passed by pointer, so those already loaded survive a rebuild. That is why a zoom
  // or shrink change can call build(false) without asking for them again.
  page_ = std::make_unique<Page>(source_, settings, &pictures_);
  if (ask_for_pictures) request_pictures();
  // The parent may have cleared the view while pictures were requested; relayout() returns at once
  // when there is no page.
  relayout();
}

// Run after anything that changes the page's height or the window's size, since it also brings the
// scroll position back into range.
void View::relayout() {
  if (!page_) return;
  RECT client{};
  GetClientRect(inner_, &client);
  const int width = client.right - client.left;
  const int height = page_->layout(width);
  // The first pass assumes no scroll bar. If the page is too tall, a second pass leaves room for
  // it: with a 240 pixel client and a 13 pixel bar, the text is laid out again at 227.
  if (height > client.bottom - client.top) page_->layout(width - controls::scroll_bar_width());
  scroll_to(scroll_);
  InvalidateRect(inner_, nullptr, TRUE);
}

// Offers each source to the parent first. A nonzero answer means the parent will supply the
// picture, and the cookie stays valid until DTM_SETIMAGE brings it; zero means the view loads it
// itself.
void View::request_pictures() {
  const std::uint64_t generation = generation_;
  // Copied: an answer may clear the view and with it the page.
  const std::vector<std::string> sources = page_->picture_sources();
  for (const auto& src : sources) {
    if (generation != generation_) return;
    // Creates an empty entry, but keeps a picture that is already there.
    pictures_.try_emplace(src);
    const DWORD cookie = next_cookie_++;
    // Cookie 0 marks the page itself in fetch jobs, so the counter skips it when it wraps: after
    // 0xFFFFFFFF comes 1.
    if (next_cookie_ == 0) next_cookie_ = 1;
    // Recorded before notify(), because the parent may send DTM_SETIMAGE from inside that call and
    // take_image() looks the cookie up.
    cookies_[cookie] = src;
    if (notify(NM_INLINE_IMAGE, src, cookie) == 0 && generation == generation_) load_picture(cookie, src);
  }
}

void View::load_picture(DWORD cookie, const std::string& src) {
  // A page added as text gets only the device's files; a navigated one its own pictures too.
  const std::string address = navigated_ ? resolve_address(address_, src) : src;
  switch (scheme_of(address)) {
    case Scheme::File: {
      auto device = current_device();
      const auto limits = image::device_limits();
      auto bytes = device ? read_device_file(*device, file_path_of(address), limits.max_bytes) : Result<std::string>(Error{ERROR_FILE_NOT_FOUND});
      if (bytes) picture_from_bytes(cookie, *bytes);
      cookies_.erase(cookie);
      break;
    }
    case Scheme::Http:
    case Scheme::Https:
      if (navigated_) {
        // The cookie stays registered until fetched() handles the result, whether or not the fetch
        // succeeded.
        fetcher_->add({generation_, cookie, address});
        break;
      }
      [[fallthrough]];
    default: cookies_.erase(cookie);  // stays an empty box
  }
}

void View::picture_from_bytes(DWORD cookie, std::string_view bytes) {
  auto it = cookies_.find(cookie);
  // The cookie is gone if the parent already supplied this picture, so a late result does not
  // replace it.
  if (it == cookies_.end()) return;
  const auto limits = image::device_limits();
  const auto* start = reinterpret_cast<const std::uint8_t*>(bytes.data());
  auto picture = image::decode({start, bytes.size()}, limits);
  if (!picture) return;  // stays empty
  auto bitmap = image::make_bitmap(*picture, image::BitmapOptions{}, limits);
  if (!bitmap) return;
  set_picture(it->second, *bitmap, true, picture->width, picture->height);
}

void View::set_picture(const std::string& src, HBITMAP bitmap, bool owned, int width, int height) {
  auto& p = pictures_[src];
  // Setting the same handle again must not delete it, hence the comparison. Bitmaps that are not
  // owned are replaced without being deleted.
  if (p.owned && p.bitmap && p.bitmap != bitmap) DeleteObject(p.bitmap);
  p = Picture{bitmap, owned, width, height};
  // The new picture may change the size of its box, and with it the page height and the need for a
  // scroll bar.
  relayout();
}

// A false return means nothing was stored and the bitmap was not taken over. After success the
// cookie is spent, so a second answer with it is refused.
bool View::take_image(const INLINEIMAGEINFO& info) {
  auto it = cookies_.find(info.dwCookie);
  if (it == cookies_.end() || !info.hbm) return false;
  BITMAP b{};
  if (!GetObjectW(info.hbm, sizeof b, &b)) return false;
  // Copied because erasing the entry destroys the string that the iterator refers to.
  const std::string src = it->second;
  cookies_.erase(it);
  // An original size of zero or less falls back to the bitmap's own: iOrigWidth 0 with a 32 pixel
  // wide bitmap gives 32.
  set_picture(src, info.hbm, info.bOwnBitmap != FALSE, info.iOrigWidth > 0 ? info.iOrigWidth : b.bmWidth,
              info.iOrigHeight > 0 ? info.iOrigHeight : b.bmHeight);
  return true;
}

// ---- navigation -------------------------------------------------------------------------------

void View::navigate(const std::string& address) {
  const Scheme scheme = scheme_of(address);
  if (scheme == Scheme::Http || scheme == Scheme::Https) {
    // What is shown (a text added before, say) stays until the page comes; answers for it, its
    // pictures included, are no longer taken.
    ++generation_;
    fetcher_->add({generation_, 0, address});
    return;
  }
  clear();
  address_ = address;
  // Must be set before show_source(), since load_picture() uses it to resolve relative picture
  // addresses and to allow web pictures.
  navigated_ = true;
  switch (scheme) {
    case Scheme::File: {
      auto device = current_device();
      auto bytes = device ? read_device_file(*device, file_path_of(address), kMaxSource) : Result<std::string>(Error{ERROR_FILE_NOT_FOUND});
      if (!bytes) return show_error(address);
      show_source(page_text(*bytes, {}));
      break;
    }
    default: show_error(address);
  }
  // page_ is tested because the parent can clear the view while the new page asks for its
  // pictures. An address ending in "#notes" looks up the anchor "notes".
  if (auto hash = address.find('#'); hash != std::string::npos && page_)
    if (auto top = page_->anchor_top(address.substr(hash + 1))) scroll_to(*top);
}

// Drains the finished jobs, since several may be waiting when the message arrives. Showing a page
// or an error calls clear(), which changes the generation, so results still queued for the
// previous page are then skipped by the first test.
void View::fetched() {
  while (auto r = fetcher_->take()) {
    if (r->job.generation != generation_) continue;  // for a page no longer shown
    if (r->job.cookie == 0) {
      const std::string address = r->job.address;
      if (!r->fetched.ok) {
        show_error(address);
        continue;
      }
      clear();
      address_ = address;
      navigated_ = true;
      show_source(page_text(r->fetched.body, r->fetched.content_type));
      if (auto hash = address.find('#'); hash != std::string::npos && page_)
        if (auto top = page_->anchor_top(address.substr(hash + 1))) scroll_to(*top);
    } else {
      if (r->fetched.ok) picture_from_bytes(r->job.cookie, r->fetched.body);
      cookies_.erase(r->job.cookie);
    }
  }
}

// ---- links ------------------------------------------------------------------------------------

LRESULT View::notify(UINT code, const std::string& target, DWORD cookie) {
  NM_HTMLVIEW nm{};
  nm.hdr.hwndFrom = outer_;
  nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(outer_));
  nm.hdr.code = code;
  nm.szTarget = target.c_str();
  nm.szData = "";
  nm.dwCookie = cookie;
  HWND parent = GetParent(outer_);
  if (!parent) return 0;
  return SendMessageW(parent, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
}

void View::activate(int link) {
  if (!page_ || link < 0 || static_cast<std::size_t>(link) >= page_->links().size()) return;
  // Copied because the parent may replace the page during notify(), which would destroy the link.
  const std::string target = page_->links()[static_cast<std::size_t>(link)].target;
  if (notify(NM_HOTSPOT, target, 0) == 0) follow(target);
}

// Default action for a link the parent did not handle. A target starting with '#' scrolls within
// the page; others are resolved against the page's address if it was navigated to. Schemes other
// than http, https and file are ignored here.
void View::follow(const std::string& target) {
  if (!target.empty() && target.front() == '#') {
    if (page_)
      if (auto top = page_->anchor_top(target.substr(1))) {
        scroll_to(*top);
        InvalidateRect(inner_, nullptr, TRUE);
      }
    return;
  }
  const std::string address = navigated_ ? resolve_address(address_, target) : target;
  const Scheme s = scheme_of(address);
  if (s == Scheme::Http || s == Scheme::Https || s == Scheme::File) navigate(address);
}

// ---- geometry ---------------------------------------------------------------------------------

bool View::has_bar() const {
  RECT client{};
  GetClientRect(inner_, &client);
  return page_ && page_->height() > client.bottom - client.top;
}

RECT View::content() const {
  RECT client{};
  GetClientRect(inner_, &client);
  // Keeps the rectangle from turning inside out when the window is narrower than the bar.
  if (has_bar()) client.right = std::max<LONG>(client.left, client.right - controls::scroll_bar_width());
  return client;
}

int View::max_scroll() const {
  const RECT c = content();
  return page_ ? std::max(0, page_->height() - static_cast<int>(c.bottom - c.top)) : 0;
}

// Takes any value, so callers can add or subtract steps freely. With a 500 pixel page in a 200
// pixel view the range is 0 to 300, and 350 becomes 300.
void View::scroll_to(int y) {
  const int clamped = std::clamp(y, 0, max_scroll());
  if (clamped != scroll_) InvalidateRect(inner_, nullptr, TRUE);
  scroll_ = clamped;
}

// The font size used by build() plus 4 pixels of spacing: 16 for a system size of 12 at zoom level
// 2.
int View::line_step() const { return std::max(4, system_font_size() + 2 * (zoom_ - 2) + 4); }

// ---- painting ---------------------------------------------------------------------------------

void View::paint() {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(inner_, &ps);
  RECT client{};
  GetClientRect(inner_, &client);
  const RECT area = content();
  FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  if (page_) {
    HRGN clip = CreateRectRgnIndirect(&area);
    // Confines the page, selection and focus marks to the content area, keeping them off the
    // scroll bar. The device context uses a copy of the region, so clip still has to be deleted
    // below.
    SelectClipRgn(dc, clip);
    page_->paint(dc, scroll_, area);
    if (selection_)
      for (std::size_t i = selection_->first; i <= selection_->second && i < page_->runs().size(); ++i) {
        RECT r = page_->runs()[i].box;
        OffsetRect(&r, area.left, area.top - scroll_);
        InvertRect(dc, &r);
      }
    if (focus_ >= 0 && static_cast<std::size_t>(focus_) < page_->links().size())
      for (RECT r : page_->links()[static_cast<std::size_t>(focus_)].boxes) {
        OffsetRect(&r, area.left, area.top - scroll_);
        InflateRect(&r, 1, 1);
        DrawFocusRect(dc, &r);
      }
    // The clip must be lifted before the bar is drawn, because the bar lies outside the content
    // area.
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
    if (has_bar()) {
      const RECT c = content();
      controls::draw_scroll_bar(dc, controls::vertical_scroll_bar(client, page_->height(), c.bottom - c.top, scroll_));
    }
  }
  EndPaint(inner_, &ps);
}

// ---- keys -------------------------------------------------------------------------------------

bool View::link_in_view(int link) const {
  const RECT c = content();
  for (const auto& b : page_->links()[static_cast<std::size_t>(link)].boxes)
    if (b.bottom > scroll_ && b.top < scroll_ + (c.bottom - c.top)) return true;
  return false;
}

bool View::move_focus(int direction) {
  if (!page_) return false;
  const int count = static_cast<int>(page_->links().size());
  // Starts beside the current focus and passes over links out of view. With no focus (-1), moving
  // down begins at link 0, while moving up begins at -2 and fails at once, so key() scrolls
  // instead.
  for (int i = focus_ + direction; i >= 0 && i < count; i += direction)
    if (link_in_view(i)) {
      focus_ = i;
      InvalidateRect(inner_, nullptr, TRUE);
      return true;
    }
  return false;
}

bool View::key(UINT vk) {
  const RECT c = content();
  // One line less than the view, so a line of context remains after paging: 200 pixels with a 16
  // pixel step moves 184.
  const int page = std::max(1, static_cast<int>(c.bottom - c.top) - line_step());
  switch (vk) {
    case VK_UP:
    case VK_DOWN: {
      const int direction = vk == VK_DOWN ? 1 : -1;
      if (!move_focus(direction)) scroll_to(scroll_ + direction * line_step());
      return true;
    }
    case VK_PRIOR: scroll_to(scroll_ - page); return true;
    case VK_NEXT: scroll_to(scroll_ + page); return true;
    case VK_RETURN:
      if (focus_ >= 0) activate(focus_);
      return true;
    default: return false;
  }
}

// ---- the pen ----------------------------------------------------------------------------------

std::optional<std::size_t> View::run_near(POINT p) const {
  if (!page_ || page_->runs().empty()) return std::nullopt;
  const auto& runs = page_->runs();
  std::optional<std::size_t> best;
  long best_dy = LONG_MAX, best_dx = LONG_MAX;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const RECT& b = runs[i].box;
    const long dy = p.y < b.top ? b.top - p.y : p.y >= b.bottom ? p.y - b.bottom + 1 : 0;
    const long dx = p.x < b.left ? b.left - p.x : p.x >= b.right ? p.x - b.right + 1 : 0;
    if (dy < best_dy || (dy == best_dy && dx < best_dx)) {
      best = i;
      best_dy = dy;
      best_dx = dx;
    }
  }
  return best;
}

void View::pen_down(POINT p) {
  SetFocus(inner_);
  // Keeps move and up messages coming when the pen leaves the window during a drag.
  SetCapture(inner_);
  pen_ = Pen{};
  pen_.down = true;
  pen_.start = p;
  if (has_bar()) {
    RECT client{};
    GetClientRect(inner_, &client);
    const RECT c = content();
    auto bar = controls::vertical_scroll_bar(client, page_->height(), c.bottom - c.top, scroll_);
    if (auto request = bar.hit(p)) {
      if (*request == SB_THUMBTRACK) {
        pen_.thumb = true;
        // Remembers where on the thumb the pen landed, so the thumb does not jump on the first
        // move.
        pen_.thumb_offset = p.y - bar.thumb.top;
      } else {
        const int page = std::max(1, static_cast<int>(c.bottom - c.top) - line_step());
        const int step = *request == SB_LINEUP ? -line_step() : *request == SB_LINEDOWN ? line_step()
                         : *request == SB_PAGEUP ? -page : page;
        scroll_to(scroll_ + step);
      }
      pen_.held = true;  // no tap, no selection
      return;
    }
  }
  if (selection_) {
    selection_.reset();
    InvalidateRect(inner_, nullptr, TRUE);
  }
  // Stored as a run index found in page coordinates, so it does not depend on later scrolling.
  pen_.anchor = run_near({p.x, p.y + scroll_});
  SetTimer(inner_, kHoldTimer, kHoldMs, nullptr);
}

void View::pen_move(POINT p) {
  if (!pen_.down) return;
  // Tested before held, because pen_down() sets held for every touch on the bar, thumb drags
  // included.
  if (pen_.thumb) {
    RECT client{};
    GetClientRect(inner_, &client);
    const RECT c = content();
    auto bar = controls::vertical_scroll_bar(client, page_->height(), c.bottom - c.top, scroll_);
    scroll_to(bar.position_for_thumb(p.y - pen_.thumb_offset));
    return;
  }
  if (pen_.held) return;
  // Both axes must stay under the slop for a touch to remain a tap: from (50, 50), a move to (53,
  // 47) is ignored and (54, 50) starts a selection. Once selecting, moving back does not turn it
  // into a tap again.
  if (!pen_.selecting && std::abs(p.x - pen_.start.x) < kDragSlop && std::abs(p.y - pen_.start.y) < kDragSlop) return;
  pen_.selecting = true;
  KillTimer(inner_, kHoldTimer);
  auto end = run_near({p.x, p.y + scroll_});
  if (!pen_.anchor || !end) return;
  // Ordered so that dragging backwards works: anchor 7 and end 3 select runs 3 to 7.
  selection_ = std::minmax(*pen_.anchor, *end);
  InvalidateRect(inner_, nullptr, TRUE);
}

void View::pen_up(POINT p) {
  KillTimer(inner_, kHoldTimer);
  if (GetCapture() == inner_) ReleaseCapture();
  // The state is copied and reset before activate(), which can notify the parent and replace the
  // page.
  const Pen was = pen_;
  pen_ = Pen{};
  if (!was.down || was.held || was.thumb || was.selecting || !page_) return;
  const RECT c = content();
  if (auto link = page_->link_at(p.x - c.left, p.y - c.top + scroll_)) {
    // Set before activate(), because a page built there resets the focus to -1, and setting it
    // afterwards would point into the wrong page.
    focus_ = *link;
    InvalidateRect(inner_, nullptr, TRUE);
    activate(*link);
  }
}

void View::hold() {
  // SetTimer repeats until killed, and one hold must be reported once.
  KillTimer(inner_, kHoldTimer);
  if (!pen_.down || pen_.selecting || pen_.held) return;
  // Marks the touch as used before the parent is told, so lifting the pen afterwards does not also
  // open a link.
  pen_.held = true;
  if (notify(NM_CONTEXTMENU, {}, 0) != 0) return;
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING | (selection_ ? 0 : MF_GRAYED), kCopyCommand, u"Copy");
  POINT at = pen_.start;
  ClientToScreen(inner_, &at);
  if (GetCapture() == inner_) ReleaseCapture();
  const UINT chosen = static_cast<UINT>(TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, inner_, nullptr));
  DestroyMenu(menu);
  if (chosen == kCopyCommand) copy_selection();
}

// Joins the selected runs, with a line break wherever the block changes. Spaces at line ends are
// trimmed and blank runs at line starts skipped: "Hello" and " " in one block, then " " and
// "World" in the next, give "Hello", a line break and "World".
std::u16string View::selected_text() const {
  std::u16string out;
  if (!page_ || !selection_) return out;
  const auto& runs = page_->runs();
  const litehtml::element* block = nullptr;
  for (std::size_t i = selection_->first; i <= selection_->second && i < runs.size(); ++i) {
    if (block && runs[i].block != block) {
      while (!out.empty() && out.back() == u' ') out.pop_back();
      out += u"\r\n";
    }
    // Updated before blank runs are skipped, so a skipped run does not cause a second line break
    // for the same block.
    block = runs[i].block;
    if (out.empty() || out.back() == u'\n') {
      std::u16string_view t = runs[i].text;
      if (t.find_first_not_of(u' ') == std::u16string_view::npos) continue;  // a line does not start with blanks
    }
    out += runs[i].text;
  }
  while (!out.empty() && out.back() == u' ') out.pop_back();
  return out;
}

void View::copy_selection() {
  const std::u16string text = selected_text();
  if (text.empty()) return;
  // LPTR zeroes the memory, so the extra character is already the terminator.
  auto* block = static_cast<char16_t*>(LocalAlloc(LPTR, (text.size() + 1) * sizeof(char16_t)));
  if (!block) return;
  std::copy(text.begin(), text.end(), block);
  if (!OpenClipboard(outer_)) {
    LocalFree(block);
    return;
  }
  EmptyClipboard();
  // On success the system owns the memory and it must not be freed here; on failure it is still
  // ours.
  if (!SetClipboardData(CF_UNICODETEXT, block)) LocalFree(block);
  CloseClipboard();
}

// ---- messages ---------------------------------------------------------------------------------

std::optional<LRESULT> View::control_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case DTM_ADDTEXTW: add_text(reinterpret_cast<const char16_t*>(lparam), wparam != 0); return TRUE;
    case DTM_ENDOFSOURCE: end_of_source(); return TRUE;
    case DTM_CLEAR: clear(); return TRUE;
    case WM_SETTEXT: {
      const auto* text = reinterpret_cast<const char16_t*>(lparam);
      clear();
      if (text && *text) {
        add_text(text, false);
        end_of_source();
      }
      return TRUE;
    }
    case DTM_SETIMAGE: {
      const auto* info = reinterpret_cast<const INLINEIMAGEINFO*>(lparam);
      return info && take_image(*info) ? TRUE : FALSE;
    }
    case DTM_ENABLESHRINK:
      if (shrink_ != (lparam != 0)) {
        shrink_ = lparam != 0;
        if (page_) build(false);
      }
      return TRUE;
    case DTM_ZOOMLEVEL: {
      // Levels outside 0 to 4 select the middle level, 2.
      const int level = lparam >= 0 && lparam <= 4 ? static_cast<int>(lparam) : 2;
      if (level != zoom_) {
        zoom_ = level;
        if (page_) build(false);
      }
      return TRUE;
    }
    case DTM_SELECTIONSTREAM: {
      auto** out = reinterpret_cast<IStream**>(lparam);
      if (!out) return FALSE;
      *out = nullptr;
      const std::u16string text = selected_text();
      if (text.empty()) return FALSE;
      IStream* stream = nullptr;
      // TRUE makes the stream free its memory on the last release. The caller receives the one
      // reference and must release it.
      if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return FALSE;
      ULONG written = 0;
      stream->Write(text.data(), static_cast<ULONG>(text.size() * sizeof(char16_t)), &written);
      LARGE_INTEGER zero{};
      // Writing leaves the position at the end, so it is rewound for the caller to read from the
      // start. The text has no terminator.
      stream->Seek(zero, STREAM_SEEK_SET, nullptr);
      *out = stream;
      return TRUE;
    }
    case DTM_NAVIGATE: {
      const auto* address = reinterpret_cast<const char16_t*>(lparam);
      if (!address) return FALSE;
      navigate(utf16_to_utf8(u16_view(address)));
      return TRUE;
    }
    default: return std::nullopt;
  }
}

std::optional<LRESULT> View::inner_message(UINT message, WPARAM wparam, LPARAM lparam) {
  // Coordinates are signed 16-bit values. While captured, the pen can be left of or above the
  // window, and without the cast 0xFFFF would read as 65535 instead of -1.
  const POINT p{static_cast<SHORT>(LOWORD(lparam)), static_cast<SHORT>(HIWORD(lparam))};
  switch (message) {
    case WM_PAINT: paint(); return 0;
    // Claims the background is erased, since paint() fills the content area itself; erasing first
    // would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_SIZE: relayout(); return 0;
    // Inside a dialog, keeps the arrow and Enter keys from being taken for dialog navigation, so
    // key() receives them.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
      if (key(static_cast<UINT>(wparam))) return 0;
      return std::nullopt;
    case WM_LBUTTONDOWN: pen_down(p); return 0;
    case WM_MOUSEMOVE:
      if (wparam & MK_LBUTTON) pen_move(p);
      return 0;
    case WM_LBUTTONUP: pen_up(p); return 0;
    case WM_TIMER:
      if (wparam == kHoldTimer) {
        hold();
        return 0;
      }
      return std::nullopt;
    case kFetched: fetched(); return 0;
    default: return std::nullopt;
  }
}

}  // namespace platform::htmlview
