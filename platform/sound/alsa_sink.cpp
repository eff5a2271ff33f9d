// The sound card: samples are written in slices of about 50 ms, so that a stop is noticed
// between two of them; a stopped sound is dropped, an ended one drained.
#include <alsa/asoundlib.h>

#include "platform/sound/sinks.h"

namespace platform::sound {

namespace {

snd_pcm_format_t pcm_format(std::uint16_t bits) {
  switch (bits) {
    case 8: return SND_PCM_FORMAT_U8;
    case 16: return SND_PCM_FORMAT_S16_LE;
    // Three packed bytes a sample; SND_PCM_FORMAT_S24_LE would take four.
    case 24: return SND_PCM_FORMAT_S24_3LE;
    case 32: return SND_PCM_FORMAT_S32_LE;
    default: return SND_PCM_FORMAT_UNKNOWN;
  }
}

class AlsaSink final : public Sink {
 public:
  explicit AlsaSink(std::string device) : device_(std::move(device)) {}
  ~AlsaSink() override {
    if (pcm_) snd_pcm_close(pcm_);
  }

  DWORD prepare(const WavImage& image) override {
    if (snd_pcm_open(&pcm_, device_.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) {
      pcm_ = nullptr;
      return ERROR_GEN_FAILURE;
    }
    constexpr unsigned kLatencyUs = 100000;
    // A sample width that pcm_format does not know fails here; the handle then stays open until
    // the destructor closes it.
    if (snd_pcm_set_params(pcm_, pcm_format(image.format.bits), SND_PCM_ACCESS_RW_INTERLEAVED, image.format.channels,
                           image.format.rate, 1, kLatencyUs) < 0)
      return ERROR_GEN_FAILURE;
    return NO_ERROR;
  }

  DWORD play(const WavImage& image, const std::function<bool()>& stopped) override {
    snd_pcm_t* pcm = pcm_;
    if (!pcm) return ERROR_GEN_FAILURE;
    // Counted in frames: 44100 Hz gives 2205. A rate below 20 would give 0, and the loop would
    // never advance, so the least is 1.
    const std::size_t slice = image.format.rate / 20 ? image.format.rate / 20 : 1;
    const std::uint8_t* at = image.samples;
    std::size_t left = image.frames();
    DWORD result = NO_ERROR;
    while (left > 0 && !stopped()) {
      snd_pcm_sframes_t n = snd_pcm_writei(pcm, at, left < slice ? left : slice);
      // A recovered underrun or suspend gives 0, so nothing advances and the same slice is written
      // again.
      if (n < 0) n = snd_pcm_recover(pcm, static_cast<int>(n), 1);
      if (n < 0) {
        result = ERROR_GEN_FAILURE;
        break;
      }
      // ALSA counts frames, the pointer bytes: 2205 frames with a block_align of 4 move it by
      // 8820.
      at += static_cast<std::size_t>(n) * image.format.block_align;
      left -= static_cast<std::size_t>(n);
    }
    // Frames are left after a stop or a failed write; otherwise the drain blocks until the queued
    // ones have played.
    if (left > 0)
      snd_pcm_drop(pcm);
    else
      snd_pcm_drain(pcm);
    return result;
  }

 private:
  std::string device_;
  snd_pcm_t* pcm_ = nullptr;
};

}  // namespace

std::unique_ptr<Sink> make_alsa_sink(std::string device) { return std::make_unique<AlsaSink>(std::move(device)); }

}  // namespace platform::sound
