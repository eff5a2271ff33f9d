// An environment with the shell on a fresh device: the shell's parts registered, the built-in
// package table filled, the notify callback recording.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "nav/env/classes.h"
#include "nav/env/tests/env_test_support.h"
#include "nav/host/packages.h"
#include "nav/shell/shell.h"
#include "platform/testing/temp_device.h"

namespace shelltest {

// A counted object of the usual layout whose releases the tests can watch.
struct CountedObject : NavObject<IBase> {
  IBaseOps table;
  int* freed;
};

inline std::uint32_t counted_release(IBase* self) {
  auto* o = static_cast<CountedObject*>(self);
  if (--o->refs > 0) return static_cast<std::uint32_t>(o->refs);
  if (o->freed) ++*o->freed;
  delete o;
  return 0;
}

inline CountedObject* new_counted(int* freed = nullptr) {
  auto* o = new CountedObject{};
  o->refs = 1;
  o->table.AddRef = IBase_AddRef;
  o->table.Release = counted_release;
  o->ops = &o->table;
  o->freed = freed;
  return o;
}

inline std::int32_t refs_of(void* object) { return static_cast<CountedObject*>(static_cast<IBase*>(object))->refs; }

// The package table as the host builds it without a data folder: the linked-in packages.
inline void fill_builtin_packages(EnvSettings& s) { Host_FillBuiltInPackages(&s); }

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Shell_Register();
    settings_ = envtest::settings_for(&rec_);
    fill_builtin_packages(settings_);
  }
  // Tests may change settings_ (or the device) first.
  void start() {
    env_ = Env_Create(&settings_);
    ASSERT_NE(env_, nullptr);
    shell_ = Env_GetShell(env_);
    ASSERT_NE(shell_, nullptr);
    module_ = Env_GetModule(env_);
  }
  void TearDown() override {
    Env_Destroy(env_);
    Shell_SetResFileOpener(nullptr);
    Shell_SetImageMaker(nullptr);
    Shell_SetFileImageMaker(nullptr);
    Shell_SetFileReader(nullptr);
    Env_ClearClasses();
    for (int p = 0; p < ENV_PART_COUNT; ++p) Env_RegisterPart(static_cast<EnvPart>(p), nullptr);
  }

  platform::test::TempDevice dev_;
  envtest::Recorder rec_;
  EnvSettings settings_{};
  EnvContext* env_ = nullptr;
  IShell* shell_ = nullptr;
  IModule* module_ = nullptr;
};

}  // namespace shelltest
