// The home screen's plug-in interfaces (the Smartphone edition): a plug-in library is an
// in-process server (DllGetClassObject, DllCanUnloadNow); its object is created through the class
// factory, given its site (whose environment interface repaints it and answers colours), loaded
// from a stream holding its persisted handle, asked its height and sent key, action and paint
// events.
#pragma once

#include "platform/api/com.h"
#include "platform/api/gdi.h"
#include "platform/api/stream.h"
#include "platform/api/types.h"

struct IXMLDOMNode;

// The home screen's handle of one plug-in: 4 bytes, the value the plug-in persists.
using HPLUGIN = DWORD;

inline constexpr IID IID_IObjectWithSite = {0xFC4801A3, 0x2BA9, 0x11CF, {0xA2, 0x29, 0x00, 0xAA, 0x00, 0x3D, 0x73, 0x52}};
inline constexpr IID IID_IPersist = {0x0000010C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IPersistStream = {0x00000109, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IHomePlugin = {0x7C0E9F1A, 0x3B52, 0x4D6E, {0x9A, 0x41, 0x2F, 0x8B, 0x6C, 0x1D, 0x5E, 0x70}};
inline constexpr IID IID_IHomePluginEnvironment = {0xE01A8A84, 0xDDEF, 0x438E, {0x90, 0x04, 0x3F, 0xB2, 0xA9, 0x08, 0xE4, 0x65}};

struct IObjectWithSite : IUnknown {
  virtual HRESULT SetSite(IUnknown* site) = 0;
  virtual HRESULT GetSite(REFIID riid, void** site) = 0;

 protected:
  ~IObjectWithSite() = default;
};

struct IPersist : IUnknown {
  virtual HRESULT GetClassID(CLSID* clsid) = 0;

 protected:
  ~IPersist() = default;
};

struct IPersistStream : IPersist {
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IStream* stream) = 0;
  virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
  virtual HRESULT GetSizeMax(ULARGE_INTEGER* size) = 0;

 protected:
  ~IPersistStream() = default;
};

// Events of the home screen to a plug-in.
constexpr DWORD PE_KEY = 0;
constexpr DWORD PE_ACTION = 1;
constexpr DWORD PE_PAINT = 2;

struct PluginKeyEvent {
  WORD key;  // the virtual key
};
struct PluginPaintEvent {
  HDC hdc;
  BOOL selected;
  RECT rect;  // the plug-in's row in the DC's coordinates
};
struct PluginEvent {
  DWORD id;
  union {
    PluginKeyEvent key;
    PluginPaintEvent paint;
  };
};

struct IHomePlugin : IObjectWithSite {
  virtual HRESULT Initialize(HPLUGIN plugin, IXMLDOMNode* parameters, IXMLDOMNode* defaults) = 0;
  virtual HRESULT GetHeight(int* height) = 0;
  virtual HRESULT GetSelectability(BOOL* selectable) = 0;
  virtual HRESULT OnEvent(PluginEvent* event) = 0;

 protected:
  ~IHomePlugin() = default;
};

// What the home screen gives its plug-ins through their site.
struct IHomePluginEnvironment : IUnknown {
  // Repaints the plug-in's row; `heightChanged`: its height is asked again first.
  virtual HRESULT InvalidatePlugin(HPLUGIN plugin, BOOL heightChanged) = 0;
  // The home screen's window.
  virtual HRESULT GetWindow(HPLUGIN plugin, HWND* window) = 0;
  // The colour of that name in the home screen's scheme ("COLOR_HOMETEXT", "COLOR_HOMEHIGHLIGHT",
  // "COLOR_HOMEHIGHLIGHTTEXT"); E_INVALIDARG for another name.
  virtual HRESULT GetColor(HPLUGIN plugin, LPCWSTR name, COLORREF* colour) = 0;

 protected:
  ~IHomePluginEnvironment() = default;
};
