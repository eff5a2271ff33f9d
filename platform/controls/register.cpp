// Registration of the edit, list box and combo box classes in a process.
#include "platform/api/gdi.h"
#include "platform/controls/control_support.h"
#include "platform/controls/controls.h"

namespace platform::controls {

namespace {

bool ensure_class(LPCWSTR name, WNDPROC procedure, UINT style) {
  WNDCLASSW existing{};
  if (GetClassInfoW(nullptr, name, &existing)) return true;
  WNDCLASSW wc{};
  wc.style = style | CS_GLOBALCLASS;
  wc.lpfnWndProc = procedure;
  wc.cbWndExtra = kControlExtraBytes;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>(COLOR_WINDOW + 1));
  wc.lpszClassName = name;
  // Another thread may have registered it meanwhile.
  return RegisterClassW(&wc) != 0 || GetClassInfoW(nullptr, name, &existing);
}

}  // namespace

bool register_edit_list_combo_classes() {
  bool edit = ensure_class(u"EDIT", edit_procedure(), CS_DBLCLKS);
  bool list = ensure_class(u"LISTBOX", list_box_procedure(), CS_DBLCLKS);
  bool combo = ensure_class(u"COMBOBOX", combo_box_procedure(), CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW);
  return edit && list && combo;
}

}  // namespace platform::controls
