/*
 * Draws rectangles, pixels, lines, polygons and row shapes by reducing them to horizontal spans
 * and single pixels. with_writer picks a Writer for the storage width and mix mode once per call,
 * and the drawing lambda then uses its pixel and span, which clip and combine with the
 * destination. Since many mix modes read the destination, a single line, fill or shape is arranged
 * so that it doesn't write a pixel twice. Dashed thin lines share a phase that the caller passes
 * from segment to segment.
 */
#include "platform/gdi/raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/gdi/pixels.h"
#include "platform/gdi/rop.h"

namespace platform::raster {

// Rectangles that don't meet give the all-zero Rect instead of one with crossed edges.
Rect intersect(const Rect& a, const Rect& b) {
  Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.empty()) r = Rect{};
  return r;
}

namespace {

// C++ remainders take the sign of the dividend, so -1 % 8 is -1; adding m gives 7 and lets tiles
// repeat to the left of and above their origin.
int positive_mod(std::int64_t a, int m) {
  const std::int64_t r = a % m;
  return static_cast<int>(r < 0 ? r + m : r);
}

// Division truncates towards zero, so negative inexact quotients step down: -7 / 2 gives -3,
// corrected to -4.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {  // b > 0
  std::int64_t q = a / b;
  if ((a % b != 0) && (a < 0)) --q;
  return q;
}

std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return -floor_div(-a, b); }  // b > 0

}  // namespace

// With an 8 x 8 tile at origin (0, 0), the point (-1, 9) maps to column 7 of row 1, which is
// tile[15].
std::uint32_t Paint::at(int x, int y) const {
  if (!tiled()) return solid;
  return tile[static_cast<std::size_t>(positive_mod(y - org_y, tile_h)) * tile_w + positive_mod(x - org_x, tile_w)];
}

namespace {

enum class OpKind { Copy, Xor, Generic };

// Writes raw values through the mix mode, clipped. One instance per storage width and mode
// kind, so the per-pixel work has no indirect calls.
template <int Bpp, OpKind K>
struct Writer {
  std::uint8_t* row0;
  std::ptrdiff_t pitch;
  Rect clip;
  std::uint8_t code;

  std::uint8_t* row(std::int64_t y) const { return row0 + static_cast<std::ptrdiff_t>(y) * pitch; }

  // `if constexpr` keeps the Copy writer from loading the destination at all.
  std::uint32_t apply(std::uint32_t p, const std::uint8_t* r, int x) const {
    if constexpr (K == OpKind::Copy) {
      return p;
    } else if constexpr (K == OpKind::Xor) {
      return p ^ Bits<Bpp>::load(r, x);
    } else {
      // There is no source operand, so 0 stands in its place. Bits above the pixel width are cut
      // off by Bits::store.
      return rop::eval(code, p, 0, Bits<Bpp>::load(r, x));
    }
  }

  bool inside(std::int64_t x, std::int64_t y) const {
    return x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
  }

  void pixel(std::int64_t x, std::int64_t y, std::uint32_t v) const {
    // Tested in 64 bits before x is narrowed to int.
    if (!inside(x, y)) return;
    std::uint8_t* r = row(y);
    const int xi = static_cast<int>(x);
    Bits<Bpp>::store(r, xi, apply(v, r, xi));
  }

