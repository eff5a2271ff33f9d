// nav_html_bench PAGE [--width 240] [--runs 20]: the HTML engine's parse, layout and paint of a
// page file in the fixed test face, for a view of WIDTH x 320 painted into the back buffer.
// After one warm-up run it times RUNS runs and prints the median of a whole run and of parse
// and layout alone, then what the layout took in: the lines of the index, the stream length
// and the source bytes read (the engine stops at its limits). Run by hand; the page for the
// engine's goal comes from the page generator ("gen_page.py page50k.html 50000").
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "nav/html/html_paint.h"
#include "nav/html/html_view.h"
#include "nav/html/tests/temp_view.h"

namespace {

constexpr int kHeight = 320;

int usage(const char* problem) {
  std::fprintf(stderr, "nav_html_bench: %s\nusage: nav_html_bench PAGE [--width 240] [--runs 20]\n", problem);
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

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  int width = 240, runs = 20;
  for (int i = 1; i < argc; ++i) {
    const bool valued = std::strcmp(argv[i], "--width") == 0 || std::strcmp(argv[i], "--runs") == 0;
    if (valued) {
      if (i + 1 >= argc) return usage("an option needs a value");
      const int v = std::atoi(argv[i + 1]);
      if (v < 1 || v > (std::strcmp(argv[i], "--width") == 0 ? 4096 : 100000)) return usage("a bad number");
      (std::strcmp(argv[i], "--width") == 0 ? width : runs) = v;
      ++i;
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
