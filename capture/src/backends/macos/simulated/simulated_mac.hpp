#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../port/mac_platform.hpp"
#include "serial_queue.hpp"
#include "sim_object.hpp"
#include "sim_scene.hpp"
#include "thread_annotations.hpp"

namespace tessorin::capture::sck::sim {

class SimQueue;

// A scriptable Mac: the port's implementation wherever the real frameworks are out of reach.
// Tests set the displays, windows, permission answers and faults, drive streams with samples and
// read back what the backend asked for. Like the framework it answers completions and the stop
// notice on a thread of its own, runs each stream's samples on the stream's serial queue, and
// keeps a stream's output object alive until the stream is released. It counts references and
// reports misuse (a release too many, a call on a released object, a picture read unlocked).
//
// Every method may be called from any thread. Tests must not call drain() from a queue.
class SimulatedMac final : public MacPlatform {
 public:
  enum class MisuseMode {
    Record,  // keep the message for violations()
    Abort,   // print it and abort the process
  };

  explicit SimulatedMac(MisuseMode misuse_mode = MisuseMode::Record);
  ~SimulatedMac() override;
  SimulatedMac(const SimulatedMac&) = delete;
  SimulatedMac& operator=(const SimulatedMac&) = delete;

  // The scene.
  void set_displays(std::vector<SimDisplay> displays);
  void set_main_display_id(std::uint32_t display_id);
  void set_windows(std::vector<SimWindow> windows);
  void set_process_id(std::int32_t process_id);
  void set_screen_capture_access(bool preflight, bool request);
  // What filters answer for pointPixelScale: nothing, as before macOS 14 (the default), or a scale;
  // with a scale they also answer contentRect: a display's frame, or a window's frame with its
  // shadow around it.
  void set_filter_point_pixel_scale(std::optional<double> scale);

  // Faults.
  void answer_content_with(ContentAnswer answer, NsError error = {});
  // Answers every held content request now, with the scene as it is.
  void answer_held_content_requests();
  void refuse_output_class(bool refuse);
  void fail_add_output(std::optional<NsError> error);
  void answer_start_with(StartAnswer answer, NsError error = {});
  // Completes every held start now.
  void complete_held_starts();
  void answer_stop_with(StopAnswer answer);
  // A stop that comes while the start is in flight is answered with an error (-3808) and does
  // not cancel the start, which still completes (and the stream runs) later.
  void fail_stops_while_starting(bool fail);
  void on_running(OnRunning behaviour);
  // The framework keeps streams after their owners released them, and with them their outputs
  // and delegates, for as long as it likes: until let_go_of_kept_streams() or the Mac's end. A
  // kept stream still runs and still hands samples to its outputs.
  void keep_released_streams(bool keep);
  void let_go_of_kept_streams();
  // Samples wait before their stream's queue until the hold ends, as samples the framework has
  // queued but the queue has not yet run.
  void hold_samples(bool hold);

  // Streams, numbered from 0 in order of creation.
  std::size_t stream_count() const;
  StreamRecord stream(std::size_t index) const;
  // Queue a sample for the stream's outputs of its type; false when the stream is not running or
  // has no such output (the framework then drops it).
  bool deliver_picture(std::size_t index, const PictureSample& picture);
  bool deliver_audio(std::size_t index, const AudioSample& audio);
  // The stream stops by itself and tells its delegate; false when it was not running.
  bool stop_with_error(std::size_t index, const NsError& error);
  // The running stream captures for `seconds` as fast as its configuration lets it: a picture
  // every minimum frame interval, stamped from start_seconds on. How many were queued.
  std::size_t capture_at_the_fastest_rate(std::size_t index, double start_seconds, double seconds);
  // Returns once every block queued so far, on the framework's thread and on every stream queue,
  // has run.
  void drain();

  // Samples outside any stream, for calling an output handler directly.
  std::unique_ptr<SampleBuffer> make_picture_sample(const PictureSample& picture);
  std::unique_ptr<SampleBuffer> make_audio_sample(const AudioSample& audio);

  // Records.
  // (excluding desktop windows, on-screen windows only) of every content request.
  std::vector<std::pair<bool, bool>> content_requests() const;
  int permission_requests() const;
  std::vector<std::string> queue_labels() const;
  // What the framework logged: one line per video frame a running stream had no output for.
  std::vector<std::string> framework_log() const;
  std::vector<std::string> violations() const;
  // What was handed out and not released as often as retained.
  std::vector<std::string> unreleased_objects() const;

  // Reports misuse as the mode says.
  void misuse(std::string message);

  // MacPlatform
  void get_shareable_content(bool excluding_desktop_windows, bool on_screen_windows_only,
                             ContentCompletion completion) override;
  Owned<ContentFilter> make_display_filter(const Display& display,
                                           std::span<const Window* const> excluded_windows) override;
  Owned<ContentFilter> make_window_filter(const Window& window) override;
  Owned<StreamConfiguration> make_stream_configuration() override;
  Owned<StreamOutput> make_stream_output(std::unique_ptr<StreamOutputHandler> handler) override;
  Owned<DispatchQueue> make_serial_queue(std::string_view label) override;
  Owned<Stream> make_stream(const ContentFilter& filter, const StreamConfiguration& configuration,
                            StreamOutput& delegate) override;
  std::uint32_t main_display_id() override;
  bool display_is_builtin(std::uint32_t display_id) override;
  std::optional<DisplayModeWidths> current_mode_widths(std::uint32_t display_id) override;
  bool preflight_screen_capture_access() override;
  bool request_screen_capture_access() override;
  std::int32_t process_id() override;

