/*
 * Keeps creation functions in one process-wide map keyed by class id; each access holds the lock,
 * but a found factory is called after it is released.
 */
#include "nav/env/classes.h"

#include <mutex>
#include <unordered_map>

namespace {

struct ClassTable {
  std::mutex lock;
  std::unordered_map<std::uint32_t, NavClassFactory> factories;
};

ClassTable& table() {
  // Built on first use, so registrations made during static initialisation already find it.
  static ClassTable t;
  return t;
}

}  // namespace

void Env_RegisterClass(std::uint32_t clsid, NavClassFactory factory) {
  auto& t = table();
  std::lock_guard guard(t.lock);
  if (factory)
    t.factories[clsid] = factory;
  else
    t.factories.erase(clsid);
}

NavClassFactory Env_FindClass(std::uint32_t clsid) {
  auto& t = table();
  std::lock_guard guard(t.lock);
  auto it = t.factories.find(clsid);
  return it == t.factories.end() ? nullptr : it->second;
}

void Env_ClearClasses() {
  auto& t = table();
  std::lock_guard guard(t.lock);
  t.factories.clear();
}
