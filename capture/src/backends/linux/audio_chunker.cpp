/*
 * Turns reads of interleaved float frames of any size into fixed-size chunks. Each add or
 * add_silence first realigns the running stamp against the clock reading, then appends to the
 * pending buffer, then emits every whole chunk it holds. Stamps otherwise advance by exactly
 * chunk_us_ per chunk, so align is the only place they leave that cadence. A bound set by
 * resync_beyond is consumed by the next piece.
 */
#include "backends/linux/audio_chunker.hpp"

#include <algorithm>
#include <utility>

namespace tessorin::capture::linux_backend {

// The chunk duration is computed in double, so there is no integer truncation. For example, 480
// frames at 48000 Hz give 10000 µs.
AudioChunker::AudioChunker(std::uint32_t sample_rate, std::uint16_t channels, std::uint32_t frames_per_chunk, Emit emit)
    : sample_rate_(sample_rate),
      channels_(channels),
      frames_per_chunk_(frames_per_chunk),
      chunk_us_(1e6 * frames_per_chunk / sample_rate),
      emit_(std::move(emit)) {
  pending_.reserve(static_cast<std::size_t>(frames_per_chunk_) * channels_ * 2);
}

void AudioChunker::align(std::size_t frames, double now_us) {
  const std::size_t pending_frames = pending_.size() / channels_;
  // This is the clock time of the first pending frame: now_us minus the duration of everything
  // pending plus the new piece. For example, at 48 kHz with 240 pending and 480 new frames read at
  // 1,000,000 µs, that is 1,000,000 − 15000 = 985,000.
  const double observed = now_us - 1e6 * static_cast<double>(pending_frames + frames) / sample_rate_;
  // The bound is read and reset to the default in one step, so a bound from resync_beyond covers
  // this piece only.
  const double bound = std::exchange(resync_bound_us_, kResyncUs);
  if (!anchored_) {
    next_stamp_us_ = observed;
    anchored_ = true;
  } else if (observed > next_stamp_us_ + bound) {
    // Data went missing (a paused device, a new one): time jumped ahead.
    next_stamp_us_ = observed;
  } else if (observed < next_stamp_us_ - bound && emitted_any_) {
    // More data than time passed (a burst of buffered audio, a device clock running fast): go
    // back towards the clock, but stay after the last chunk so stamps keep increasing.
    next_stamp_us_ = std::max(observed, last_stamp_us_ + chunk_us_ / 2);
  } else if (observed < next_stamp_us_ - bound) {
    // Before any chunk has gone out there is no earlier stamp to stay after, so the clock is taken
    // as is.
    next_stamp_us_ = observed;
  }
}

void AudioChunker::add(const float* samples, std::size_t frames, double now_us) {
  if (frames == 0) return;
  align(frames, now_us);
  pending_.insert(pending_.end(), samples, samples + frames * channels_);
  emit_full_chunks();
}

void AudioChunker::add_silence(std::size_t frames, double now_us) {
  if (frames == 0) return;
  align(frames, now_us);
  pending_.resize(pending_.size() + frames * channels_, 0.0f);
  emit_full_chunks();
}

void AudioChunker::emit_full_chunks() {
  const std::size_t chunk_samples = static_cast<std::size_t>(frames_per_chunk_) * channels_;
  std::size_t offset = 0;
  // Chunks are read by offset and the consumed samples erased once at the end, leaving any partial
  // chunk at the front of pending_.
  while (pending_.size() - offset >= chunk_samples) {
    AudioChunk chunk;
    chunk.samples.assign(pending_.begin() + static_cast<std::ptrdiff_t>(offset),
                         pending_.begin() + static_cast<std::ptrdiff_t>(offset + chunk_samples));
    chunk.timestamp_us = next_stamp_us_;
    chunk.sample_rate = sample_rate_;
    chunk.channels = channels_;
    emit_(std::move(chunk));
    last_stamp_us_ = next_stamp_us_;
    emitted_any_ = true;
    next_stamp_us_ += chunk_us_;
    offset += chunk_samples;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace tessorin::capture::linux_backend
