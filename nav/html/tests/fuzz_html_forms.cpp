// Pages, base addresses and state texts are outside input. The first byte picks the width (240,
// 320 or 176) and the in-place property; the rest is split at its first two NUL bytes into the
// page, the base address and a state text. The page is laid out, the state restored and saved
// again, every submit input submitted, every link, check box, radio and reset activated, the
// focus moved both ways, and every address of the page resolved against the base; the notify
// function only reads what it is given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "nav/html/html_focus.h"
#include "nav/html/html_form.h"
#include "nav/html/html_paint.h"
#include "nav/html/html_state.h"
#include "nav/html/html_url.h"
#include "nav/html/html_view.h"
#include "nav/html/tests/temp_view.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

std::size_t read_bytes = 0;

void read_note(void*, HtmlNotify* n) {
  check(n->code >= HTML_NOTIFY_LOADED && n->code <= HTML_NOTIFY_OPENED);
  if (n->address) read_bytes += std::strlen(n->address);
  if (n->method) read_bytes += std::strlen(n->method);
  if (n->data) read_bytes += std::strlen(n->data);
}

void resolve(const HtmlView* view, int reference) {
  char address[HTML_ADDRESS_SIZE], out[HTML_ADDRESS_SIZE];
  HtmlDoc_ReadString(view->stream, reference, view->stream_length, address, sizeof address);
  HtmlUrl_Resolve(view->base_address, address, out, sizeof out);
  check(std::strlen(out) < sizeof out);
  HtmlUrl_Resolve(view->base_address, address, out, 17);
  check(std::strlen(out) < 17);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  HtmlView* view = HtmlTest_TempView();
  if (!view || size < 1) return 0;
  static constexpr int kWidths[] = {240, 320, 176};
  const int width = kWidths[(data[0] & 0x7F) % 3];
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t first = rest.find('\0');
  const std::size_t second = first == std::string::npos ? std::string::npos : rest.find('\0', first + 1);
  const std::string page = rest.substr(0, first);
  const std::string base = first == std::string::npos ? "" : rest.substr(first + 1, second - first - 1);
  const std::string state = second == std::string::npos ? "" : rest.substr(second + 1);

  view->properties = data[0] >> 7 ? HTML_PROP_INLINE_EDIT : 0;
  view->notify = read_note;
  view->notify_user = nullptr;
  std::memset(view->base_address, 0, sizeof view->base_address);
  std::strncpy(view->base_address, base.c_str(), sizeof view->base_address - 1);
  if (!HtmlView_LoadPage(view, page.data(), static_cast<int>(page.size()))) return 0;
  HtmlView_LayOut(view, width, 320);
  HtmlFocus_ChooseAfterLayout(view);

  // The state text, and the same text as an anchor name; the view must stay paintable.
  HtmlState_GoTo(view, state.c_str());
  HtmlState_GoTo(view, ("#" + state).c_str());
  check(view->first_line >= 0 && view->first_line < view->line_count);
  check(view->focus == -1 || HtmlFocus_IsStop(view, view->focus));
  HtmlPaint_Paint(view, HTML_NO_PEN, HTML_NO_PEN);
  HtmlForm_CancelInlineEdit(view);

  char saved[HTML_STATE_SIZE];
  const int length = HtmlState_Save(view, saved, sizeof saved);
  check(length >= 1 && length <= HTML_STATE_SIZE && std::strlen(saved) + 1 == static_cast<std::size_t>(length));
  HtmlState_SaveWithPasswords(view, saved, 40);
  check(std::strlen(saved) < 40);

  const std::uint8_t* s = view->stream;
  for (int o = 0; o < view->stream_length; o = HtmlDoc_Next(view, o)) {
    switch (s[o]) {
      case HTML_LINK:
        resolve(view, HtmlDoc_U16(s, o + HtmlLinkItem::href));
        HtmlLink_Activate(view, o);
        break;
      case HTML_FORM: resolve(view, HtmlDoc_U16(s, o + HtmlFormItem::action)); break;
      case HTML_IMAGE: resolve(view, HtmlDoc_U16(s, o + HtmlImageItem::src)); break;
      case HTML_INPUT:
        switch (s[o + HtmlInputItem::type]) {
          case HTML_INPUT_SUBMIT:
          case HTML_INPUT_CHECKBOX:
          case HTML_INPUT_RADIO:
          case HTML_INPUT_RESET: HtmlFocus_Activate(view, o); break;
          default: break;
        }
        break;
      default: break;
    }
  }
  for (int i = 0; i < 3; ++i) HtmlFocus_MoveKey(view, HTML_FOCUS_DOWN);
  for (int i = 0; i < 4; ++i) HtmlFocus_MoveKey(view, HTML_FOCUS_UP);
  HtmlState_Restore(view, saved);
  HtmlForm_CancelInlineEdit(view);
  view->notify = nullptr;
  return 0;
}
