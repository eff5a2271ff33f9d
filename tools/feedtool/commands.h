// The subcommands of feedtool, one function each (argv holds the words after the command's
// name). Each returns the exit code: 0 success, 1 the work failed, 2 a bad command line.
#pragma once

int FeedtoolGet(int argc, char** argv);
extern const char* const kFeedtoolGetUsage;
