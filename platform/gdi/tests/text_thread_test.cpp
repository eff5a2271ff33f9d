// Text from several threads at once: the faces and glyph caches are shared, so every thread
// must measure what one thread alone measures and draw the same pixels.
#include <gtest/gtest.h>

#include <thread>

#include "platform/gdi/tests/text_support.h"
#include "platform/testing/temp_device.h"

namespace platform::test {
namespace {

// Measures and draws five lines at font heights 12, 14, 16 and 18, first on the main thread and
// then on eight threads at once. The lambda measure appends a width and an ink count for each
// line, and each call has a canvas and font of its own. A thread's later rounds must match its
// first, and after the joins that first result must match the one in alone for the same height.
TEST(TextThreads, MeasureAndDrawTheSameAsOneThread) {
  TempDevice device;
  const std::u16string_view lines[] = {u"中文ABC", u"Hello, world", u"行情 2330 +1.5%", u"\u2603 snow", u"abc\U00020000"};
  auto measure = [&](LONG height, std::vector<int>& out) {
    Canvas canvas(200, 40, PixelFormat::Rgb24);
    SelectedFont font(canvas.dc, logfont(u"", height));
    for (auto line : lines) {
      SIZE size{};
      GetTextExtentPoint32W(canvas.dc, line.data(), static_cast<int>(line.size()), &size);
      out.push_back(size.cx);
      canvas.fill(RGB(255, 255, 255));
      TextOutW(canvas.dc, 0, 0, line.data(), static_cast<int>(line.size()));
      int ink = 0;
      for (const auto& b : canvas.bytes()) ink += b != 0xFF;
      out.push_back(ink);
    }
  };
  std::vector<std::vector<int>> alone(4);
  for (int t = 0; t < 4; ++t) measure(12 + 2 * t, alone[static_cast<std::size_t>(t)]);

  std::vector<std::vector<int>> together(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        std::vector<int> out;
        measure(12 + 2 * (t % 4), out);
        // Each thread writes its own element, and the vector was sized before the threads started,
        // so no lock is needed.
        if (round == 0) together[static_cast<std::size_t>(t)] = out;
        else EXPECT_EQ(out, together[static_cast<std::size_t>(t)]);
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(together[static_cast<std::size_t>(t)], alone[static_cast<std::size_t>(t % 4)]) << t;
}

}  // namespace
}  // namespace platform::test
