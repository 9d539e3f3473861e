#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "capture_types.hpp"

namespace tessorin::capture::linux_backend {

// Cuts a stream of interleaved float frames, arriving in pieces of any size, into chunks of a
// fixed duration stamped on the shared clock. Stamps advance by exactly one chunk's duration
// while the data keeps pace with the clock; when it does not (a sound server that paused an idle
// device, a new device, a burst of buffered audio), the next stamp is taken from the clock again,
// never at or before the last one.
class AudioChunker {
 public:
  using Emit = std::function<void(AudioChunk)>;

  AudioChunker(std::uint32_t sample_rate, std::uint16_t channels, std::uint32_t frames_per_chunk, Emit emit);

  // `frames` frames that ended about `now_us` (the moment they were read).
  void add(const float* samples, std::size_t frames, double now_us);
  // A stretch the server could not deliver, kept as silence so that time stays continuous.
  void add_silence(std::size_t frames, double now_us);

  // Takes the next piece's stamp from the clock again if the stamps are off by more than
  // `bound_us` (kept after the last chunk's): for when the clock readings it is given become
  // more accurate, e.g. once a latency is known.
  void resync_beyond(double bound_us) { resync_bound_us_ = bound_us; }

  // How far the stamps may stray from the clock before they are taken from it again.
  static constexpr double kResyncUs = 50'000;

 private:
  void align(std::size_t frames, double now_us);
  void emit_full_chunks();

  std::uint32_t sample_rate_;
  std::uint16_t channels_;
  std::uint32_t frames_per_chunk_;
  double chunk_us_;
  Emit emit_;
  std::vector<float> pending_;
  bool anchored_ = false;
  double resync_bound_us_ = kResyncUs;  // for the next piece only
  double next_stamp_us_ = 0;            // stamp of the first pending frame
  bool emitted_any_ = false;
  double last_stamp_us_ = 0;
};

}  // namespace tessorin::capture::linux_backend
