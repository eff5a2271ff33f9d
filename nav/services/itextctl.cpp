// ITextCtl: text entry on an EDIT child of the main window with an optional STATIC title above
// it. The field is made hidden and shown by the next repaint (env->native_window); keys it has
// no use for are passed on to the main window, which turns them into applet key events. Its
// state is the environment's, so one field exists at a time.
#include <new>

#include "nav/env/class_ids.h"
#include "nav/env/classes.h"
#include "nav/env/env.h"
#include "nav/env/helpers.h"
#include "nav/services/controls.h"
#include "nav/shell/shell.h"
#include "platform/api/edit_list_combo.h"
#include "platform/api/gdi.h"

namespace {

constexpr DWORD kTitleStyle = 0x50020001;
constexpr DWORD kEditStyle = 0x40800080;
constexpr DWORD kEditMultiLine = 0x00000004;
constexpr DWORD kConversionAlphanumeric = 0;
constexpr DWORD kConversionNative = 25;

// Null until Controls_SetInputContextSource is called; without a source, or when it returns null,
// Edit_Show leaves the input context alone.
HIMC (*input_context_source)() = nullptr;

TextCtlObject* self_of(ITextCtl* text) { return static_cast<TextCtlObject*>(text); }

char16_t* copy_text(const char16_t* text) {
  const std::size_t n = Helper_wcslen(text);
  auto* copy = static_cast<char16_t*>(NAV_ALLOC((n + 1) * sizeof(char16_t)));
  if (copy) Helper_wcscpy(copy, text);
  return copy;
}

// Holds the window procedure the field had before Edit_Show replaced it. Edit_WndProc hands
// messages on to it, so it must be set before the first one arrives there.
WNDPROC& platform_proc() {
  static WNDPROC proc = nullptr;
  return proc;
}

bool passes_to_main(WPARAM key, HWND field) {
  switch (key) {
    case VK_RETURN: case VK_UP: case VK_DOWN:
    case VK_F1: case VK_F2: case VK_F3: case VK_F4: case VK_F8: case VK_F9: case VK_F20: case VK_F21:
      return true;
    case VK_LEFT: case VK_RIGHT:
      return GetWindowTextLengthW(field) == 0;
    default:
      return false;
  }
}

// Sits in front of the platform's edit procedure. A key passed to the main window is sent at once
// and still reaches the platform's procedure afterwards, so Enter is seen by both.
LRESULT Edit_WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  HWND main = GetParent(window);
  if (message == WM_CLOSE) {
    DestroyWindow(window);
    return 0;
  }
  if (message == WM_KEYDOWN) {
    if (wparam == VK_TAB) {
      // Tab moves the focus to another control, backwards with Shift; the main window gets it when
      // Controls_MoveFocus reports no move.
      if (!Controls_MoveFocus(window, GetKeyState(VK_SHIFT) < 0) && main) SendMessageW(main, message, wparam, lparam);
    } else if (passes_to_main(wparam, window) && main) {
      SendMessageW(main, message, wparam, lparam);
    }
  }
  // Releases go on for every key, also for one whose press stayed with the field.
  if (message == WM_KEYUP && main) SendMessageW(main, message, wparam, lparam);
  return CallWindowProcW(platform_proc(), window, message, wparam, lparam);
}

// Text height plus 4: a text 12 high gives 16. Without a device context the size stays zero and
// the result is 4.
int title_height(EnvContext* env, const char16_t* title) {
  HDC dc = env->dc.current;
  SIZE size{};
  int n = static_cast<int>(Helper_wcslen(title));
  if (n > 255) n = 255;
  if (dc) GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(title), n, &size);
  return size.cy + 4;
}

void close_field(EnvContext* env, EditState* edit) {
  HWND field = edit->edit_window;
  // Cleared before WM_CLOSE goes out, so code that runs during the destruction finds no field in
  // the state.
  edit->edit_window = nullptr;
  if (field) SendMessageW(field, WM_CLOSE, 0, 0);
  if (env->native_window == field) env->native_window = nullptr;
}

