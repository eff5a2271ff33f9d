// The furniture drawn over a map view: marks, the orientation image and the scale bar (the
// drawing entry points are declared with the layers in mapdraw.h); here the parts the tests and
// tools reach on their own.
#pragma once

#include <cstdint>
#include <string>

struct IDisplay;
struct IImage;

namespace nav::viewer {

// The scale bar's step for q pixels per kilometre and a maximum length m: the first step (largest
// first) shorter than 2m, with its text; with none, the last step's length and no text.
struct ScaleBarStep {
  int metres;
  int length;  // pixels
  bool withText;
};
ScaleBarStep ScaleBar_Choose(std::int64_t q, int maxLength, bool miles);
// "300m", "2km", "1 mi.", "0.5mi.", "0.03mi.", "0.005mi." (a mile counted as 1,600 m).
std::string ScaleBar_Text(int metres, bool miles);

// The image at (x, y) at magnification 1, 2, 4 or 8 (through a magenta-keyed bitmap and the
// destination's transform); 1 drawn, 0 for any other magnification or a failure.
int MapDraw_OverlayImage(IDisplay* display, IImage* image, int x, int y, std::uint32_t magnification);

}  // namespace nav::viewer
