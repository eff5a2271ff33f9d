/*
 * Makes a synthetic town in memory and stores it in, or loads it from, a folder. BuildTown sets up
 * a scratch viewer state from the new palette, because the cell-key calls take that state. It then
 * goes through the levels cell by cell: features are clipped to the cell, scaled to its 0..255
 * grid and encoded as a record under the cell's code. The one list from streets() feeds both the
 * drawn features and the text graph, so the map and the graph agree, and its order matters to
 * both. WriteTown and ReadTown must keep the same file names, and the cell code ties each record
 * to its bounds.
 */
#include "nav/mapviewer/testdata/town_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "nav/env/helpers.h"
#include "nav/mapviewer/mesh_key.h"
#include "nav/mapviewer/palette.h"
#include "nav/mapviewer/renderer.h"
#include "nav/mapviewer/testdata/mesh_builder.h"
#include "nav/mapviewer/testdata/palette_builder.h"

namespace nav::viewer::testdata {
namespace {

// Element codes of the town's features (their styles are the palette's).
constexpr std::uint32_t kStreet = 0x01010000, kMainRoad = 0x01020000, kRailway = 0x01030000, kRiver = 0x01040000,
                        kPark = 0x81050000, kBuilding = 0x81060000, kOneWay = 0x01070000, kIconCode = 0x02010000,
                        kCrossingIcon = 0x02020000, kStreetName = 0x03010000, kPlaceName = 0x03020000,
                        kRouteShield = 0x16020001;

using Pt = TownPoint;


// The part of segment a-b inside the rectangle (Liang-Barsky); false when none.
bool clip(Pt& a, Pt& b, const GeoRect& r) { return ClipSegment(a, b, r.west, r.north, r.east, r.south); }

// Maps a point to the cell's own grid: west and south give 0, east and north give 255, so y grows
// northwards. The division truncates, so the exact middle of a cell becomes 127.
MeshXY to_cell(const Pt& p, const GeoRect& r) {
  const auto scale = [](std::int64_t v, std::int64_t lo, std::int64_t hi) {
    // The product is taken in 64 bits before dividing, which keeps the precision. A rectangle
    // without extent gives 0 instead of a division by zero.
    const std::int64_t s = hi > lo ? (v - lo) * 255 / (hi - lo) : 0;
    // Points outside the rectangle land on its edge rather than wrapping round in the 8-bit
    // result.
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(s, 0, 255));
  };
  return MeshXY{scale(p.lon, r.west, r.east), scale(p.lat, r.south, r.north)};
}

// A polyline in town coordinates, not yet cut to a cell. An empty name or number means that no
// such label is made.
struct Feature {
  std::uint32_t code;
  std::vector<Pt> line;
  int minLevel;  // shown from this level on
  std::string name = {};    // written along it from level 3 on
  std::string number = {};  // its route number in a shield, from level 2 on
};

// One full street from a to b. When oneWay is set, travel runs from a to b, the direction in which
// BuildTown writes its links.
struct Street {
  Pt a, b;
  std::string name;
  int roadClass;
  bool oneWay;
};

// Returns 22 streets in a fixed order: indices 0..10 run south to north, from west to east, and
// 11..21 run west to east, from south to north. The link loops of BuildTown index the list by this
// layout, so a new street in between would shift their names and classes.
std::vector<Street> streets() {
  std::vector<Street> out;
  const std::int64_t west = kTownLon - kTownHalfLon, east = kTownLon + kTownHalfLon;
  const std::int64_t south = kTownLat - kTownHalfLat, north = kTownLat + kTownHalfLat;
  // Streets every 400 m or so; the middle ones are the main roads.
  for (int i = 0; i <= 10; ++i) {
    const std::int64_t lon = west + (east - west) * i / 10;
    // i = 1, 5 and 9 are one-way, so Street 6 (i = 5) is both a main road and one-way. Among the
    // avenues j = 3 and 7 are one-way, while the main one is j = 5, Avenue F.
    out.push_back({{lon, south}, {lon, north}, "Street " + std::to_string(i + 1), i == 5 ? 1 : 3, i % 4 == 1});
  }
  for (int j = 0; j <= 10; ++j) {
    const std::int64_t lat = south + (north - south) * j / 10;
    out.push_back({{west, lat}, {east, lat}, "Avenue " + std::string(1, static_cast<char>('A' + j)), j == 5 ? 1 : 3,
                   j % 4 == 3});
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> BuildBmp(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return Bmp24(w, h, [=](int x, int top_y) -> std::uint32_t {
    // A frame around each 16 x 16 symbol, counted from the bottom row as the file stores it.
    const int y = h - 1 - top_y;
    // Leaves a 14 x 14 coloured middle in each symbol. With a height that is no multiple of 16,
    // the incomplete row of symbols is at the top.
    const bool edge = x % 16 == 0 || y % 16 == 0 || x % 16 == 15 || y % 16 == 15;
    return edge ? 0 : (std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b);
  });
}

// The rows ascend by code once the top bit, which marks areas, is set aside. One-way streets have
// a code of their own but the same colours and widths as plain streets.
std::vector<ShapeStyle> TownShapeStyles() {
  return {
      LineStyle(kStreet, {true, 0, 3, 255, 255, 255}, {true, 0, 5, 170, 170, 170}),
      LineStyle(kMainRoad, {true, 0, 5, 255, 200, 60}, {true, 0, 7, 150, 100, 30}),
      LineStyle(kRailway, {true, 5, 3, 90, 90, 90}),
      LineStyle(kRiver, {true, 0, 4, 100, 150, 230}),
      AreaStyle(kPark, {150, 210, 140, true, 90, 160, 80, 0, 0}),
      AreaStyle(kBuilding, {225, 200, 170, true, 150, 120, 90, 2, 1}),
      LineStyle(kOneWay, {true, 0, 3, 255, 255, 255}, {true, 0, 5, 170, 170, 170}),
      LineStyle(0x011E0000, {true, 0, 4, 230, 30, 120}),
      LineStyle(0x011E0001, {true, 1, 3, 230, 30, 120}),
  };
}

Town BuildTown() {
  Town town;
  PaletteDescription pd;
  pd.stamp = kTownStamp;
  // The explicit length is needed: without it the string would end at the first NUL and be empty.
  pd.country = std::string("\0\0", 2);
  // Street names dark on a white halo and the park's name in a box (first pass), the route
  // numbers white in their green shields (second pass: they take their places first).
  pd.labels = {{kStreetName, 1, 2, 16, 0x00403830, 0x00FFFFFF},
               {kPlaceName, 1, 2, 8, 0x00000000, 0x00C0F0F8},
               {kRouteShield, 2, 2, 0, 0x00FFFFFF, 0}};
  pd.labelDefaults = {0, 1, 2, 16, 0x00000000, 0x00FFFFFF};
  pd.icons = {kIconCode, kCrossingIcon};
  // Ten symbols of 16 pixels make a row of 160, the width of both sheets below. The icon sheet has
  // two such rows and the shield sheet one.
  pd.iconsPerRow = 10;
  pd.iconWidth = pd.iconHeight = 16;
  // The background colour of the cells (the first word of the shape style table), a light land
  // colour, and the look of each feature; the route legs of the loopback server are directed
  // lines (road legs solid, walking legs dashed).
  pd.background = 0x00E9EFF2;
  pd.shapes = TownShapeStyles();
  town.palette = BuildPalette(pd);
  town.icons = BuildBmp(160, 32, 40, 120, 220);
  town.shields = BuildBmp(160, 16, 20, 160, 40);

  auto state = std::make_unique<ViewerState>();
  Renderer_Init(state.get());
  // The parser gets a copy from the helper allocator, because the state goes on pointing at the
  // block while town.palette is returned to the caller. A refused block is freed at once, an
  // accepted one after the cells are done.
  auto* block = static_cast<std::uint8_t*>(Helper_Malloc(town.palette.size()));
  std::memcpy(block, town.palette.data(), town.palette.size());
  if (!Palette_Parse(state.get(), block, static_cast<std::uint32_t>(town.palette.size()))) {
    Helper_Free(block);
    Renderer_Free(state.get());
    throw std::runtime_error("the town's palette is refused");
  }
  ViewerState* s = state.get();
  // Set before the first key call, since those calls are given this state.
  s->worldMode = town.palette[18] ? 1 : 0;

  const std::vector<Street> grid = streets();
  const std::int64_t west = kTownLon - kTownHalfLon, east = kTownLon + kTownHalfLon;
  const std::int64_t south = kTownLat - kTownHalfLat, north = kTownLat + kTownHalfLat;
  std::vector<Feature> features;
  // The main road test comes first, so Street 6 is drawn as a main road although it is also
  // one-way. Main roads show from level 0 and carry a number, 15 for the street and 20 for the
  // avenue; the others show from level 3.
  for (const Street& st : grid)
    features.push_back({st.roadClass == 1 ? kMainRoad : st.oneWay ? kOneWay : kStreet, {st.a, st.b},
                        st.roadClass == 1 ? 0 : 3, st.name,
                        st.roadClass == 1 ? (st.name.rfind("Street", 0) == 0 ? "15" : "20") : ""});
  features.push_back({kRailway, {{west, south + (north - south) / 3}, {east, south + (north - south) * 2 / 3}}, 1});
  // Two segments that bend just north of the town centre. Each is clipped by itself in the cell
  // loop.
  features.push_back({kRiver,
                      {{west, north - (north - south) / 5}, {kTownLon, kTownLat + 9000}, {east, south + (north - south) / 6}},
                      0});
  // The order is west, north, east, south, so the northern offset (+26000) stands before the
  // southern one (-4000).
  const GeoRect park{static_cast<std::int32_t>(kTownLon - 30000), static_cast<std::int32_t>(kTownLat + 26000),
                     static_cast<std::int32_t>(kTownLon + 12000), static_cast<std::int32_t>(kTownLat - 4000)};

  for (int level = 0; level <= 5; ++level) {
    // The keys of the two opposite corners give the number of steps across the town at this level.
    // With cols = 0 and rows = 0 the loops still visit 3 x 3 cells, from -1 to 1 each way.
    MeshKey sw{}, ne{};
    MeshKey_FromPoint(s, static_cast<std::int32_t>(south), static_cast<std::int32_t>(west), level, sw);
    MeshKey_FromPoint(s, static_cast<std::int32_t>(north), static_cast<std::int32_t>(east), level, ne);
    int cols = 0, rows = 0;
    MeshKey_Distance(s, sw, ne, cols, rows);
    // One cell more each way, so that views at the town's edge find their neighbours.
    for (int i = -1; i <= cols + 1; ++i)
      for (int j = -1; j <= rows + 1; ++j) {
        MeshKey key{};
        // A position without a key, bounds or a code at this level is passed over, and the build
        // goes on.
        if (!MeshKey_Offset(s, sw, key, i, j)) continue;
        GeoRect b{};
        if (!MeshKey_Bounds(s, key, b)) continue;
        char code[kMeshCodeSize] = {};
        if (!MeshKey_ToCode(s, key, code)) continue;
        MeshDescription d;
        // Gathers the polylines of a code into one element per cell, however many features share
        // that code.
        std::map<std::uint32_t, ShapeElement> shapes;
        // Remembers a label's target by code and polyline index, because the element's place in
        // the record is unknown until the shapes are put in order. The feature pointer stays valid
        // since the list no longer grows.
        struct Named {
          std::uint32_t code;
          int polyline;
          const Feature* feature;
        };
        std::vector<Named> named;
        for (const Feature& f : features) {
          // At level 0 only the main roads and the river pass; the railway joins at level 1 and
          // the other streets at level 3.
          if (level < f.minLevel && f.code != kMainRoad && f.code != kRiver) continue;
          for (std::size_t k = 0; k + 1 < f.line.size(); ++k) {
            // Works on copies, since clipping overwrites both ends and the next cell needs the
            // full segment again.
            Pt a = f.line[k], c = f.line[k + 1];
            if (!clip(a, c, b)) continue;
            ShapeElement& e = shapes[f.code];
            e.code = f.code;
            // A piece shorter than one grid step can have both ends on the same grid point; it is
            // dropped, so no line of zero length is stored.
            if (to_cell(a, b) == to_cell(c, b)) continue;
            e.polylines.push_back({to_cell(a, b), to_cell(c, b)});
            // The index is that of the polyline just added. A street gets one entry in each cell
            // where a piece of it is kept, so its name repeats from cell to cell.
            if (!f.name.empty()) named.push_back({f.code, static_cast<int>(e.polylines.size()) - 1, &f});
          }
        }
        // The park: its rectangle inside the cell, as a closed outline.
        const GeoRect p{std::max(park.west, b.west), std::min(park.north, b.north), std::min(park.east, b.east),
                        std::max(park.south, b.south)};
        // The comparisons are strict: a cell that merely touches the park's edge gets no outline.
        if (p.west < p.east && p.south < p.north && level >= 1) {
          ShapeElement& e = shapes[kPark];
          e.code = kPark;
          const MeshXY sw2 = to_cell({p.west, p.south}, b), ne2 = to_cell({p.east, p.north}, b);
          // Runs counter-clockwise from the south-west corner, with that corner repeated at the
          // end to close the ring.
          e.polylines.push_back({sw2, {ne2.x, sw2.y}, ne2, {sw2.x, ne2.y}, sw2});
        }
        // Buildings: small blocks between the streets of the finest levels.
        if (level >= 4) {
          for (int bi = 0; bi < 10; ++bi)
            for (int bj = 0; bj < 10; ++bj) {
              // Odd twentieths lie midway between the streets, which stand at tenths. For bi = 0
              // the centre is 8000 east of the western edge, between streets at 0 and 16000.
              const std::int64_t lon = west + (east - west) * (2 * bi + 1) / 20;
              const std::int64_t lat = south + (north - south) * (2 * bj + 1) / 20;
              // Draws a block only when it fits wholly in the cell; one that crosses a border is
              // left out, not cut.
              if (lon - 2000 < b.west || lon + 2000 > b.east || lat - 1600 < b.south || lat + 1600 > b.north) continue;
              ShapeElement& e = shapes[kBuilding];
              e.code = kBuilding;
              const MeshXY q0 = to_cell({lon - 2000, lat - 1600}, b), q1 = to_cell({lon + 2000, lat + 1600}, b);
              e.polylines.push_back({q0, {q1.x, q0.y}, q1, {q0.x, q1.y}, q0});
            }
        }
        // Areas first: the casings and cores of the roads are drawn over them.
        for (auto& [c, e] : shapes)
          if (c & 0x80000000u) d.shapes.push_back(e);
        // The map sorts codes as unsigned numbers, which would put the areas last because of their
        // top bit; hence the two passes. After this one the positions in d.shapes are final, and
        // labels may refer to them.
        for (auto& [c, e] : shapes)
          if (!(c & 0x80000000u)) d.shapes.push_back(e);
        // Street names along the streets, route numbers in shields along the main roads.
        auto element_of = [&](std::uint32_t c) {
          // Turns a code into its position in d.shapes, so it must run after both passes above. -1
          // means that the cell has no such element.
          for (std::size_t i = 0; i < d.shapes.size(); ++i)
            if (d.shapes[i].code == c) return static_cast<int>(i);
          return -1;
        };
        LineLabelElement names{kStreetName, {}}, numbers{kRouteShield, {}};
        for (const Named& n : named) {
          const int element = element_of(n.code);
          if (element < 0) continue;
          // At level 2 a main road has just its shield; from level 3 it has its name as well.
          if (level >= 3) names.items.push_back({element, n.polyline, n.feature->name});
          if (level >= 2 && !n.feature->number.empty()) numbers.items.push_back({element, n.polyline, n.feature->number});
        }
        if (!names.items.empty()) d.lineLabels.push_back(names);
        if (!numbers.items.empty()) d.lineLabels.push_back(numbers);
        // Icons at the crossing of the main roads and at four crossings around it.
        IconElement icons{kIconCode, {}}, crossings{kCrossingIcon, {}};
        // West and south are inside, east and north are not, so a point on a shared border gets
        // its icon or label in one cell, not in both.
        auto in_cell = [&](const Pt& p) { return p.lon >= b.west && p.lon < b.east && p.lat >= b.south && p.lat < b.north; };
        const Pt centre{kTownLon, kTownLat};
        if (in_cell(centre)) icons.icons.push_back(to_cell(centre, b));
        for (const auto& [i, j] : {std::pair{2, 2}, std::pair{8, 2}, std::pair{2, 8}, std::pair{8, 8}}) {
          // The same tenths as in streets() put these icons exactly on crossings: i = 2 and j = 8,
          // for example, is Street 3 with Avenue I.
          const Pt at{west + (east - west) * i / 10, south + (north - south) * j / 10};
          if (level >= 3 && in_cell(at)) crossings.icons.push_back(to_cell(at, b));
        }
        if (!icons.icons.empty()) d.icons.push_back(icons);
        if (!crossings.icons.empty()) d.icons.push_back(crossings);
        // The park's name in a box at its middle.
        const Pt parkMiddle{(park.west + park.east) / 2, (park.north + park.south) / 2};
        if (level >= 3 && in_cell(parkMiddle))
          d.pointLabels.push_back({kPlaceName, {{1, to_cell(parkMiddle, b), "Park", 0}}});
        // Written under the same code as the record below, because WriteTown looks up the bounds
        // of every cell.
        town.bounds[code] = {b.west, b.north, b.east, b.south};
        // Every cell of the set has a record, also one without features (land, not sea).
        town.cells[code] = BuildMeshRecord(d);
      }
  }
  // The palette block was allocated here and is released here. Clearing the pointer before
  // Renderer_Free leaves no dangling address in the state, and the unique_ptr then deletes the
  // state itself.
  Helper_Free(s->paletteData);
  s->paletteData = nullptr;
  Renderer_Free(s);

  std::ostringstream graph;
  graph << "# the town's streets: nodes at the crossings, links between neighbours\n";
  // Numbers the 11 x 11 crossings from 0 to 120 without gaps, as j stays below 11; the centre (5,
  // 5) is node 60.
  auto node = [](int i, int j) { return i * 11 + j; };
  for (int i = 0; i <= 10; ++i)
    for (int j = 0; j <= 10; ++j)
      graph << "node " << node(i, j) << ' ' << west + (east - west) * i / 10 << ' ' << south + (north - south) * j / 10
            << '\n';
  // Ten links for each south-north street, written northwards so that a one-way flag of 1 matches
  // the street's a-to-b direction. The name comes last on the line because it contains a space.
  for (int i = 0; i <= 10; ++i)
    for (int j = 0; j < 10; ++j) {
      const Street& st = grid[static_cast<std::size_t>(i)];
      graph << "link " << node(i, j) << ' ' << node(i, j + 1) << ' ' << st.roadClass << ' ' << (st.oneWay ? 1 : 0)
            << ' ' << st.name << '\n';
    }
  for (int j = 0; j <= 10; ++j)
    for (int i = 0; i < 10; ++i) {
      // The avenues follow the 11 streets in the list, hence the offset.
      const Street& st = grid[static_cast<std::size_t>(11 + j)];
      graph << "link " << node(i, j) << ' ' << node(i + 1, j) << ' ' << st.roadClass << ' ' << (st.oneWay ? 1 : 0)
            << ' ' << st.name << '\n';
    }
  town.streets = graph.str();
  return town;
}

namespace {

// Replaces an existing file. A failed open leaves the stream in a failed state too, so the single
// test after the write covers both cases.
void write_file(const std::filesystem::path& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}
std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  // Stream buffer iterators pass each byte through unchanged, white space included; an empty file
  // gives an empty vector.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

void WriteTown(const Town& town, const std::filesystem::path& dir) {
  std::error_code ec;
  // Makes `dir` itself as well when needed; folders that already exist are no error.
  std::filesystem::create_directories(dir / "cells", ec);
  if (ec) throw std::runtime_error("cannot make " + (dir / "cells").string());
  write_file(dir / "palette.vlf", town.palette.data(), town.palette.size());
  write_file(dir / "icon.bmp", town.icons.data(), town.icons.size());
  write_file(dir / "mark.bmp", town.shields.data(), town.shields.size());
  write_file(dir / "streets.txt", town.streets.data(), town.streets.size());
  const std::string stamp = std::string(kTownStamp) + "\n";
  write_file(dir / "stamp.txt", stamp.data(), stamp.size());
  std::ostringstream index;
  for (const auto& [code, record] : town.cells) {
    write_file(dir / "cells" / (code + ".kv"), record.data(), record.size());
    // Each cell needs its bounds: at() throws when the code is missing.
    const auto& b = town.bounds.at(code);
    index << code << ' ' << b[0] << ' ' << b[1] << ' ' << b[2] << ' ' << b[3] << '\n';
  }
  const std::string text = index.str();
  write_file(dir / "cells.txt", text.data(), text.size());
}

// Fills a Town from the files; stamp.txt is not read. Records come from the folder listing and
// bounds from cells.txt, so the two maps are filled independently.
Town ReadTown(const std::filesystem::path& dir) {
  Town town;
  town.palette = read_file(dir / "palette.vlf");
  town.icons = read_file(dir / "icon.bmp");
  town.shields = read_file(dir / "mark.bmp");
  const std::vector<std::uint8_t> s = read_file(dir / "streets.txt");
  town.streets.assign(s.begin(), s.end());
  std::error_code ec;
  // If the folder cannot be opened, the loop has nothing to visit and the error is reported after
  // it. The file name without its extension becomes the cell code.
  for (const auto& e : std::filesystem::directory_iterator(dir / "cells", ec))
    if (e.path().extension() == ".kv") town.cells[e.path().stem().string()] = read_file(e.path());
  if (ec) throw std::runtime_error("cannot read " + (dir / "cells").string());
  const std::vector<std::uint8_t> index = read_file(dir / "cells.txt");
  std::istringstream in(std::string(index.begin(), index.end()));
  // Parsing ends at the first entry that lacks a code or one of its four numbers, which is also
  // how the end of the text is met.
  std::string code;
  std::array<std::int32_t, 4> b{};
  while (in >> code >> b[0] >> b[1] >> b[2] >> b[3]) town.bounds[code] = b;
  return town;
}

// Treats the segment as a + t * (b - a) and narrows t from 0..1 by each side in turn. With west 0
// and east 100, a line from -50 to 150 enters at t = 0.25 and leaves at 0.75, giving 0 and 100.
// Both ends are left untouched when it returns false.
bool ClipSegment(TownPoint& a, TownPoint& b, std::int32_t west, std::int32_t north, std::int32_t east,
                 std::int32_t south) {
  double t0 = 0, t1 = 1;
  const double dx = static_cast<double>(b.lon - a.lon), dy = static_cast<double>(b.lat - a.lat);
  // Entries go west, east, south, north. A negative p means that the line heads inwards over that
  // side, a positive one that it heads out; q is the distance of a from the side, negative when a
  // lies outside.
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {static_cast<double>(a.lon - west), static_cast<double>(east - a.lon),
                       static_cast<double>(a.lat - south), static_cast<double>(north - a.lat)};
  for (int i = 0; i < 4; ++i) {
    // Parallel to this side: wholly outside it, or not limited by it. This also avoids dividing by
    // zero, and lets a segment with a equal to b pass when it lies inside.
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
  }
  // Equal values are kept, so a line touching only a corner returns true with both ends on one
  // point; BuildTown's grid test then drops it.
  if (t0 > t1) return false;
  // Both new ends are measured from the original start, so it is saved before a is overwritten.
  const TownPoint a0 = a;
  a = {a0.lon + std::llround(t0 * dx), a0.lat + std::llround(t0 * dy)};
  b = {a0.lon + std::llround(t1 * dx), a0.lat + std::llround(t1 * dy)};
  return true;
}

}  // namespace nav::viewer::testdata
