// htmlview markup: a page in the system's own markup shown through the markup viewer control,
// with its soft keys and every link it notifies printed.
#pragma once

namespace htmlview {

// The options after "markup". -> the exit code (0, or 2 with one line for bad options).
int markup(int argc, char** argv);

}  // namespace htmlview
