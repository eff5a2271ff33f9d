// The sound player: one WAV sound at a time for the process. A sound given in memory is a whole
// RIFF WAV image (PCM). Where it goes is the device profile's [sound] output: "null" (the
// default: nothing is heard, but a sound lasts as long as its samples would) or "alsa" (the
// host's sound card, [sound] alsa_device, default "default").
#pragma once

#include <functional>

#include "platform/api/errors.h"
#include "platform/api/types.h"

constexpr DWORD SND_SYNC = 0x0000;       // returns when the sound has ended or was stopped
constexpr DWORD SND_ASYNC = 0x0001;      // not supported here
constexpr DWORD SND_NODEFAULT = 0x0002;  // no default sound when this one cannot be played
constexpr DWORD SND_MEMORY = 0x0004;     // the sound argument points at a WAV image in memory
constexpr DWORD SND_NOSTOP = 0x0010;     // fail (ERROR_BUSY) rather than end a sound that plays

// Plays a sound synchronously; any sound of the process that still plays ends first. A null
// sound stops whatever plays. Only SND_MEMORY sounds exist on this device (SND_NODEFAULT and
// SND_NOSTOP may be added); other flags fail with ERROR_NOT_SUPPORTED, an image that is not a PCM WAV with
// ERROR_INVALID_DATA, a missing or refusing sound card with ERROR_GEN_FAILURE. A stopped sound
// still counts as played. Each sound played is recorded in the journal as "sound".
BOOL sndPlaySoundW(LPCWSTR sound, UINT flags);
BOOL PlaySoundW(LPCWSTR sound, HMODULE module, DWORD flags);

namespace platform {
// As sndPlaySoundW(sound, flags), and the sound also ends, or never starts, once `stopped()`
// holds. The player reads `stopped` at each of its looks, under the wait hub's mutex; a null
// sndPlaySoundW brings a look at once. For a thread whose owner may stop its sound before the
// thread has reached the player (a null sndPlaySoundW then finds nothing to stop): the owner
// changes what `stopped` reads, then stops with a null sound.
BOOL play_sound_until(LPCWSTR sound, UINT flags, const std::function<bool()>& stopped);
}  // namespace platform

inline BOOL sndPlaySound(LPCWSTR s, UINT f) { return sndPlaySoundW(s, f); }
inline BOOL PlaySound(LPCWSTR s, HMODULE m, DWORD f) { return PlaySoundW(s, m, f); }