  // Pixels x0..x1-1 of row y.
  void span(std::int64_t y, std::int64_t x0, std::int64_t x1, const Paint& paint) const {
    if (y < clip.top || y >= clip.bottom) return;
    // Callers may pass spans that stick out or are reversed: with a clip of 0..10, x0 = -5 and x1
    // = 3 draw pixels 0 to 2, and a reversed span ends at the next test.
    const int a = static_cast<int>(std::max<std::int64_t>(x0, clip.left));
    const int b = static_cast<int>(std::min<std::int64_t>(x1, clip.right));
    if (a >= b) return;
    std::uint8_t* r = row(y);
    if (!paint.tiled()) {
      const std::uint32_t v = paint.solid;
      for (int x = a; x < b; ++x) Bits<Bpp>::store(r, x, apply(v, r, x));
      return;
    }
    const int yi = static_cast<int>(y);
    const std::uint32_t* trow = &paint.tile[static_cast<std::size_t>(positive_mod(yi - paint.org_y, paint.tile_h)) * paint.tile_w];
    // One modulo finds the first tile column, after which tx just wraps. With org_x 3, width 8 and
    // a = 0 the columns run 5, 6, 7, 0.
    int tx = positive_mod(a - paint.org_x, paint.tile_w);
    for (int x = a; x < b; ++x) {
      Bits<Bpp>::store(r, x, apply(trow[tx], r, x));
      if (++tx == paint.tile_w) tx = 0;
    }
  }
};

// Calls f(writer) with the writer for the target's format and mix mode; nothing for an empty
// clip or a mode that leaves the destination as it is.
template <class F>
void with_writer(const Target& t, F&& f) {
  // On this path f is not called, so callers can't rely on results set inside it; draw_line works
  // out its step count again.
  if (!t.surface || t.clip.empty() || t.code == rop::kNop) return;
  Surface& s = *t.surface;
  std::uint8_t* row0 = s.row(0);
  with_bpp(bits_per_pixel(s.format()), [&](auto bpp) {
    constexpr int B = decltype(bpp)::value;
    if (t.code == rop::kPatCopy) {
      f(Writer<B, OpKind::Copy>{row0, s.pitch(), t.clip, t.code});
    } else if (t.code == rop::kPatInvert) {
      f(Writer<B, OpKind::Xor>{row0, s.pitch(), t.clip, t.code});
    } else {
      f(Writer<B, OpKind::Generic>{row0, s.pitch(), t.clip, t.code});
    }
  });
}

// Calls plot(x, y, i) for the pixels of the line from a towards b (b left out) that lie inside
// `clip`, i being the pixel's step from a. The minor coordinate of step i is the nearest to the
// ideal line, halves going towards a. Answers the number of steps of the whole line.
template <class Plot>
std::int64_t trace_line(Point a, Point b, const Rect& clip, Plot&& plot) {
  const std::int64_t dx = b.x - a.x, dy = b.y - a.y;
  const std::int64_t adx = std::llabs(dx), ady = std::llabs(dy);
  if (adx == 0 && ady == 0) return 0;
  // The major axis moves one pixel a step and the minor axis none or one. The names below swap x
  // and y where needed, so that one loop serves both cases.
  const bool x_major = adx >= ady;
  const std::int64_t n = x_major ? adx : ady;
  const std::int64_t m = x_major ? ady : adx;
  const std::int64_t a0 = x_major ? a.x : a.y, b0 = x_major ? a.y : a.x;
  const int sa = (x_major ? dx : dy) < 0 ? -1 : 1;
  const int sb = (x_major ? dy : dx) < 0 ? -1 : 1;
  const std::int64_t amin = x_major ? clip.left : clip.top, amax = x_major ? clip.right : clip.bottom;
  const std::int64_t bmin = x_major ? clip.top : clip.left, bmax = x_major ? clip.bottom : clip.right;

  std::int64_t lo, hi;  // steps whose major coordinate is inside the clip
  // For a0 = -5 going up, a clip of 0..10 and n = 20, steps 5 to 14 remain. Going down from 12,
  // steps 3 to 12 cover coordinates 9 to 0.
  if (sa > 0) {
    lo = std::max<std::int64_t>(0, amin - a0);
    hi = std::min<std::int64_t>(n, amax - a0);
  } else {
    lo = std::max<std::int64_t>(0, a0 - (amax - 1));
    hi = std::min<std::int64_t>(n, a0 - amin + 1);
  }
  if (lo >= hi) return n;

  const std::int64_t two_n = 2 * n, two_m = 2 * m;
  // The minor offset of step i is (2*i*m + n - 1) / (2*n), rounded down. For n = 4, m = 2 it runs
  // 0, 0, 1, 1. Starting directly at lo gives the same pixels as an unclipped walk.
  const std::int64_t start = 2 * lo * m + n - 1;
  std::int64_t q = start / two_n, r = start % two_n;
  for (std::int64_t i = lo; i < hi; ++i) {
    const std::int64_t major = a0 + sa * i;
    const std::int64_t minor = b0 + sb * q;
    if (minor >= bmin && minor < bmax) {
      if (x_major) plot(major, minor, i); else plot(minor, major, i);
    } else if ((sb > 0 && minor >= bmax) || (sb < 0 && minor < bmin)) {
      break;  // the line has left the clip for good
    }
    r += two_m;
    // One subtraction is enough because m <= n.
    if (r >= two_n) {
      r -= two_n;
      ++q;
    }
  }
  return n;
}

// With phase 20, step 3 lands on 23 and is off; step 4 wraps to 0 and is on.
bool dash_on(std::int64_t phase, std::int64_t i) { return (phase + i) % kDashPeriod < kDashOn; }

// A wide line: a square of the pen's width centred on each pixel of the thin line, joined per
// row into one run so that no pixel is drawn twice.
void draw_wide_line(const Target& t, Point a, Point b, const Pen& pen) {
  // The square covers x - half to x - half + w - 1: width 3 reaches one pixel each way, width 4
  // two back and one forward.
  const int w = pen.width, half = w / 2;
  const Rect& c = t.clip;
  const std::int64_t top = std::max<std::int64_t>(c.top, std::min(a.y, b.y) - w);
  const std::int64_t bottom = std::min<std::int64_t>(c.bottom, std::max(a.y, b.y) + w + 1);
  if (top >= bottom) return;
  // One run per visible row. The inverted start values mark rows the pen never reaches, which the
  // lo < hi test skips.
  std::vector<std::int64_t> lo(static_cast<std::size_t>(bottom - top), INT64_MAX), hi(lo.size(), INT64_MIN);
  // Centres just outside the clip can still paint inside it, so the thin line is traced against a
  // clip widened by the pen width.
  const Rect wide{static_cast<int>(std::max<std::int64_t>(INT32_MIN, std::int64_t{c.left} - w)),
                  static_cast<int>(std::max<std::int64_t>(INT32_MIN, std::int64_t{c.top} - w)),
                  static_cast<int>(std::min<std::int64_t>(INT32_MAX, std::int64_t{c.right} + w)),
                  static_cast<int>(std::min<std::int64_t>(INT32_MAX, std::int64_t{c.bottom} + w))};
  trace_line(a, b, wide, [&](std::int64_t x, std::int64_t y, std::int64_t) {
    const std::int64_t y0 = std::max(top, y - half), y1 = std::min(bottom, y - half + w);
    for (std::int64_t yy = y0; yy < y1; ++yy) {
      const std::size_t k = static_cast<std::size_t>(yy - top);
      lo[k] = std::min(lo[k], x - half);
      hi[k] = std::max(hi[k], x - half + w);
    }
  });
  Paint ink;
  ink.solid = pen.ink;
  with_writer(t, [&](const auto& wr) {
    for (std::size_t k = 0; k < lo.size(); ++k)
      if (lo[k] < hi[k]) wr.span(top + static_cast<std::int64_t>(k), lo[k], hi[k], ink);
  });
}

// The floating-point root is just an estimate; the loops correct it to the exact floor, so 24
// gives 4.
std::uint64_t isqrt(std::uint64_t v) {
  std::uint64_t r = static_cast<std::uint64_t>(std::sqrt(static_cast<long double>(v)));
  while (r > 0 && r * r > v) --r;
  while ((r + 1) * (r + 1) <= v) ++r;
  return r;
}

}  // namespace

