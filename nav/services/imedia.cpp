// IMedia: one in-memory WAV sound, played on a thread of its own per play. The threads never
// touch the object: they share a small counted record with it, play their own copy of the
// sound, and post each status to the event ring. The delivery runs on the UI thread and hands
// the status to the applet only while the object is still alive, so a release mid-play
// (which also stops the sound) leaves nothing that reports through a freed object.
#include <atomic>
#include <new>

#include "nav/env/class_ids.h"
#include "nav/env/classes.h"
#include "nav/env/env.h"
#include "nav/env/helpers.h"
#include "nav/services/media.h"
#include "platform/api/sound.h"
#include "platform/api/sync.h"
#include "platform/api/threads.h"

struct MediaPlayback {
  std::atomic<int> refs;
  MediaObject* media;  // the live object; read and cleared on the UI thread only
  std::atomic<unsigned> stops;  // stops and releases so far
};

namespace {

constexpr DWORD kReleaseWaitMs = 10;
constexpr int kStatusCode = 3;

MediaPlayback* playback_ref(MediaPlayback* p) {
  p->refs.fetch_add(1, std::memory_order_relaxed);
  return p;
}
void playback_unref(MediaPlayback* p) {
  if (p->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete p;
}

// One status on its way to the UI thread.
struct StatusMessage {
  MediaPlayback* playback;
  int code;
  int detail;
};

void deliver_status(void* argument) {
  auto* message = static_cast<StatusMessage*>(argument);
  if (MediaObject* media = message->playback->media)
    if (media->player.status) media->player.status(media->player.notify_data, message->code, message->detail);
  playback_unref(message->playback);
  delete message;
}

void post_status(MediaPlayback* playback, int code, int detail) {
  EnvContext* env = Env_Current();
  auto* message = new (std::nothrow) StatusMessage{nullptr, code, detail};
  if (!env || !message) {
    delete message;
    return;
  }
  message->playback = playback_ref(playback);
  if (!Env_PostFunction(env, deliver_status, message)) {
    playback_unref(playback);
    delete message;
    return;
  }
  Env_Wake(env);
}

struct PlayJob {
  MediaPlayback* playback;
  std::uint8_t* sound;  // the thread's own copy
  unsigned stops;       // MediaPlayback::stops when it was started
};

DWORD playback_thread(LPVOID argument) {
  auto* job = static_cast<PlayJob*>(argument);
  post_status(job->playback, kStatusCode, 0);
  // A stop that came before the thread got here, or before the player took this sound, still
  // ends it: the player also watches the count of stops.
  MediaPlayback* playback = job->playback;
  const unsigned started = job->stops;
  if (playback->stops.load() == started)
    platform::play_sound_until(reinterpret_cast<LPCWSTR>(job->sound), SND_MEMORY | SND_NODEFAULT,
                               [playback, started] { return playback->stops.load() != started; });
  post_status(job->playback, kStatusCode, 1);
  Helper_Free(job->sound);
  playback_unref(job->playback);
  delete job;
  return 0;
}

// A whole RIFF image within `size` bytes: the player reads as far as its header says.
bool is_whole_riff(const std::uint8_t* data, std::uint32_t size) {
  if (!data || size < 12 || Helper_memcmp(data, "RIFF", 4) != 0 || Helper_memcmp(data + 8, "WAVE", 4) != 0)
    return false;
  const std::uint64_t riff = static_cast<std::uint64_t>(data[4]) | static_cast<std::uint64_t>(data[5]) << 8 |
                             static_cast<std::uint64_t>(data[6]) << 16 | static_cast<std::uint64_t>(data[7]) << 24;
  return riff + 8 <= size;
}

MediaObject* self_of(IMedia* media) { return static_cast<MediaObject*>(media); }

const IMediaOps kTable = [] {
  IMediaOps t{};
  t.AddRef = IBase_AddRef;
  t.Release = IMedia_Release;
  t.RegisterNotify = IMedia_RegisterNotify;
  t.SetMediaParm = IMedia_SetMediaParm;
  t.GetMediaParm = IMedia_GetMediaParm;
  t.Play = IMedia_Play;
  t.Stop = IMedia_Stop;
  return t;
}();

}  // namespace

void Media_OnStatus(void* object, int code, int detail) {
  auto* media = static_cast<MediaObject*>(object);
  if (!media->notify) return;
  MediaNotify record{};
  record.clsid = CLSID_MEDIA;
  record.media = media;
  if (code == kStatusCode) record.command = MEDIA_CMD_PLAY;
  if (detail == 0)
    record.status = MEDIA_STATUS_STARTED;
  else if (detail == 1)
    record.status = MEDIA_STATUS_ENDED;
  media->notify(media->notify_data, &record);
}

int IMedia_New(IShell* shell, IModule* module, IMedia** out) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  if (!shell || !module) return NAV_EFAILED;
  void* block = NAV_ALLOC(sizeof(MediaObject));
  auto* playback = new (std::nothrow) MediaPlayback{};
  if (!block || !playback) {
    Helper_Free(block);
    delete playback;
    return NAV_ENOMEMORY;
  }
  auto* media = new (block) MediaObject{};
  media->refs = 1;
  media->shell = Nav_AddRef(shell);
  media->module = Nav_AddRef(module);
  media->player.notify_data = media;
  media->player.volume = 100;
  playback->refs = 1;
  playback->media = media;
  media->player.playback = playback;
  media->table = kTable;
  media->ops = &media->table;
  *out = media;
  return NAV_SUCCESS;
}

