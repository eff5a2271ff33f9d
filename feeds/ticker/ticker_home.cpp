// The ticker as a home-screen plug-in (the Smartphone edition): an in-process server whose one
// class is the plug-in. The home screen creates it through the class factory, gives it its site,
// loads it from the stream that holds its handle and sends it key, action and paint events; every
// repaint goes back through the site's environment interface.
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "feeds/ticker/fenmoor_ticker.h"
#include "feeds/ticker/ticker_today.h"
#include "feeds/util/diag_log.h"
#include "platform/api/com.h"
#include "platform/api/homescreen.h"
#include "platform/api/library.h"
#include "platform/api/resources.h"
#include "platform/api/sysinfo.h"
#include "platform/api/user.h"

namespace {

constexpr UINT kActiveIcon = 108, kInactiveIcon = 109, kStrClassId = 5;
constexpr CLSID kBuiltInClassId = {0xD4BAF0F6, 0x7D00, 0x48BA, {0x92, 0x98, 0x30, 0xBF, 0x67, 0x9A, 0x7E, 0xEC}};

// Counts live plug-ins plus LockServer(TRUE) calls not yet undone. DllCanUnloadNow agrees to
// unloading at zero.
std::atomic<long> g_locks{0};
std::once_flag g_classIdOnce;
// Written at most once, inside the call_once of PluginClassId, so the reference that function
// returns stays valid and its value settled for later callers.
CLSID g_classId = kBuiltInClassId;
bool g_comModule = false;

// The first call tries string 5 of the library. A missing or malformed string leaves the built-in
// id in place. DllGetClassObject and GetClassID both ask here, so the id the factory accepts and
// the id the plug-in reports agree.
const CLSID& PluginClassId() {
  std::call_once(g_classIdOnce, [] {
    WCHAR text[64] = {};
    CLSID parsed{};
    if (LoadStringW(fenmoor_ticker::Module(), kStrClassId, text, 64) > 0 && CLSIDFromString(text, &parsed) == S_OK)
      g_classId = parsed;
  });
  return g_classId;
}

// Joins two COM interfaces and the ticker engine in one object with one reference count. The home
// screen drives it through the interfaces; the engine reaches the home screen through the
// overrides Invalidate and CreateFonts. environmentLock_ guards the environment pointer between
// SetSite and those callbacks.
class CRssTickerHomeScreent : public IHomePlugin, public IPersistStream, public CFenmoorTicker {
 public:
  CRssTickerHomeScreent() { ++g_locks; }
  ~CRssTickerHomeScreent() override {
    // Stop comes first, while the environment and the icons still exist and the engine's virtual
    // calls still reach this class. In the base destructor they would no longer do so.
    Stop();
    if (environment_) environment_->Release();
    environment_ = nullptr;
    // Both state icons are the plug-in's.
    if (active_) DestroyIcon(active_);
    if (inactive_) DestroyIcon(inactive_);
    --g_locks;
  }