void fill_rect(const Target& t, Rect r, const Paint& paint) {
  r = intersect(r, t.clip);
  if (r.empty()) return;
  with_writer(t, [&](const auto& w) {
    for (int y = r.top; y < r.bottom; ++y) w.span(y, r.left, r.right, paint);
  });
}

void set_pixel(const Target& t, int x, int y, std::uint32_t value) {
  with_writer(t, [&](const auto& w) { w.pixel(x, y, value); });
}

void draw_line(const Target& t, Point a, Point b, const Pen& pen, std::int64_t& phase) {
  // Wide pens draw solid whatever `dashed` says, and leave the phase alone.
  if (pen.width > 1) {
    draw_wide_line(t, a, b, pen);
    return;
  }
  std::int64_t steps = 0;
  with_writer(t, [&](const auto& w) {
    steps = trace_line(a, b, t.clip, [&](std::int64_t x, std::int64_t y, std::int64_t i) {
      if (!pen.dashed || dash_on(phase, i)) {
        w.pixel(x, y, pen.ink);
      } else if (pen.fill_gaps) {
        w.pixel(x, y, pen.gap);
      }
    });
  });
  // Advances the phase even when with_writer skipped the drawing, so later dashes don't shift.
  // From phase 20, ten steps lead to 6.
  if (steps == 0) steps = std::max(std::llabs(b.x - a.x), std::llabs(b.y - a.y));
  phase = (phase + steps) % kDashPeriod;
}

