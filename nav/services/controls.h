// The native controls of the environment: IMenuCtl (a list over a LISTBOX child of the host's
// main window), ISoftKeyCtl (up to two BUTTON children at the bottom of the screen) and ITextCtl
// (an EDIT child with an optional STATIC title). Their windows are subclassed; list choices and
// button presses reach the applet as events posted through the shell, keys the edit does not use
// go on to the main window. Only one text field exists at a time: its state is the environment's
// (env->edit_state). Controls_Register puts the three classes and the edit's part into the tables.
#pragma once

#include <cstdint>

#include "nav/draw/draw.h"
#include "nav/env/object.h"
#include "platform/api/types.h"
#include "platform/api/user.h"

struct EnvContext;

using NavEmptySlot = void (*)();

constexpr int MENUCTL_MAX_ITEMS = 64;
constexpr int EDIT_BUFFER_UNITS = 512;
// Child ids under the main window; Tab cycles through 0, 1 and 2.
constexpr int CTL_ID_SOFTKEY0 = 0, CTL_ID_SOFTKEY1 = 1, CTL_ID_FIELD = 2, CTL_ID_TITLE = -1;

struct ListState {
  HWND window;  // null while hidden
  HWND parent;
  RECT rect;
  std::uint32_t count;
  std::int32_t selection;  // applied when the window is next made
  std::uint32_t data[MENUCTL_MAX_ITEMS];
  char16_t* texts[MENUCTL_MAX_ITEMS];  // owned copies
  void (*callback)(void* data, std::uint32_t code);
  void* callback_data;
};

struct SoftKeyButton {
  char16_t text[64];
  std::uint16_t item_id;
  std::uint32_t data;
  HWND window;
};
struct SoftKeyState {
  HWND parent;
  RECT available;
  RECT bar;
  std::uint32_t count;
  SoftKeyButton buttons[2];
  void (*callback)(void* data, std::uint16_t item_id, std::uint32_t item_data);
  void* callback_data;
  std::uint8_t active;
  EnvContext* env;  // for the text measurement of the layout
};

struct EditState {
  HWND title_window;
  HWND edit_window;
  RECT rect;
  char16_t* title;
  char16_t* initial_text;
  std::int32_t max_size;  // characters; 0 = no limit
  std::int32_t input_mode;
  std::uint8_t multi_line;
  std::uint8_t password;  // the field shows '*' for each character (single-line only)
  char16_t buffer[EDIT_BUFFER_UNITS];
  SoftKeyState* soft_keys;
};

struct IMenuCtlOps : IBaseOps {
  int (*HandleEvent)(IMenuCtl* self, std::uint16_t code, std::uint16_t wparam, std::uint32_t dwparam);  // 2
  int (*Redraw)(IMenuCtl* self);                                                                      // 3
  int (*SetActive)(IMenuCtl* self, int active);                                                       // 4
  NavEmptySlot slot5;
  int (*SetRect)(IMenuCtl* self, const NavRect* rect);  // 6
  NavEmptySlot slot7, slot8, slot9, slot10, slot11;
  int (*AddItem)(IMenuCtl* self, const char* res_file, std::uint16_t res_id, std::uint16_t item_id,
                 const char16_t* text, std::uint32_t data);  // 12
  NavEmptySlot slot13;
  int (*GetItemData)(IMenuCtl* self, std::uint32_t position, std::uint32_t* data);  // 14
  NavEmptySlot slot15, slot16;
  int (*SetSel)(IMenuCtl* self, std::int32_t position);  // 17
  std::uint16_t (*GetSel)(IMenuCtl* self);               // 18
};
struct MenuCtlObject : NavObject<IMenuCtl> {
  EnvContext* env;
  ListState list;
  ListState* state;
  IMenuCtlOps table;
};

