// The voice prompt queue, the vibration alert and the announcements of route guidance.
//
// Prompts are entries of "guidance.bar" (a 12-byte media header, then a RIFF WAVE). They wait in
// a ring of 40 slots and are played one after another through the environment's IMedia, polled
// by a timer: 2,000 ms after the first prompt of a burst, then every 100 ms. The player reports
// on the user-interface thread (the environment posts its statuses through the event ring), so
// the queue takes no lock; a player is released only after its status call has returned.
#include <cstring>

#include "nav/applet/core/core.h"
#include "nav/env/class_ids.h"
#include "nav/map/map.h"
#include "nav/map/session.h"
#include "nav/services/media.h"
#include "nav/shell/shell.h"

namespace {

constexpr const char* kPackage = "guidance.bar";
constexpr std::uint32_t kSlots = 40;
constexpr std::uint32_t kMostWaiting = kSlots - 1;
constexpr std::uint32_t kFirstPollMs = 2000, kPollMs = 100, kVibrateMs = 1000;
constexpr int kSettingVoice = 3;
constexpr int kMediaUtilNoPlayer = 2306;

VoiceState* voice_of(MViewerApp* app) { return app && app->map ? &app->map->voice : nullptr; }

bool queue_empty(const VoiceState& v) { return v.queueWrite == v.queueRead; }
std::uint32_t waiting(const VoiceState& v) { return (v.queueWrite + kSlots - v.queueRead) % kSlots; }

const IMediaOps* media_ops(IMedia* m) { return static_cast<const IMediaOps*>(m->ops); }
const ISoundOps* sound_ops(ISound* s) { return static_cast<const ISoundOps*>(s->ops); }

void release_player(MViewerApp* app) {
  VoiceState& v = app->map->voice;
  if (v.player) {
    media_ops(v.player)->Stop(v.player);
    Nav_ReleaseAndClear(v.player);
  }
  if (v.promptData) IShell_FreeResData(app->shell, v.promptData);
  v.promptData = nullptr;
  v.mediaData = nullptr;
  v.mediaSize = 0;
}

void Voice_OnPollTimer(void* data);

// Playback ended: the next prompt is due. The player is released by the next poll (or a stop),
// never inside its own status call.
void Voice_OnMediaNotify(void* data, const MediaNotify* record) {
  auto* app = static_cast<MViewerApp*>(data);
  VoiceState* v = voice_of(app);
  if (!v || !record || record->command != MEDIA_CMD_PLAY || record->status != MEDIA_STATUS_ENDED) return;
  if (!queue_empty(*v)) {
    v->queueRead = (v->queueRead + 1) % kSlots;
    v->playing = 0;
  }
}

}  // namespace

int Voice_StartPrompt(MViewerApp* app, std::uint32_t prompt) {
  if (!app || !app->map) return 0;
  VoiceState& v = app->map->voice;
  release_player(app);
  v.mediaKind = 1;
  std::uint32_t size = 0;
  v.promptData = IShell_LoadResDataEx(app->shell, kPackage, static_cast<std::int32_t>(prompt), RESTYPE_IMAGE_DATA,
                                      nullptr, &size);
  if (!v.promptData) return 0;
  const auto* entry = static_cast<const std::uint8_t*>(v.promptData);
  const std::uint32_t header = size > 0 ? entry[0] : 0;
  if (header == 0 || header >= size) {  // a header as long as the entry or longer leaves no sound
    release_player(app);
    return 0;
  }
  v.mediaData = entry + header;
  v.mediaSize = size - header;
  const MediaData record{v.mediaKind, v.mediaData, v.mediaSize};
  if (AEEMediaUtil(app->shell, &record, &v.player) != NAV_SUCCESS || !v.player) {
    release_player(app);
    return 0;
  }
  const IMediaOps* ops = media_ops(v.player);
  if (ops->RegisterNotify(v.player, Voice_OnMediaNotify, app) == NAV_SUCCESS &&
      ops->SetMediaParm(v.player, MEDIA_PARM_VOLUME, v.volume) == NAV_SUCCESS && ops->Play(v.player) == NAV_SUCCESS) {
    v.playing = 1;
    return 1;
  }
  release_player(app);
  return 0;
}

