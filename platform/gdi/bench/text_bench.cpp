// Speed of text measuring with the device's fonts: 10,000 lines of mixed CJK and Latin text
// measured with fit counts (as wrapping code measures), and wrapped by DrawText's layout.
// Items per second are lines per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/api/gdi.h"
#include "platform/gdi/dc.h"

namespace {

// Builds the same lines on each run, as the seed is fixed, so timings can be compared.
std::vector<std::u16string> mixed_lines(int n) {
  static const std::u16string_view words[] = {u"行情", u"台積電", u"2330", u"漲", u"+1.5%", u"Headline", u"news",
                                              u"股市", u"收盤", u"指數", u"Taipei", u"成交量", u"(TWSE)", u"今日"};
  std::vector<std::u16string> lines;
  unsigned seed = 12345;
  for (int i = 0; i < n; ++i) {
    std::u16string line;
    // A line has 4 to 12 words. The first has 10, since 12345 leaves 6 when divided by 9.
    const int count = 4 + static_cast<int>(seed % 9);
    for (int w = 0; w < count; ++w) {
      // Unsigned arithmetic wraps on overflow, which this generator relies on. The word is picked
      // from the upper bits because the low bits of such a generator repeat quickly.
      seed = seed * 1103515245u + 12345u;
      line += words[(seed >> 16) % (sizeof(words) / sizeof(words[0]))];
      if (seed & 0x100) line += u' ';
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

struct Screen {
  Screen() : surface(std::make_shared<platform::Surface>(240, 320, platform::PixelFormat::Rgb565)), dc(platform::create_surface_dc(surface)) {
    LOGFONTW f{};
    // A negative height asks for the character height without internal leading, here 14 pixels.
    f.lfHeight = -14;
    font = CreateFontIndirectW(&f);
    old = SelectObject(dc, font);
  }
  ~Screen() {
    // The old font goes back in first, so the created one is free when it is deleted.
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
  }
  std::shared_ptr<platform::Surface> surface;
  HDC dc;
  HFONT font;
  HGDIOBJ old;
};

void BM_MeasureMixedLines(benchmark::State& state) {
  Screen screen;
  const auto lines = mixed_lines(10000);
  for (auto _ : state) {
    for (const auto& line : lines) {
      int fit = 0;
      SIZE size;
      // The width limit is 200 pixels, so a longer line also has to find how many characters fit.
      GetTextExtentExPointW(screen.dc, line.data(), static_cast<int>(line.size()), 200, &fit, nullptr, &size);
      benchmark::DoNotOptimize(fit);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(BM_MeasureMixedLines)->Unit(benchmark::kMillisecond);

void BM_WrapMixedLines(benchmark::State& state) {
  Screen screen;
  const auto lines = mixed_lines(10000);
  for (auto _ : state) {
    for (const auto& line : lines) {
      // DT_CALCRECT writes the measured size into the rectangle, so each line needs a fresh one;
      // otherwise the width found for one line would limit the next.
      RECT r{0, 0, 120, 0};
      benchmark::DoNotOptimize(DrawTextW(screen.dc, line.data(), static_cast<int>(line.size()), &r, DT_WORDBREAK | DT_CALCRECT));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(BM_WrapMixedLines)->Unit(benchmark::kMillisecond);

void BM_DrawMixedLines(benchmark::State& state) {
  Screen screen;
  const auto lines = mixed_lines(1000);
  // Without a background fill the time goes to the glyphs.
  SetBkMode(screen.dc, TRANSPARENT);
  for (auto _ : state) {
    int y = 0;
    for (const auto& line : lines) {
      TextOutW(screen.dc, 0, y, line.data(), static_cast<int>(line.size()));
      // The lines walk down in steps of 16 and wrap at 300: after 288 comes 304, which becomes 4,
      // so drawing starts within the 320 rows.
      y = (y + 16) % 300;
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(BM_DrawMixedLines)->Unit(benchmark::kMillisecond);

}  // namespace
