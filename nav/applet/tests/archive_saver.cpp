// Saves "cache.db" in the data folder "\Nav\" of the device again and again, alternating the
// two packages of archive_saves.h, for the crash tests of IArchive_WriteAll.
//   archive_saver serve     the saver server of platform/testing/kill_harness.h
//   archive_saver saves N   N saves (package 1 first), answering "saved K" after each
#include <cstdlib>
#include <cstring>

#include "nav/applet/archive.h"
#include "nav/applet/tests/archive_saves.h"
#include "nav/draw/draw.h"
#include "nav/env/classes.h"
#include "nav/env/env.h"
#include "nav/services/services.h"
#include "nav/shell/shell.h"
#include "nav/web/web.h"
#include "platform/testing/kill_harness.h"

namespace {

int ignore_notify(std::uint32_t, std::uint32_t, std::uintptr_t, void*) { return 1; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  Shell_Register();
  Draw_Register();
  Services_Register();
  Web_Register();
  EnvSettings settings{};
  settings.screen_width = 240;
  settings.screen_height = 320;
  settings.notify = ignore_notify;
  const char16_t dir[] = u"\\Nav\\";
  std::memcpy(settings.data_dir, dir, sizeof dir);
  EnvContext* env = Env_Create(&settings);
  if (!env) return 3;
  IArchive* archive = nullptr;
  if (Archive_New(Env_GetShell(env), Env_GetModule(env), &archive) != NAV_SUCCESS) return 3;
  const archivesaves::Package packages[2] = {archivesaves::package(0), archivesaves::package(1)};
  auto save = [&](long round) {
    const auto& p = packages[(round + 1) % 2];
    return IArchive_WriteAll(archive, archivesaves::kPackage, p.entries.data(), static_cast<int>(p.entries.size()),
                             &archivesaves::kDate);
  };
  int status = 2;
  if (std::strcmp(argv[1], "serve") == 0) {
    status = platform::test::serve_savers([&](long round) { save(round); });
  } else if (std::strcmp(argv[1], "saves") == 0 && argc == 3) {
    for (long round = 0, n = std::atol(argv[2]); round < n; ++round) {
      const int written = save(round);
      std::printf("saved %d\n", written);
      std::fflush(stdout);
    }
    status = 0;
  }
  IArchive_Release(archive);
  Env_Destroy(env);
  Env_ClearClasses();
  return status;
}