// Brings up title and field from the shared state, which text_set_active fills first. A field that
// exists is moved, hidden and given its password style, but keeps its text, size limit and line
// mode; those are set when it is made.
void Edit_Show(EnvContext* env, EditState* edit) {
  HWND main = env->host_window;
  // A copy, because the title's height is added to its top; changing edit->rect would push the
  // field further down with each call. From a top of 0, a title 16 high puts the field at 16.
  RECT r = edit->rect;
  if (edit->title) {
    const int h = title_height(env, edit->title);
    if (edit->title_window) {
      MoveWindow(edit->title_window, 0, 0, r.right - r.left, h, TRUE);
    } else {
      edit->title_window = CreateWindowExW(0, u"STATIC", reinterpret_cast<LPCWSTR>(edit->title), kTitleStyle, 0, 0,
                                           r.right - r.left, h, main,
                                           reinterpret_cast<HMENU>(static_cast<std::intptr_t>(CTL_ID_TITLE)), nullptr,
                                           nullptr);
    }
    SetWindowTextW(edit->title_window, reinterpret_cast<LPCWSTR>(edit->title));
    r.top += h;
  }
  // The one field serves every ITextCtl in turn: the password style is its present user's.
  const bool password = edit->password && !edit->multi_line;
  if (edit->edit_window) {
    MoveWindow(edit->edit_window, r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
    SendMessageW(edit->edit_window, EM_SETPASSWORDCHAR, password ? u'*' : 0, 0);
    ShowWindow(edit->edit_window, SW_HIDE);
  } else {
    const DWORD style = kEditStyle | (edit->multi_line ? kEditMultiLine : 0) | (password ? ES_PASSWORD : 0);
    HWND field = CreateWindowExW(0, u"EDIT", u"", style, r.left, r.top, r.right - r.left, r.bottom - r.top, main,
                                 reinterpret_cast<HMENU>(static_cast<std::intptr_t>(CTL_ID_FIELD)), nullptr, nullptr);
    if (!field) return;
    env->native_window = field;
    if (edit->initial_text) SetWindowTextW(field, reinterpret_cast<LPCWSTR>(edit->initial_text));
    // The limit binds typing, not text already set: 16 characters stay whole under a limit of 10,
    // and text_get_buffer cuts them when they are read.
    if (edit->max_size > 0) SendMessageW(field, EM_LIMITTEXT, static_cast<WPARAM>(edit->max_size), 0);
    SendMessageW(field, EM_SETSEL, 0, -1);
    SetWindowLongW(field, GWL_USERDATA, reinterpret_cast<LONG_PTR>(edit));
    // Done after the setup messages above, which therefore go straight to the platform's
    // procedure. SetWindowLongW returns the procedure it replaces, and that is the one to keep.
    platform_proc() = reinterpret_cast<WNDPROC>(
        SetWindowLongW(field, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(Edit_WndProc)));
    edit->edit_window = field;
  }
  if (HIMC context = input_context_source ? input_context_source() : nullptr) {
    DWORD conversion = 0, sentence = 0;
    ImmGetConversionStatus(context, &conversion, &sentence);
    ImmSetConversionStatus(context, edit->input_mode == 4 ? kConversionAlphanumeric : kConversionNative, sentence);
    ImmAssociateContext(main, context);
  }
  SetFocus(edit->edit_window);
}

// Takes both windows down and resets input mode and password, so the input mode must be set again
// before the next activation. Title, initial text and size limit stay.
void Edit_Hide(EnvContext* env, EditState* edit) {
  close_field(env, edit);
  if (edit->title_window) {
    HWND title = edit->title_window;
    edit->title_window = nullptr;
    DestroyWindow(title);
  }
  edit->input_mode = 0;
  edit->password = 0;
  if (env->host_window) ImmAssociateContext(env->host_window, nullptr);
}

int text_handle_event(ITextCtl*, std::uint16_t, std::uint16_t, std::uint32_t) { return 0; }

// Works out the field's place in window coordinates; a live field does not move until Edit_Show
// applies the result. Edit_State returns null for a null env, so the check below also covers the
// uses of env.
void text_set_rect(ITextCtl* self, const NavRect* rect) {
  auto* text = self_of(self);
  EditState* edit = Edit_State(text->env);
  if (!rect || !edit) return;
  // Stored without the origin, so text_set_active can pass it in again without the origin being
  // added twice.
  text->rect = *rect;
  RECT r{};
  r.left = rect->x + text->env->origin_x;
  r.top = rect->y + text->env->origin_y;
  r.right = r.left + rect->dx;
  r.bottom = r.top + rect->dy;
  if (text->soft_keys) {
    NavRect bar{};
    NavOps<ISoftKeyCtlOps>(text->soft_keys)->GetRect(text->soft_keys, &bar);
    // A rectangle ending at 320 over a bar at 300 that is 20 high is cut to 300.
    if (bar.y < r.bottom) r.bottom -= bar.dy;
  }
  edit->rect = r;
  if (edit->edit_window && (r.right <= r.left || r.bottom <= r.top)) close_field(text->env, edit);
}

// Loads the shared state from this control, then shows or hides. The rectangle is worked out anew
// because the soft keys may have been set since. With soft keys, their SetActive result is
// returned.
int text_set_active(ITextCtl* self, int active) {
  auto* text = self_of(self);
  EditState* edit = Edit_State(text->env);
  if (!edit) return 0;
  text_set_rect(self, &text->rect);
  edit->multi_line = (text->properties & TEXTCTL_PROP_MULTILINE) ? 1 : 0;
  edit->password = (text->properties & TEXTCTL_PROP_PASSWORD) ? 1 : 0;
  if (active)
    Edit_Show(text->env, edit);
  else
    Edit_Hide(text->env, edit);
  if (text->soft_keys) return NavOps<ISoftKeyCtlOps>(text->soft_keys)->SetActive(text->soft_keys, active);
  return 1;
}

int text_redraw(ITextCtl* self) {
  text_set_active(self, 1);
  return 1;
}

void text_set_properties(ITextCtl* self, std::uint32_t bits) { self_of(self)->properties = bits; }
std::uint32_t text_get_properties(ITextCtl*) { return 0; }

// Replaces an owned text with a copy; false (and no text kept) without memory.
bool replace_text(char16_t*& slot, const char16_t* text) {
  // The old text goes first, so the new one must not point into it. A null text empties the slot
  // and counts as success.
  Helper_Free(slot);
  slot = nullptr;
  if (!text) return true;
  slot = copy_text(text);
  return slot != nullptr;
}

int text_set_title(ITextCtl* self, const char*, std::uint16_t, const char16_t* title) {
  EditState* edit = Edit_State(self_of(self)->env);
  return edit && replace_text(edit->title, title) ? 1 : 0;
}

// The text is used when a field is made; a live field keeps what it shows. The last argument is
// ignored and the whole text copied.
int text_set_text(ITextCtl* self, const char16_t* value, int) {
  EditState* edit = Edit_State(self_of(self)->env);
  return edit && replace_text(edit->initial_text, value) ? 1 : 0;
}

// The result points into the shared state: the next call overwrites it and Edit_Free ends it.
char16_t* text_get_buffer(ITextCtl* self) {
  EditState* edit = Edit_State(self_of(self)->env);
  if (!edit || !edit->edit_window) return nullptr;
  Helper_memset(edit->buffer, 0, sizeof edit->buffer);
  int units = EDIT_BUFFER_UNITS;
  // One unit more than the limit, for the terminator: a limit of 10 reads 11 units. A limit of 0
  // leaves the whole buffer.
  if (edit->max_size > 0 && edit->max_size < 1024 && edit->max_size + 1 < units) units = edit->max_size + 1;
  GetWindowTextW(edit->edit_window, reinterpret_cast<LPWSTR>(edit->buffer), units);
  return edit->buffer;
}

void text_set_max_size(ITextCtl* self, std::int32_t size) {
  if (EditState* edit = Edit_State(self_of(self)->env)) edit->max_size = size;
}

void text_set_soft_key_menu(ITextCtl* self, ISoftKeyCtl* keys) {
  auto* text = self_of(self);
  Nav_ReleaseAndClear(text->soft_keys);
  text->soft_keys = Nav_AddRef(keys);
  // The state's pointer holds no reference of its own, so text_release clears it before letting
  // the menu go.
  if (EditState* edit = Edit_State(text->env))
    edit->soft_keys = keys ? static_cast<SoftKeyCtlObject*>(keys)->state : nullptr;
}

// Translates the caller's mode into the state's numbering, for instance 5 to 4, the one Edit_Show
// treats as alphanumeric. The result is 0 in each case.
int text_set_input_mode(ITextCtl* self, int mode) {
  EditState* edit = Edit_State(self_of(self)->env);
  if (!edit) return 0;
  switch (mode) {
    case 3: edit->input_mode = 3; break;
    case 5: edit->input_mode = 4; break;
    case 6: edit->input_mode = 1; break;
    case 7: edit->input_mode = 2; break;
    default: edit->input_mode = 0; break;
  }
  return 0;
}

int text_set_cursor_pos(ITextCtl* self, std::int32_t position) {
  EditState* edit = Edit_State(self_of(self)->env);
  if (!edit || !edit->edit_window) return 0;
  SendMessageW(edit->edit_window, EM_SETSEL, 0, position);
  return 1;
}

// The last release closes the windows first and then drops the references. The memory came from
// NAV_ALLOC with placement new, so the destructor is called by hand before Helper_Free.
std::uint32_t text_release(IBase* base) {
  auto* text = self_of(static_cast<ITextCtl*>(base));
  if (--text->refs > 0) return static_cast<std::uint32_t>(text->refs);
  if (EditState* edit = Edit_State(text->env)) {
    Edit_Hide(text->env, edit);
    edit->soft_keys = nullptr;
  }
  Nav_ReleaseAndClear(text->soft_keys);
  Nav_ReleaseAndClear(text->shell);
  Nav_ReleaseAndClear(text->module);
  text->~TextCtlObject();
  Helper_Free(text);
  return 0;
}

const ITextCtlOps kTable = [] {
  ITextCtlOps t{};
  t.AddRef = IBase_AddRef;
  t.Release = text_release;
  t.HandleEvent = text_handle_event;
  t.Redraw = text_redraw;
  t.SetActive = text_set_active;
  t.SetRect = text_set_rect;
  t.SetProperties = text_set_properties;
  t.GetProperties = text_get_properties;
  t.SetTitle = text_set_title;
  t.SetText = text_set_text;
  t.GetTextBuffer = text_get_buffer;
  t.SetMaxSize = text_set_max_size;
  t.SetSoftKeyMenu = text_set_soft_key_menu;
  t.SetInputMode = text_set_input_mode;
  t.SetCursorPos = text_set_cursor_pos;
  return t;
}();

// Bridges the typed constructors to the class table's void** form. The object starts as null, so a
// maker that fails before setting it leaves null in out, which must itself be a valid pointer.
template <class T>
int make(std::uint32_t, IShell* shell, IModule* module, void** out, int (*maker)(IShell*, IModule*, T**)) {
  T* object = nullptr;
  const int r = maker(shell, module, &object);
  *out = object;
  return r;
}
int menu_factory(std::uint32_t c, IShell* s, IModule* m, void** out) { return make<IMenuCtl>(c, s, m, out, IMenuCtl_New); }
int keys_factory(std::uint32_t c, IShell* s, IModule* m, void** out) {
  return make<ISoftKeyCtl>(c, s, m, out, ISoftKeyCtl_New);
}
int text_factory(std::uint32_t c, IShell* s, IModule* m, void** out) { return make<ITextCtl>(c, s, m, out, ITextCtl_New); }

void edit_part_destroy(EnvContext* env) { Edit_Free(env); }
const EnvPartOps kEditPart{nullptr, edit_part_destroy};

}  // namespace

