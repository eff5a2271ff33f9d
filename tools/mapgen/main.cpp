// mapgen: the map viewer's test data on the command line, for people, tests and the fuzz seeds.
//
//   mapgen key LON LAT LEVEL [--world] [--palette FILE]
//       the mesh key of the point (signed degrees, east and north positive) at LEVEL 0..7 with
//       the default divisors or those of a palette: its pairs, its bounds (internal
//       milliseconds of arc) and its code
//   mapgen palette FILE
//       a palette's stamp, mode, country, levels and table counts, or the reason it is refused
//   mapgen record FILE
//       a mesh record's header and sections, or the reason it is refused
//   mapgen sample NAME OUT
//       writes one of the builder's sample records (mapgen sample --list names them)
//   mapgen guide-replies DIR
//       writes the builder's sample guide-point replies into DIR as NAME.reply: the seeds of the
//       guide reply fuzz target, remade with `mapgen guide-replies nav/map/tests/corpus/guide_reply`
//   mapgen replies DIR
//       writes the builder's sample replies into DIR as NAME.reply: the seeds of the reply fuzz
//       target, remade with `mapgen replies nav/mapviewer/tests/CORPUS/map_reply`
//   mapgen town DIR
//       writes the synthetic town (palette, icon and shield sheets, the cells of every level
//       0..5 and the street graph) into DIR, for tools/map-fixture
//   mapgen drive DIR --from LON,LAT --to LON,LAT [--speed KMH] [--detour N] OUT.nmea
//       writes a drive along the route over the town's streets in DIR (the loopback navigation
//       service's route: from the street point nearest --from to the one nearest --to) as a GPS
//       receiver reports it, one fix a second at KMH (default 50), each fix the same number of
//       lines (RMC, GSA, one GSV), and prints that number: replayed with `nmea-replay --rate`
//       set to it, one fix arrives a second. --detour N leaves the route at its N-th turn going
//       straight on, at least 250 m away from the route and off it (beyond 3,000 milliseconds of
//       arc either way) for at least 30 fixes, and comes back to the turn
//   mapgen draw DIR OUT.png [--size WxH] [--centre LON,LAT] [--class N] [--zoom Z] [--angle A]
//               [--tilt T] [--buildings] [--legs LON,LAT:LON,LAT[:...]] [--temp-device]
//               [--dump-paths FILE]
//       draws a view of the town in DIR (mapgen town) from a filled cache, without a network, on
//       the device of DEVICE_ROOT (default ./device) or, with --temp-device, on a temporary one,
//       and writes the back buffer as a PNG. Defaults: 240x320, the town centre, class 3, zoom
//       100, angle 0, flat. --legs adds the route through those stops as the loopback map
//       server does (directed lines in the cells) and marks at the stops; --buildings raises
//       the buildings; --dump-paths writes every primitive drawn (see the README)
//   mapgen draw-seeds DIR
//       writes the seeds of the drawing fuzz target into DIR as NAME.draw (a style table and a
//       record): remade with `mapgen draw-seeds nav/mapviewer/tests/CORPUS/map_draw`
//   mapgen bench-view DIR OUT
//       writes the drawing benchmark's fixture: the town's palette and sheets, the cells of the
//       240 x 320 view at the town centre at class 3 (flat, turned by 30 degrees and tilted 60)
//       and the view (found by drawing on a temporary device)
//   mapgen --help
//
// Exit code 0 on success; 1 for a record or palette that is refused (the reason on standard error); 2 with
// one line naming the problem for bad arguments or a file that cannot be read or written.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdlib.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "nav/mapviewer/mesh_key.h"
#include "nav/mapviewer/mesh_record.h"
#include "nav/mapviewer/palette.h"
#include "nav/mapviewer/renderer.h"
#include "nav/env/helpers.h"
#include "nav/mapviewer/testdata/mesh_builder.h"
#include "nav/mapviewer/testdata/palette_builder.h"
#include "nav/mapviewer/testdata/reply_builder.h"
#include "nav/mapviewer/testdata/draw_input.h"
#include "nav/mapviewer/testdata/guide_builder.h"
#include "nav/mapviewer/testdata/path_recorder.h"
#include "nav/mapviewer/testdata/town_builder.h"
#include "tools/mapgen/bench_view.h"
#include "tools/mapgen/drive.h"
#include "tools/mapgen/map_scene.h"

