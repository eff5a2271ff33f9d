// Hands the files, device and media parts to the environment and the shell: the class table
// (file manager, heap, media, sound, telephony), the device texts, the shell's resource files on
// disk (opened through a new file manager) and its browser, mail and dialler service. The host
// calls it next to Shell_Register(), before the environment is created.
#pragma once

struct EnvContext;
struct ShellResFile;

void Services_Register();

// The shell's opener of resource files on disk: a new file manager on the environment's shell
// and module opens `name` for reading below the data directory (names that leave it are
// refused); reads and forward skips never pass the file's size.
bool Services_OpenResFile(EnvContext* env, const char* name, ShellResFile* file);