 private:
  friend class SimStream;

  struct StreamOutputEntry {
    OutputType type;
    Owned<StreamOutput> output;
    Owned<DispatchQueue> queue;
  };
  struct StreamSlot {
    StreamRecord record;
    Owned<StreamOutput> delegate;
    std::vector<StreamOutputEntry> outputs;
    bool kept = false;  // released by its owner, held on to by the framework
  };
  struct HeldSample {
    Owned<DispatchQueue> queue;
    std::function<void()> block;
  };
  struct HeldContentRequest {
    bool excluding_desktop_windows;
    bool on_screen_windows_only;
    ContentCompletion completion;
  };
  struct HeldStart {
    std::size_t index;
    StreamCompletion completion;
  };

  // Registers a new object and returns it; the caller adopts its first reference.
  template <typename T, typename... Args>
  T* create(Args&&... args);
  // The scene as the framework answers a request; mutex_ is held.
  Owned<ShareableContent> make_content_locked(bool excluding_desktop_windows, bool on_screen_windows_only)
      REQUIRES(mutex_);
  // The scale new filters report; reports misuse when CoreGraphics was never touched.
  std::optional<double> filter_scale_checked() EXCLUDES(mutex_);
  // The thread of the framework's completions and stop notices; mutex_ is held.
  SerialQueue& framework_queue() REQUIRES(mutex_);

  // The stream calls, by stream number.
  std::optional<NsError> stream_add_output(std::size_t index, StreamOutput& output, OutputType type,
                                           DispatchQueue& queue);
  void stream_start(std::size_t index, StreamCompletion completion);
  void stream_stop(std::size_t index, StreamCompletion completion);
  void stream_update_filter(std::size_t index, const ContentFilter& filter);
  void stream_deallocated(std::size_t index);

  // Queues a sample built by make_sample for the running stream's outputs of `type`.
  template <typename MakeSample>
  bool deliver(std::size_t index, OutputType type, MakeSample make_sample);
  void run_on_running(std::size_t index, const OnRunning& behaviour);

  const MisuseMode misuse_mode_;

  // Lock order: mutex_, then objects_mutex_, then violations_mutex_. None is held while an output
  // handler, a completion or a dealloc runs. mutex_ guards the whole scene and the streams.
  mutable Mutex mutex_;
  std::vector<SimDisplay> displays_ GUARDED_BY(mutex_);
  std::vector<SimWindow> windows_ GUARDED_BY(mutex_);
  std::uint32_t main_display_id_ GUARDED_BY(mutex_) = 0;
  std::int32_t process_id_ GUARDED_BY(mutex_) = 1;
  bool preflight_answer_ GUARDED_BY(mutex_) = true;
  std::optional<double> filter_point_pixel_scale_ GUARDED_BY(mutex_);
  // Whether CoreGraphics has connected to the window server: filters made before it abort on the
  // real system.
  bool core_graphics_touched_ GUARDED_BY(mutex_) = false;
  bool request_answer_ GUARDED_BY(mutex_) = true;
  int permission_requests_ GUARDED_BY(mutex_) = 0;
  ContentAnswer content_answer_ GUARDED_BY(mutex_) = ContentAnswer::Content;
  NsError content_error_ GUARDED_BY(mutex_);
  std::vector<HeldContentRequest> held_content_requests_ GUARDED_BY(mutex_);
  std::vector<std::pair<bool, bool>> content_requests_ GUARDED_BY(mutex_);
  bool refuse_output_class_ GUARDED_BY(mutex_) = false;
  std::optional<NsError> add_output_error_ GUARDED_BY(mutex_);
  StartAnswer start_answer_ GUARDED_BY(mutex_) = StartAnswer::Completes;
  NsError start_error_ GUARDED_BY(mutex_);
  std::vector<HeldStart> held_starts_ GUARDED_BY(mutex_);
  StopAnswer stop_answer_ GUARDED_BY(mutex_) = StopAnswer::Completes;
  bool fail_stops_while_starting_ GUARDED_BY(mutex_) = false;
  bool keep_released_streams_ GUARDED_BY(mutex_) = false;
  bool hold_samples_ GUARDED_BY(mutex_) = false;
  std::vector<HeldSample> held_samples_ GUARDED_BY(mutex_);
  std::vector<std::string> framework_log_ GUARDED_BY(mutex_);
  std::vector<StreamCompletion> held_stops_ GUARDED_BY(mutex_);
  OnRunning on_running_ GUARDED_BY(mutex_);
  std::vector<std::string> queue_labels_ GUARDED_BY(mutex_);
  std::vector<StreamSlot> streams_ GUARDED_BY(mutex_);
  std::vector<SimQueue*> queues_ GUARDED_BY(mutex_);
  std::unique_ptr<SerialQueue> framework_queue_ GUARDED_BY(mutex_);

  mutable Mutex objects_mutex_ ACQUIRED_AFTER(mutex_);
  std::vector<std::shared_ptr<SimObjectBase>> objects_ GUARDED_BY(objects_mutex_);

  mutable Mutex violations_mutex_ ACQUIRED_AFTER(objects_mutex_);
  std::vector<std::string> violations_ GUARDED_BY(violations_mutex_);
};

// The picture byte that simulated pixel buffers hold at (plane, row, column) of the picture;
// the padding beyond each row is kPaddingByte.
std::uint8_t picture_byte(std::size_t plane, std::size_t row, std::size_t column);
inline constexpr std::uint8_t kPaddingByte = 0xEE;

}  // namespace tessorin::capture::sck::sim