namespace {

using namespace nav::viewer;

constexpr const char* kUsage =
    "usage:\n"
    "  mapgen key LON LAT LEVEL [--world] [--palette FILE]\n"
    "      the mesh key of a point (signed degrees) at LEVEL 0..7: pairs, bounds and code\n"
    "  mapgen palette FILE\n"
    "      a palette's stamp, mode, country, levels and table counts, or why it is refused\n"
    "  mapgen record FILE\n"
    "      a mesh record's header and sections, or why it is refused\n"
    "  mapgen sample NAME OUT | mapgen sample --list\n"
    "      writes one of the builder's sample records\n"
    "  mapgen replies DIR\n"
    "      writes the builder's sample replies (the reply fuzz seeds) into DIR as NAME.reply\n"
    "  mapgen guide-replies DIR\n"
    "      writes the builder's sample guide-point replies (the guide reply fuzz seeds) into DIR\n"
    "  mapgen town DIR\n"
    "      writes the synthetic town near 139.7 E, 35.7 N into DIR (for map-fixture), and into\n"
    "      DIR/viewer the viewer's data files for a device's data folder (palette, icons, shields)\n"
    "  mapgen drive DIR --from LON,LAT --to LON,LAT [--speed KMH] [--detour N] OUT.nmea\n"
    "      writes a drive along the town's route as NMEA, one fix a second, and prints the lines a fix\n"
    "  mapgen draw DIR OUT.png [--size WxH] [--centre LON,LAT] [--class N] [--zoom Z] [--angle A]\n"
    "              [--tilt T] [--buildings] [--legs LON,LAT:LON,LAT[:...]] [--temp-device] [--dump-paths FILE]\n"
    "      draws a view of the town in DIR from a filled cache into a PNG\n"
    "  mapgen draw-seeds DIR\n"
    "      writes the drawing fuzz seeds (style table and record) into DIR as NAME.draw\n"
    "  mapgen bench-view DIR OUT\n"
    "      writes the drawing benchmark's fixture of the town in DIR\n"
    "  mapgen --help\n";

int fail(const std::string& problem) {
  std::fprintf(stderr, "mapgen: %s\n", problem.c_str());
  return 2;
}

std::optional<double> degrees(const char* text, double limit) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  if (!*text || *end || errno || !std::isfinite(v) || std::fabs(v) > limit) return std::nullopt;
  return v;
}

std::int32_t to_ms(double degrees) { return static_cast<std::int32_t>(std::llround(degrees * 3600000)); }

