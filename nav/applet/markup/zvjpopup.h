// The popup control (IPopup): a popup page in a framed box with rounded corners and a shadow
// over the screen, opened with a short growing animation and then showing the page's content in
// a markup viewer control of its own, with an optional label line under it. Its record begins
// like the markup viewer control's, and its table holds seven of that control's operations.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nav/applet/markup/zvjhtmlviewer3.h"

struct IPopup : IBase {};

// One action of the popup tag and the access key that follows it.
struct PopupKey {
  char action[16];     // at most 15 characters
  char accesskey[8];   // "select", "up", "down", "left", "right", "soft1".."soft4", "clear", "0".."9"
};
static_assert(sizeof(PopupKey) == 24);

constexpr NavRGB POPUP_DEFAULT_COLOUR = 0xA0DCF000;  // red 240, green 220, blue 160
constexpr std::uint32_t POPUP_OPEN_STEP_MS = 20;

// The popup's table of 24 slots (slot 4 is empty; 0, 12, 13, 14, 19, 20 and 21 are shared).
struct PopupOps : IBaseOps {
  int (*HandleEvent)(IPopup* self, std::uint16_t event, std::uint16_t key, std::uint32_t data);  // 2
  int (*Redraw)(IPopup* self);                                                                   // 3
  void (*slot4)();
  int (*IsActive)(IPopup* self);                                                                 // 5
  void (*SetRect)(IPopup* self, const NavRect* rect);                                            // 6
  void (*GetRect)(IPopup* self, NavRect* out);                                                   // 7
  void (*SetProperties)(IPopup* self, std::uint32_t properties);                                 // 8
  std::uint32_t (*GetProperties)(IPopup* self);                                                  // 9
  void (*Close)(IPopup* self);                                                                   // 10
  int (*SetOption)(IPopup* self, std::uint32_t id, std::uintptr_t value);                        // 11
  int (*Forward12)(IBase* self);                                                                 // 12
  void (*Forward13)(IBase* self);                                                                // 13
  void (*Forward14)(IBase* self);                                                                // 14
  void (*SetNotifyFn)(IPopup* self, HtmlNotifyFn function, void* user);                          // 15
  int (*SetData)(IPopup* self, const char* page, std::int32_t length);                           // 16
  int (*IsOpening)(IPopup* self);                                                                // 17
  void (*Stop)(IPopup* self);                                                                    // 18
  std::int32_t (*FindElem)(IBase* self, const char* tag, std::int32_t index);                    // 19
  int (*Forward20)(IBase* self);                                                                 // 20
  std::int32_t (*GetAttrValue)(IBase* self, std::int32_t element, const char* name, char* out,
                               std::int32_t size);                                               // 21
  void (*RestoreState)(IPopup* self, const char* state);                                         // 22
  std::int32_t (*SaveState)(IPopup* self, char* out, std::int32_t size);                         // 23
};
static_assert(sizeof(PopupOps) == 24 * sizeof(void*));

// The popup record. The sixth word (`current` of the head) is the inner control's current HTML
// viewer, kept in step with it, so that the shared slots reach the inner page.
struct Popup : HtmlControlHead<IPopup> {
  IHtmlViewer3* viewer;        // the inner markup viewer control
  NavRect viewer_rect;
  NavRect rect;
  NavRGB bg_colour;            // POPUP_DEFAULT_COLOUR unless the tag gives one
  NavRGB item_colour;          // the label's colour
  char16_t label[64];
  PopupKey* keys;              // Helper_Realloc
  int key_count;
  HtmlNotifyFn notify;
  HtmlNotify notify_rec;       // code 2, viewer = the popup, method = `method`
  char* base_url;              // option 0x11002, cut to its folder
  void* notify_data;
  char method[4];
  std::uint8_t open_flag;
  std::uint8_t last_code;
  std::uint8_t open_step;      // 1..5 while the opening animation runs
  char* pending_page;          // the content, kept for the end of the opening
  char* pending_state;         // a state text given during the opening
  PopupOps table;
};

// -> 0 with a new popup in *out, or 1 (missing argument, no memory, no display, no inner viewer).
int IPopup_New(IShell* shell, IModule* module, IPopup** out);
// Builds the record in a block of `size` bytes (a size below the record's is enlarged by it).
int IPopup_Construct(std::size_t size, IShell* shell, IModule* module, IPopup** out);

// Reads the zv_popup tag of `page` (which must stand before the page's first "<html"): colours,
// label and action / access-key pairs. -> the offset of the tag's ">" (the text length for a tag
// without one), or 0 when the page is not a popup page.
int Popup_ParsePage(Popup* popup, const char* page);
// The opening animation's timer: steps 1 to 4 draw growing boxes, step 5 the content.
void Popup_OnOpenTimer(void* popup);
// The box of opening step k (1..4) about the rectangle's centre.
void Popup_DrawOpeningFrame(Popup* popup, int k);
// The shadow, the box, the label and the frame of the inner viewer; sets `viewer_rect`.
// -> 1, or 0 when no graphics object can be made.
int Popup_DrawFrame(Popup* popup);
// Notifies an action of the popup's own keys as a link. -> 1 notified, 0 not.
int Popup_NotifyLink(Popup* popup, const char* action);
// The inner viewer's notifications, passed on to the owner.
void Popup_OnViewerNotify(void* popup, HtmlNotify* record);

inline std::uint32_t IPopup_AddRef(IPopup* p) { return p->ops->AddRef(p); }
inline std::uint32_t IPopup_Release(IPopup* p) { return p->ops->Release(p); }
inline int IPopup_HandleEvent(IPopup* p, std::uint16_t event, std::uint16_t key, std::uint32_t data) {
  return NavOps<PopupOps>(p)->HandleEvent(p, event, key, data);
}
inline int IPopup_Redraw(IPopup* p) { return NavOps<PopupOps>(p)->Redraw(p); }
inline int IPopup_IsActive(IPopup* p) { return NavOps<PopupOps>(p)->IsActive(p); }
inline void IPopup_SetRect(IPopup* p, const NavRect* r) { NavOps<PopupOps>(p)->SetRect(p, r); }
inline void IPopup_GetRect(IPopup* p, NavRect* r) { NavOps<PopupOps>(p)->GetRect(p, r); }
inline void IPopup_Close(IPopup* p) { NavOps<PopupOps>(p)->Close(p); }
inline int IPopup_SetOption(IPopup* p, std::uint32_t id, std::uintptr_t value) { return NavOps<PopupOps>(p)->SetOption(p, id, value); }
inline void IPopup_SetNotifyFn(IPopup* p, HtmlNotifyFn fn, void* user) { NavOps<PopupOps>(p)->SetNotifyFn(p, fn, user); }
inline int IPopup_SetData(IPopup* p, const char* page, std::int32_t length) { return NavOps<PopupOps>(p)->SetData(p, page, length); }
inline int IPopup_IsOpening(IPopup* p) { return NavOps<PopupOps>(p)->IsOpening(p); }
inline void IPopup_Stop(IPopup* p) { NavOps<PopupOps>(p)->Stop(p); }
inline void IPopup_RestoreState(IPopup* p, const char* state) { NavOps<PopupOps>(p)->RestoreState(p, state); }
inline std::int32_t IPopup_SaveState(IPopup* p, char* out, std::int32_t size) { return NavOps<PopupOps>(p)->SaveState(p, out, size); }