struct ISoftKeyCtlOps : IBaseOps {
  int (*HandleEvent)(ISoftKeyCtl* self, std::uint16_t code, std::uint16_t wparam, std::uint32_t dwparam);  // 2
  int (*Redraw)(ISoftKeyCtl* self);                                                                         // 3
  int (*SetActive)(ISoftKeyCtl* self, int active);                                                          // 4
  NavEmptySlot slot5, slot6;
  void (*GetRect)(ISoftKeyCtl* self, NavRect* out);  // 7
  NavEmptySlot slot8, slot9, slot10, slot11;
  int (*AddItem)(ISoftKeyCtl* self, const char* res_file, std::uint16_t res_id, std::uint16_t item_id,
                 const char16_t* text, std::uint32_t data);  // 12
};
struct SoftKeyCtlObject : NavObject<ISoftKeyCtl> {
  EnvContext* env;
  SoftKeyState keys;
  SoftKeyState* state;
  ISoftKeyCtlOps table;
};

struct ITextCtlOps : IBaseOps {
  int (*HandleEvent)(ITextCtl* self, std::uint16_t code, std::uint16_t wparam, std::uint32_t dwparam);  // 2
  int (*Redraw)(ITextCtl* self);                                                                      // 3
  int (*SetActive)(ITextCtl* self, int active);                                                       // 4
  NavEmptySlot slot5;
  void (*SetRect)(ITextCtl* self, const NavRect* rect);  // 6
  NavEmptySlot slot7;
  void (*SetProperties)(ITextCtl* self, std::uint32_t bits);  // 8
  std::uint32_t (*GetProperties)(ITextCtl* self);             // 9
  NavEmptySlot slot10;
  int (*SetTitle)(ITextCtl* self, const char* res_file, std::uint16_t res_id, const char16_t* text);  // 11
  int (*SetText)(ITextCtl* self, const char16_t* text, int count);                                   // 12
  NavEmptySlot slot13;
  char16_t* (*GetTextBuffer)(ITextCtl* self);  // 14
  NavEmptySlot slot15;
  void (*SetMaxSize)(ITextCtl* self, std::int32_t size);               // 16
  void (*SetSoftKeyMenu)(ITextCtl* self, ISoftKeyCtl* soft_keys);      // 17
  int (*SetInputMode)(ITextCtl* self, int mode);                       // 18
  NavEmptySlot slot19;
  int (*SetCursorPos)(ITextCtl* self, std::int32_t position);  // 20
};
constexpr std::uint32_t TEXTCTL_PROP_MULTILINE = 0x20000;
constexpr std::uint32_t TEXTCTL_PROP_PASSWORD = 0x400000;
struct TextCtlObject : NavObject<ITextCtl> {
  EnvContext* env;
  ISoftKeyCtl* soft_keys;  // referenced
  NavRect rect;
  std::uint32_t properties;
  ITextCtlOps table;
};

int IMenuCtl_New(IShell* shell, IModule* module, IMenuCtl** out);
int ISoftKeyCtl_New(IShell* shell, IModule* module, ISoftKeyCtl** out);
int ITextCtl_New(IShell* shell, IModule* module, ITextCtl** out);

// The list window's show and hide, the soft-key layout and buttons, the field's show and its
// end with the environment.
void List_Show(ListState* state, int show);
void SoftKey_Layout(SoftKeyState* state);
void SoftKey_Show(SoftKeyState* state, int show);
void Edit_Free(EnvContext* env);
// The environment's text field state, made on first use (0 without memory or environment).
EditState* Edit_State(EnvContext* env);

// Moves the focus from a child of the main window by Tab (forward) or Shift+Tab: to the child
// with id (id + 1) mod 3 or (id + 2) mod 3 when it exists; false when there is none.
bool Controls_MoveFocus(HWND from, bool backward);

// What the list asks of the host when it takes the screen: its menu bar. The host registers
// Host_SetMenuBarList; without one the bar stays as it is.
void Controls_SetListMenuBar(void (*set_bar)());
// The classes CLSID_MENUCTL, CLSID_SOFTKEYCTL, CLSID_TEXTCTL and the edit's part.
void Controls_Register();
// Where the field finds the host's input context (the one the host took off its main window at
// start); without a source the field leaves the input method alone.
void Controls_SetInputContextSource(HIMC (*source)());
