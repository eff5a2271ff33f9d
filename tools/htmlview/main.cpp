// htmlview: the navigation client's HTML engine on a page file, for people and tests. It runs
// on the device named by DEVICE_ROOT (default ./device), as the other tools do.
//
//   htmlview layout PAGE --width W [--height H] [--scroll-bar] [--test-face]
//       lays the page out for a view of W x H (H 320 unless given) and prints the item stream,
//       the line index and the counters; --scroll-bar sets property bit 0 (a layout 14 pixels
//       narrower); --test-face lays out in the fixed test face (the device's [fonts]
//       default_face is TestFixed while the tool runs, and is given back afterwards).
//   htmlview --help
//
// Exit code 0 on success; 2 with one line naming the problem for a page that cannot be read,
// an unknown option or a bad number; nothing else is written then.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "nav/env/class_ids.h"
#include "nav/env/classes.h"
#include "nav/env/draw.h"
#include "nav/env/env.h"
#include "nav/env/shell.h"
#include "nav/html/html_dump.h"
#include "nav/html/html_view.h"
#include "platform/device/device.h"

namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  htmlview layout PAGE --width W [--height H] [--scroll-bar] [--test-face]\n"
    "      lay PAGE out for a view of W x H pixels (H 320 unless given) and print the item\n"
    "      stream, the line index and the counters\n"
    "  htmlview --help\n";

int fail(const std::string& problem) {
  std::fprintf(stderr, "htmlview: %s\n", problem.c_str());
  return 2;
}

struct LayoutOptions {
  std::string page;
  int width = 0;
  int height = 320;
  bool scroll_bar = false;
  bool test_face = false;
};

// A whole decimal number in 1..32767 (the view rectangle's range).
std::optional<int> view_size(const char* text) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < 1 || v > 32767) return std::nullopt;
  return static_cast<int>(v);
}

// Parses the options of `layout`; an empty string on success, else the problem.
std::string parse_layout(int argc, char** argv, LayoutOptions& o) {
  bool width_given = false;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--width" || a == "--height") {
      if (i + 1 >= argc) return a + " needs a value";
      const auto v = view_size(argv[++i]);
      if (!v) return std::string("bad ") + (a == "--width" ? "width" : "height") + " '" + argv[i] + "' (1 to 32767)";
      (a == "--width" ? o.width : o.height) = *v;
      width_given = width_given || a == "--width";
    } else if (a == "--scroll-bar") {
      o.scroll_bar = true;
    } else if (a == "--test-face") {
      o.test_face = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return "unknown option '" + a + "'";
    } else if (o.page.empty()) {
      o.page = a;
    } else {
      return "unexpected argument '" + a + "'";
    }
  }
  if (o.page.empty()) return "layout needs a PAGE";
  if (!width_given) return "layout needs --width";
  return {};
}

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The device's default face, TestFixed for the tool's run and given back at its end.
class TestFaceScope {
 public:
  explicit TestFaceScope(bool on) {
    if (!on) return;
    device_ = platform::current_device();
    if (!device_) return;
    previous_ = device_->profile().get("fonts", "default_face");
    (void)device_->update_setting("fonts", "default_face", "TestFixed");
  }
  ~TestFaceScope() {
    if (!device_) return;
    if (previous_)
      (void)device_->update_setting("fonts", "default_face", *previous_);
    else
      (void)device_->remove_setting("fonts", "default_face");
  }

 private:
  std::shared_ptr<platform::Device> device_;
  std::optional<std::string> previous_;
};

// The environment with the shell and the drawing parts, for a screen of width x height.
class Environment {
 public:
  Environment(int width, int height) {
    Shell_Register();
    Draw_Register();
    EnvSettings s{};
    s.screen_width = width;
    s.screen_height = height;
    env_ = Env_Create(&s);
    if (!env_ || !env_->shell || !env_->display) return;
    void* graphics = nullptr;
    IShell_CreateInstance(env_->shell, CLSID_GRAPHICS, &graphics);
    graphics_ = static_cast<IGraphics*>(graphics);
  }
  ~Environment() {
    Nav_ReleaseAndClear(graphics_);
    Env_Destroy(env_);
  }
  bool ready() const { return env_ && env_->shell && env_->display; }
  IShell* shell() const { return env_->shell; }
  IDisplay* display() const { return env_->display; }
  IGraphics* graphics() const { return graphics_; }

 private:
  EnvContext* env_ = nullptr;
  IGraphics* graphics_ = nullptr;
};

int layout(int argc, char** argv) {
  LayoutOptions o;
  if (const std::string problem = parse_layout(argc, argv, o); !problem.empty()) return fail(problem);
  std::string page;
  if (!read_file(o.page, page)) return fail("cannot read the page '" + o.page + "'");
  if (!platform::current_device()) return fail("cannot open the device");
  TestFaceScope face(o.test_face);
  Environment env(o.width, o.height);
  if (!env.ready()) return fail("cannot make the environment");
  HtmlView* view = nullptr;
  if (HtmlView_NewLayoutView(env.shell(), env.display(), env.graphics(), &view) != NAV_SUCCESS)
    return fail("cannot make a view record");
  view->properties = o.scroll_bar ? 1 : 0;
  int result = 0;
  if (!HtmlView_LoadPage(view, page.data(), static_cast<int>(page.size())))
    result = fail("cannot keep a copy of the page");
  else if (HtmlView_LayOut(view, o.width, o.height))
    std::fputs(HtmlDump_View(view).c_str(), stdout);
  HtmlView_FreeLayoutView(view);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc < 2) return fail("no command (htmlview --help lists them)");
  if (std::strcmp(argv[1], "layout") == 0) return layout(argc - 2, argv + 2);
  return fail(std::string("unknown command '") + argv[1] + "' (htmlview --help lists them)");
}