// Makes the state on first use; null without an environment or memory, and callers check for it.
// Fields are read before anything here sets them, so the code counts on zeroed memory from
// NAV_ALLOC.
EditState* Edit_State(EnvContext* env) {
  if (!env) return nullptr;
  if (!env->edit_state) env->edit_state = NAV_ALLOC(sizeof(EditState));
  return static_cast<EditState*>(env->edit_state);
}

// The windows go first, while the state Edit_Hide works on still exists. A second call finds null
// and returns.
void Edit_Free(EnvContext* env) {
  if (!env || !env->edit_state) return;
  auto* edit = static_cast<EditState*>(env->edit_state);
  Edit_Hide(env, edit);
  Helper_Free(edit->title);
  Helper_Free(edit->initial_text);
  Helper_Free(edit);
  env->edit_state = nullptr;
}

void Controls_SetInputContextSource(HIMC (*source)()) { input_context_source = source; }

int ITextCtl_New(IShell* shell, IModule* module, ITextCtl** out) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  if (!shell || !module) return NAV_EFAILED;
  void* block = NAV_ALLOC(sizeof(TextCtlObject));
  if (!block) return NAV_ENOMEMORY;
  auto* text = new (block) TextCtlObject{};
  text->refs = 1;
  text->shell = Nav_AddRef(shell);
  text->module = Nav_AddRef(module);
  // Taken without a reference. With no current environment the object is still made, but its
  // methods then get no state from Edit_State.
  text->env = Env_Current();
  if (text->env) {
    text->rect.x = static_cast<std::int16_t>(text->env->screen_left);
    text->rect.y = static_cast<std::int16_t>(text->env->screen_top);
    text->rect.dx = static_cast<std::int16_t>(text->env->screen_right - text->env->screen_left);
    text->rect.dy = static_cast<std::int16_t>(text->env->screen_bottom - text->env->screen_top);
  }
  text->table = kTable;
  text->ops = &text->table;
  *out = text;
  return NAV_SUCCESS;
}

void Controls_Register() {
  Env_RegisterClass(CLSID_MENUCTL, menu_factory);
  Env_RegisterClass(CLSID_SOFTKEYCTL, keys_factory);
  Env_RegisterClass(CLSID_TEXTCTL, text_factory);
  Env_RegisterPart(ENV_PART_EDIT, &kEditPart);
}
