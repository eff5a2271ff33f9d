/*
 * Sets up a viewer without a network, puts the cells a view shows into its cache from records in
 * memory, then draws and saves the picture. open() comes first: it writes the store files, makes
 * the environment and the viewer, and must succeed before turn() or draw() may be called. fill()
 * draws once to get the view's grid, then walks that grid and inserts records; a later draw()
 * shows them and write_png() saves the display's back buffer. The steps share view_, rect_ and the
 * viewer's own state. Problems come back as text, and the empty string means success.
 */
#include "tools/mapgen/map_scene.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "nav/draw/draw.h"
#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/mapviewer/mesh_cache.h"
#include "nav/mapviewer/mesh_key.h"
#include "nav/mapviewer/mesh_record.h"
#include "nav/mapviewer/view.h"
#include "nav/mapviewer/testdata/palette_builder.h"
#include "nav/resources/builtin_packages.h"
#include "nav/services/services.h"
#include "nav/shell/shell.h"
#include "nav/web/web.h"
#include "platform/device/device.h"
#include "platform/gdi/png.h"
#include "tools/map-fixture/map_server.h"

namespace mapgen {
namespace {

namespace td = nav::viewer::testdata;
using nav::viewer::MeshKey;
using nav::viewer::ViewerState;

// The data folder of the viewer's store files on the device.
constexpr char16_t kDataFolder[] = u"\\MapDraw\\";
constexpr std::int32_t kEyeDistance = 400;
constexpr std::int32_t kBuildingHeight = 12;

// A failed open needs no test of its own: writing to a failed stream leaves it failed, so the
// result is false either way.
bool write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The orientation images: a light rose on magenta, and the same with a red north point.
std::vector<std::uint8_t> rose(bool north) {
  return td::Bmp24(24, 24, [north](int x, int y) -> std::uint32_t {
    // Doubled coordinates put the centre between pixels 11 and 12 without fractions: x = 0 gives
    // -23, x = 11 gives -1 and x = 23 gives 23. The radii 23 and 19 below are therefore in half
    // pixels.
    const int dx = 2 * x - 23, dy = 2 * y - 23;
    if (dx * dx + dy * dy > 23 * 23) return 0xFF00FF;
    if (dx * dx + dy * dy > 19 * 19) return 0x505050;
    // The red wedge widens by one column on each side per row: y = 3 allows |dx| up to 1 (columns
    // 11 and 12), y = 11 up to 9 (columns 7 to 16).
    if (north && y < 12 && std::abs(dx) <= (y - 2)) return 0xD02020;
    return 0xF0F0F0;
  });
}

// Expects a zeroed `s`, since package_count is used as the next free slot.
void env_settings(EnvSettings& s, int width, int height) {
  s.screen_width = width;
  s.screen_height = height;
  // std::end of the array lies past its terminating zero, so the terminator is copied too;
  // data_dir needs room for 10 units.
  std::copy(std::begin(kDataFolder), std::end(kDataFolder), s.data_dir);
  for (const nav::BuiltinPackage& p : nav::builtin_packages()) {
    if (s.package_count == ENV_PACKAGE_SLOTS) break;
    ResPackage& slot = s.packages[s.package_count++];
    std::snprintf(slot.name, sizeof slot.name, "%s", p.name);
    // The slot points into the package's own bytes and copies nothing, so those must outlive the
    // environment's use of them.
    slot.image = p.image.data();
    slot.size = static_cast<std::uint32_t>(p.image.size());
  }
}

}  // namespace

// With fewer than two stops there is no route and the records are copied unchanged. Only codes the
// town already has get an entry, even when a leg would cross other cells.
SceneData TownSceneData(const td::Town& town, const std::vector<td::TownPoint>& stops) {
  SceneData d{town.palette, town.icons, town.shields, {}};
  const mapfixture::MapServer server(town);
  for (const auto& [code, record] : town.cells) d.cells[code] = stops.size() >= 2 ? server.cell_record(code, stops) : record;
  return d;
}

// Splits at the first comma; a second comma stays in the latitude text and makes it fail. When
// only the latitude is bad, `lon` has already been overwritten.
bool ParseDegreesPair(const std::string& text, std::int32_t& lon, std::int32_t& lat) {
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  auto number = [](const std::string& t, double limit, std::int32_t& out) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(t.c_str(), &end);
    // Each test catches something else: strtod on empty text also stops at a terminator, errno
    // reports a range error, and a NaN would pass the comparison with the limit.
    if (t.empty() || *end || errno || !std::isfinite(v) || std::fabs(v) > limit) return false;
    // 139.75 becomes 503100000. The limit of 180 degrees gives 648000000, which fits in 32 bits.
    out = static_cast<std::int32_t>(std::llround(v * 3600000));
    return true;
  };
  return number(text.substr(0, comma), 180, lon) && number(text.substr(comma + 1), 90, lat);
}

