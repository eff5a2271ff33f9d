// The map data download: the request, the reading of the reply, its records, completion,
// failure, the time-out and the end of a request.
#include "nav/mapviewer/mapdata.h"

#include <cstdio>
#include <cstring>

#include "nav/env/helpers.h"
#include "nav/html/html_view.h"
#include "nav/mapviewer/mesh_cache.h"
#include "nav/mapviewer/mesh_key.h"
#include "nav/mapviewer/mesh_record.h"
#include "nav/mapviewer/mviewer.h"
#include "nav/mapviewer/viewer_data.h"
#include "nav/shell/shell.h"
#include "nav/shell/streams.h"
#include "nav/web/web.h"

namespace nav::viewer {
namespace {

ViewerState* st(MViewerObject* v) { return v && v->state ? *v->state : nullptr; }

// A bounded text: appends refuse to go past the buffer and report it.
struct Text {
  char* out;
  std::size_t size, used = 0;
  bool ok = true;
  Text(char* o, std::size_t n) : out(o), size(n) { out[0] = 0; }
  Text& add(const char* s) {
    const std::size_t n = std::strlen(s);
    if (!ok || used + n >= size) {
      ok = false;
      return *this;
    }
    std::memcpy(out + used, s, n + 1);
    used += n;
    return *this;
  }
  template <typename... A>
  Text& addf(const char* format, A... args) {
    char piece[128];
    std::snprintf(piece, sizeof piece, format, args...);
    return add(piece);
  }
};

// The route keys and everything after the cells.
void append_tail(ViewerState* s, Text& t, bool withRoute) {
  if (withRoute) {
    for (int i = 0; i < s->markLineCount && i < kMaxMarkLines; ++i) {
      const MarkLine& line = s->markLines[i];
      if (i == 0) {
        const MarkRecord& from = s->marks[line.from < kMaxMarks ? line.from : 0];
        if (line.style.type == 0) {
          t.addf("&POS%ld=%ld.%ld.0.0..%ld", 1L, static_cast<long>(from.lon), static_cast<long>(from.lat),
                 static_cast<long>(line.style.startDetail));
        } else {
          t.add("&SUBMIT65536=1");
          t.addf("&POS%ld=%ld.%ld.0.0..%ld.%ld", 1L, static_cast<long>(from.lon), static_cast<long>(from.lat),
                 static_cast<long>(line.style.startDetail), static_cast<long>(line.style.direction));
        }
      }
      const MarkRecord& to = s->marks[line.to < kMaxMarks ? line.to : 0];
      t.addf("&POS%ld=%ld.%ld.0.0..%ld", static_cast<long>(i + 2), static_cast<long>(to.lon),
             static_cast<long>(to.lat), static_cast<long>(line.style.goalDetail));
    }
    t.addf("&_zv_mthd=%ld", static_cast<long>(static_cast<std::int32_t>(s->markLines[0].kind)));
    if (s->summaryReceived == 0) t.add("&smmry=1");
  }
  if (s->vicsStamp[0] != 0) {
    char stamp[sizeof s->vicsStamp + 1] = {};
    std::memcpy(stamp, s->vicsStamp, sizeof s->vicsStamp);
    t.add("&vics=").add(stamp);
  }
  char stamp[sizeof s->dataStamp + 1] = {};
  std::memcpy(stamp, s->dataStamp, sizeof s->dataStamp);
  t.add("&PFL=2.150.").add(stamp);
  t.addf("&MXSZ=%ld", static_cast<long>(kReplyBufferBytes));
  const auto printable = [](char c) { return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F; };
  if (printable(s->countryCode[0]) && printable(s->countryCode[1])) {
    const char country[3] = {s->countryCode[0], s->countryCode[1], 0};
    t.addf("&CTRY=%s", country);
  }
}

// The cell of the check centre moves to the front of keys[0 .. count-1].
void centre_first(ViewerState* s, MeshKey* keys, int count) {
  std::int32_t lon = s->checkCentreLon, lat = s->checkCentreLat;
  if (lon == kNoCoordinate || lat == kNoCoordinate || s->checkScaleClass < 0 || s->checkScaleClass >= kLevelCount)
    return;
  to_internal(s, lon, lat);
  MeshKey centre{};
  if (!MeshKey_FromPoint(s, lat, lon, s->checkScaleClass, centre)) return;
  for (int i = 1; i < count; ++i) {
    if (MeshKey_Equal(keys[i], centre)) {
      const MeshKey k = keys[i];
      std::memmove(keys + 1, keys, static_cast<std::size_t>(i) * sizeof(MeshKey));
      keys[0] = k;
      return;
    }
  }
}

// The request text into requestUrl; the number of cells it holds, or -1 when not even one fits.
int build_url(ViewerState* s, IShell* shell, const MeshKey* keys, int count) {
  const bool withRoute = s->missingCount > 0 && s->markLineCount > 0;
  char head[sizeof s->requestUrl];
  Text h(head, sizeof head);
  h.add(s->serverUrl).add(std::strchr(s->serverUrl, '?') ? "&" : "?");
  const std::uint32_t cls = shell ? IShell_ActiveApplet(shell) : 0;
  if (cls != 0)
    h.addf("CLASSID=0x%08X&MESH=", static_cast<unsigned>(cls));
  else
    h.add("MESH=");
  char tail[sizeof s->requestUrl];
  Text tl(tail, sizeof tail);
  append_tail(s, tl, withRoute);
  if (!h.ok || !tl.ok) return -1;
  Text t(s->requestUrl, sizeof s->requestUrl);
  t.add(head);
  int sent = 0;
  for (int i = 0; i < count; ++i) {
    char code[kMeshCodeSize] = {};
    MeshKey_ToCode(s, keys[i], code);
    // The cell goes in only when the rest of the request still fits after it.
    const std::size_t need = (i ? 1 : 0) + std::strlen(code);
    if (t.used + need + tl.used >= sizeof s->requestUrl) break;
    if (i) t.add(".");
    t.add(code);
    ++sent;
  }
  if (count > 0 && sent == 0) return -1;
  t.add(tail);
  return t.ok ? sent : -1;
}

void free_receive(ViewerState* s) {
  Helper_Free(s->receiveBuffer);
  s->receiveBuffer = nullptr;
  s->receivedBytes = 0;
}

// Out of memory during a request: 32, (32, 16), the request ends; no view restore, no (16, x).
void out_of_memory(MViewerObject* v, ViewerState* s) {
  s->lastError = kErrorNoMemory;
  Viewer_Notify(s, kNotifyDraw, 16);
  MapData_EndRequest(v);
  s->downloading = 0;
}

void finish_failed(MViewerObject* v, ViewerState* s) {
  MapData_EndRequest(v);
  s->downloading = 0;
  MapView_RestoreSaved(s);
  Viewer_Notify(s, kNotifyDownload, 1);
}

bool name_is(const std::uint8_t* name, const char* text) {
  return std::memcmp(name, text, std::strlen(text)) == 0;
}

// ICON_T and MARK_T: kept only when the data decodes to a picture with a size; then stored and
// put in place of the previous sheet. 1 taken.
int take_sheet(MViewerObject* v, ViewerState* s, const std::uint8_t* data, std::uint32_t n, const char* base,
               const char* store, IImage** slot) {
  if (n == 0 || n > 0x7FFFFFFFu) return 0;
  IImage* image = HtmlView_ImageFromBytes(v->shell, data, static_cast<int>(n));
  if (!image) return 0;
  NavImageInfo info{};
  IImage_GetInfo(image, &info);
  if (info.width == 0 || info.height == 0) {
    IImage_Release(image);
    return 0;
  }
  char entry[16];
  Store_ImageEntryName(base, data, n, entry);
  Store_Write(v->shell, v->module, entry, store, data, n);
  IImage_SetParm(image, 3, NAV_ROP_TRANSPARENT, -1);
  if (*slot) IImage_Release(*slot);
  *slot = image;
  (void)s;
  return 1;
}

enum class Step { kGoOn, kStop, kGone };

// One mesh record for missingKeys[index]; the block is the record's own copy.
Step take_mesh(ViewerState* s, int index, std::uint8_t* block, std::uint32_t n) {
  if (index >= s->missingCount) {
    Helper_Free(block);
    return Step::kGoOn;
  }
  const MeshKey& key = s->missingKeys[index];
  if (n < 2 || block[0] != 'K' || block[1] != 'V') {
    Helper_Free(block);
    return Step::kGoOn;
  }
  if (n == 2) {
    Helper_Free(block);
    MeshCache_Insert(s, key, nullptr, 2);
    return Step::kGoOn;
  }
  if (n < 96 || static_cast<std::uint64_t>(n) != 96u + MeshRecord_PayloadLength(block) ||
      !MeshRecord_Check(block, n).ok()) {
    Helper_Free(block);
    s->downloadFailed = 1;
    return Step::kStop;
  }
  if (MeshCache_Insert(s, key, block, n) < 0) Helper_Free(block);
  return Step::kGoOn;
}

}  // namespace

int Viewer_Notify(ViewerState* s, std::uint32_t category, std::uint32_t code, std::uintptr_t param) {
  if (!s || !s->notifyFn) return 1;
  return s->notifyFn(category, code, param, s->notifyData);
}

void MapView_RestoreSaved(ViewerState* s) {
  s->scaleClass = s->pendingScaleClass = s->savedScaleClass;
  s->zoom = s->pendingZoom = s->savedZoom;
  s->pendingAngle = s->angle;
  s->centreLon = s->savedCentreLon;
  s->centreLat = s->savedCentreLat;
  std::int32_t lon = s->savedCentreLon, lat = s->savedCentreLat;
  to_interface(s, lon, lat);
  s->pendingCentreLon = lon;
  s->pendingCentreLat = lat;
}

void MapData_EndRequest(MViewerObject* v) {
  ViewerState* s = st(v);
  if (!s) return;
  const bool running = s->receiveBuffer != nullptr;
  EnvCallback& cb = s->responseCallback;
  if (cb.cancel) cb.cancel(&cb);
  cb.cancel = nullptr;
  cb.cancel_data = nullptr;
  if (EnvContext* env = Env_Current()) env->ring.cancel(&cb);
  Nav_ReleaseAndClear(s->response);
  free_receive(s);
  s->reloadRunning = 0;
  // Timers are keyed by their callback: only a request of this viewer may cancel one.
  if (running && v->shell) IShell_CancelTimer(v->shell, MapData_OnTimeout, v);
}

int MapData_BuildRequest(MViewerObject* v, const MeshKey* keys, int count) {
  ViewerState* s = st(v);
  if (!s) return 0;
  if (!s->web) {
    s->lastError = kErrorNoTarget;
    return 0;
  }
  if (count < 0) count = 0;
  if (count > kCacheSlots) count = kCacheSlots;
  MeshKey order[kCacheSlots];
  if (count > 0) {
    std::memcpy(order, keys, static_cast<std::size_t>(count) * sizeof(MeshKey));
    centre_first(s, order, count);
  }
  const int sent = build_url(s, v->shell, order, count);
  if (sent < 0) {
    s->lastError = kErrorDegenerate;
    return 0;
  }
  if (count > 0) {
    // Records match keys by position: missingKeys holds exactly the cells sent, in their order.
    std::memcpy(s->missingKeys, order, static_cast<std::size_t>(sent) * sizeof(MeshKey));
    s->missingCount = static_cast<std::int16_t>(sent);
  }
  s->requestCut = sent < count ? 1 : 0;
  s->receivedBytes = 0;
  s->downloadFailed = 1;
  s->receiveBuffer = static_cast<std::uint8_t*>(Helper_Malloc(kReplyBufferBytes));
  if (!s->receiveBuffer) {
    s->lastError = kErrorNoMemory;
    Viewer_Notify(s, kNotifyDraw, 16);
    return 0;
  }
  // A request whose time-out cannot be armed could wait for ever: it is not sent. (The shell
  // keys its timers by callback, so a refusal means another viewer's request is running.)
  if (!v->shell || IShell_SetTimer(v->shell, s->timeoutMs, MapData_OnTimeout, v) != 0) {
    free_receive(s);
    s->lastError = kErrorNoMemory;
    return 0;
  }
  EnvCallback& cb = s->responseCallback;
  cb = EnvCallback{};
  cb.notify = MapData_OnResponse;
  cb.notify_data = v;
  NavOps<IWebOpsTable>(s->web)->GetResponse(s->web, &s->response, &cb, s->requestUrl, WOPT_HANDLER_CTX,
                                            reinterpret_cast<std::uintptr_t>(v), WOPT_ON_STATUS,
                                            reinterpret_cast<std::uintptr_t>(&MapData_OnStatus), WOPT_END);
  return 1;
}

void MapData_OnStatus(std::uintptr_t viewer, std::int32_t stage, std::int32_t) {
  ViewerState* s = st(reinterpret_cast<MViewerObject*>(viewer));
  if (s) Viewer_Notify(s, kNotifyStatus, static_cast<std::uint32_t>(stage), 0);
}

void MapData_OnTimeout(void* viewer) {
  auto* v = static_cast<MViewerObject*>(viewer);
  ViewerState* s = st(v);
  if (!s) return;
  Nav_ReleaseAndClear(s->response);
  MapData_OnResponse(v);
}

void MapData_OnResponse(void* viewer) {
  auto* v = static_cast<MViewerObject*>(viewer);
  ViewerState* s = st(v);
  if (!s || !s->downloading) return;
  if (!s->response || !s->receiveBuffer) return finish_failed(v, s);
  const WebRespInfo* info = IWebResponse_GetInfo(s->response);
  if (!info) return out_of_memory(v, s);
  if (info->status <= 0) {
    if (info->status == -2) return out_of_memory(v, s);
    return finish_failed(v, s);
  }
  const std::uint32_t limit = kReplyBufferBytes - 1;
  const std::int32_t room = static_cast<std::int32_t>(limit - s->receivedBytes);
  const std::int32_t got = info->body && room > 0 ? AStream_Read(info->body, s->receiveBuffer + s->receivedBytes, room) : 0;
  if (got == -2) {
    ISource_Readable(info->body, &s->responseCallback);
    return;
  }
  if (got < 0) return finish_failed(v, s);
  if (got > 0) {
    s->receivedBytes += static_cast<std::uint32_t>(got > room ? room : got);
    ISource_Readable(info->body, &s->responseCallback);
    return;
  }
  if (info->status != 200 || s->receivedBytes == 0 || s->receiveBuffer[0] != 0x1A) return finish_failed(v, s);
  MapData_HandleBody(v);
}

void MapData_HandleBody(MViewerObject* v) {
  ViewerState* s = st(v);
  if (!s || !s->receiveBuffer) return;
  s->downloadFailed = 0;
  const std::uint8_t* buf = s->receiveBuffer;
  const std::uint64_t received = s->receivedBytes;
  std::uint64_t pos = 0;
  int meshCount = 0;
  bool newData = false;
  for (;;) {
    if (pos + kReplyHeaderBytes > received) break;
    const std::uint8_t* head = buf + pos;
    if (head[0] != 0x1A || head[1] == 0) break;
    const std::uint32_t n = Mesh_U32(head + 15);
    // 64-bit: a length near 2^32 ends the reply instead of wrapping round.
    if (pos + kReplyHeaderBytes + n > received) break;
    const std::uint8_t* name = head + 2;
    const std::uint8_t* data = head + kReplyHeaderBytes;
    pos += kReplyHeaderBytes + static_cast<std::uint64_t>(n);
    auto* block = static_cast<std::uint8_t*>(Helper_Malloc(n ? n : 1));
    if (!block) return out_of_memory(v, s);
    if (n) std::memcpy(block, data, n);
    Step step = Step::kGoOn;
    if (name_is(name, "PALETTE_T")) {
      if (Palette_Receive(v->shell, v->module, s, block, n) == 1) {
        std::memcpy(s->dataStamp, s->paletteStamp, sizeof s->dataStamp);
        newData = true;
      } else {
        Helper_Free(block);
      }
    } else if (name_is(name, "ICON_T")) {
      if (take_sheet(v, s, block, n, "icon", "icon.db", &s->iconImage)) newData = true;
      Helper_Free(block);
    } else if (name_is(name, "ERROR_T")) {
      if (n >= 8 && Mesh_U32(block) == 0 && s->notifyFn) {
        const std::uint32_t code = Mesh_U32(block + 4);
        Helper_Free(block);
        block = nullptr;
        if (Viewer_Notify(s, kNotifyDraw, 32, code) == 0) step = Step::kStop;
        if (s->receiveBuffer != buf) step = Step::kGone;
      }
      Helper_Free(block);
    } else if (name_is(name, "SUMMARY_T")) {
      const std::uint32_t legs = n >= 4 ? Mesh_U16(block + 2) : 0xFFFFFFFFu;
      if (n >= 4 && static_cast<std::uint64_t>(n) >= 32u + 32u * legs && legs == static_cast<std::uint32_t>(s->markLineCount) &&
          legs <= kMaxMarkLines) {
        for (std::uint32_t i = 0; i < legs; ++i) {
          s->markLines[i].length = Mesh_U32(block + 32 + 32 * i);
          s->markLines[i].value2 = Mesh_U32(block + 32 + 32 * i + 4);
        }
        s->summaryReceived = 1;
      }
      Helper_Free(block);
    } else if (name_is(name, "MESSAGE_T")) {
      if (s->notifyFn) {
        auto* text = static_cast<char*>(Helper_Malloc(static_cast<std::size_t>(n) + 1));
        if (!text) {
          Helper_Free(block);
          return out_of_memory(v, s);
        }
        std::memcpy(text, block, n);
        Helper_Free(block);
        block = nullptr;
        const int answer = Viewer_Notify(s, kNotifyDraw, 64, reinterpret_cast<std::uintptr_t>(text));
        Helper_Free(text);
        if (answer == 0) step = Step::kStop;
        if (s->receiveBuffer != buf) step = Step::kGone;
      }
      Helper_Free(block);
    } else if (name_is(name, "VICS_T")) {
      if (n >= 16) {
        std::memcpy(s->vicsStamp, block, 16);
        s->vicsStamp[15] = 0;
      }
      Helper_Free(block);
    } else if (name_is(name, "MARK_T")) {
      if (take_sheet(v, s, block, n, "mark", "mark.db", &s->shieldImage)) newData = true;
      Helper_Free(block);
    } else if (name[0] >= '0' && name[0] <= '9') {
      step = take_mesh(s, meshCount++, block, n);
    } else {
      Helper_Free(block);
    }
    // A callback that cancelled the download or started another one ended this reply.
    if (step == Step::kGone) return;
    if (step == Step::kStop) break;
    if (meshCount >= s->missingCount + 2) break;
  }

  // Completion.
  const bool reload = s->reloadRunning != 0;
  MapData_EndRequest(v);
  s->downloading = 0;
  // A reload whose reply still leaves the viewer without its data has failed: the map screen's
  // bounded retries take over instead of a redraw that would ask again.
  if (reload && (!s->paletteData || !s->iconImage)) s->downloadFailed = 1;
  if (s->downloadFailed) {
    MapView_RestoreSaved(s);
    Viewer_Notify(s, kNotifyDownload, 1);
    return;
  }
  bool redraw = true, centrePresent = true;
  if (meshCount == s->missingCount && meshCount > 0) {
    std::int32_t lon = s->checkCentreLon, lat = s->checkCentreLat;
    to_internal(s, lon, lat);
    MeshKey key{};
    int slot = -1;
    const bool found = s->checkScaleClass >= 0 && s->checkScaleClass < kLevelCount &&
                       MeshKey_FromPoint(s, lat, lon, s->checkScaleClass, key) && MeshCache_Find(s, key, &slot);
    if (!found) {
      centrePresent = false;
      MapView_RestoreSaved(s);
      redraw = Viewer_Notify(s, kNotifyDraw, 2) == 1;
    }
  }
  if (newData) {
    Viewer_Notify(s, kNotifyDownload, 16);
    return;
  }
  if (centrePresent) {
    s->savedCentreLon = s->requestCentreLon;
    s->savedCentreLat = s->requestCentreLat;
    s->savedScaleClass = s->requestScaleClass;
    s->savedZoom = s->requestZoom;
  }
  if (redraw) {
    // The drawing that sent the request has usually made its view the current one already (drawn
    // from the cache meanwhile): the cells that came must not be refused as an unchanged view
    // (0x100). The redraw draws what is cached and asks for nothing (0x400): a cell the server
    // answered with no map data would otherwise be asked for again at once, for ever. Only when
    // the request had to leave cells out and every cell it named came does the redraw ask for
    // the rest: each such round brings at least one cell, so the rounds end.
    const bool askForRest = s->requestCut && meshCount == s->missingCount && meshCount > 0;
    s->drawFlags |= askForRest ? 0x100u : 0x500u;
    IMViewer_Ops(v)->Redraw(v);
  }
  Viewer_Notify(s, kNotifyDownload, 0);
}

}  // namespace nav::viewer
