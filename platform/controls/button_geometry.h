// Where a button draws its parts, so that tests and owner code agree with the drawing.
#pragma once

#include "platform/api/buttons.h"
#include "platform/api/geometry.h"

namespace platform::controls {

// The box of a check box or radio button is kBoxSize pixels square, centred vertically at the
// left edge (at the right with BS_LEFTTEXT); the text starts kTextGap pixels beside it.
constexpr int kBoxSize = 13;
constexpr int kTextGap = 4;

struct CheckGeometry {
  RECT box;
  RECT text;
};

inline CheckGeometry check_geometry(const RECT& client, DWORD style) {
  const int top = client.top + (client.bottom - client.top - kBoxSize) / 2;
  CheckGeometry g;
  if (style & BS_LEFTTEXT) {
    g.box = {client.right - kBoxSize, top, client.right, top + kBoxSize};
    g.text = {client.left, client.top, g.box.left - kTextGap, client.bottom};
  } else {
    g.box = {client.left, top, client.left + kBoxSize, top + kBoxSize};
    g.text = {g.box.right + kTextGap, client.top, client.right, client.bottom};
  }
  return g;
}

// The check mark is a tick three pixels thick: for each row offset i of 0..2 a line from
// (3, 5 + i) to (5, 7 + i) and on to (10, 2 + i), relative to the box (end points left out).
// Its lowest point, (box.left + 5, box.top + 7 + i), lies on every tick.
inline POINT check_mark_point(const RECT& box) { return {box.left + 5, box.top + 8}; }
// A checked radio button fills a dot of the middle of its circle.
inline RECT radio_dot(const RECT& box) { return {box.left + 4, box.top + 4, box.left + 9, box.top + 9}; }

}  // namespace platform::controls
