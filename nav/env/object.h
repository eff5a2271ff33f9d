// Component objects of the navigation client: every service is an allocated record whose first
// word points at its table of operations (`ops`); slot 0 is AddRef and slot 1 Release, both
// taking the object as an IBase. An interface X is `struct X : IBase {}` (no data of its own) with
// a table `struct XOps : IBaseOps { further slots, each taking X* first }`; `NavOps<XOps>(x)`
// reaches the further slots. The implementing record puts the table inside its own block and
// keeps its reference count as the second word, so the shared `IBase_AddRef` serves it.
// Creation functions take (shell, module, out) and answer the result codes below.
#pragma once

#include <cstddef>
#include <cstdint>

// Result codes of the component objects.
enum : int {
  NAV_SUCCESS = 0,
  NAV_EFAILED = 1,        // failure, bad argument or unknown class
  NAV_ENOMEMORY = 2,
  NAV_ENOINTERFACE = 3,   // interface not supported
  NAV_ENOTDECODED = 13,   // image not decoded
  NAV_EMISSINGARG = 14,
  NAV_EREFUSED = 20,      // scale code, blit, no GPS receiver
  NAV_ENOTFOUND = 22,     // local-content proxy
};

struct IBase;
struct IBaseOps {
  std::uint32_t (*AddRef)(IBase* self);
  std::uint32_t (*Release)(IBase* self);
};
struct IBase {
  const IBaseOps* ops;
};

// The further slots of an interface's table.
template <class Ops, class Interface>
inline const Ops* NavOps(Interface* object) {
  return static_cast<const Ops*>(object->ops);
}

// Add-references a null-checked object; returns it.
template <class T>
inline T* Nav_AddRef(T* object) {
  if (object) object->ops->AddRef(object);
  return object;
}
// Releases the object held in `slot` (if any) and clears the slot.
template <class T>
inline void Nav_ReleaseAndClear(T*& slot) {
  T* object = slot;
  slot = nullptr;
  if (object) object->ops->Release(object);
}

// The shared AddRef of every object whose reference count (32-bit) is its second word.
std::uint32_t IBase_AddRef(IBase* self);

// Interfaces of the environment and the applet. Each interface's header adds its table (XOps).
struct IShell : IBase {};
struct IModule : IBase {};
struct IDisplay : IBase {};
struct IBitmap : IBase {};
struct IFont : IBase {};
struct IGraphics : IBase {};
struct ITransform : IBase {};
struct IImage : IBase {};
struct IFileMgr : IBase {};
struct IFile : IBase {};
struct IHeap : IBase {};
struct IMenuCtl : IBase {};
struct ISoftKeyCtl : IBase {};
struct ITextCtl : IBase {};
struct IMedia : IBase {};
struct ISound : IBase {};
struct ITAPI : IBase {};
struct ISource : IBase {};
struct IPeek : IBase {};
struct IMemAStream : IBase {};
struct ISourceUtil : IBase {};
struct IUnzipAStream : IBase {};
struct IWeb : IBase {};
struct IWebResponse : IBase {};
struct IWebOpts : IBase {};
struct IWebUtil : IBase {};
struct IPosDet : IBase {};
struct IApplet : IBase {};
struct IHtmlViewer : IBase {};

// The usual header that follows the table pointer of an object made through the shell:
// `struct FooObject : NavObject<IFoo> { own fields; FooOps table; }`.
template <class Interface>
struct NavObject : Interface {
  std::int32_t refs;  // 1 when made; the second word, for IBase_AddRef
  IShell* shell;      // add-referenced
  IModule* module;    // add-referenced
};

// IModule: a table of two slots (AddRef, Release).
struct IModuleOps : IBaseOps {};
struct ModuleObject : IModule {
  std::int32_t refs;
  std::uint32_t word;  // given at creation (0 from the environment)
  std::uint32_t zero[3];
  IModuleOps table;
};

// -> NAV_SUCCESS or NAV_ENOMEMORY (NAV_EFAILED for a null out); *out is set to 0 first.
int IModule_New(std::uint32_t word, void* unused, IModule** out);
std::uint32_t IModule_Release(IBase* module);
