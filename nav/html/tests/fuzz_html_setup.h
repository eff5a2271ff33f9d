// The fuzz targets' environment, made once per process on a device of its own in a temporary
// folder, in the fixed test face: the shell, the drawing parts and one view record.
#pragma once

#include "nav/html/html_doc.h"

// The view record (null when the environment could not be made).
HtmlView* FuzzHtml_View();
