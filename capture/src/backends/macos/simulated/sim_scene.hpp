#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../port/display_services.hpp"
#include "../port/ns_error.hpp"
#include "../port/sample_buffer.hpp"
#include "../port/shareable_content.hpp"
#include "../port/stream.hpp"
#include "../port/stream_configuration.hpp"

namespace tessorin::capture::sck::sim {

// What a test puts on the simulated screen.

struct SimApp {
  std::int32_t process_id = 0;
  std::string name{};
};

struct SimDisplay {
  std::uint32_t id = 0;
  Rect frame{};
  bool built_in = false;
  std::optional<DisplayModeWidths> mode{};  // nothing: the mode cannot be read
};

struct SimWindow {
  std::uint32_t id = 0;
  Rect frame{};
  std::optional<std::string> title{};
  std::int64_t layer = 0;
  bool on_screen = true;
  bool desktop = false;
  std::optional<SimApp> owner{};
  // Points of shadow on each side, which a window filter's content rectangle takes in.
  double shadow = 0;
};

// How the framework answers a request for the shareable content.
enum class ContentAnswer {
  Content,  // the displays and windows of the scene
  Error,    // an error
  Neither,  // neither content nor error, as without screen-recording access
  Never,    // not at all, until answer_held_content_requests() answers late
};

enum class StartAnswer {
  Completes,
  Fails,  // completes with an error
  Never,  // not at all, until complete_held_starts()
};

enum class StopAnswer { Completes, Never };

// One screen sample. By default a picture of the stream's configured size and pixel format,
// each row padded by row_padding bytes.
struct PictureSample {
  double presentation_seconds = 0;  // NaN or infinite: an invalid time
  bool has_picture = true;          // false: an idle or blank sample without image buffer
  bool lock_fails = false;
  std::optional<std::uint32_t> width{};
  std::optional<std::uint32_t> height{};
  std::optional<std::uint32_t> pixel_format{};  // 'BGRA' or '420v'
  std::size_t row_padding = 64;
  // Each plane reports a stride this many bytes shorter than its rows.
  std::size_t stride_shortfall = 0;
  // The SCStreamFrameInfoStatus attachment; nothing: the sample has none.
  std::optional<std::int64_t> status = static_cast<std::int64_t>(FrameStatus::Complete);
};

// Format flags of float audio as the framework sends it: planar (float | packed |
// non-interleaved) or interleaved (float | packed).
inline constexpr std::uint32_t kPlanarFloatFlags = 0x29;
inline constexpr std::uint32_t kInterleavedFloatFlags = 0x09;

// One buffer of an audio sample's buffer list: its floats, then trailing_bytes zero bytes (a
// partial float), interleaving `channels` channels.
struct SimAudioBuffer {
  std::vector<float> data{};
  std::uint32_t channels = 1;
  std::size_t trailing_bytes = 0;
};

// What the block of an audio sample holds between its buffers.
inline constexpr std::uint8_t kAudioFillerByte = 0x5A;

// One audio sample. Its buffers lie in one block in the order given, gap_bytes of filler after
// each, and the buffer list points at each of them.
struct AudioSample {
  double presentation_seconds = 0;
  bool has_format_description = true;
  bool has_stream_description = true;
  double sample_rate = 48000;
  std::uint32_t format_flags = kPlanarFloatFlags;
  std::uint32_t channels = 2;
  std::int64_t frames = 0;
  std::vector<SimAudioBuffer> buffers{};
  std::size_t gap_bytes = 0;
  bool has_data = true;     // false: the sample carries no data at all
  bool list_fails = false;  // the buffer list cannot be made (an error status)
};

// What every stream does by itself once it runs.
struct OnRunning {
  std::optional<PictureSample> picture{};
  std::optional<NsError> stop_error{};
};

// What the backend asked for.

struct FilterRecord {
  enum class Kind { Display, Window };
  Kind kind = Kind::Display;
  std::uint32_t id = 0;                           // display id or window number
  std::vector<std::uint32_t> excluded_windows{};  // display filters, in the order given
  friend bool operator==(const FilterRecord&, const FilterRecord&) = default;
};

// Every setter called, by name and in order, and the last value of each.
struct ConfigurationRecord {
  std::vector<std::string> calls{};
  std::optional<std::uint32_t> width{};
  std::optional<std::uint32_t> height{};
  std::optional<MediaTime> minimum_frame_interval{};
  std::optional<std::uint32_t> pixel_format{};
  std::optional<bool> shows_cursor{};
  std::optional<std::int32_t> queue_depth{};
  std::optional<bool> captures_audio{};
  std::optional<bool> excludes_current_process_audio{};
  std::optional<std::int32_t> sample_rate{};
  std::optional<std::int32_t> channel_count{};
  bool srgb_color_space = false;
  bool bt709_color_matrix = false;
};

enum class StreamState { Created, Starting, Running, Stopped, FailedToStart };

struct StreamRecord {
  FilterRecord filter{};
  ConfigurationRecord configuration{};
  std::vector<OutputType> outputs{};
  std::vector<std::string> output_queue_labels{};
  int start_calls = 0;
  int stop_calls = 0;
  std::vector<FilterRecord> filter_updates{};
  StreamState state = StreamState::Created;
  bool released = false;
};

}  // namespace tessorin::capture::sck::sim
