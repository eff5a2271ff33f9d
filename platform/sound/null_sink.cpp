/*
 * Plays without a sound card: any image is accepted, and play blocks on the hub for the image's
 * duration unless stopped() ends the wait sooner.
 */
#include "platform/base/clock.h"
#include "platform/sound/sinks.h"

namespace platform::sound {

namespace {

class NullSink final : public Sink {
 public:
  DWORD prepare(const WavImage&) override { return NO_ERROR; }
  DWORD play(const WavImage& image, const std::function<bool()>& stopped) override {
    std::unique_lock lock(hub().mutex);
    hub_wait(lock, image.duration_ms(), stopped);
    return NO_ERROR;
  }
};

}  // namespace

std::unique_ptr<Sink> make_null_sink() { return std::make_unique<NullSink>(); }

}  // namespace platform::sound
