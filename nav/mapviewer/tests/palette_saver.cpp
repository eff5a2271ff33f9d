// Rewrites "palette.db" in the data folder "\Nav\" of the device with a palette of stamp
// "B000000000", for the crash tests of the viewer's stores.
//   palette_saver write     one write, answering "stored" after it
#include <cstdio>
#include <cstring>

#include "nav/applet/tests/saver_env.h"
#include "nav/mapviewer/testdata/palette_builder.h"
#include "nav/mapviewer/viewer_data.h"

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "write") != 0) return 2;
  EnvContext* env = savertest::create_env();
  if (!env) return 3;
  nav::viewer::testdata::PaletteDescription d;
  d.stamp = "B000000000";
  const auto palette = nav::viewer::testdata::BuildPalette(d);
  const int failed = nav::viewer::Store_Write(Env_GetShell(env), Env_GetModule(env), "default.vlf", "palette.db",
                                              palette.data(), static_cast<std::uint32_t>(palette.size()));
  if (!failed) std::printf("stored\n");
  std::fflush(stdout);
  Env_Destroy(env);
  Env_ClearClasses();
  return failed ? 1 : 0;
}
