// map-cairo-compare: the path files of the map drawing benchmark (nav_map_draw_bench
// --dump-paths) filled and stroked by cairo on a 5-6-5 image surface without anti-aliasing, line
// width 1, the surface cleared white first as the viewer clears its view: the median
// milliseconds of 200 frames for each file.
//
//   map-cairo-compare [--size WxH] [--frames N] [--png OUT.png] PATHS...
//
// --png writes the last file's frame, to look at beside the viewer's picture. Exit code 2 with
// one line for a file that cannot be read or a line it does not know.
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// kind decides how xy is read: two numbers for D, four for L and E, and a pair per point for P and
// F. Colour channels run from 0 to 1.
struct Primitive {
  char kind;
  std::vector<double> xy;  // points, or cx cy rx ry for an ellipse
  double pen[3], fill[3];
  bool filled;
};

// "FF8000" gives 1.0, 128/255 (about 0.502) and 0. Text that does not start as a hex number makes
// stoul throw, which read() turns into its problem message.
void colour(const std::string& hex, double out[3]) {
  const unsigned v = static_cast<unsigned>(std::stoul(hex, nullptr, 16));
  out[0] = ((v >> 16) & 0xFF) / 255.0;
  out[1] = ((v >> 8) & 0xFF) / 255.0;
  out[2] = (v & 0xFF) / 255.0;
}

// Appends to out; after a failure out still holds the primitives from before the bad line.
bool read(const std::string& path, std::vector<Primitive>& out, std::string& problem) {
  std::ifstream in(path);
  if (!in) {
    problem = "cannot read '" + path + "'";
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::istringstream w(line);
    // Zeroed, so a blank line leaves kind at 0 and is refused by the default case.
    Primitive p{};
    w >> p.kind;
    std::string pen, fill;
    try {
      int n = 0;
      switch (p.kind) {
        case 'L': p.xy.resize(4); for (double& v : p.xy) w >> v; w >> pen; break;
        case 'D': p.xy.resize(2); for (double& v : p.xy) w >> v; w >> pen; break;
        // The count comes first and is in points: a count of 3 is followed by six coordinates,
        // then the pen.
        case 'P': w >> n; p.xy.resize(2 * static_cast<std::size_t>(n)); for (double& v : p.xy) w >> v; w >> pen; break;
        case 'F': w >> n; p.xy.resize(2 * static_cast<std::size_t>(n)); for (double& v : p.xy) w >> v; w >> pen >> fill; p.filled = true; break;
        case 'E': {
          p.xy.resize(4);
          for (double& v : p.xy) w >> v;
          int f = 0;
          // The fill colour has to be present even when the flag is 0, because a missing field
          // fails the stream check below.
          w >> f >> pen >> fill;
          p.filled = f != 0;
          break;
        }
        // Continues the line loop, so T lines are neither drawn nor counted as primitives.
        case 'T': continue;
        default: throw std::invalid_argument("kind");
      }
      // A failed extraction leaves the stream failed, so this one test covers each field read
      // above.
      if (!w || pen.size() != 6) throw std::invalid_argument("fields");
      colour(pen, p.pen);
      // L, D and P leave fill empty, and stoul would throw on an empty string.
      if (!fill.empty()) colour(fill, p.fill);
    } catch (const std::exception&) {
      problem = path + ":" + std::to_string(number) + ": not a primitive: " + line;
      return false;
    }
    out.push_back(std::move(p));
  }
  return true;
}

