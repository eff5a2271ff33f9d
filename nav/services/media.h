// Sound, vibration and telephony objects: IMedia plays one in-memory WAV sound on a playback
// thread and reports its start and end on the UI thread; ISound drives the vibrator (a
// notification LED); ITAPI reads the phone's own number and places voice calls.
#pragma once

#include <cstdint>

#include "nav/env/object.h"
#include "nav/services/device.h"
#include "platform/api/types.h"

struct EnvContext;

using NavEmptySlot = void (*)();

// The media notification record (28 bytes on the phone; the object field is pointer-sized here).
struct MediaNotify {
  std::uint32_t clsid;  // CLSID_MEDIA
  IMedia* media;
  std::uint32_t command;  // MEDIA_CMD_PLAY
  std::uint32_t zero0;
  std::uint32_t status;  // MEDIA_STATUS_*
  std::uint32_t zero1;
  std::uint32_t zero2;
};
enum : std::uint32_t {
  MEDIA_CMD_PLAY = 4,
  MEDIA_STATUS_STARTED = 1,
  MEDIA_STATUS_ENDED = 2,
};
// The applet's notify function: its data and the record (valid during the call).
using MediaNotifyFn = void (*)(void* data, const MediaNotify* record);

// Parameter 1's value: a first word the player does not read, the data, the size in bytes.
struct MediaData {
  std::uint32_t unused;
  const void* data;
  std::uint32_t size;
};
enum : int { MEDIA_PARM_DATA = 1, MEDIA_PARM_VOLUME = 4 };

struct IMediaOps : IBaseOps {
  NavEmptySlot slot2;
  int (*RegisterNotify)(IMedia* self, MediaNotifyFn function, void* data);   // 3
  int (*SetMediaParm)(IMedia* self, int parameter, std::intptr_t value);     // 4
  int (*GetMediaParm)(IMedia* self, int parameter, std::intptr_t* value);    // 5
  int (*Play)(IMedia* self);                                                 // 6
  NavEmptySlot slot7;
  int (*Stop)(IMedia* self);                                                 // 8
};

struct MediaPlayback;  // what the playback threads share with the object (imedia.cpp)

struct SoundPlayer {
  void* notify_data;  // the IMedia
  std::uint32_t size;
  const std::uint8_t* data;  // not owned; each play takes a copy
  void (*status)(void* notify_data, int code, int detail);
  std::int32_t volume;  // stored and reported, not applied
  HANDLE thread;        // the latest playback thread
  MediaPlayback* playback;
};

struct MediaObject : NavObject<IMedia> {
  SoundPlayer player;
  MediaNotifyFn notify;
  void* notify_data;
  IMediaOps table;
};

struct ISoundOps : IBaseOps {
  NavEmptySlot slot2, slot3, slot4, slot5, slot6, slot7, slot8, slot9;
  int (*Vibrate)(ISound* self);      // 10
  int (*StopVibrate)(ISound* self);  // 11
};

struct SoundObject : NavObject<ISound> {
  std::int32_t led;  // -1 until first used
  ISoundOps table;
};

struct ITAPIOps : IBaseOps {
  NavEmptySlot slot2;
  int (*GetCallerID)(ITAPI* self, char* buffer);         // 3: 64 bytes
  int (*MakeVoiceCall)(ITAPI* self, const char* number);  // 4
};

struct TapiObject : NavObject<ITAPI> {
  EnvContext* env;
  ITAPIOps table;
};

int IMedia_New(IShell* shell, IModule* module, IMedia** out);
std::uint32_t IMedia_Release(IBase* self);
int IMedia_RegisterNotify(IMedia* self, MediaNotifyFn function, void* data);
int IMedia_SetMediaParm(IMedia* self, int parameter, std::intptr_t value);
int IMedia_GetMediaParm(IMedia* self, int parameter, std::intptr_t* value);
int IMedia_Play(IMedia* self);
int IMedia_Stop(IMedia* self);
// The player's status callback: code 3 with detail 0 (started) or 1 (ended).
void Media_OnStatus(void* media, int code, int detail);

int ISound_New(IShell* shell, IModule* module, ISound** out);
std::uint32_t ISound_Release(IBase* self);
int ISound_Vibrate(ISound* self);
int ISound_StopVibrate(ISound* self);

int ITAPI_New(IShell* shell, IModule* module, ITAPI** out);
std::uint32_t ITAPI_Release(IBase* self);
int ITAPI_GetCallerID(ITAPI* self, char* buffer);
int ITAPI_MakeVoiceCall(ITAPI* self, const char* number);

// Registers the factories of CLSID_MEDIA, CLSID_SOUND and CLSID_TAPI in the class table.
void Media_RegisterClasses();