void draw_polyline(const Target& t, const Point* points, int count, bool closed, const Pen& pen) {
  std::int64_t phase = 0;
  // Segments leave out their end point, so with a thin pen a shared corner is drawn once, and an
  // open polyline's last point stays undrawn.
  for (int i = 0; i + 1 < count; ++i) draw_line(t, points[i], points[i + 1], pen, phase);
  if (closed && count > 1) draw_line(t, points[count - 1], points[0], pen, phase);
}

void fill_polygon(const Target& t, const Point* points, int count, bool winding, const Paint& paint) {
  if (count < 3) return;
  // Edges always run downwards, so dy > 0; dir remembers the original direction for the winding
  // rule. Leaving out the bottom row keeps a vertex shared by two edges from counting twice.
  struct Edge {
    std::int64_t top, bottom;  // rows top..bottom-1
    std::int64_t x_top, y_top, dx, dy;
    int dir;
    std::int64_t num;  // x * dy at the current row
  };
  std::vector<Edge> edges;
  edges.reserve(static_cast<std::size_t>(count));
  std::int64_t ymin = INT64_MAX, ymax = INT64_MIN;
  for (int i = 0; i < count; ++i) {
    Point p = points[i], q = points[(i + 1) % count];
    if (p.y == q.y) continue;
    int dir = 1;
    if (p.y > q.y) {
      std::swap(p, q);
      dir = -1;
    }
    edges.push_back(Edge{p.y, q.y, p.x, p.y, q.x - p.x, q.y - p.y, dir, 0});
    ymin = std::min(ymin, p.y);
    ymax = std::max(ymax, q.y);
  }
  if (edges.empty()) return;
  const std::int64_t y_first = std::max<std::int64_t>(ymin, t.clip.top);
  const std::int64_t y_end = std::min<std::int64_t>(ymax, t.clip.bottom);
  if (y_first >= y_end) return;
  // Sorted by top so that `next` only moves forward. The active list points into this vector,
  // which must not change from here on.
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.top < b.top; });

  struct Crossing {
    std::int64_t x;
    int dir;
  };
  std::vector<Edge*> active;
  std::vector<Crossing> xs;
  std::size_t next = 0;
  with_writer(t, [&](const auto& w) {
    for (std::int64_t y = y_first; y < y_end; ++y) {
      while (next < edges.size() && edges[next].top <= y) {
        Edge& e = edges[next++];
        // Computed for the current row, since an edge may begin above the clip.
        e.num = e.x_top * e.dy + (y - e.y_top) * e.dx;
        active.push_back(&e);
      }
      // Runs after the insertion, so edges that ended above the first visible row are added and
      // dropped at once.
      active.erase(std::remove_if(active.begin(), active.end(), [y](const Edge* e) { return e->bottom <= y; }),
                   active.end());
      xs.clear();
      for (Edge* e : active) {
        // Rounding up at both ends gives the half-open rule: crossings at 2.5 and 5 fill pixels 3
        // and 4. Adding dx to the numerator moves one row down without rounding error.
        xs.push_back(Crossing{ceil_div(e->num, e->dy), e->dir});
        e->num += e->dx;
      }
      std::sort(xs.begin(), xs.end(), [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
      if (!winding) {
        for (std::size_t i = 0; i + 1 < xs.size(); i += 2) w.span(y, xs[i].x, xs[i + 1].x, paint);
      } else {
        int wind = 0;
        for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
          // The spans between neighbouring crossings abut without overlapping. Two nested squares
          // of the same direction count 1, 2, 1 and fill solid, where even-odd leaves a hole.
          wind += xs[i].dir;
          if (wind != 0) w.span(y, xs[i].x, xs[i + 1].x, paint);
        }
      }
    }
  });
}

