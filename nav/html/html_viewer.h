// The HTML viewer object (class CLSID_HTMLVIEWER): the view record of html_doc.h with its table
// of 24 slots, made by the shell through HtmlView_New. It takes a page, lays it out for its
// rectangle, paints it, scrolls it, moves the focus and edits form controls, loads the page's
// pictures and tells its owner what the user does through the notify function
// (html_notify.h). Every slot runs on the UI thread.
#pragma once

#include <cstdint>

#include "nav/draw/draw.h"
#include "nav/html/html_doc.h"
#include "nav/html/html_notify.h"

// Option ids of IHtmlViewer_SetOption.
enum : std::uint32_t {
  HTMLOPT_BASE_ADDRESS = 0x11002,  // the value is the base address text
  HTMLOPT_WEB = 0x31003,           // the value is the IWeb pictures are fetched through
};

// Soft-key buttons' event: wParam 0 takes the editor's text, 1 drops it.
constexpr std::uint16_t HTML_EVT_SOFTKEY = 0x200;

struct IHtmlViewerOps : IBaseOps {
  int (*HandleEvent)(IHtmlViewer* self, std::uint16_t event, std::uint16_t wparam, std::uint32_t dwparam);  // 2
  void (*Redraw)(IHtmlViewer* self);                                                                        // 3
  void (*slot4)();                                                                                          // empty
  void (*slot5)();                                                                                          // empty
  void (*SetRect)(IHtmlViewer* self, const NavRect* rect);                                                  // 6
  void (*GetRect)(IHtmlViewer* self, NavRect* out);                                                         // 7
  void (*SetProperties)(IHtmlViewer* self, std::uint32_t properties);                                       // 8
  int (*Slot9)(IHtmlViewer* self);                                                                          // -1
  void (*Reset)(IHtmlViewer* self);                                                                         // 10
  int (*SetOption)(IHtmlViewer* self, std::uint32_t id, std::uintptr_t value);                              // 11
  int (*Slot12)(IHtmlViewer* self);                                                                         // -1
  IHtmlViewer* (*Slot13)(IHtmlViewer* self);                                                                // itself
  IHtmlViewer* (*Slot14)(IHtmlViewer* self);                                                                // itself
  void (*SetNotifyFn)(IHtmlViewer* self, HtmlNotifyFn function, void* user);                                // 15
  void (*SetData)(IHtmlViewer* self, const char* text, std::int32_t length);                                // 16
  int (*Slot17)(IHtmlViewer* self);                                                                         // 0
  void (*Stop)(IHtmlViewer* self);                                                                          // 18
  std::int32_t (*FindElem)(IHtmlViewer* self, const char* tag, std::int32_t index);                         // 19
  int (*Slot20)(IHtmlViewer* self);                                                                         // -1
  std::int32_t (*GetAttrValue)(IHtmlViewer* self, std::int32_t element, const char* name, char* out,
                               std::int32_t size);                                                          // 21
  int (*RestoreState)(IHtmlViewer* self, const char* state);                                                // 22
  std::int32_t (*SaveState)(IHtmlViewer* self, char* out, std::int32_t size);                               // 23
};
static_assert(sizeof(IHtmlViewerOps) == 24 * sizeof(void*));

// The class id 0x1004007 entry of the shell: (shell, module, out) -> 0, or 1 with no object.
int HtmlView_New(IShell* shell, IModule* module, IHtmlViewer** out);
// Puts CLSID_HTMLVIEWER into the environment's class table.
void Html_Register();
// Registers every part a viewer works with (the shell, drawing, the services, the web part and
// the native controls) and the viewer class: for programs that make viewers and nothing else.
void Html_RegisterWithParts();

// Shows the lines from `line`, `offset` pixels of it above the view top, and repaints.
void HtmlView_ScrollToLine(HtmlView* view, int line, int offset);
// Scrolls so that document y lies at the view top as near as the lines allow. -> 1 when moved.
int HtmlView_ScrollToY(HtmlView* view, int y);
// A pen on the scroll bar: -> 1 when it scrolled the view (a pen on the thumb starts a drag).
int HtmlView_ScrollBarPen(HtmlView* view, int x, int y);
// Redraws the editor, the option list or the page; update 1 also copies it to the screen.
void HtmlView_Refresh(HtmlView* view, int update);

// The slots by name.
inline int IHtmlViewer_HandleEvent(IHtmlViewer* v, std::uint16_t event, std::uint16_t wparam, std::uint32_t dwparam) {
  return NavOps<IHtmlViewerOps>(v)->HandleEvent(v, event, wparam, dwparam);
}
inline void IHtmlViewer_Redraw(IHtmlViewer* v) { NavOps<IHtmlViewerOps>(v)->Redraw(v); }
inline void IHtmlViewer_SetRect(IHtmlViewer* v, const NavRect* rect) { NavOps<IHtmlViewerOps>(v)->SetRect(v, rect); }
inline void IHtmlViewer_GetRect(IHtmlViewer* v, NavRect* out) { NavOps<IHtmlViewerOps>(v)->GetRect(v, out); }
inline void IHtmlViewer_SetProperties(IHtmlViewer* v, std::uint32_t p) { NavOps<IHtmlViewerOps>(v)->SetProperties(v, p); }
inline void IHtmlViewer_Reset(IHtmlViewer* v) { NavOps<IHtmlViewerOps>(v)->Reset(v); }
inline int IHtmlViewer_SetOption(IHtmlViewer* v, std::uint32_t id, std::uintptr_t value) {
  return NavOps<IHtmlViewerOps>(v)->SetOption(v, id, value);
}
inline void IHtmlViewer_SetNotifyFn(IHtmlViewer* v, HtmlNotifyFn fn, void* user) {
  NavOps<IHtmlViewerOps>(v)->SetNotifyFn(v, fn, user);
}
inline void IHtmlViewer_SetData(IHtmlViewer* v, const char* text, std::int32_t length) {
  NavOps<IHtmlViewerOps>(v)->SetData(v, text, length);
}
inline void IHtmlViewer_Stop(IHtmlViewer* v) { NavOps<IHtmlViewerOps>(v)->Stop(v); }
inline std::int32_t IHtmlViewer_FindElem(IHtmlViewer* v, const char* tag, std::int32_t index) {
  return NavOps<IHtmlViewerOps>(v)->FindElem(v, tag, index);
}
inline std::int32_t IHtmlViewer_GetAttrValue(IHtmlViewer* v, std::int32_t element, const char* name, char* out,
                                             std::int32_t size) {
  return NavOps<IHtmlViewerOps>(v)->GetAttrValue(v, element, name, out, size);
}
inline int IHtmlViewer_RestoreState(IHtmlViewer* v, const char* state) {
  return NavOps<IHtmlViewerOps>(v)->RestoreState(v, state);
}
inline std::int32_t IHtmlViewer_SaveState(IHtmlViewer* v, char* out, std::int32_t size) {
  return NavOps<IHtmlViewerOps>(v)->SaveState(v, out, size);
}
inline std::uint32_t IHtmlViewer_Release(IHtmlViewer* v) { return v->ops->Release(v); }