std::uint32_t IMedia_Release(IBase* base) {
  auto* media = self_of(static_cast<IMedia*>(base));
  if (--media->refs > 0) return static_cast<std::uint32_t>(media->refs);
  // Statuses still on their way find no object from here on.
  media->player.playback->media = nullptr;
  ++media->player.playback->stops;
  sndPlaySoundW(nullptr, 0);
  if (media->player.thread) {
    WaitForSingleObject(media->player.thread, kReleaseWaitMs);
    CloseHandle(media->player.thread);
  }
  playback_unref(media->player.playback);
  Nav_ReleaseAndClear(media->shell);
  Nav_ReleaseAndClear(media->module);
  media->~MediaObject();
  Helper_Free(media);
  return 0;
}

int IMedia_RegisterNotify(IMedia* self, MediaNotifyFn function, void* data) {
  auto* media = self_of(self);
  media->notify = function;
  media->notify_data = data;
  media->player.status = Media_OnStatus;
  return NAV_SUCCESS;
}

int IMedia_SetMediaParm(IMedia* self, int parameter, std::intptr_t value) {
  auto* media = self_of(self);
  if (parameter == MEDIA_PARM_DATA) {
    const auto* record = reinterpret_cast<const MediaData*>(value);
    media->player.data = record ? static_cast<const std::uint8_t*>(record->data) : nullptr;
    media->player.size = record ? record->size : 0;
  } else if (parameter == MEDIA_PARM_VOLUME) {
    media->player.volume = static_cast<std::int32_t>(value);
  }
  return NAV_SUCCESS;
}

int IMedia_GetMediaParm(IMedia* self, int parameter, std::intptr_t* value) {
  if (parameter == MEDIA_PARM_VOLUME && value) *value = self_of(self)->player.volume;
  return NAV_SUCCESS;
}

int IMedia_Play(IMedia* self) {
  SoundPlayer& player = self_of(self)->player;
  // Without a whole sound nothing plays and no status follows.
  if (!is_whole_riff(player.data, player.size)) return NAV_SUCCESS;
  auto* job = new (std::nothrow) PlayJob{nullptr, static_cast<std::uint8_t*>(Helper_Malloc(player.size)), 0};
  if (!job || !job->sound) {
    if (job) Helper_Free(job->sound);
    delete job;
    return NAV_SUCCESS;
  }
  Helper_memcpy(job->sound, player.data, player.size);
  job->playback = playback_ref(player.playback);
  job->stops = player.playback->stops.load();
  HANDLE thread = CreateThread(nullptr, 0, playback_thread, job, 0, nullptr);
  if (!thread) {
    playback_unref(job->playback);
    Helper_Free(job->sound);
    delete job;
    return NAV_SUCCESS;
  }
  if (player.thread) CloseHandle(player.thread);
  player.thread = thread;
  return NAV_SUCCESS;
}

int IMedia_Stop(IMedia* self) {
  ++self_of(self)->player.playback->stops;
  sndPlaySoundW(nullptr, 0);
  return NAV_SUCCESS;
}