MapScene::MapScene() = default;

// Releases in dependency order: the viewer before the images it was given, the environment last.
// imageBytes_ is a member, so it is destroyed after this body, when the images are already
// released.
MapScene::~MapScene() {
  if (viewer_) IMViewer_Release(viewer_);
  for (IImage* i : images_) IImage_Release(i);
  Nav_ReleaseAndClear(graphics_);
  if (env_) Env_Destroy(env_);
}

ViewerState* MapScene::state() const { return viewer_ ? IMViewer_State(viewer_) : nullptr; }

// On a problem it returns at once and leaves what was made so far in the members for the
// destructor. Call it once per object, as nothing from an earlier call is released here.
std::string MapScene::open(SceneData data, const SceneView& view) {
  data_ = std::move(data);
  view_ = view;
  // The upper bound also keeps both sides within the 16-bit fields of rect_.
  if (view.width < 16 || view.height < 16 || view.width > 2048 || view.height > 2048) return "the size must be 16 to 2048 a side";
  rect_ = {0, 0, static_cast<std::int16_t>(view.width), static_cast<std::int16_t>(view.height)};
  auto device = platform::current_device();
  if (!device) return "cannot open the device";
  const std::filesystem::path folder = device->fs_root() / "MapDraw";
  std::error_code ec;
  // The error code is not looked at: without the folder, the writes below fail and report it.
  std::filesystem::create_directories(folder, ec);
  if (!write_file(folder / "palette.db", td::BuildStore("default.vlf", data_.palette)) ||
      !write_file(folder / "icon.db", td::BuildStore("icon.bmp", data_.icons)) ||
      !write_file(folder / "mark.db", td::BuildStore("mark.bmp", data_.shields)))
    return "cannot write the viewer data into " + folder.string();
  Shell_Register();
  Draw_Register();
  Services_Register();
  Web_Register();
  EnvSettings s{};
  env_settings(s, view.width, view.height);
  env_ = Env_Create(&s);
  if (!env_ || !env_->shell || !env_->display) return "cannot make the environment";
  void* g = nullptr;
  if (IShell_CreateInstance(env_->shell, CLSID_GRAPHICS, &g) != NAV_SUCCESS || !g) return "cannot make a graphics object";
  graphics_ = static_cast<IGraphics*>(g);
  if (IMViewer_Create(env_->shell, Env_GetModule(env_), &viewer_) != 0 || !viewer_) return "cannot make the viewer";
  const IMViewerOps* ops = IMViewer_Ops(viewer_);
  // The viewer can exist without having taken the store files, so its palette and icon data are
  // checked separately.
  if (!state()->paletteData || !state()->iconImage) return "the viewer refuses the viewer data (error " + std::to_string(ops->GetLastError(viewer_)) + ")";
  ops->SetMeshCacheEntries(viewer_, nav::viewer::kCacheSlots);
  // A server address makes the drawing count the cells it has; no web interface is set, so
  // nothing is ever sent.
  ops->SetServerUrl(viewer_, "http://127.0.0.1:9/map");
  // The bytes move into the list before the image is made from them, because the image may go on
  // reading that memory. List elements stay in place when more are added, so earlier pointers
  // remain valid.
  auto picture = [&](std::vector<std::uint8_t> bytes) -> IImage* {
    imageBytes_.push_back(std::move(bytes));
    const auto& b = imageBytes_.back();
    IImage* i = IImage_FromMemory(env_->shell, b.data(), static_cast<std::uint32_t>(b.size()));
    if (i) images_.push_back(i);
    return i;
  };
  IImage* rotated = picture(rose(false));
  IImage* north = picture(rose(true));
  ops->SetOverlayImages(viewer_, rotated, north);
  // On a 240-wide view x is 211; the 24-pixel rose starting there ends 5 columns before the edge,
  // matching the 5 rows above.
  ops->SetOverlayOrigin(viewer_, view.width - 29, 5);
  ops->SetScaleBarPosition(viewer_, 40, 6);
  // Marks at the stops of the route: the icon sheet's symbols, named.
  if (view.legs.size() >= 2) {
    if (IImage* sheet = picture(data_.icons)) ops->SetMarkImage(viewer_, sheet, 16, 16);
    for (std::size_t i = 0; i < view.legs.size(); ++i) {
      nav::viewer::MarkRecord m{};
      m.lon = static_cast<std::int32_t>(view.legs[i].lon);
      m.lat = static_cast<std::int32_t>(view.legs[i].lat);
      // Symbols repeat after ten stops: the eleventh gets symbol 0 again.
      m.symbol = static_cast<std::uint16_t>(i % 10);
      m.showSymbol = 1;
      m.showText = 1;
      const char* name = i == 0 ? "Start" : i + 1 == view.legs.size() ? "Goal" : "Via";
      std::snprintf(m.text, sizeof m.text, "%s", name);
      ops->AddMark(viewer_, &m);
    }
  }
  turn(view.angle, view.tilt);
  if (view.buildings) ops->SetViewOption(viewer_, 1, kBuildingHeight);
  return {};
}