namespace {

bool arm_poll(MViewerApp* app, std::uint32_t ms) {
  VoiceState& v = app->map->voice;
  v.pollArmed = IShell_SetTimer(app->shell, ms, Voice_OnPollTimer, app) == 0 ? 1 : 0;
  if (!v.pollArmed) Voice_StopQueue(app);  // a queue without its timer would never play again
  return v.pollArmed != 0;
}

void Voice_OnPollTimer(void* data) {
  auto* app = static_cast<MViewerApp*>(data);
  VoiceState* v = voice_of(app);
  if (!v) return;
  v->pollArmed = 0;
  if (!v->playing && v->player) release_player(app);
  if (queue_empty(*v)) return;
  if (!v->playing && !Voice_StartPrompt(app, v->queue[v->queueRead])) {
    Voice_StopQueue(app);
    return;
  }
  arm_poll(app, kPollMs);
}

void Voice_OnVibrationTimer(void* data) {
  auto* app = static_cast<MViewerApp*>(data);
  VoiceState* v = voice_of(app);
  if (!v) return;
  v->vibrating = 0;
  if (v->vibrator) {
    sound_ops(v->vibrator)->StopVibrate(v->vibrator);
    Nav_ReleaseAndClear(v->vibrator);
  }
  IShell_CancelTimer(app->shell, Voice_OnVibrationTimer, app);
}

}  // namespace

int AEEMediaUtil(IShell* shell, const MediaData* record, IMedia** out) {
  if (!out) return NAV_EMISSINGARG;
  *out = nullptr;
  if (!shell || !record || !record->data || record->size == 0) return NAV_EMISSINGARG;
  const auto* d = static_cast<const std::uint8_t*>(record->data);
  // A whole RIFF WAVE: the player reads as far as its header says and plays nothing else.
  if (record->size < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0) return kMediaUtilNoPlayer;
  const std::uint64_t riff = static_cast<std::uint64_t>(d[4]) | static_cast<std::uint64_t>(d[5]) << 8 |
                             static_cast<std::uint64_t>(d[6]) << 16 | static_cast<std::uint64_t>(d[7]) << 24;
  if (riff + 8 > record->size) return kMediaUtilNoPlayer;
  void* made = nullptr;
  if (IShell_CreateInstance(shell, CLSID_MEDIA, &made) != NAV_SUCCESS || !made) return kMediaUtilNoPlayer;
  auto* media = static_cast<IMedia*>(made);
  const int r = media_ops(media)->SetMediaParm(media, MEDIA_PARM_DATA, reinterpret_cast<std::intptr_t>(record));
  if (r != NAV_SUCCESS) {
    media->ops->Release(media);
    return r;
  }
  *out = media;
  return NAV_SUCCESS;
}

void Voice_SetVolume(MViewerApp* app, int volume) {
  if (VoiceState* v = voice_of(app)) v->volume = static_cast<std::uint16_t>(volume < 0 ? 0 : volume > 100 ? 100 : volume);
}

int Voice_Enqueue(MViewerApp* app, int prompt) {
  VoiceState* v = voice_of(app);
  if (!v || waiting(*v) >= kMostWaiting) return 0;  // a full ring would look empty
  if (queue_empty(*v)) {
    // A poll left from the last burst gives way: the first prompt of a burst waits 2 s.
    if (v->pollArmed) IShell_CancelTimer(app->shell, Voice_OnPollTimer, app);
    v->pollArmed = 0;
    v->queue[v->queueWrite] = static_cast<std::uint32_t>(prompt);
    v->queueWrite = (v->queueWrite + 1) % kSlots;
    ++v->queuedTotal;
    return arm_poll(app, kFirstPollMs) ? 1 : 0;
  }
  v->queue[v->queueWrite] = static_cast<std::uint32_t>(prompt);
  v->queueWrite = (v->queueWrite + 1) % kSlots;
  ++v->queuedTotal;
  return 1;
}

