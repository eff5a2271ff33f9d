// A shell for the drawing tests, until the environment's own shell is in: CreateInstance from
// the class table with the one display and the environment's fonts, timers on the
// environment's table, Resume onto the ring. Registered as the environment's shell part.
#pragma once

namespace drawtest {

void register_test_shell();

}  // namespace drawtest