// The angle is only stored here and reaches the viewer with the next draw(), while the tilt is set
// on the viewer at once. Tilt 0 selects the flat mode, with no eye distance.
void MapScene::turn(int angle, int tilt) {
  view_.angle = angle;
  view_.tilt = tilt;
  const IMViewerOps* ops = IMViewer_Ops(viewer_);
  if (tilt) ops->SetViewMode(viewer_, 1, kEyeDistance, tilt);
  else ops->SetViewMode(viewer_, 0, 0, 0);
  ops->SetDrawFlags(viewer_, 0);
}

std::vector<std::string> MapScene::visible_codes() {
  std::vector<std::string> out;
  ViewerState* s = state();
  if (!s) return out;
  std::int32_t lon = view_.lon, lat = view_.lat;
  // Converts these copies in place; view_ keeps the milliseconds of arc that draw() passes on.
  nav::viewer::to_internal(s, lon, lat);
  const nav::viewer::PixelRect r = nav::viewer::pixel_rect(rect_);
  // gridColumns and gridRows are the highest indices, not counts: a value of 2 visits 0, 1 and 2,
  // and a negative one visits nothing.
  for (int i = 0; i <= s->gridColumns; ++i)
    for (int j = 0; j <= s->gridRows; ++j) {
      MeshKey key{};
      if (!nav::viewer::MeshKey_Offset(s, s->gridSouthWest, key, i, j)) continue;
      if (!nav::viewer::View_CellVisible(s, r, key, lon, lat, view_.scaleClass, static_cast<std::uint32_t>(view_.zoom),
                                         ((view_.angle % 360) + 360) % 360))
        continue;
      char code[nav::viewer::kMeshCodeSize] = {};
      if (nav::viewer::MeshKey_ToCode(s, key, code)) out.push_back(code);
    }
  return out;
}

