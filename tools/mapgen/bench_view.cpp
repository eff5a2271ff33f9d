/*
 * Writes, reads and builds a bench view: one starting view with the palette, icons, shields and
 * cells needed to draw it. BuildBenchView opens a scene on a town, turns it through the bench
 * variants to gather the cells they show, and passes the result to WriteBenchView. The format
 * mixes text lines with byte blocks whose lengths are given ahead of them, and ReadBenchView takes
 * it apart again in one forward pass.
 */
#include "tools/mapgen/bench_view.h"

#include <set>
#include <sstream>
#include <stdexcept>

#include "nav/mapviewer/mesh_key.h"

namespace mapgen {
namespace {

// The length stands before the bytes, so they may hold newlines or the word "end". A cell "12"
// with the bytes KV becomes "cell 12 2", a newline, "KV" and a newline.
void blob(std::string& out, const std::string& head, const std::vector<std::uint8_t>& bytes) {
  out += head + " " + std::to_string(bytes.size()) + "\n";
  out.append(bytes.begin(), bytes.end());
  out += "\n";
}

}  // namespace

std::vector<std::uint8_t> WriteBenchView(const BenchView& b) {
  std::string out = "nav-map-bench-view 1\n";
  const SceneView& v = b.view;
  out += "view " + std::to_string(v.width) + " " + std::to_string(v.height) + " " + std::to_string(v.lon) + " " +
         std::to_string(v.lat) + " " + std::to_string(v.scaleClass) + " " + std::to_string(v.zoom) + " " +
         std::to_string(v.angle) + "\n";
  blob(out, "palette", b.data.palette);
  blob(out, "icons", b.data.icons);
  blob(out, "shields", b.data.shields);
  for (const auto& [code, record] : b.data.cells) blob(out, "cell " + code, record);
  // The end line lets the reader tell a complete file from one cut off between blocks.
  out += "end\n";
  return {out.begin(), out.end()};
}

std::optional<BenchView> ReadBenchView(const std::vector<std::uint8_t>& bytes, std::string* problem) {
  const std::string text(bytes.begin(), bytes.end());
  std::size_t at = 0;
  auto line = [&](std::string& out) {
    // A line counts only with its newline, so a final "end" without one is reported as missing.
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    out = text.substr(at, end - at);
    at = end + 1;
    return true;
  };
  auto fail = [&](const std::string& why) -> std::optional<BenchView> {
    // The caller may pass no problem string, and then gets only the empty result.
    if (problem) *problem = why;
    return std::nullopt;
  };
  std::string l;
  if (!line(l) || l != "nav-map-bench-view 1") return fail("not a bench view file");
  BenchView b;
  if (!line(l)) return fail("no view line");
  {
    std::istringstream in(l);
    std::string word;
    SceneView& v = b.view;
    // The order must match the one WriteBenchView uses, since the numbers carry no labels.
    if (!(in >> word >> v.width >> v.height >> v.lon >> v.lat >> v.scaleClass >> v.zoom >> v.angle) || word != "view")
      return fail("bad view line '" + l + "'");
  }
  for (;;) {
    if (!line(l)) return fail("no end line");
    if (l == "end") break;
    std::istringstream in(l);
    std::string kind, code;
    std::size_t n = 0;
    in >> kind;
    // Only cells carry a code before the length; it is read as one word, so it cannot contain
    // spaces.
    if (kind == "cell") in >> code;
    if (!(in >> n) || at + n + 1 > text.size() || text[at + n] != '\n') return fail("bad block '" + l + "'");
    std::vector<std::uint8_t> data(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n + 1;
    if (kind == "palette") b.data.palette = std::move(data);
    else if (kind == "icons") b.data.icons = std::move(data);
    else if (kind == "shields") b.data.shields = std::move(data);
    else if (kind == "cell") b.data.cells[code] = std::move(data);
    else return fail("unknown block '" + kind + "'");
  }
  return b;
}

// Throws std::runtime_error with the scene's own message when opening or filling fails.
std::vector<std::uint8_t> BuildBenchView(const nav::viewer::testdata::Town& town) {
  BenchView b;
  b.view = SceneView{};
  SceneData all = TownSceneData(town, {});
  MapScene scene;
  if (const std::string problem = scene.open(all, b.view); !problem.empty()) throw std::runtime_error(problem);
  // Neighbouring variants can show the same cells; the set keeps each code once and in sorted
  // order.
  std::set<std::string> codes;
  for (const BenchVariant& v : kBenchVariants) {
    scene.turn(v.angle, v.tilt);
    if (const std::string problem = scene.fill(); !problem.empty()) throw std::runtime_error(problem);
    // Codes are gathered after each turn and fill, so the file covers every variant and not just
    // the last.
    for (const std::string& code : scene.visible_codes()) codes.insert(code);
  }
  b.data.palette = all.palette;
  b.data.icons = all.icons;
  b.data.shields = all.shields;
  for (const std::string& code : codes) {
    // Cells beyond the town (towards the horizon of the tilted view) are known empty, as the
    // loopback server answers them.
    const auto cell = all.cells.find(code);
    b.data.cells[code] = cell == all.cells.end() ? std::vector<std::uint8_t>{'K', 'V'} : cell->second;
  }
  return WriteBenchView(b);
}

}  // namespace mapgen
