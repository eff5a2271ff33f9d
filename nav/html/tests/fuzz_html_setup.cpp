/*
 * Builds the environment and one layout view on the first call of FuzzHtml_View and returns that
 * same record on later calls, so what one input leaves in it is still there for the next. A failed
 * step ends the constructor early with the pointer null, which callers have to test for.
 */
#include "nav/html/tests/fuzz_html_setup.h"

#include <stdlib.h>

#include <filesystem>

#include "nav/env/class_ids.h"
#include "nav/env/draw.h"
#include "nav/env/env.h"
#include "nav/env/shell.h"
#include "nav/html/html_view.h"
#include "platform/device/device.h"

namespace {

struct Setup {
  HtmlView* view = nullptr;
  Setup() {
    // mkdtemp writes the folder's name over the six X's, so this must be a writable array.
    char pattern[] = "/tmp/fuzz-html-XXXXXX";
    const char* root = mkdtemp(pattern);
    if (!root) return;
    setenv("DEVICE_ROOT", root, 1);
    std::filesystem::create_directories(std::filesystem::path(root) / "fs");
    // Text in the fixed test face: the host's font search is not what is fuzzed here.
    if (auto device = platform::current_device()) (void)device->update_setting("fonts", "default_face", "TestFixed");
    Shell_Register();
    Draw_Register();
    EnvSettings s{};
    s.screen_width = 320;
    s.screen_height = 320;
    EnvContext* env = Env_Create(&s);
    if (!env || !env->shell || !env->display) return;
    void* graphics = nullptr;
    IShell_CreateInstance(env->shell, CLSID_GRAPHICS, &graphics);
    HtmlView_NewLayoutView(env->shell, env->display, static_cast<IGraphics*>(graphics), &view);
  }
};

}  // namespace

HtmlView* FuzzHtml_View() {
  static Setup* setup = new Setup();
  return setup->view;
}
