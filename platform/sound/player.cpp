// The process's sound player. Each play takes a new generation number; a play or a stop that
// comes later moves the number on, and the sound of an older generation ends at its next look.
#include <atomic>

#include "platform/api/sound.h"
#include "platform/base/clock.h"
#include "platform/device/device.h"
#include "platform/device/journal.h"
#include "platform/sound/sinks.h"
#include "platform/sound/wav.h"

namespace platform::sound {

namespace {

std::atomic<std::uint64_t> generation{0};
std::atomic<int> playing{0};

// Moves the generation on under the hub mutex, so a sink waiting on the hub cannot miss it.
std::uint64_t next_generation() {
  std::uint64_t mine;
  {
    std::lock_guard lock(hub().mutex);
    mine = ++generation;
  }
  hub_notify();
  return mine;
}

std::string output_setting(std::string* alsa_device) {
  auto device = current_device();
  if (!device) return "null";
  *alsa_device = device->setting("sound", "alsa_device", "default");
  return device->setting("sound", "output", "null");
}

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

BOOL play(LPCWSTR sound, DWORD flags, const std::function<bool()>& stopped) {
  constexpr DWORD kKnown = SND_MEMORY | SND_NODEFAULT | SND_NOSTOP;
  if (!sound) {
    next_generation();
    return TRUE;
  }
  if ((flags & ~kKnown) || !(flags & SND_MEMORY)) return fail(ERROR_NOT_SUPPORTED);
  // A memory image names its own size in its RIFF header; nothing beyond it is read.
  auto size = riff_image_size(sound, 12);
  if (!size) return fail(ERROR_INVALID_DATA);
  auto image = parse_wav(sound, *size);
  if (!image) return fail(ERROR_INVALID_DATA);
  if ((flags & SND_NOSTOP) && playing.load() > 0) return fail(ERROR_BUSY);

  std::string alsa_device;
  const std::string output = output_setting(&alsa_device);
  std::unique_ptr<Sink> sink;
  if (output == "alsa")
    sink = make_alsa_sink(alsa_device);
  else if (output == "null")
    sink = make_null_sink();
  else
    return fail(ERROR_GEN_FAILURE);

  // The sound that plays ends first: it may hold the sound card.
  const std::uint64_t mine = next_generation();
  if (DWORD error = sink->prepare(*image); error != NO_ERROR) return fail(error);
  journal("sound", {{"output", output}, {"bytes", image->bytes}, {"duration_ms", image->duration_ms()}});
  ++playing;
  DWORD result = sink->play(*image, [mine, &stopped] { return generation.load() != mine || (stopped && stopped()); });
  --playing;
  return result == NO_ERROR ? TRUE : fail(result);
}

}  // namespace

}  // namespace platform::sound

BOOL sndPlaySoundW(LPCWSTR sound, UINT flags) { return platform::sound::play(sound, flags, {}); }

BOOL platform::play_sound_until(LPCWSTR sound, UINT flags, const std::function<bool()>& stopped) {
  return platform::sound::play(sound, flags, stopped);
}

BOOL PlaySoundW(LPCWSTR sound, HMODULE, DWORD flags) { return platform::sound::play(sound, flags, {}); }
