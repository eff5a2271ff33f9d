// Where a sound's samples go. The player asks the sink to play one image and to give up as soon
// as `stopped()` holds; a sink returns when the sound has ended or was stopped.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/api/errors.h"
#include "platform/api/types.h"
#include "platform/sound/wav.h"

namespace platform::sound {

class Sink {
 public:
  virtual ~Sink() = default;
  // Gets the output ready for the image's format: NO_ERROR, else the platform error.
  virtual DWORD prepare(const WavImage& image) = 0;
  // After a successful prepare: NO_ERROR when the sound was played (or stopped on the way).
  virtual DWORD play(const WavImage& image, const std::function<bool()>& stopped) = 0;
};

// Hears nothing; a sound lasts its duration on the platform clock. `stopped` is read under the
// wait hub's mutex (the player changes what it reads under that mutex and notifies the hub).
std::unique_ptr<Sink> make_null_sink();
// The host's sound card through ALSA.
std::unique_ptr<Sink> make_alsa_sink(std::string device);

}  // namespace platform::sound