// Both ends of the answered run are inside the shape, so callers add 1 to xr for a span.
bool RowShape::run(std::int64_t y, std::int64_t& xl, std::int64_t& xr) const {
  if (y < top || y >= bottom || left >= right) return false;
  auto ellipse_run = [](std::int64_t l, std::int64_t r, std::int64_t t, std::int64_t b, std::int64_t yy,
                        std::int64_t& out_l, std::int64_t& out_r) {
    // Inside when X^2 B^2 + Y^2 A^2 <= A^2 B^2, with X, Y twice the distance of the pixel
    // centre from the box centre and A, B the box's width and height.
    const std::int64_t a = r - l, bb = b - t;
    const std::int64_t yc = 2 * yy + 1 - (t + b);
    // The product of two squared sizes can pass 64 bits; after the division by b2 the value is at
    // most a2 and fits again.
    const __int128 a2 = static_cast<__int128>(a) * a, b2 = static_cast<__int128>(bb) * bb;
    const __int128 rest = b2 - static_cast<__int128>(yc) * yc;
    if (rest < 0) return false;
    std::int64_t x = static_cast<std::int64_t>(isqrt(static_cast<std::uint64_t>(a2 * rest / b2)));
    // In a 4 x 4 box, row 0 has yc = -3 and a root of 2, lowered to 1, which gives pixels 1 to 2.
    // Row 1 has a root of 3 and gives 0 to 3.
    if ((x ^ (a + 1)) & 1) --x;  // X has the parity of A + 1
    // The row contains no pixel centre of the ellipse.
    if (x < 0) return false;
    out_l = (l + r - 1 - x) / 2;
    out_r = (l + r - 1 + x) / 2;
    return true;
  };
  switch (kind) {
    case Kind::Rectangle:
      xl = left;
      xr = right - 1;
      return true;
    case Kind::Ellipse: return ellipse_run(left, right, top, bottom, y, xl, xr);
    case Kind::RoundRect: {
      const std::int64_t cw = std::min(corner_w, right - left), ch = std::min(corner_h, bottom - top);
      xl = left;
      xr = right - 1;
      if (cw <= 0 || ch <= 0) return true;
      std::int64_t row;
      if (y - top < ch / 2) {
        row = y - top;
      } else if (bottom - 1 - y < ch / 2) {
        // Bottom rows use the lower half of the corner ellipse: in a shape 20 high from 0 with ch
        // = 8, y = 17 maps to row 5.
        row = ch - (bottom - y);
      } else {
        return true;
      }
      std::int64_t el, er;
      // One ellipse serves both sides: its left end counts from `left`, its right end is moved to
      // the box's right edge.
      if (!ellipse_run(0, cw, 0, ch, row, el, er)) return false;
      xl = left + el;
      xr = right - cw + er;
      return true;
    }
  }
  return false;
}

void draw_shape(const Target& t, const RowShape& shape, const Paint* brush, const Pen* pen) {
  const std::int64_t y0 = std::max<std::int64_t>(shape.top, t.clip.top);
  const std::int64_t y1 = std::min<std::int64_t>(shape.bottom, t.clip.bottom);
  if (y0 >= y1) return;
  const int w = pen ? std::max(1, pen->width) : 0;
  Paint ink;
  if (pen) ink.solid = pen->ink;
  with_writer(t, [&](const auto& wr) {
    for (std::int64_t y = y0; y < y1; ++y) {
      std::int64_t xl, xr;
      if (!shape.run(y, xl, xr)) continue;
      if (!pen) {
        if (brush) wr.span(y, xl, xr + 1, *brush);
        continue;
      }
      // The inside: the run eroded by the pen width, a diamond around each pixel.
      std::int64_t il = xl + w, ir = xr - w;
      bool has_inside = true;
      for (int k = 1; k <= w && has_inside; ++k) {
        for (std::int64_t yy : {y - k, y + k}) {
          std::int64_t a, b;
          // A row within pen reach lies outside the shape, so this whole row belongs to the
          // outline.
          if (!shape.run(yy, a, b)) {
            has_inside = false;
            break;
          }
          il = std::max(il, a + (w - k));
          ir = std::min(ir, b - (w - k));
        }
      }
      if (has_inside && il > ir) has_inside = false;
      if (!has_inside) {
        wr.span(y, xl, xr + 1, ink);
        continue;
      }
      // Three abutting spans: for a run of 0 to 9 with an inside of 1 to 8, ink takes 0 and 9 and
      // the brush the rest. Without a brush the inside is left as it was.
      if (brush) wr.span(y, il, ir + 1, *brush);
      wr.span(y, xl, il, ink);
      wr.span(y, ir + 1, xr + 1, ink);
    }
  });
}

}  // namespace platform::raster
