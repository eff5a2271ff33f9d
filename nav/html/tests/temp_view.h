// For the fuzz targets and the benchmark: an environment made once per process on a device of
// its own in a temporary folder, in the fixed test face, with the shell, the drawing parts and
// one view record for layout.
#pragma once

#include "nav/html/html_doc.h"

// The view record (null when the environment could not be made).
HtmlView* HtmlTest_TempView();