std::optional<std::vector<std::uint8_t>> read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Takes the palette into the state; the reason it is refused otherwise.
std::optional<std::string> take_palette(ViewerState* state, const std::vector<std::uint8_t>& bytes) {
  const PaletteFault fault = Palette_Check(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  if (fault != PaletteFault::kPaletteOk) return std::string(PaletteFault_Text(fault));
  auto* block = static_cast<std::uint8_t*>(Helper_Malloc(bytes.size()));
  if (!block) return std::string("out of memory");
  std::copy(bytes.begin(), bytes.end(), block);
  if (!Palette_Parse(state, block, static_cast<std::uint32_t>(bytes.size()))) {
    Helper_Free(block);
    return std::string("refused");
  }
  return std::nullopt;
}

void free_state(ViewerState* state) {
  Helper_Free(state->paletteData);
  state->paletteData = nullptr;
  Renderer_Free(state);
}

int palette_command(const std::vector<std::string>& args) {
  if (args.size() != 1) return fail("palette needs FILE");
  const auto bytes = read_file(args[0]);
  if (!bytes) return fail("cannot read '" + args[0] + "'");
  auto state = std::make_unique<ViewerState>();
  if (!Renderer_Init(state.get())) return fail("out of memory");
  if (const auto refused = take_palette(state.get(), *bytes)) {
    free_state(state.get());
    std::fprintf(stderr, "mapgen: %s refused: %s\n", args[0].c_str(), refused->c_str());
    return 1;
  }
  const std::uint8_t* d = state->paletteData;
  const int version = static_cast<std::int16_t>(d[2] | (d[3] << 8));
  const int levels = d[d[20] | (d[21] << 8)] | (d[(d[20] | (d[21] << 8)) + 1] << 8);
  auto count = [](const std::uint8_t* at) { return at[0] | (at[1] << 8); };
  std::printf("stamp %s\n", state->paletteStamp);
  std::printf("version %d%s\n", version, version < 111 ? " (too old: refused at start)" : "");
  std::printf("mode %s\n", d[18] ? "world" : "national");
  std::printf("country %s\n", state->countryCode[0] ? state->countryCode : "(none)");
  std::printf("levels %d\n", levels);
  for (int level = 0; level <= std::min(levels, 7); ++level)
    std::printf("  level %d divisors %u x %u tile %d x %d\n", level, state->levelDivLon[level], state->levelDivLat[level],
                state->levelTileWidth[level], state->levelTileHeight[level]);
  std::printf("tables shapes %d labels %d icons %d\n", count(state->shapeStyles + 16), count(state->labelStyles + 12),
              count(state->iconStyles));
  free_state(state.get());
  return 0;
}

int key_command(const std::vector<std::string>& args) {
  bool world = false;
  std::optional<std::string> palette;
  std::vector<std::string> values;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--world") world = true;
    else if (a == "--palette") {
      if (i + 1 >= args.size()) return fail("--palette needs FILE");
      palette = args[++i];
    }
    else if (a.size() > 1 && a[0] == '-' && !std::isdigit(static_cast<unsigned char>(a[1])) && a[1] != '.') return fail("unknown option '" + a + "'");
    else values.push_back(a);
  }
  if (values.size() != 3) return fail("key needs LON LAT LEVEL");
  const auto lon = degrees(values[0].c_str(), 180);
  if (!lon) return fail("bad longitude '" + values[0] + "' (-180 to 180 degrees)");
  const auto lat = degrees(values[1].c_str(), 90);
  if (!lat) return fail("bad latitude '" + values[1] + "' (-90 to 90 degrees)");
  if (values[2].size() != 1 || values[2][0] < '0' || values[2][0] > '7') return fail("bad level '" + values[2] + "' (0 to 7)");
  const int level = values[2][0] - '0';

  auto state = std::make_unique<ViewerState>();
  if (!Renderer_Init(state.get())) return fail("out of memory");
  if (palette) {
    const auto bytes = read_file(*palette);
    if (!bytes) {
      free_state(state.get());
      return fail("cannot read '" + *palette + "'");
    }
    if (const auto refused = take_palette(state.get(), *bytes)) {
      free_state(state.get());
      return fail("palette '" + *palette + "' refused: " + *refused);
    }
  }
  state->worldMode = world ? 1 : 0;
  std::int32_t ilon = to_ms(*lon), ilat = to_ms(*lat);
  if (world) {
    if (ilon < 0) ilon += static_cast<std::int32_t>(kFullTurn);
    ilat += kLatitudeBias;
  }
  MeshKey k{};
  GeoRect b{};
  if (!MeshKey_FromPoint(state.get(), ilat, ilon, level, k) || !MeshKey_Bounds(state.get(), k, b)) {
    free_state(state.get());
    return fail("no key for this point");
  }
  char code[kMeshCodeSize];
  const bool coded = MeshKey_ToCode(state.get(), k, code) != nullptr;
  std::printf("level %u (%s mode)\n", k.level, world ? "world" : "national");
  std::printf("pairs lat0 %d lon0 %d lat1 %d lon1 %d lat2 %d lon2 %d lat3 %d lon3 %d lat4 %d lon4 %d\n", k.lat0, k.lon0,
              k.lat1, k.lon1, k.lat2, k.lon2, k.lat3, k.lon3, k.lat4, k.lon4);
  std::printf("bounds west %d north %d east %d south %d\n", b.west, b.north, b.east, b.south);
  std::printf("code %s\n", coded ? code : "(none: a pair lies outside its digits)");
  free_state(state.get());
  return 0;
}

