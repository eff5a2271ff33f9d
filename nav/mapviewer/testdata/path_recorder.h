// A graphics target that writes down every primitive drawn through it, in screen coordinates and
// drawing order, and hands each on to a real target when it has one (the drawing's path file,
// the fuzz target's sink). One primitive a line:
//   L x1 y1 x2 y2 RRGGBB                 line
//   P n x1 y1 ... RRGGBB                 polyline (a frame of DrawRect without fill: 5 points)
//   F n x1 y1 ... RRGGBB RRGGBB          filled polygon: pen, fill (DrawRect with fill: 4 points)
//   D x y RRGGBB                         point
//   E cx cy rx ry FILL RRGGBB RRGGBB     ellipse: FILL 0 or 1, pen, fill
//   T x y RRGGBB TEXT                    a text of the display (UTF-8, to the end of the line),
//                                        for information: its glyphs are the font's
// A polygon drawn with the fill mode off is written as its closed polyline.
#pragma once

#include <cstdint>
#include <string>

#include "nav/draw/draw.h"

namespace nav::viewer::testdata {

class PathRecorder {
 public:
  // `target` may be null: then nothing is drawn, only written down (and the pen, fill colour,
  // fill mode and clip are kept here).
  explicit PathRecorder(IGraphics* target = nullptr, bool keepText = true, IDisplay* displayTarget = nullptr);
  ~PathRecorder();
  PathRecorder(const PathRecorder&) = delete;
  PathRecorder& operator=(const PathRecorder&) = delete;

  IGraphics* graphics() { return &object_; }
  // A display whose texts are written down as T records and handed on to `displayTarget`; without
  // one, every font is 12 pixels high (ascent 10) and every character 6 pixels wide.
  IDisplay* display() { return &displayObject_; }
  const std::string& text() const { return text_; }
  std::uint64_t primitives() const { return count_; }
  void clear() {
    text_.clear();
    count_ = 0;
  }

  struct Object : IGraphics {
    std::int32_t refs;
    PathRecorder* owner;
  };
  struct DisplayObject : IDisplay {
    std::int32_t refs;
    PathRecorder* owner;
  };

 private:
  friend struct RecorderOps;
  friend struct DisplayRecorderOps;
  void add(const std::string& line);

  Object object_;
  IGraphicsOps table_{};
  DisplayObject displayObject_;
  IDisplayOps displayTable_{};
  IDisplay* displayTarget_;
  NavRGB textColour_ = 0;
  IFont* fonts_[4] = {};
  IGraphics* target_;
  bool keepText_;
  std::string text_;
  std::uint64_t count_ = 0;
  NavRGB pen_ = 0, fill_ = 0;
  int fillMode_ = 0;
  NavClip clip_{1, {0, 0, 0, 0}, 0};
};

}  // namespace nav::viewer::testdata