void Voice_Play(MViewerApp* app, int prompt) {
  if (!app || !app->map) return;
  static constexpr int kVolumes[] = {0, 33, 66, 100};
  const std::uint8_t level = app->settings[kSettingVoice];
  if (level < 1 || level > 3) return;
  Voice_SetVolume(app, kVolumes[level]);
  Voice_Enqueue(app, prompt);
}

int Voice_ResetQueue(MViewerApp* app) {
  VoiceState* v = voice_of(app);
  if (!v) return 1;
  v->queueWrite = v->queueRead = 0;
  v->playing = 0;
  return 1;
}

void Voice_StopQueue(MViewerApp* app) {
  VoiceState* v = voice_of(app);
  if (!v) return;
  v->queueRead = v->queueWrite;
  IShell_CancelTimer(app->shell, Voice_OnPollTimer, app);
  v->pollArmed = 0;
  v->playing = 0;
  release_player(app);
}

void Voice_Stop(MViewerApp* app) {
  VoiceState* v = voice_of(app);
  if (!v) return;
  Voice_StopQueue(app);
  if (v->vibrator) {
    sound_ops(v->vibrator)->StopVibrate(v->vibrator);
    Nav_ReleaseAndClear(v->vibrator);
  }
  IShell_CancelTimer(app->shell, Voice_OnVibrationTimer, app);
  v->vibrating = 0;
}

void Guide_PlayAlert(MViewerApp* app, int onlyWhileGuiding) {
  VoiceState* v = voice_of(app);
  if (!v || Settings_IsVibrationOn(app) <= 0) return;
  if (onlyWhileGuiding && !Guide_IsActive(app)) return;
  if (!v->vibrator) {
    void* made = nullptr;
    if (IShell_CreateInstance(app->shell, CLSID_SOUND, &made) != NAV_SUCCESS || !made) return;
    v->vibrator = static_cast<ISound*>(made);
  }
  sound_ops(v->vibrator)->Vibrate(v->vibrator);
  if (v->vibrating) return;  // the running alert's timer ends this one too
  if (IShell_SetTimer(app->shell, kVibrateMs, Voice_OnVibrationTimer, app) == 0) {
    v->vibrating = 1;
  } else {
    // No timer would stop it: the vibrator stops at once.
    sound_ops(v->vibrator)->StopVibrate(v->vibrator);
    Nav_ReleaseAndClear(v->vibrator);
  }
}

// ---- Announcements ----

namespace {

constexpr int kNone = 0;

enum TurnKind : std::uint32_t {
  kPlain = 0,
  kSideRoad = 0x0200,
  kRoundabout = 0x0400,
  kInterchange = 0x0800,
  kContinue = 0x0810,
  kFerry1 = 0x1000,
  kFerry2 = 0x2000,
  kHighwayExit = 0x4000,
  kHighwayEntrance = 0x8000,
  kDestination = 0xFFF0,
};

struct Turn {
  std::uint32_t kind;
  int direction;  // sector 0..15
  int exit;       // roundabout exit
};

Turn decode_turn(std::uint32_t code) {
  code &= 0xFFFF;
  if ((code >> 8) == 0x04) return {kRoundabout, 0, static_cast<int>((code >> 4) & 0xF)};
  if (code <= 15) return {kPlain, static_cast<int>(code), 0};
  if (code == 0xFFFF) return {kDestination, 0, 0};
  return {code & 0xFFF0u, static_cast<int>(code & 0xF), 0};
}

struct Phrases {
  int prefix, sub, main;
};

// The phrases of one guide point; false for a kind that is not announced.
bool phrases_of(const Turn& t, Phrases& out) {
  out = {kNone, kNone, kNone};
  const int side = Guide_SidePhrase(static_cast<int>(t.kind), t.direction);
  switch (t.kind) {
    case kPlain: out.main = Guide_TurnPhrase(t.direction); return true;
    case kRoundabout:
      out.prefix = 4130;
      if (t.exit >= 1 && t.exit <= 13) out.sub = 4500 + t.exit;
      return true;
    case kContinue: out.main = 4108; return true;
    case kFerry1:
    case kFerry2: out.main = 4200; return true;
    case kDestination: out.main = 4000; return true;
    case kSideRoad:
    case kInterchange:
    case kHighwayExit:
    case kHighwayEntrance: {
      static constexpr struct { std::uint32_t kind; int phrase, alone; } kSides[] = {
          {kSideRoad, 4320, 4120}, {kInterchange, 4304, 4104}, {kHighwayExit, 4301, 4101}, {kHighwayEntrance, 4300, 4100}};
      for (const auto& s : kSides) {
        if (s.kind != t.kind) continue;
        out.sub = side ? s.phrase : kNone;
        out.main = side ? Guide_TurnPhrase(t.direction) : s.alone;
      }
      return true;
    }
    default: return false;
  }
}

void queue_phrases(MViewerApp* app, const Phrases& p) {
  for (int prompt : {p.prefix, p.sub, p.main})
    if (prompt != kNone) Voice_Play(app, prompt);
}

}  // namespace

