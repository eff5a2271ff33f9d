// Parse and layout of a service page at 240 and 320 pixels in the fixed test face: centred
// font lines, three-column tables with links and a colspan, pictures, get forms, rules, and
// text in Chinese and English, about 50,000 characters (the shape of the page generator the
// engine's benchmarks share).
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "nav/html/html_view.h"
#include "nav/html/tests/temp_view.h"

namespace {

std::string service_page(std::size_t characters) {
  static const char* const kWords[] = {"路線", "地圖", "檢索", "停車場", "加油站", "餐廳", "station",
                                       "route", "map",  "search", "parking", "fuel",  "restaurant"};
  std::mt19937 random(2);
  auto words = [&](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += std::string(i ? " " : "") + kWords[random() % 13];
    return out;
  };
  std::string page = "<html><head><title>bench</title></head><body bgcolor=\"#FFFFFF\">";
  for (int i = 0; page.size() < characters; ++i) {
    const std::string n = std::to_string(i);
    page += "<center><font size=\"3\" color=\"#0000FF\">" + words(4) + " " + n + "</font></center><br>";
    page += "<table border=\"1\" width=\"100%\"><tr>";
    for (int c = 0; c < 3; ++c)
      page += "<td width=\"33%\"><a href=\"/p/" + n + "/" + std::to_string(c) + "\">" + words(3) +
              "</a><br><font size=\"1\">" + words(12) + "</font></td>";
    page += "</tr><tr><td colspan=\"2\">" + words(30) +
            "</td><td><img src=\"file:///i.png\" width=\"16\" height=\"16\"></td></tr></table>";
    page += "<form action=\"/f/" + n + "\" method=\"get\"><input type=\"text\" name=\"q\" value=\"" + words(1) +
            "\"><input type=\"submit\" value=\"go\"></form>";
    page += "<hr>" + words(60) + "<br>";
  }
  return page + "</body></html>\n";
}

void BM_ParseAndLayout(benchmark::State& state) {
  static const std::string page = service_page(50000);
  HtmlView* view = HtmlTest_TempView();
  const int width = static_cast<int>(state.range(0));
  for (auto _ : state) {
    HtmlView_LoadPage(view, page.data(), static_cast<int>(page.size()));
    HtmlView_LayOut(view, width, 320);
    benchmark::DoNotOptimize(view->stream_length);
  }
  state.counters["lines"] = view->line_count;
  state.counters["stream"] = view->stream_length;
  state.counters["source"] = view->parsed_length;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * view->parsed_length);
}
BENCHMARK(BM_ParseAndLayout)->Arg(240)->Arg(320)->Unit(benchmark::kMillisecond);

}  // namespace
