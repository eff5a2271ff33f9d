// Saves "cache.db" in the data folder "\Nav\" of the device again and again, alternating the
// two packages of archive_saves.h, for the crash tests of IArchive_WriteAll.
//   archive_saver serve     the saver server of platform/testing/kill_harness.h
//   archive_saver saves N   N saves (package 1 first), answering "saved K" after each
#include <cstring>

#include "nav/applet/archive.h"
#include "nav/applet/tests/archive_saves.h"
#include "nav/applet/tests/saver_env.h"
#include "platform/testing/kill_harness.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  EnvContext* env = savertest::create_env();
  if (!env) return 3;
  IArchive* archive = nullptr;
  if (Archive_New(Env_GetShell(env), Env_GetModule(env), &archive) != NAV_SUCCESS) return 3;
  const archivesaves::Package packages[2] = {archivesaves::package(0), archivesaves::package(1)};
  auto save = [&](long round) {
    const auto& p = packages[(round + 1) % 2];
    return IArchive_WriteAll(archive, archivesaves::kPackage, p.entries.data(), static_cast<int>(p.entries.size()),
                             &archivesaves::kDate);
  };
  const int status = platform::test::saver_main(argc, argv, save);
  IArchive_Release(archive);
  Env_Destroy(env);
  Env_ClearClasses();
  return status;
}