std::string quoted(const std::uint8_t* text, unsigned bytes) {
  std::string out = "\"";
  for (unsigned i = 0; i < bytes; ++i) {
    const unsigned char c = text[i];
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out + "\"";
}

void print_record(const std::uint8_t* r, std::size_t size) {
  std::printf("record %zu bytes, payload %u\n", size, MeshRecord_PayloadLength(r));
  std::printf("encoding 0x%02x, label flags 0x%02x, max %u x %u, tile %d x %d\n", MeshRecord_Encoding(r),
              MeshRecord_LabelFlags(r), MeshRecord_MaxX(r), MeshRecord_MaxY(r), MeshRecord_TileWidth(r),
              MeshRecord_TileHeight(r));
  for (MeshSection section : kMeshSections) {
    std::printf("%s section at %u, groups %u\n", MeshSection_Name(section), MeshRecord_SectionOffset(r, section),
                MeshRecord_GroupCount(r, section));
    MeshSection_ForEachElement(r, section, [&](const MeshElement& e) {
      std::printf("  element 0x%08x", e.code);
      switch (section) {
        case MeshSection::Shapes: {
          std::printf(": %u bytes%s\n", e.count, MeshCode_IsDirectedLine(e.code) ? ", directed" : "");
          MeshShape_ForEachPolyline(r, e, [&](const MeshPolyline& pl) {
            std::printf("    polyline at %u:", pl.offset);
            for (unsigned i = 0; i < pl.count; ++i) std::printf(" (%u,%u)", pl.points[2 * i], pl.points[2 * i + 1]);
            std::printf("\n");
          });
          break;
        }
        case MeshSection::Icons:
          std::printf(": %u icons\n", e.count);
          MeshIcons_ForEach(e, [](std::uint8_t x, std::uint8_t y) { std::printf("    icon (%u,%u)\n", x, y); });
          break;
        case MeshSection::PointLabels:
          std::printf(": %u items\n", e.count);
          MeshPointLabels_ForEach(r, e, [&](const MeshPointLabel& item) {
            std::printf("    label (%u,%u) flags 0x%02x angle %u %s\n", item.x, item.y, item.flags, item.angle,
                        quoted(item.text, item.textBytes).c_str());
          });
          break;
        case MeshSection::LineLabels:
          std::printf(": %u items\n", e.count);
          MeshLineLabels_ForEach(e, [&](const MeshLineLabel& item) {
            std::printf("    label on polyline at %u %s\n", item.polylineOffset, quoted(item.text, item.textBytes).c_str());
          });
          break;
      }
    });
  }
}

int record_command(const std::vector<std::string>& args) {
  if (args.size() != 1) return fail("record needs FILE");
  std::ifstream in(args[0], std::ios::binary);
  if (!in) return fail("cannot read '" + args[0] + "'");
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const MeshCheckResult result = MeshRecord_Check(bytes.data(), bytes.size());
  if (!result.ok()) {
    std::fprintf(stderr, "mapgen: %s refused: %s\n", args[0].c_str(), result.reason().c_str());
    return 1;
  }
  if (MeshRecord_IsEmptyCell(bytes.data(), bytes.size())) {
    std::printf("record 2 bytes, empty cell\n");
    return 0;
  }
  print_record(bytes.data(), bytes.size());
  return 0;
}

// Writes `bytes` to `path` whole, or removes what it began; false when it could not.
bool write_whole(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (out) return true;
  std::remove(path.c_str());
  return false;
}

int sample_command(const std::vector<std::string>& args) {
  if (args.size() == 1 && args[0] == "--list") {
    for (const std::string& name : testdata::SampleMeshNames()) std::printf("%s\n", name.c_str());
    return 0;
  }
  if (args.size() != 2) return fail("sample needs NAME OUT");
  std::vector<std::uint8_t> record;
  if (!testdata::SampleMeshRecord(args[0], record)) return fail("no sample named '" + args[0] + "'");
  if (!write_whole(args[1], record)) return fail("cannot write '" + args[1] + "'");
  return 0;
}

int replies_command(const std::vector<std::string>& args) {
  if (args.size() != 1) return fail("replies needs DIR");
  for (const std::string& name : testdata::SampleReplyNames()) {
    std::vector<std::uint8_t> reply;
    if (!testdata::SampleReply(name, reply)) return fail("no sample reply named '" + name + "'");
    const std::string path = args[0] + "/" + name + ".reply";
    if (!write_whole(path, reply)) return fail("cannot write '" + path + "'");
  }
  return 0;
}

int guide_replies_command(const std::vector<std::string>& args) {
  if (args.size() != 1) return fail("guide-replies needs DIR");
  for (const std::string& name : testdata::SampleGuideReplyNames()) {
    std::vector<std::uint8_t> reply;
    if (!testdata::SampleGuideReply(name, reply)) return fail("no sample guide reply named '" + name + "'");
    const std::string path = args[0] + "/" + name + ".reply";
    if (!write_whole(path, reply)) return fail("cannot write '" + path + "'");
  }
  return 0;
}

int town_command(const std::vector<std::string>& args) {
  if (args.size() != 1) return fail("town needs DIR");
  try {
    const testdata::Town town = testdata::BuildTown();
    testdata::WriteTown(town, args[0]);
    const std::filesystem::path viewer = std::filesystem::path(args[0]) / "viewer";
    std::filesystem::create_directories(viewer);
    const std::pair<const char*, std::vector<std::uint8_t>> stores[] = {
        {"palette.db", testdata::BuildStore("default.vlf", town.palette)},
        {"icon.db", testdata::BuildStore("icon.bmp", town.icons)},
        {"mark.db", testdata::BuildStore("mark.bmp", town.shields)}};
    for (const auto& [name, bytes] : stores) {
      std::ofstream file(viewer / name, std::ios::binary);
      file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      if (!file) throw std::runtime_error("cannot write " + (viewer / name).string());
    }
    std::printf("town %zu cells, stamp %s\n", town.cells.size(), testdata::kTownStamp);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return 0;
}

// A whole number option value within [low, high].
std::optional<int> whole(const std::string& text, int low, int high) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || errno || v < low || v > high) return std::nullopt;
  return static_cast<int>(v);
}

