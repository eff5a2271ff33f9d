// One view of the synthetic town drawn by the map viewer from a filled cache, without a
// network: the environment on the process's device (a screen of the view's size, 5-6-5), the
// town's viewer data as the viewer's store files in the data folder "\MapDraw\", the viewer, the
// cells of the view put into its cache (with the route legs the loopback map server adds), marks
// at the legs' stops, an orientation image and the scale bar. Used by `mapgen draw`, the golden
// pictures and the drawing benchmark.
#pragma once

#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nav/env/env.h"
#include "nav/mapviewer/mviewer.h"
#include "nav/mapviewer/testdata/town_builder.h"

namespace mapgen {

struct SceneView {
  int width = 240, height = 320;
  std::int32_t lon = nav::viewer::testdata::kTownLon, lat = nav::viewer::testdata::kTownLat;  // ms of arc
  int scaleClass = 3;
  int zoom = 100;
  int angle = 0;  // degrees
  int tilt = 0;   // degrees, 0 flat
  bool buildings = false;
  std::vector<nav::viewer::testdata::TownPoint> legs;  // the route's stops (two or more), or none
};

// What the viewer is given: its palette, icon and shield sheets (store files), and the records
// of cells by code (those the cache is filled from; a cell not here is put in as known empty).
struct SceneData {
  std::vector<std::uint8_t> palette, icons, shields;
  std::map<std::string, std::vector<std::uint8_t>> cells;
};
// The town's data, its cells holding the legs of `stops` as the loopback map server adds them.
SceneData TownSceneData(const nav::viewer::testdata::Town& town, const std::vector<nav::viewer::testdata::TownPoint>& stops);

// "LON,LAT" in degrees as milliseconds of arc.
bool ParseDegreesPair(const std::string& text, std::int32_t& lon, std::int32_t& lat);

class MapScene {
 public:
  MapScene();
  ~MapScene();
  MapScene(const MapScene&) = delete;
  MapScene& operator=(const MapScene&) = delete;

  // Makes the environment and the viewer for the view; "" on success, else the problem.
  std::string open(SceneData data, const SceneView& view);
  // Puts every cell the view shows into the cache; "" or the problem.
  std::string fill();
  // Cells the last fill found in the view but not in the data (put in as known empty).
  int missing_from_data() const { return missing_; }
  // Sets another angle and tilt for the next drawing (the cells stay).
  void turn(int angle, int tilt);
  // The codes of the cells the view shows (after a drawing attempt), in grid order.
  std::vector<std::string> visible_codes();
  // Draws the view (again) through `graphics` (the environment's when null) and `display` (the
  // environment's when null; the viewer is given the environment's again afterwards); the
  // viewer's answer.
  int draw(IGraphics* graphics = nullptr, IDisplay* display = nullptr);
  // The back buffer as a PNG file; "" or the problem.
  std::string write_png(const std::filesystem::path& path) const;

  EnvContext* env() const { return env_; }
  IMViewer* viewer() const { return viewer_; }
  IGraphics* graphics() const { return graphics_; }
  nav::viewer::ViewerState* state() const;
  const nav::viewer::ViewRect& rect() const { return rect_; }
  const SceneView& view() const { return view_; }

 private:
  SceneView view_;
  SceneData data_;
  nav::viewer::ViewRect rect_{0, 0, 240, 320};
  EnvContext* env_ = nullptr;
  IMViewer* viewer_ = nullptr;
  IGraphics* graphics_ = nullptr;
  std::vector<IImage*> images_;
  int missing_ = 0;
  std::list<std::vector<std::uint8_t>> imageBytes_;  // outlive their pictures
};

}  // namespace mapgen
