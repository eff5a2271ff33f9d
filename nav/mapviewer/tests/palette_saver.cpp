// Rewrites the viewer's stores in the data folder "\Nav\" of the device, for the crash tests of
// the viewer's stores.
//   palette_saver write     one write of "palette.db" with stamp "B000000000", answering "stored"
//   palette_saver reply     a viewer handles the map server's reply with the town's palette, icon
//                           sheet and shield sheet (its three stores rewritten), answering "stored"
#include <cstdio>
#include <cstring>

#include "nav/applet/tests/saver_env.h"
#include "nav/env/helpers.h"
#include "nav/mapviewer/mapdata.h"
#include "nav/mapviewer/mviewer.h"
#include "nav/mapviewer/testdata/palette_builder.h"
#include "nav/mapviewer/testdata/town_builder.h"
#include "nav/mapviewer/viewer_data.h"
#include "tools/map-fixture/map_server.h"

namespace {

int on_note(std::uint32_t, std::uint32_t, std::uintptr_t, void* data) {
  *static_cast<int*>(data) += 1;
  return 1;
}

// The reply the map server gives a viewer whose data stamp was reset, handed to the viewer's
// record loop as the end of its body would hand it.
int handle_reply(EnvContext* env) {
  IMViewer* viewer = nullptr;
  if (IMViewer_Create(Env_GetShell(env), Env_GetModule(env), &viewer) != 0) return 3;
  int notes = 0;
  IMViewer_Ops(viewer)->SetNotify(viewer, on_note, &notes);
  const mapfixture::MapServer server(nav::viewer::testdata::BuildTown());
  const std::string body = server.reply("/map?CLASSID=0x20000B3F&MESH=&PFL=2.150.0000000000&MXSZ=163840");
  nav::viewer::ViewerState* s = IMViewer_State(viewer);
  s->receiveBuffer = static_cast<std::uint8_t*>(Helper_Malloc(body.size()));
  std::memcpy(s->receiveBuffer, body.data(), body.size());
  s->receivedBytes = static_cast<std::uint32_t>(body.size());
  s->downloading = 1;
  nav::viewer::MapData_HandleBody(static_cast<MViewerObject*>(viewer));
  const bool taken = std::strcmp(s->dataStamp, nav::viewer::testdata::kTownStamp) == 0 && s->iconImage && s->shieldImage;
  IMViewer_Release(viewer);
  return taken ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const bool write = std::strcmp(argv[1], "write") == 0, reply = std::strcmp(argv[1], "reply") == 0;
  if (!write && !reply) return 2;
  EnvContext* env = savertest::create_env();
  if (!env) return 3;
  int failed = 0;
  if (write) {
    nav::viewer::testdata::PaletteDescription d;
    d.stamp = "B000000000";
    const auto palette = nav::viewer::testdata::BuildPalette(d);
    failed = nav::viewer::Store_Write(Env_GetShell(env), Env_GetModule(env), "default.vlf", "palette.db",
                                      palette.data(), static_cast<std::uint32_t>(palette.size()));
  } else {
    failed = handle_reply(env);
  }
  if (!failed) std::printf("stored\n");
  std::fflush(stdout);
  Env_Destroy(env);
  Env_ClearClasses();
  return failed ? 1 : 0;
}