// A temporary device for this run, removed at the end.
class TemporaryDevice {
 public:
  bool make() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "mapgen-device-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return false;
    root_ = tmpl;
    setenv("DEVICE_ROOT", root_.c_str(), 1);
    return true;
  }
  ~TemporaryDevice() {
    if (root_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

 private:
  std::string root_;
};

int draw_command(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  mapgen::SceneView view;
  bool tempDevice = false;
  std::string dump;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    if (a == "--buildings") view.buildings = true;
    else if (a == "--temp-device") tempDevice = true;
    else if (a == "--size") {
      const auto v = value();
      const std::size_t x = v ? v->find('x') : std::string::npos;
      const auto w = x == std::string::npos ? std::nullopt : whole(v->substr(0, x), 16, 2048);
      const auto h = x == std::string::npos ? std::nullopt : whole(v->substr(x + 1), 16, 2048);
      if (!w || !h) return fail("--size needs WxH, 16 to 2048 a side");
      view.width = *w, view.height = *h;
    } else if (a == "--centre") {
      const auto v = value();
      if (!v || !mapgen::ParseDegreesPair(*v, view.lon, view.lat)) return fail("--centre needs LON,LAT in degrees");
    } else if (a == "--class") {
      const auto v = value();
      const auto n = v ? whole(*v, 0, 5) : std::nullopt;
      if (!n) return fail("--class needs 0 to 5");
      view.scaleClass = *n;
    } else if (a == "--zoom") {
      const auto v = value();
      const auto n = v ? whole(*v, 1, 65535) : std::nullopt;
      if (!n) return fail("--zoom needs 1 to 65535");
      view.zoom = *n;
    } else if (a == "--angle") {
      const auto v = value();
      const auto n = v ? whole(*v, -359, 359) : std::nullopt;
      if (!n) return fail("--angle needs -359 to 359 degrees");
      view.angle = *n;
    } else if (a == "--tilt") {
      const auto v = value();
      const auto n = v ? whole(*v, 0, 89) : std::nullopt;
      if (!n) return fail("--tilt needs 0 to 89 degrees");
      view.tilt = *n;
    } else if (a == "--legs") {
      const auto v = value();
      if (!v) return fail("--legs needs LON,LAT:LON,LAT[:...]");
      std::size_t at = 0;
      while (at <= v->size()) {
        const std::size_t end = std::min(v->find(':', at), v->size());
        std::int32_t lon = 0, lat = 0;
        if (!mapgen::ParseDegreesPair(v->substr(at, end - at), lon, lat)) return fail("bad stop in --legs '" + *v + "'");
        view.legs.push_back({lon, lat});
        at = end + 1;
      }
      if (view.legs.size() < 2) return fail("--legs needs at least two stops");
    } else if (a == "--dump-paths") {
      const auto v = value();
      if (!v) return fail("--dump-paths needs FILE");
      dump = *v;
    } else if (a.size() > 1 && a[0] == '-') {
      return fail("unknown option '" + a + "'");
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) return fail("draw needs DIR OUT.png");
  TemporaryDevice device;
  if (tempDevice && !device.make()) return fail("cannot make a temporary device");
  try {
    const testdata::Town town = testdata::ReadTown(files[0]);
    mapgen::MapScene scene;
    if (const std::string problem = scene.open(mapgen::TownSceneData(town, view.legs), view); !problem.empty()) return fail(problem);
    if (const std::string problem = scene.fill(); !problem.empty()) return fail(problem);
    int drawn = 0;
    if (dump.empty()) {
      drawn = scene.draw();
    } else {
      testdata::PathRecorder recorder(scene.graphics(), true, scene.env()->display);
      drawn = scene.draw(recorder.graphics(), recorder.display());
      std::ofstream out(dump, std::ios::binary | std::ios::trunc);
      out << recorder.text();
      out.close();
      if (!out) {
        std::remove(dump.c_str());
        return fail("cannot write '" + dump + "'");
      }
    }
    if (drawn != 1 || scene.state()->downloading)
      return fail("the view was not drawn (error " + std::to_string(IMViewer_Ops(scene.viewer())->GetLastError(scene.viewer())) + ")");
    if (const std::string problem = scene.write_png(files[1]); !problem.empty()) return fail(problem);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return 0;
}

int drive_command(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  mapgen::DriveOptions options;
  bool from = false, to = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    if (a == "--from" || a == "--to") {
      const auto v = value();
      std::int32_t lon = 0, lat = 0;
      if (!v || !mapgen::ParseDegreesPair(*v, lon, lat)) return fail(a + " needs LON,LAT in degrees");
      (a == "--from" ? options.from : options.to) = {lon, lat};
      (a == "--from" ? from : to) = true;
    } else if (a == "--speed") {
      const auto v = value();
      const auto n = v ? whole(*v, 1, 300) : std::nullopt;
      if (!n) return fail("--speed needs 1 to 300 km/h");
      options.speedKmh = *n;
    } else if (a == "--detour") {
      const auto v = value();
      const auto n = v ? whole(*v, 1, 99) : std::nullopt;
      if (!n) return fail("--detour needs a turn number from 1");
      options.detour = *n;
    } else if (a.size() > 1 && a[0] == '-') {
      return fail("unknown option '" + a + "'");
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2 || !from || !to) return fail("drive needs DIR --from LON,LAT --to LON,LAT OUT.nmea");
  try {
    const mapgen::Drive drive = mapgen::MakeDrive(testdata::ReadTown(files[0]), options);
    if (!drive.problem.empty()) return fail(drive.problem);
    if (!write_whole(files[1], std::vector<std::uint8_t>(drive.nmea.begin(), drive.nmea.end())))
      return fail("cannot write '" + files[1] + "'");
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  std::printf("%d\n", mapgen::kDriveLinesPerFix);
  return 0;
}

int draw_seeds_command(const std::vector<std::string>& args) {
  if (args.size() != 1) return fail("draw-seeds needs DIR");
  for (const std::string& name : testdata::SampleDrawInputNames()) {
    std::vector<std::uint8_t> input;
    if (!testdata::SampleDrawInput(name, input)) return fail("no drawing seed named '" + name + "'");
    const std::string path = args[0] + "/" + name + ".draw";
    if (!write_whole(path, input)) return fail("cannot write '" + path + "'");
  }
  return 0;
}

int bench_view_command(const std::vector<std::string>& args) {
  if (args.size() != 2) return fail("bench-view needs DIR OUT");
  // The cells are found by drawing, on a device of its own.
  TemporaryDevice device;
  if (!device.make()) return fail("cannot make a temporary device");
  try {
    const testdata::Town town = testdata::ReadTown(args[0]);
    const std::vector<std::uint8_t> bytes = mapgen::BuildBenchView(town);
    if (!write_whole(args[1], bytes)) return fail("cannot write '" + args[1] + "'");
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (args[0] == "--help" || args[0] == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "key") return key_command(rest);
  if (args[0] == "record") return record_command(rest);
  if (args[0] == "palette") return palette_command(rest);
  if (args[0] == "sample") return sample_command(rest);
  if (args[0] == "replies") return replies_command(rest);
  if (args[0] == "guide-replies") return guide_replies_command(rest);
  if (args[0] == "town") return town_command(rest);
  if (args[0] == "draw") return draw_command(rest);
  if (args[0] == "drive") return drive_command(rest);
  if (args[0] == "bench-view") return bench_view_command(rest);
  if (args[0] == "draw-seeds") return draw_seeds_command(rest);
  return fail("unknown command '" + args[0] + "'");
}