int Guide_TurnPhrase(int direction) {
  static constexpr int kBySector[16] = {4006, 4006, 4014, 4004, 4004, 4004, 4024, 4008,
                                        4008, 4008, 4022, 4002, 4002, 4002, 4012, 4006};
  return direction >= 0 && direction < 16 ? kBySector[direction] : kNone;
}

int Guide_SidePhrase(int kind, int direction) {
  if (direction == 0 || direction == 1 || direction == 15) return 0;
  switch (static_cast<std::uint32_t>(kind)) {
    case kSideRoad: return direction == 2 || direction == 14 ? 1 : 0;
    case kInterchange:
    case kHighwayExit: return direction <= 4 || direction >= 12 ? 1 : 0;
    case kHighwayEntrance: return 1;
    default: return 0;
  }
}

int Guide_DistancePhrase(MViewerApp* app, int stage) {
  if (stage < 2 || stage > 5) return kNone;
  static constexpr int kPhrases[3][4] = {
      {2030, 2010, 2005, 2000},  // no road route line
      {2500, 2200, 2100, 2000},  // road class 1
      {2200, 2100, 2070, 2000},  // road class 0 or 2
  };
  int row = 0;
  if (Guide_HasRouteLine(app)) {
    const GuidanceState& g = app->map->guidance;
    row = Guide_GetRoadClass(app, g.currentPoint) == 1 ? 1 : 2;
  }
  return kPhrases[row][stage - 2];
}

void Guide_Announce(MViewerApp* app) {
  if (!app || !app->map) return;
  const GuidanceState& g = app->map->guidance;
  const int p = g.announcePoint;
  const Turn turn = decode_turn(static_cast<std::uint32_t>(Guide_GetTurnCode(app, p)));
  const int distance = Guide_DistancePhrase(app, g.stage);
  if (distance == kNone) return;
  Phrases first;
  if (!phrases_of(turn, first)) return;
  Voice_Play(app, 1100);
  Voice_Play(app, distance);
  queue_phrases(app, first);
  const std::int32_t close = Guide_HasRouteLine(app) ? 100 : 30;
  if (p + 1 < g.pointCount && g.stage >= 2 && Guide_GetSegmentLength(app, p + 1) < close) {
    Phrases second;
    if (!phrases_of(decode_turn(static_cast<std::uint32_t>(Guide_GetTurnCode(app, p + 1))), second)) return;
    Voice_Play(app, 2001);
    queue_phrases(app, second);
  }
  Guide_PlayAlert(app, 0);
}

void Guide_AnnounceArrival(MViewerApp* app) {
  if (!app || !app->map) return;
  Voice_Play(app, 4000);
  if (RouteLine_IsLast(app)) Voice_Play(app, 1004);
  Guide_PlayAlert(app, 0);
}

// Nothing else of the map moves by itself but the route demonstration: a pending reroute at
// suspend is a running demonstration, ended without restoring the view. Guidance on real fixes
// goes on: only a running demonstration is ended (its end turns guidance off).
int Guide_IsRerouting(MViewerApp* app) { return Demo_IsRunning(app); }
void Guide_EndReroute(MViewerApp* app, int restoreView) {
  if (Demo_IsRunning(app)) Demo_End(app, restoreView);
}
