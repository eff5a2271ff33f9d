// nav_html_bench PAGE [--width 240] [--runs 20]: the HTML engine's parse, layout and paint of a
// page file in the fixed test face, for a view of WIDTH x 320 painted into the back buffer.
// After one warm-up run it times RUNS runs and prints the median of a whole run and of parse
// and layout alone, then what the layout took in: the lines of the index, the stream length
// and the source bytes read (the engine stops at its limits). Run by hand; the page for the
// engine's goal comes from the page generator ("gen_page.py page50k.html 50000").
//
// nav_html_bench --viewer PAGE [--runs 20]: the viewer object made through the shell, with the
// files beside the page copied into the data folder so that its "file:///" pictures load
// without a network: the median of SetData to loading done at 240 x 320, and of the relayout
// from 240 x 320 to 320 x 240.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <filesystem>

#include <stdlib.h>

#include "nav/draw/draw.h"
#include "nav/env/class_ids.h"
#include "nav/env/env.h"
#include "nav/html/html_paint.h"
#include "nav/html/html_view.h"
#include "nav/html/html_viewer.h"
#include "nav/html/tests/temp_view.h"
#include "nav/services/controls.h"
#include "nav/services/services.h"
#include "nav/shell/shell.h"
#include "nav/web/web.h"
#include "platform/device/device.h"

namespace {

constexpr int kHeight = 320;

int usage(const char* problem) {
  std::fprintf(stderr, "nav_html_bench: %s\nusage: nav_html_bench PAGE [--width 240] [--runs 20]\n"
               "       nav_html_bench --viewer PAGE [--runs 20]\n", problem);
  return 2;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double ms_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

char viewer_root[] = "/tmp/html-viewer-bench-XXXXXX";
void remove_viewer_root() {
  std::error_code ignored;
  std::filesystem::remove_all(viewer_root, ignored);
}

int viewer_bench(const std::string& path, const std::string& page, int runs) {
  namespace fs = std::filesystem;
  const char* root = mkdtemp(viewer_root);
  if (!root) return usage("no device folder");
  std::atexit(remove_viewer_root);
  setenv("DEVICE_ROOT", root, 1);
  const fs::path data = fs::path(root) / "fs" / "Nav";
  fs::create_directories(data);
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path().empty() ? "." : fs::path(path).parent_path(), error))
    if (entry.is_regular_file() && entry.path().filename() != fs::path(path).filename())
      fs::copy_file(entry.path(), data / entry.path().filename(), fs::copy_options::overwrite_existing, error);
  if (auto device = platform::current_device()) device->override_setting("fonts", "default_face", "TestFixed");
  Html_RegisterWithParts();
  EnvSettings s{};
  s.screen_width = 320;
  s.screen_height = 320;
  const char16_t* dir = u"\\Nav\\";
  for (int i = 0; dir[i]; ++i) s.data_dir[i] = dir[i];
  EnvContext* env = Env_Create(&s);
  void* made = nullptr;
  if (!env || IShell_CreateInstance(env->shell, CLSID_HTMLVIEWER, &made) != NAV_SUCCESS || !made)
    return usage("no viewer");
  auto* viewer = static_cast<IHtmlViewer*>(made);
  int loaded = 0;
  IHtmlViewer_SetNotifyFn(
      viewer, [](void* user, HtmlNotify* r) { *static_cast<int*>(user) += r->code == HTML_NOTIFY_LOADED; }, &loaded);
  const NavRect portrait{0, 0, 240, 320}, landscape{0, 0, 320, 240};
  std::vector<double> load, rotate;
  for (int run = 0; run <= runs; ++run) {
    IHtmlViewer_SetRect(viewer, &portrait);
    loaded = 0;
    const auto start = std::chrono::steady_clock::now();
    IHtmlViewer_SetData(viewer, page.data(), static_cast<std::int32_t>(page.size()));
    const auto done = std::chrono::steady_clock::now();
    if (loaded != 1) return usage("loading did not end at once (does the page name pictures other than file:///?)");
    IHtmlViewer_SetRect(viewer, &landscape);
    const auto rotated = std::chrono::steady_clock::now();
    if (run == 0) continue;
    load.push_back(ms_between(start, done));
    rotate.push_back(ms_between(done, rotated));
  }
  const HtmlView* view = static_cast<HtmlView*>(viewer);
  std::printf("viewer on %s: %zu bytes, %d picture slots, median of %d runs after one warm-up\n", path.c_str(),
              page.size(), view->image_slots, runs);
  std::printf("SetData to loading done (240 x 320): %.3f ms\n", median(load));
  std::printf("relayout 240 x 320 -> 320 x 240:     %.3f ms\n", median(rotate));
  IHtmlViewer_Release(viewer);
  Env_Destroy(env);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  bool viewer = false;
  int width = 240, runs = 20;
  for (int i = 1; i < argc; ++i) {
    const bool valued = std::strcmp(argv[i], "--width") == 0 || std::strcmp(argv[i], "--runs") == 0;
    if (valued) {
      if (i + 1 >= argc) return usage("an option needs a value");
      const int v = std::atoi(argv[i + 1]);
      if (v < 1 || v > (std::strcmp(argv[i], "--width") == 0 ? 4096 : 100000)) return usage("a bad number");
      (std::strcmp(argv[i], "--width") == 0 ? width : runs) = v;
      ++i;
    } else if (std::strcmp(argv[i], "--viewer") == 0) {
      viewer = true;
    } else if (path.empty() && argv[i][0] != '-') {
      path = argv[i];
    } else {
      return usage("an unknown argument");
    }
  }
  if (path.empty()) return usage("no PAGE");
  std::ifstream in(path, std::ios::binary);
  if (!in) return usage("the page cannot be read");
  const std::string page{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (page.empty()) return usage("the page is empty");
  if (viewer) return viewer_bench(path, page, runs);

  HtmlView* view = HtmlTest_TempView(width, kHeight);
  if (!view) return usage("no environment");
  std::vector<double> whole, layout;
  for (int run = 0; run <= runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    HtmlView_LoadPage(view, page.data(), static_cast<int>(page.size()));
    HtmlView_LayOut(view, width, kHeight);
    const auto laid_out = std::chrono::steady_clock::now();
    HtmlPaint_Paint(view, HTML_NO_PEN, HTML_NO_PEN);
    const auto painted = std::chrono::steady_clock::now();
    if (run == 0) continue;  // the warm-up
    whole.push_back(ms_between(start, painted));
    layout.push_back(ms_between(start, laid_out));
  }
  std::printf("page %s: %zu bytes, view %d x %d, median of %d runs after one warm-up\n", path.c_str(), page.size(), width,
              kHeight, runs);
  std::printf("parse + layout + paint: %.3f ms\n", median(whole));
  std::printf("parse + layout:         %.3f ms\n", median(layout));
  std::printf("laid out: %d lines, %d stream bytes, %d of %zu source bytes\n", view->line_count, view->stream_length,
              view->parsed_length, page.size());
  return 0;
}