// Pixel centres, so that one-pixel strokes cover whole pixels.
void frame(cairo_t* cr, int w, int h, const std::vector<Primitive>& prims) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_fill(cr);
  for (const Primitive& p : prims) {
    switch (p.kind) {
      case 'D':
        cairo_set_source_rgb(cr, p.pen[0], p.pen[1], p.pen[2]);
        // Filled on whole coordinates without the half-pixel shift: at 3,4 the square spans 3 to 4
        // and 4 to 5, exactly one pixel.
        cairo_rectangle(cr, p.xy[0], p.xy[1], 1, 1);
        cairo_fill(cr);
        break;
      case 'L':
      case 'P':
      case 'F': {
        const std::size_t n = p.xy.size() / 2;
        // A horizontal line at y 5 is stroked at 5.5, so its width of 1 covers 5 to 6, a single
        // row; at 5.0 it would straddle two.
        cairo_move_to(cr, p.xy[0] + 0.5, p.xy[1] + 0.5);
        for (std::size_t i = 1; i < n; ++i) cairo_line_to(cr, p.xy[2 * i] + 0.5, p.xy[2 * i + 1] + 0.5);
        if (p.kind == 'F') {
          cairo_close_path(cr);
          cairo_set_source_rgb(cr, p.fill[0], p.fill[1], p.fill[2]);
          // Keeps the path for the stroke below, which draws the outline over the fill.
          cairo_fill_preserve(cr);
        }
        cairo_set_source_rgb(cr, p.pen[0], p.pen[1], p.pen[2]);
        cairo_stroke(cr);
        break;
      }
      case 'E': {
        cairo_save(cr);
        cairo_translate(cr, p.xy[0] + 0.5, p.xy[1] + 0.5);
        // The unit circle becomes the ellipse through this scale. The floor of 0.5 matters for a
        // zero radius, whose scale of 0 would put the context into an error state.
        cairo_scale(cr, std::max(p.xy[2], 0.5), std::max(p.xy[3], 0.5));
        cairo_arc(cr, 0, 0, 1, 0, 6.283185307179586);
        // Restored before stroking, so the line width is not stretched with the radii; the path
        // itself survives the restore.
        cairo_restore(cr);
        if (p.filled) {
          cairo_set_source_rgb(cr, p.fill[0], p.fill[1], p.fill[2]);
          cairo_fill_preserve(cr);
        }
        cairo_set_source_rgb(cr, p.pen[0], p.pen[1], p.pen[2]);
        cairo_stroke(cr);
        break;
      }
    }
  }
}

int fail(const std::string& problem) {
  std::fprintf(stderr, "map-cairo-compare: %s\n", problem.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int w = 240, h = 320, frames = 200;
  std::string png;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option given last, without its value, fails this test and ends up reported as unknown.
    if (a == "--size" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &w, &h) != 2 || w < 1 || h < 1 || w > 4096 || h > 4096) return fail("--size needs WxH");
    } else if (a == "--frames" && i + 1 < argc) {
      frames = std::atoi(argv[++i]);
      // atoi gives 0 for text without digits, so that is refused too. At least one frame also
      // means the median has a sample.
      if (frames < 1) return fail("--frames needs a count");
    } else if (a == "--png" && i + 1 < argc) {
      png = argv[++i];
    } else if (!a.empty() && a[0] == '-') {
      return fail("unknown option '" + a + "'");
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) return fail("needs PATHS files");
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB16_565, w, h);
  cairo_t* cr = cairo_create(surface);
  // Set once for the whole run: frame() leaves both this and the line width unchanged.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_line_width(cr, 1);
  int status = 0;
  for (const std::string& file : files) {
    std::vector<Primitive> prims;
    std::string problem;
    if (!read(file, prims, problem)) {
      status = fail(problem);
      // The first bad file ends the run, but through the clean-up below; medians already printed
      // stand.
      break;
    }
    std::vector<double> ms;
    for (int f = 0; f < frames; ++f) {
      const auto t0 = std::chrono::steady_clock::now();
      frame(cr, w, h, prims);
      // Flushed inside the timed span so that pending drawing is counted; parsing the file is not.
      cairo_surface_flush(surface);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    // With 200 frames this takes index 100 of the sorted times, the upper of the two middle ones.
    std::printf("%s: %zu primitives, median %.4f ms of %d frames\n", file.c_str(), prims.size(), ms[ms.size() / 2], frames);
  }
  // The surface still holds the last frame of the last file, as each frame starts by painting it
  // white. A failed run writes no picture.
  if (status == 0 && !png.empty() && cairo_surface_write_to_png(surface, png.c_str()) != CAIRO_STATUS_SUCCESS)
    status = fail("cannot write '" + png + "'");
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return status;
}
