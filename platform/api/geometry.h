// Points, sizes and rectangles, shared by windows and drawing.
#pragma once

#include "platform/api/types.h"

#ifndef PLATFORM_GEOMETRY_TYPES
#define PLATFORM_GEOMETRY_TYPES
struct POINT {
  LONG x;
  LONG y;
};
using LPPOINT = POINT*;

struct SIZE {
  LONG cx;
  LONG cy;
};
using LPSIZE = SIZE*;

// Right and bottom are exclusive.
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;
#endif
