// For the fuzz targets and the benchmark: an environment made once per process on a device of
// its own in a temporary folder, in the fixed test face, with the shell, the drawing parts and
// one view record for layout.
#pragma once

#include "nav/html/html_doc.h"

// The view record (null when the environment could not be made); the first call makes the
// environment with a screen of the size it names.
HtmlView* HtmlTest_TempView(int screen_width = 320, int screen_height = 320);
