/*
 * Implements the shared reference increment and the module object, whose operation table lies in
 * its own block and which frees itself when its count drops to zero.
 */
#include "nav/env/object.h"

#include <new>

#include "nav/env/helpers.h"

std::uint32_t IBase_AddRef(IBase* self) {
  // The count is the word after the table pointer in every object that uses this AddRef.
  auto* count = reinterpret_cast<std::int32_t*>(reinterpret_cast<char*>(self) + sizeof(void*));
  return static_cast<std::uint32_t>(++*count);
}

int IModule_New(std::uint32_t word, void* unused, IModule** out) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  void* block = NAV_ALLOC(sizeof(ModuleObject));
  if (!block) return NAV_ENOMEMORY;
  // The block comes from the helper allocator, so IModule_Release runs the destructor by hand and
  // gives the memory back through Helper_Free.
  auto* module = new (block) ModuleObject{};
  module->refs = 1;
  module->word = word;
  module->table.AddRef = IBase_AddRef;
  module->table.Release = IModule_Release;
  module->ops = &module->table;
  *out = module;
  return NAV_SUCCESS;
}

std::uint32_t IModule_Release(IBase* base) {
  auto* module = static_cast<ModuleObject*>(static_cast<IModule*>(base));
  if (--module->refs > 0) return static_cast<std::uint32_t>(module->refs);
  module->~ModuleObject();
  Helper_Free(module);
  return 0;
}