  // IUnknown, for both interfaces.
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Both bases carry an IUnknown. Answering IUnknown through the IHomePlugin base gives callers
    // the same pointer whichever interface they ask, which COM uses to compare objects.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IObjectWithSite) || IsEqualIID(riid, IID_IHomePlugin))
      *object = static_cast<IHomePlugin*>(this);
    else if (IsEqualIID(riid, IID_IPersist) || IsEqualIID(riid, IID_IPersistStream))
      *object = static_cast<IPersistStream*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++references_); }
  ULONG Release() override {
    // The count is kept in a local because the object, and references_ with it, is gone after the
    // delete.
    const long left = --references_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // IObjectWithSite.
  HRESULT SetSite(IUnknown* site) override {
    IHomePluginEnvironment* old = nullptr;
    {
      // The old pointer is taken out under the lock but released after it. If that Release called
      // back into the plug-in, a held mutex would deadlock.
      std::lock_guard lock(environmentLock_);
      old = std::exchange(environment_, nullptr);
    }
    if (old) old->Release();
    // A null site detaches the plug-in. Invalidate then does nothing and Colour yields 0.
    if (!site) return S_OK;
    IHomePluginEnvironment* environment = nullptr;
    // The reference gained here is the one the plug-in keeps, given back by the next SetSite or
    // the destructor. On failure environment_ stays null.
    const HRESULT result = site->QueryInterface(IID_IHomePluginEnvironment, reinterpret_cast<void**>(&environment));
    if (result == S_OK) {
      std::lock_guard lock(environmentLock_);
      environment_ = environment;
    }
    return result;
  }
  HRESULT GetSite(REFIID riid, void** site) override {
    std::lock_guard lock(environmentLock_);
    if (!environment_) return E_FAIL;
    return environment_->QueryInterface(riid, site);
  }

  // IHomePlugin.
  HRESULT Initialize(HPLUGIN plugin, IXMLDOMNode*, IXMLDOMNode*) override {
    plugin_ = plugin;
    return S_OK;
  }
  HRESULT GetHeight(int* height) override {
    if (!height) return E_POINTER;
    // The sign of the engine's height is dropped, so -20 and 20 are both reported as 20.
    const LONG h = GetItemHeight();
    *height = static_cast<int>(h < 0 ? -h : h);
    return S_OK;
  }
  HRESULT GetSelectability(BOOL* selectable) override {
    if (!selectable) return E_POINTER;
    *selectable = TRUE;
    return S_OK;
  }
  HRESULT OnEvent(PluginEvent* event) override {
    if (!event) return S_OK;
    switch (event->id) {
      case PE_KEY:
        // Either arrow toggles. Anything but TICKER_ACTIVE counts as stopped here, so a suspended
        // ticker is started too.
        if (event->key.key == VK_RIGHT || event->key.key == VK_LEFT) {
          if (GetState() == TICKER_ACTIVE) Pause();
          else Start();
        }
        break;
      case PE_ACTION: OpenCurrentItem(); break;
      case PE_PAINT: {
        // Fetched again at each paint, so a changed colour scheme shows at the next one. Colour
        // gives environmentLock_ back before Paint takes the draw lock, so the two are not nested
        // here.
        highlightText_ = Colour(u"COLOR_HOMEHIGHLIGHTTEXT");
        text_ = Colour(u"COLOR_HOMETEXT");
        highlight_ = Colour(u"COLOR_HOMEHIGHLIGHT");
        const RECT& r = event->paint.rect;
        Paint(event->paint.hdc, r.left, r.top, r.right, r.bottom, event->paint.selected);
        break;
      }
      default: break;
    }
    return S_OK;
  }

  // IPersistStream.
  HRESULT GetClassID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = PluginClassId();
    return S_OK;
  }
  // For IPersistStream, S_OK means "changed since the last save", so a container that asks first
  // will save the handle.
  HRESULT IsDirty() override { return S_OK; }
  HRESULT Load(IStream* stream) override {
    if (!stream) return E_FAIL;
    HPLUGIN handle = 0;
    ULONG read = 0;
    // A stream may report success with fewer bytes, so the count is checked too. plugin_ keeps its
    // old value unless a whole handle arrived.
    if (stream->Read(&handle, sizeof handle, &read) != S_OK || read != sizeof handle) return E_FAIL;
    plugin_ = handle;
    const HINSTANCE module = fenmoor_ticker::Module();
    SetPlaceholder(fenmoor_ticker::Placeholder(module));
    // Icons from an earlier Load are kept, so loading again does not leak a pair.
    if (!active_) active_ = LoadIconW(module, MAKEINTRESOURCEW(kActiveIcon));
    if (!inactive_) inactive_ = LoadIconW(module, MAKEINTRESOURCEW(kInactiveIcon));
    ReadSettings(fenmoor_ticker::SettingsSubkey(module).c_str());
    // Started last, when the handle, placeholder, icons and settings are in place.
    Start();
    return S_OK;
  }
  HRESULT Save(IStream* stream, BOOL) override {
    if (!stream) return E_POINTER;
    ULONG written = 0;
    // Writes the handle in the same form and size in which Load reads it.
    return stream->Write(&plugin_, sizeof plugin_, &written);
  }
  HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
    if (!size) return E_POINTER;
    size->QuadPart = 0;
    return S_OK;
  }

  // The engine's operations.
  void Invalidate(int) override {
    // The kind of change is ignored: the home screen is asked to repaint the whole plug-in.
    std::lock_guard lock(environmentLock_);
    if (environment_) environment_->InvalidatePlugin(plugin_, FALSE);
  }
  BOOL CreateFonts(HDC dc) override {
    if (!EngineCreateFonts(dc)) return FALSE;
    std::lock_guard lock(environmentLock_);
    // TRUE asks for a new layout as well as a repaint, since other fonts can change the height
    // that GetHeight reports.
    if (environment_) environment_->InvalidatePlugin(plugin_, TRUE);
    return TRUE;
  }
  void OnTick() override { TickOnDesktop(); }

 private:
  COLORREF Colour(const char16_t* name) {
    COLORREF colour = 0;
    std::lock_guard lock(environmentLock_);
    if (environment_) environment_->GetColor(plugin_, name, &colour);
    return colour;
  }
  HICON StateIcon() const {
    const LONG state = GetState();
    // A suspended ticker keeps the active icon; any other state but active shows the inactive one.
    return state == TICKER_ACTIVE || state == TICKER_SUSPENDED ? active_ : inactive_;
  }
  void DrawStateIcon(HDC dc, int x, int y) {
    // Zero width and height without DI_DEFAULTSIZE draw the icon at its own size.
    if (HICON icon = StateIcon()) DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL);
  }
  void Paint(HDC dc, int l, int t, int r, int b, BOOL selected) {
    if (!dc) return;
    // The separator on the row's last pixel row; the highlight above it.
    HPEN pen = CreatePen(PS_SOLID, 1, highlight_);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // The bottom edge is exclusive. For a row from 0 to 20 the separator lies at y 19, the
    // highlight fills 0 to 18, and the content below is given 18 as its bottom.
    MoveToEx(dc, l, b - 1, nullptr);
    LineTo(dc, r, b - 1);
    // The old pen goes back first, because a pen still selected into a device context cannot be
    // deleted.
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    if (selected) {
      RECT fill{l, t, r, b - 1};
      HBRUSH brush = CreateSolidBrush(highlight_);
      FillRect(dc, &fill, brush);
      DeleteObject(brush);
    }
    b -= 2;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, selected ? highlightText_ : text_);
    // Held from reading the mode to the end of the drawing, through the early returns as well.
    std::lock_guard lock(DrawLock());
    const std::uint16_t mode = GetSettings().mode;
    if (mode == 2) {
      DrawStateIcon(dc, l, t + 2);
      DrawScrolling(dc, l + GetIconWidth(), t, r, b);
      return;
    }
    if (mode == 4) {
      DrawPictureCentred(dc, l, t + 1, r, b);
      return;
    }
    if (mode == 3) {
      // DrawPicture returns the width it used, and the text starts 5 pixels after it: with l 0 and
      // a width of 40, at 45. Zero means no picture was drawn, and the row falls through to the
      // icon layout.
      if (const int w = DrawPicture(dc, l, t + 1, r, b)) {
        DrawTextBlock(dc, l + w + 5, t + 1, r, b);
        return;
      }
    }
    DrawStateIcon(dc, l, t + 3);
    DrawTextBlock(dc, l + GetIconWidth(), t + 1, r, b);
  }

  // Starts at one for the creator, who must give that reference back with Release.
  std::atomic<long> references_{1};
  std::mutex environmentLock_;
  IHomePluginEnvironment* environment_ = nullptr;
  HPLUGIN plugin_ = 0;
  HICON active_ = nullptr;
  HICON inactive_ = nullptr;
  COLORREF highlightText_ = 0, text_ = 0, highlight_ = 0;
};

