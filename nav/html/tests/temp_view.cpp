#include "nav/html/tests/temp_view.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>

#include "nav/draw/draw.h"
#include "nav/env/class_ids.h"
#include "nav/env/env.h"
#include "nav/html/html_view.h"
#include "nav/services/controls.h"
#include "nav/web/web.h"
#include "nav/shell/shell.h"
#include "platform/device/device.h"

namespace {

char device_root[] = "/tmp/html-view-XXXXXX";

// The environment lives as long as the process; its folder goes with the process.
void remove_device() {
  std::error_code ignored;
  std::filesystem::remove_all(device_root, ignored);
}

struct Setup {
  HtmlView* view = nullptr;
  Setup(int width, int height) {
    const char* root = mkdtemp(device_root);
    if (!root) return;
    std::atexit(remove_device);
    setenv("DEVICE_ROOT", root, 1);
    std::filesystem::create_directories(std::filesystem::path(root) / "fs");
    // Text in the fixed test face: the host's font search is neither fuzzed nor timed here.
    if (auto device = platform::current_device()) device->override_setting("fonts", "default_face", "TestFixed");
    Shell_Register();
    Draw_Register();
    Controls_Register();
    Web_Register();
    EnvSettings s{};
    s.screen_width = width;
    s.screen_height = height;
    EnvContext* env = Env_Create(&s);
    if (!env || !env->shell || !env->display) return;
    void* graphics = nullptr;
    IShell_CreateInstance(env->shell, CLSID_GRAPHICS, &graphics);
    HtmlView_NewLayoutView(env->shell, env->display, static_cast<IGraphics*>(graphics), &view);
  }
};

}  // namespace

HtmlView* HtmlTest_TempView(int screen_width, int screen_height) {
  static Setup* setup = new Setup(screen_width, screen_height);
  return setup->view;
}
