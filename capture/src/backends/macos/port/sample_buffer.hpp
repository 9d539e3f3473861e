#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform_object.hpp"

namespace tessorin::capture::sck {

// A pixel buffer (CVPixelBuffer). Taken from a sample with a reference of its own. The base
// addresses may be read only between a successful lock and the unlock; planar buffers ('420v')
// are read through their planes, packed ones ('BGRA') through the base address. The format is
// the buffer's own, which need not be the one the stream was asked for.
class ImageBuffer : public PlatformObject {
 public:
  // 0 on success. Locks read-only; the unlock passes the same read-only flag.
  virtual std::int32_t lock_base_address_read_only() = 0;
  virtual void unlock_base_address_read_only() = 0;
  // CVPixelBufferGetPixelFormatType: a four-character code.
  virtual std::uint32_t pixel_format() const = 0;
  // CVPixelBufferGetPlaneCount: 0 for a packed buffer.
  virtual std::size_t plane_count() const = 0;
  virtual std::size_t width() const = 0;
  virtual std::size_t height() const = 0;
  virtual std::size_t bytes_per_row() const = 0;
  // For a planar buffer this leads to its plane table, not to pixels.
  virtual const std::uint8_t* base_address() const = 0;
  virtual std::size_t bytes_per_row_of_plane(std::size_t plane) const = 0;
  // Null for a packed buffer or a plane it does not have.
  virtual const std::uint8_t* base_address_of_plane(std::size_t plane) const = 0;
};

// The parts of an AudioStreamBasicDescription that the backend reads.
struct AudioStreamBasicDescription {
  double sample_rate = 0;
  std::uint32_t format_flags = 0;
  std::uint32_t channels_per_frame = 0;
};

// kAudioFormatFlagIsNonInterleaved: the channels come as planes one after the other.
inline constexpr std::uint32_t kAudioFormatFlagIsNonInterleaved = 0x20;

// An audio format description (CMAudioFormatDescription). Taken from a sample with a reference of
// its own.
class AudioFormatDescription : public PlatformObject {
 public:
  // Nothing when the description has no stream description.
  virtual std::optional<AudioStreamBasicDescription> stream_basic_description() const = 0;
};

// One buffer of an audio sample's buffer list (an AudioBuffer): where its bytes are, how many
// there are, and how many channels they interleave.
struct AudioBufferView {
  const std::uint8_t* data = nullptr;
  std::size_t byte_size = 0;
  std::uint32_t channels = 0;
};

// The data of an audio sample as a buffer list (an AudioBufferList with the block buffer that
// holds its bytes, as CMSampleBufferGetAudioBufferListWithRetainedBlockBuffer gives them). Taken
// from a sample with a reference of its own; the bytes stay readable while it is held.
class AudioBufferList : public PlatformObject {
 public:
  // One entry per buffer: one for interleaved data, one per channel for planar data. Each may
  // sit anywhere in memory, with any length: the framework makes no promise beyond these values.
  virtual std::span<const AudioBufferView> buffers() const = 0;
};

// SCStreamFrameInfoStatus: what a screen sample says about its picture.
enum class FrameStatus : std::int64_t {
  Complete = 0,   // a new picture
  Idle = 1,       // nothing changed since the last one
  Blank = 2,      // nothing to show
  Suspended = 3,  // the stream is paused
  Started = 4,    // the first picture of the stream
  Stopped = 5,    // the stream has stopped
};

// One sample (CMSampleBuffer) as the stream hands it to its output. Borrowed for the duration of
// the callback, on the stream's queue. Each getter that returns an Owned gives a new reference
// (the Get call followed by a retain), or nothing when the sample has no such part.
class SampleBuffer {
 public:
  virtual ~SampleBuffer() = default;
  // Nothing as well when the sample's image buffer is not a pixel buffer.
  virtual Owned<ImageBuffer> image_buffer() const = 0;
  // The SCStreamFrameInfoStatus attachment as a raw value; nothing when the sample has none.
  virtual std::optional<std::int64_t> frame_status() const = 0;
  // CMTimeGetSeconds of the presentation time: NaN or infinite for an invalid time.
  virtual double presentation_time_seconds() const = 0;
  virtual Owned<AudioFormatDescription> format_description() const = 0;
  // Frames per channel (CMSampleBufferGetNumSamples).
  virtual std::int64_t num_samples() const = 0;
  // Nothing when the sample has no audio data or the list cannot be made.
  virtual Owned<AudioBufferList> audio_buffer_list() const = 0;
};

}  // namespace tessorin::capture::sck