std::string MapScene::fill() {
  ViewerState* s = state();
  if (!s) return "no viewer";
  // A first attempt sets up the grid of the view (and finds cells missing: nothing is sent).
  draw();
  if (s->gridColumns < 0 || s->gridRows < 0) return "the view has no cell grid";
  missing_ = 0;
  std::int32_t lon = view_.lon, lat = view_.lat;
  nav::viewer::to_internal(s, lon, lat);
  const nav::viewer::PixelRect r = nav::viewer::pixel_rect(rect_);
  for (int i = 0; i <= s->gridColumns; ++i)
    for (int j = 0; j <= s->gridRows; ++j) {
      MeshKey key{};
      if (!nav::viewer::MeshKey_Offset(s, s->gridSouthWest, key, i, j)) continue;
      // Cells already cached are skipped, so filling again after turn() inserts only those newly
      // in view.
      if (nav::viewer::MeshCache_Lookup(s, key, 1, 0) >= 0) continue;
      if (!nav::viewer::View_CellVisible(s, r, key, lon, lat, view_.scaleClass, static_cast<std::uint32_t>(view_.zoom),
                                         ((view_.angle % 360) + 360) % 360))
        continue;
      char code[nav::viewer::kMeshCodeSize] = {};
      if (!nav::viewer::MeshKey_ToCode(s, key, code)) continue;
      const auto cell = data_.cells.find(code);
      // A cell absent from the data and one whose record says it is empty go in alike, as a null
      // block of size 2; only the absent one counts as missing.
      if (cell == data_.cells.end() || nav::viewer::MeshRecord_IsEmptyCell(cell->second.data(), cell->second.size())) {
        if (cell == data_.cells.end()) ++missing_;
        nav::viewer::MeshCache_Insert(s, key, nullptr, 2);
        continue;
      }
      const std::vector<std::uint8_t>& record = cell->second;
      // A refused record ends the fill, and cells inserted before it stay in the cache.
      if (!nav::viewer::MeshRecord_Check(record.data(), record.size()).ok()) return std::string("the record of cell ") + code + " is refused";
      auto* block = static_cast<std::uint8_t*>(Helper_Malloc(record.size()));
      if (!block) return "out of memory";
      std::memcpy(block, record.data(), record.size());
      // A successful insert hands the block over to the cache; after a failed one it still belongs
      // to this function and is freed here.
      if (nav::viewer::MeshCache_Insert(s, key, block, static_cast<std::uint32_t>(record.size())) < 0) {
        Helper_Free(block);
        return "the cache has no room for the view's cells";
      }
    }
  IMViewer_Ops(viewer_)->SetDrawFlags(viewer_, 0);
  return {};
}

int MapScene::draw(IGraphics* graphics, IDisplay* display) {
  // Zoom goes in the low 16 bits and the angle, brought into 0 to 359, in the high 16. The extra +
  // 360 is for negative angles, whose remainder is negative: -30 becomes 330.
  const std::uint32_t zoomAngle =
      static_cast<std::uint32_t>(view_.zoom & 0xFFFF) | (static_cast<std::uint32_t>(((view_.angle % 360) + 360) % 360) << 16);
  const IMViewerOps* ops = IMViewer_Ops(viewer_);
  if (display) ops->SetDisplay(viewer_, display);
  const int drawn = ops->Draw(viewer_, graphics ? graphics : graphics_, &rect_, view_.lon, view_.lat, view_.scaleClass, zoomAngle);
  // Puts the environment's display back, so the viewer does not keep pointing at one the caller
  // may destroy.
  if (display) ops->SetDisplay(viewer_, env_->display);
  return drawn;
}

std::string MapScene::write_png(const std::filesystem::path& path) const {
  if (!env_ || !env_->display) return "no environment";
  IBitmap* buffer = IDisplay_GetDestination(env_->display);
  if (!buffer) return "no back buffer";
  const auto written = platform::write_png(Bitmap_Record(buffer)->colour, path);
  // The reference to the back buffer is held until its pixels have been written out.
  Nav_ReleaseAndClear(buffer);
  if (!written) {
    std::error_code ec;
    // Removes a partly written file; the error-code form keeps a failed removal from throwing over
    // the real problem.
    std::filesystem::remove(path, ec);
    return "cannot write '" + path.string() + "'";
  }
  return {};
}

}  // namespace mapgen
