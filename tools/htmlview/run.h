// htmlview run: a viewer object on a host window of its own, fetching a page's pictures.
#pragma once

namespace htmlview {

// The options after "run". -> the exit code (0, or 2 with one line for bad options).
int run(int argc, char** argv);

}  // namespace htmlview