class PluginFactory : public IClassFactory {
 public:
  virtual ~PluginFactory() = default;
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++references_); }
  ULONG Release() override {
    const long left = --references_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Aggregation is refused because the plug-in answers IUnknown with its own count and would
    // ignore an outer object.
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* plugin = new (std::nothrow) CRssTickerHomeScreent;
    if (!plugin) return E_OUTOFMEMORY;
    // On success the count goes from 1 to 2 and the Release below leaves the caller's 1. On
    // refusal it goes from 1 to 0 and the plug-in deletes itself.
    const HRESULT result = plugin->QueryInterface(riid, object);
    // A refused interface leaves no object behind.
    plugin->Release();
    return result;
  }
  // Keeps the library loaded while no plug-in exists. Calls must come in pairs, or g_locks does
  // not return to zero.
  HRESULT LockServer(BOOL lock) override {
    if (lock) ++g_locks;
    else --g_locks;
    return S_OK;
  }

 private:
  std::atomic<long> references_{1};
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!IsEqualCLSID(clsid, PluginClassId())) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) PluginFactory;
  if (!factory) return E_OUTOFMEMORY;
  // Counts as CreateInstance does: the caller ends up with the sole reference, or the factory is
  // deleted.
  const HRESULT result = factory->QueryInterface(riid, object);
  factory->Release();
  return result;
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return g_locks.load() == 0 ? S_OK : S_FALSE; }
__attribute__((visibility("default"))) HRESULT DllRegisterServer() { return E_NOTIMPL; }
__attribute__((visibility("default"))) HRESULT DllUnregisterServer() { return E_NOTIMPL; }

// The platform type decides the library's part: the home-screen plug-in on a Smartphone, else
// the today item.
__attribute__((visibility("default"))) BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    ConfigureLog(kTickerLogSettings);
    WCHAR type[32] = {};
    bool smartphone = false;
    // If the query fails, smartphone stays false and the library serves the today item.
    if (SystemParametersInfoW(SPI_GETPLATFORMTYPE, sizeof type, type, 0)) {
      std::u16string lower(type);
      // Folds ASCII letters only, independent of locale: 'S' is 83 and becomes 115, 's'.
      for (auto& c : lower)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
      smartphone = lower == u"smartphone";
    }
    g_comModule = smartphone;
    // On a Smartphone the second argument is false, which leaves the today instance null and makes
    // InitializeCustomItem refuse.
    fenmoor_ticker::SetModule(module, !smartphone);
  } else if (reason == DLL_PROCESS_DETACH) {
    // The order matters: ending the today item needs the module instance to unregister its window
    // class, SetModule then clears it, and the log closes last.
    fenmoor_ticker::EndTodayItem();
    g_comModule = false;
    fenmoor_ticker::SetModule(nullptr, false);
    EndLog();
  }
  return TRUE;
}

}  // extern "C"
