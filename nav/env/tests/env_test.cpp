// Building and tearing down the environment: the part hooks in their order, the settings it
// copies and validates, the root objects and the class table.
#include <string>
#include <vector>

#include "nav/env/class_ids.h"
#include "nav/env/classes.h"
#include "nav/env/helpers.h"
#include "nav/env/tests/env_test_support.h"
#include "platform/testing/temp_device.h"

using namespace envtest;

namespace {

// The log shared by the part hooks and probe_release. It has file scope because the hooks are
// plain function pointers and cannot capture a test's locals.
std::vector<std::string> steps;

// A counted test object whose release is logged.
struct Probe : NavObject<IPosDet> {
  IBaseOps table;
  const char* name;
};
// Logs at the last release only, so a "release" step in the log proves that the count reached
// zero.
std::uint32_t probe_release(IBase* base) {
  auto* p = static_cast<Probe*>(static_cast<IPosDet*>(base));
  if (--p->refs > 0) return static_cast<std::uint32_t>(p->refs);
  steps.push_back(std::string("release ") + p->name);
  delete p;
  return 0;
}
template <class T>
T* probe(const char* name) {
  auto* p = new Probe{};
  p->refs = 1;
  p->table.AddRef = IBase_AddRef;
  p->table.Release = probe_release;
  p->ops = &p->table;
  p->name = name;
  // The interface structs hold nothing but the inherited table pointer, so one Probe can stand for
  // whichever interface a test needs, as long as only AddRef and Release are called.
  return reinterpret_cast<T*>(static_cast<IBase*>(p));
}

// Defines a local <name>_ops whose hooks log their call; the create hook logs first and then runs
// the body. The body may be empty or hold several statements, but a comma outside parentheses
// would split the macro argument.
#define PART(name, body)                                                 \
  EnvPartOps name##_ops{[](EnvContext* env) {                            \
                          steps.push_back("create " #name);              \
                          body;                                          \
                        },                                               \
                        [](EnvContext*) { steps.push_back("destroy " #name); }};

class Parts : public ::testing::Test {
 protected:
  void SetUp() override { steps.clear(); }
  void TearDown() override {
    // The tables made by PART are locals of a test body, so their registrations are removed before
    // the next test builds an environment.
    for (int p = 0; p < ENV_PART_COUNT; ++p) Env_RegisterPart(static_cast<EnvPart>(p), nullptr);
  }
  platform::test::TempDevice device_;
  Recorder rec_;
};

// Registers a hook pair for the parts and compares the log with the expected order, once after
// Env_Create and once after Env_Destroy.
TEST_F(Parts, RunInTheOrderOfCreationAndDestruction) {
  PART(inflate, )
  PART(shell, (void)env)
  PART(device, Helper_strlcpy(env->device_model, "Model", 64))
  PART(drawing, )
  PART(system_font, env->base_height = 18)
  PART(web, env->web = probe<IWeb>("web"))
  PART(fonts, env->font_large = probe<IFont>("large"); env->font_normal = probe<IFont>("normal");
       env->font_xlarge = probe<IFont>("xlarge"))
  PART(display, env->display = probe<IDisplay>("display"))
  PART(positioning, env->posdet = probe<IPosDet>("posdet"))
  PART(edit, )
  const EnvPartOps* all[] = {&inflate_ops, &shell_ops, &device_ops,      &drawing_ops,     &system_font_ops,
                             &web_ops,     &fonts_ops, &display_ops,     &positioning_ops, &edit_ops};
  // The array is indexed by the EnvPart value, so its order has to follow that enumeration.
  for (int p = 0; p < ENV_PART_COUNT; ++p) Env_RegisterPart(static_cast<EnvPart>(p), all[p]);

  EnvSettings s = settings_for(&rec_);
  // With GPS active, positioning is created during Env_Create; the next test covers the inactive
  // case.
  s.gps_active = 1;
  EnvContext* env = Env_Create(&s);
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(Env_Current(), env);
  EXPECT_NE(Helper_Table(), nullptr);
  // No "create edit" appears although the part is registered: building the environment does not
  // run that hook.
  EXPECT_EQ(steps, (std::vector<std::string>{"create inflate", "create shell", "create device", "create drawing",
                                             "create system_font", "create web", "create fonts", "create display",
                                             "create positioning"}));
  // The other heights follow from the base height of 18 that the system_font hook set.
  EXPECT_EQ(env->small_height, 13);
  EXPECT_EQ(env->base_height, 18);
  EXPECT_EQ(env->large_height, 22);
  EXPECT_EQ(env->xlarge_height, 27);
  EXPECT_EQ(env->drawing_mode, 1);
  EXPECT_EQ(env->file_access, 1);
  EXPECT_EQ(std::string(env->device_model), "Model");
  ASSERT_NE(Env_GetModule(env), nullptr);
  // Cleared so that the second comparison sees the teardown steps alone.
  steps.clear();
  Env_Destroy(env);
  // The destroy hook of a part runs before the object it made is released. The edit part is
  // destroyed though it was not created here, and the device and system_font destroy hooks are not
  // called.
  EXPECT_EQ(steps, (std::vector<std::string>{"destroy drawing", "destroy edit", "destroy display", "release display",
                                             "destroy positioning", "release posdet", "destroy web", "release web",
                                             "destroy fonts", "release large", "release normal", "release xlarge",
                                             "destroy shell", "destroy inflate"}));
  EXPECT_EQ(Env_Current(), nullptr);
  EXPECT_EQ(Helper_Table(), nullptr);
}

TEST_F(Parts, PositioningIsMadeOnFirstUseWhenGpsIsInactive) {
  PART(positioning, env->posdet = probe<IPosDet>("posdet"))
  Env_RegisterPart(ENV_PART_POSITIONING, &positioning_ops);
  EnvSettings s = settings_for(&rec_);
  EnvContext* env = Env_Create(&s);
  // Nothing may be logged yet; the creation step has to come from the first Env_GetPosDet, and the
  // second call has to return the same object.
  EXPECT_TRUE(steps.empty());
  IPosDet* first = Env_GetPosDet(env);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Env_GetPosDet(env), first);
  EXPECT_EQ(steps, (std::vector<std::string>{"create positioning"}));
  Env_Destroy(env);
}

TEST_F(Parts, DataDirectoryGetsOneBackslashAndGpsSettingsAreValidated) {
  EnvSettings s = settings_for(&rec_);
  std::u16string dir = u"\\Storage Card\\Nav";
  // u16string::copy writes no terminator; the zero-initialised settings supply it.
  dir.copy(s.data_dir, dir.size());
  // In the order port, baud, data bits, parity, stop bits. These values are refused and come back
  // as 2, 4800, 8, 0 and 1, while the second set below is accepted unchanged.
  s.gps_serial = {12, 9601, 9, 3, 0};
  EnvContext* env = Env_Create(&s);
  EXPECT_EQ(std::string(env->data_dir), "\\Storage Card\\Nav\\");
  EXPECT_EQ(env->gps_serial.port, 2);
  EXPECT_EQ(env->gps_serial.baud, 4800);
  EXPECT_EQ(env->gps_serial.data_bits, 8);
  EXPECT_EQ(env->gps_serial.parity, 0);
  EXPECT_EQ(env->gps_serial.stop_bits, 1);
  EXPECT_EQ(env->screen_right, 240);
  EXPECT_EQ(env->screen_bottom, 294);
  EXPECT_EQ(env->draw.display_clip.dx, 240);
  EXPECT_EQ(env->draw.graphics_clip.set, 1);
  Env_Destroy(env);

  EnvSettings t = settings_for(&rec_);
  std::u16string dotted = u".\\";
  dotted.copy(t.data_dir, dotted.size());
  t.gps_serial = {3, 24400, 7, 2, 2};
  env = Env_Create(&t);
  EXPECT_EQ(std::string(env->data_dir), ".\\") << "no second backslash";
  EXPECT_EQ(env->gps_serial.port, 3);
  EXPECT_EQ(env->gps_serial.baud, 24400);
  EXPECT_EQ(env->gps_serial.data_bits, 7);
  EXPECT_EQ(env->gps_serial.parity, 2);
  EXPECT_EQ(env->gps_serial.stop_bits, 2);
  Env_Destroy(env);
}

TEST_F(Parts, ResizeGrowsTheDeviceOnlyWhenLargerAndResetsTheClips) {
  // Static so that the hook, a lambda without captures, can reach it; that is also why it is
  // cleared by hand.
  static std::vector<std::pair<int, int>> grown;
  grown.clear();
  Env_SetResizeDeviceHook([](EnvContext*, int w, int h) { grown.push_back({w, h}); });
  EnvSettings s = settings_for(&rec_);
  EnvContext* env = Env_Create(&s);
  // 200 x 200 fits inside the initial 240 x 294, so the device stays as it is while the screen
  // edges and clips shrink.
  Env_Resize(env, 0, 0, 200, 200);
  EXPECT_TRUE(grown.empty());
  EXPECT_EQ(env->screen_right, 200);
  EXPECT_EQ(env->draw.graphics_clip.dy, 200);
  // Only the height exceeds the device (320 against 294), and that is enough to call the hook,
  // which gets the requested size.
  Env_Resize(env, 1, 2, 200, 320);
  EXPECT_EQ(grown, (std::vector<std::pair<int, int>>{{200, 320}}));
  EXPECT_EQ(env->origin_x, 1);
  EXPECT_EQ(env->origin_y, 2);
  // The hook is global state and would otherwise stay set for later tests.
  Env_SetResizeDeviceHook(nullptr);
  Env_Destroy(env);
}

TEST_F(Parts, WakeReachesTheHostAndPaintMarksARepaint) {
  EnvSettings s = settings_for(&rec_);
  EnvContext* env = Env_Create(&s);
  EXPECT_EQ(Env_Wake(env), 1);
  EXPECT_EQ(rec_.wakes, 1);
  Env_Paint(env, 0);
  EXPECT_EQ(env->repaint_pending, 1);
  Env_Destroy(env);
  // Zeroed settings leave the notify callback null.
  EnvSettings quiet{};
  env = Env_Create(&quiet);
  EXPECT_EQ(Env_Wake(env), 1) << "no notify callback: nothing to call";
  Env_Destroy(env);
}

TEST(Objects, ModuleCountsItsReferences) {
  IModule* module = nullptr;
  ASSERT_EQ(IModule_New(0, nullptr, &module), NAV_SUCCESS);
  EXPECT_EQ(module->ops->AddRef(module), 2u);
  EXPECT_EQ(module->ops->Release(module), 1u);
  // The second release drops the last reference and frees the module, so it must not be touched
  // afterwards.
  EXPECT_EQ(module->ops->Release(module), 0u);
  EXPECT_EQ(IModule_New(0, nullptr, nullptr), NAV_EFAILED);
}

TEST(Objects, ClassTableMapsIdsToFactories) {
  struct F {
    // Serves as a recognisable address; the test compares the pointer and does not call it.
    static int make(std::uint32_t clsid, IShell*, IModule*, void** out) {
      *out = reinterpret_cast<void*>(static_cast<std::uintptr_t>(clsid));
      return NAV_SUCCESS;
    }
  };
  Env_RegisterClass(CLSID_IMAGE_PNG, F::make);
  ASSERT_EQ(Env_FindClass(CLSID_IMAGE_PNG), F::make);
  EXPECT_EQ(Env_FindClass(CLSID_IMAGE_BMP), nullptr);
  // Registering a null factory takes the class out of the table again.
  Env_RegisterClass(CLSID_IMAGE_PNG, nullptr);
  EXPECT_EQ(Env_FindClass(CLSID_IMAGE_PNG), nullptr);
  Env_ClearClasses();
}

}  // namespace
