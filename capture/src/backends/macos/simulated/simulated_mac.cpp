/*
 * Simulates the capture framework's state for tests. Scene setters and answer switches, such as
 * answer_start_with and hold_samples, choose how each later call behaves. Every created object is
 * registered in objects_ so that unreleased_objects can report leaks. Streams live as slots
 * indexed by their creation order, and SimStream calls back into this file with that index.
 * Completions and framework callbacks run on one lazily made framework SerialQueue, while samples
 * run on each output's own SimQueue. mutex_ guards scene and stream state and is never held while
 * foreign blocks run or while held references are destroyed.
 */
#include "simulated_mac.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "sim_content.hpp"
#include "sim_samples.hpp"
#include "sim_stream_objects.hpp"

namespace tessorin::capture::sck::sim {
namespace {

// Error code used both for a stop on a stream that is not running and for a stop refused while
// starting.
constexpr std::int64_t kStopInWrongStateCode = -3808;
constexpr const char* kFrameworkThreadName = "sim-framework";

// Used for mistakes in the test itself, such as a bad stream number or objects of another
// platform, not for misuse that tests may expect.
[[noreturn]] void fail(const char* message) {
  std::fprintf(stderr, "simulated Mac: %s\n", message);
  std::abort();
}

// The content holds only what the request asks for, as the framework does.
std::vector<SimWindow> windows_for_request(const std::vector<SimWindow>& windows, bool excluding_desktop_windows,
                                           bool on_screen_windows_only) {
  std::vector<SimWindow> kept;
  for (const SimWindow& window : windows) {
    if (excluding_desktop_windows && window.desktop) continue;
    if (on_screen_windows_only && !window.on_screen) continue;
    kept.push_back(window);
  }
  return kept;
}

// Linear search on the id member; returns end() when no element matches.
template <typename Objects, typename Id>
auto find_by_id(Objects& objects, Id id) {
  return std::find_if(objects.begin(), objects.end(), [&](const auto& o) { return o.id == id; });
}

}  // namespace

// Registers the shared_ptr in objects_ and returns a raw pointer that callers adopt into an Owned.
// objects_ is emptied here only in the destructor, so the pointer stays valid until then.
template <typename T, typename... Args>
T* SimulatedMac::create(Args&&... args) {
  auto object = std::make_shared<T>(*this, std::forward<Args>(args)...);
  T* raw = object.get();
  MutexLock lock(objects_mutex_);
  objects_.push_back(std::move(object));
  return raw;
}

SimulatedMac::SimulatedMac(MisuseMode misuse_mode) : misuse_mode_(misuse_mode) {}

// Takes everything out under the lock and destroys it outside the lock, so destructors of captured
// blocks may lock mutex_ again.
SimulatedMac::~SimulatedMac() {
  std::vector<HeldContentRequest> held_content;
  std::vector<HeldStart> held_starts;
  std::vector<StreamCompletion> held_stops;
  std::vector<HeldSample> held_samples;
  {
    MutexLock lock(mutex_);
    held_content.swap(held_content_requests_);
    held_starts.swap(held_starts_);
    held_stops.swap(held_stops_);
    held_samples.swap(held_samples_);
  }
  // Blocks that were never answered go unanswered; their waiters see the channel close.
  held_content.clear();
  held_starts.clear();
  held_stops.clear();
  held_samples.clear();
  // Waits for queued blocks before the framework queue itself is destroyed.
  drain();
  framework_queue_.reset();
  // References that leaked with unreleased streams go before the objects they point to.
  std::vector<StreamSlot> streams;
  {
    MutexLock lock(mutex_);
    streams.swap(streams_);
  }
  // Stream slots hold Owned references to delegates, outputs and queues, so they must go before
  // objects_ frees the objects those references point to.
  streams.clear();
  std::vector<std::shared_ptr<SimObjectBase>> objects;
  {
    MutexLock lock(objects_mutex_);
    objects.swap(objects_);
  }
  objects.clear();
}

void SimulatedMac::set_displays(std::vector<SimDisplay> displays) {
  MutexLock lock(mutex_);
  displays_ = std::move(displays);
}

void SimulatedMac::set_main_display_id(std::uint32_t display_id) {
  MutexLock lock(mutex_);
  main_display_id_ = display_id;
}

void SimulatedMac::set_filter_point_pixel_scale(std::optional<double> scale) {
  MutexLock lock(mutex_);
  filter_point_pixel_scale_ = scale;
}

void SimulatedMac::set_windows(std::vector<SimWindow> windows) {
  MutexLock lock(mutex_);
  windows_ = std::move(windows);
}

void SimulatedMac::set_process_id(std::int32_t process_id) {
  MutexLock lock(mutex_);
  process_id_ = process_id;
}

void SimulatedMac::set_screen_capture_access(bool preflight, bool request) {
  MutexLock lock(mutex_);
  preflight_answer_ = preflight;
  request_answer_ = request;
}

void SimulatedMac::answer_content_with(ContentAnswer answer, NsError error) {
  MutexLock lock(mutex_);
  content_answer_ = answer;
  content_error_ = std::move(error);
}

// Builds the content from the scene as it is now, not as it was when the request was made. The
// content sits behind a shared_ptr so the posted block can be copied, and it is moved out once
// when the block runs.
void SimulatedMac::answer_held_content_requests() {
  MutexLock lock(mutex_);
  for (HeldContentRequest& request : held_content_requests_) {
    auto content = std::make_shared<Owned<ShareableContent>>(
        make_content_locked(request.excluding_desktop_windows, request.on_screen_windows_only));
    framework_queue().post(
        [completion = std::move(request.completion), content] { completion(std::move(*content), std::nullopt); });
  }
  held_content_requests_.clear();
}

void SimulatedMac::refuse_output_class(bool refuse) {
  MutexLock lock(mutex_);
  refuse_output_class_ = refuse;
}

void SimulatedMac::fail_add_output(std::optional<NsError> error) {
  MutexLock lock(mutex_);
  add_output_error_ = std::move(error);
}

void SimulatedMac::answer_start_with(StartAnswer answer, NsError error) {
  MutexLock lock(mutex_);
  start_answer_ = answer;
  start_error_ = std::move(error);
}

// A stream that was stopped while its start was held still gets a successful completion but stays
// Stopped and gets no on-running behaviour.
void SimulatedMac::complete_held_starts() {
  std::vector<std::size_t> now_running;
  OnRunning behaviour;
  {
    MutexLock lock(mutex_);
    for (HeldStart& held : held_starts_) {
      StreamSlot& slot = streams_[held.index];
      // The framework holds a starting stream itself: releasing it does not cancel the start.
      if (slot.record.state == StreamState::Starting) {
        slot.record.state = StreamState::Running;
        now_running.push_back(held.index);
      }
      framework_queue().post([completion = std::move(held.completion)] { completion(std::nullopt); });
    }
    held_starts_.clear();
    behaviour = on_running_;
  }
  // Run after unlocking because deliver_picture and stop_with_error take mutex_ themselves.
  for (const std::size_t index : now_running) run_on_running(index, behaviour);
}

void SimulatedMac::answer_stop_with(StopAnswer answer) {
  MutexLock lock(mutex_);
  stop_answer_ = answer;
}

void SimulatedMac::fail_stops_while_starting(bool fail) {
  MutexLock lock(mutex_);
  fail_stops_while_starting_ = fail;
}

void SimulatedMac::keep_released_streams(bool keep) {
  MutexLock lock(mutex_);
  keep_released_streams_ = keep;
}

// Moves the kept delegates and outputs into locals, which are destroyed when the function returns.
void SimulatedMac::let_go_of_kept_streams() {
  std::vector<Owned<StreamOutput>> delegates;
  std::vector<StreamOutputEntry> outputs;
  {
    MutexLock lock(mutex_);
    for (StreamSlot& slot : streams_) {
      if (!slot.kept) continue;
      slot.kept = false;
      delegates.push_back(std::move(slot.delegate));
      for (StreamOutputEntry& entry : slot.outputs) outputs.push_back(std::move(entry));
      slot.outputs.clear();
    }
  }
  // Released here, outside the lock: the output objects may go with them, and their handlers.
}

// Turning holding on only sets the flag. Turning it off posts every held block, in the order it
// was held, to the queue it was meant for.
void SimulatedMac::hold_samples(bool hold) {
  std::vector<HeldSample> released;
  {
    MutexLock lock(mutex_);
    hold_samples_ = hold;
    if (!hold) released.swap(held_samples_);
  }
  for (HeldSample& sample : released) static_cast<SimQueue*>(sample.queue.get())->post(std::move(sample.block));
}

void SimulatedMac::on_running(OnRunning behaviour) {
  MutexLock lock(mutex_);
  on_running_ = std::move(behaviour);
}

std::size_t SimulatedMac::stream_count() const {
  MutexLock lock(mutex_);
  return streams_.size();
}

// Returns a copy, so later changes to the stream are not seen through it.
StreamRecord SimulatedMac::stream(std::size_t index) const {
  MutexLock lock(mutex_);
  if (index >= streams_.size()) fail("no stream with that number");
  return streams_[index].record;
}

// Collects the matching outputs and a copy of the configuration under the lock, then builds one
// sample outside the lock and shares it among every target. Each block holds its own output
// reference, so the handler outlives the block even if the stream lets go of the output first.
// Returns false when the stream is not Running or has no output of that type.
template <typename MakeSample>
bool SimulatedMac::deliver(std::size_t index, OutputType type, MakeSample make_sample) {
  struct Target {
    Owned<StreamOutput> output;
    Owned<DispatchQueue> queue;
  };
  std::vector<Target> targets;
  ConfigurationRecord configuration;
  {
    MutexLock lock(mutex_);
    if (index >= streams_.size()) fail("no stream with that number");
    const StreamSlot& slot = streams_[index];
    // A released stream has let go of its outputs, unless the framework keeps it.
    if (slot.record.state != StreamState::Running) return false;
    for (const StreamOutputEntry& entry : slot.outputs) {
      if (entry.type == type) targets.push_back({entry.output.share(), entry.queue.share()});
    }
    const bool alive = !slot.record.released || slot.kept;
    // Only video frames are logged as dropped, and only while the stream is neither released nor
    // dropped by the framework.
    if (targets.empty() && alive && type == OutputType::Screen) {
      framework_log_.push_back("stream " + std::to_string(index) + ": no output for a video frame, dropped");
    }
    configuration = slot.record.configuration;
  }
  if (targets.empty()) return false;
  const std::shared_ptr<SampleBuffer> sample = make_sample(configuration);
  for (Target& target : targets) {
    auto output = std::make_shared<Owned<StreamOutput>>(std::move(target.output));
    std::function<void()> block = [output, sample, type] {
      static_cast<SimStreamOutput*>(output->get())->handler().did_output_sample_buffer(*sample, type);
    };
    {
      // The hold flag is checked again for each target, so a change between targets splits them.
      MutexLock lock(mutex_);
      if (hold_samples_) {
        held_samples_.push_back({std::move(target.queue), std::move(block)});
        continue;
      }
    }
    static_cast<SimQueue*>(target.queue.get())->post(std::move(block));
  }
  return true;
}

// Each size falls back from the picture to the stream's configuration and then to 2. For example,
// a picture with no width on a stream configured to 1920 gets 1920, and with no configured width
// it gets 2.
bool SimulatedMac::deliver_picture(std::size_t index, const PictureSample& picture) {
  return deliver(index, OutputType::Screen, [&](const ConfigurationRecord& configuration) {
    PictureSample sized = picture;
    sized.width = picture.width.value_or(configuration.width.value_or(2));
    sized.height = picture.height.value_or(configuration.height.value_or(2));
    sized.pixel_format = picture.pixel_format.value_or(configuration.pixel_format.value_or(kPixelFormatBgra));
    return std::shared_ptr<SampleBuffer>(make_picture_sample(sized));
  });
}

bool SimulatedMac::deliver_audio(std::size_t index, const AudioSample& audio) {
  return deliver(index, OutputType::Audio,
                 [&](const ConfigurationRecord&) { return std::shared_ptr<SampleBuffer>(make_audio_sample(audio)); });
}

bool SimulatedMac::stop_with_error(std::size_t index, const NsError& error) {
  MutexLock lock(mutex_);
  if (index >= streams_.size()) fail("no stream with that number");
  StreamSlot& slot = streams_[index];
  // A stream that was released and not kept, or that is not Running, is left alone and the call
  // returns false.
  if ((slot.record.released && !slot.kept) || slot.record.state != StreamState::Running) return false;
  slot.record.state = StreamState::Stopped;
  auto delegate = std::make_shared<Owned<StreamOutput>>(slot.delegate.share());
  framework_queue().post(
      [delegate, error] { static_cast<SimStreamOutput*>(delegate->get())->handler().did_stop_with_error(error); });
  return true;
}

// Delivers pictures at each whole multiple of the minimum frame interval before start_seconds +
// seconds and returns how many were queued. For example, a 1/60 interval over 0.05 s gives offsets
// 0, 1/60 and 2/60, then stops at 3/60 = 0.05, so three pictures.
std::size_t SimulatedMac::capture_at_the_fastest_rate(std::size_t index, double start_seconds, double seconds) {
  std::optional<MediaTime> interval;
  {
    MutexLock lock(mutex_);
    if (index >= streams_.size()) fail("no stream with that number");
    interval = streams_[index].record.configuration.minimum_frame_interval;
  }
  // Aborts unless a positive minimum frame interval was configured, since a zero step would never
  // end the loop.
  if (!interval || interval->value <= 0 || interval->timescale <= 0) fail("the stream has no minimum frame interval");
  std::size_t queued = 0;
  for (std::int64_t n = 0;; ++n) {
    // Whole ticks of the interval's timescale, so that no rounding adds or loses a picture.
    const double offset = static_cast<double>(n * interval->value) / interval->timescale;
    if (offset >= seconds) break;
    if (deliver_picture(index, {.presentation_seconds = start_seconds + offset, .width = 2, .height = 2})) ++queued;
  }
  return queued;
}

// The queue list is copied under the lock and the syncs run outside it, so blocks on those queues
// can take mutex_. The framework queue is synced a second time to catch blocks it was given while
// the output queues ran.
void SimulatedMac::drain() {
  SerialQueue* framework = nullptr;
  std::vector<SimQueue*> queues;
  {
    MutexLock lock(mutex_);
    framework = framework_queue_.get();
    queues = queues_;
  }
  if (framework != nullptr) framework->sync();
  for (SimQueue* queue : queues) queue->serial_queue().sync();
  if (framework != nullptr) framework->sync();
}

// A sample without a picture has an empty image, and no picture sample has any audio parts. It
// always reports one sample.
std::unique_ptr<SampleBuffer> SimulatedMac::make_picture_sample(const PictureSample& picture) {
  Owned<ImageBuffer> image;
  if (picture.has_picture) {
    image = Owned<ImageBuffer>::adopt(create<SimImageBuffer>(
        picture.width.value_or(2), picture.height.value_or(2), picture.pixel_format.value_or(kPixelFormatBgra),
        picture.row_padding, picture.stride_shortfall, picture.lock_fails));
  }
  return std::make_unique<SimSampleBuffer>(picture.presentation_seconds, 1, std::move(image),
                                           Owned<AudioFormatDescription>(), Owned<AudioBufferList>(), picture.status);
}

// The format can exist without a stream description. The buffer list is made only when the sample
// has data and list_fails is off.
std::unique_ptr<SampleBuffer> SimulatedMac::make_audio_sample(const AudioSample& audio) {
  Owned<AudioFormatDescription> format;
  if (audio.has_format_description) {
    std::optional<AudioStreamBasicDescription> description;
    if (audio.has_stream_description) {
      description = AudioStreamBasicDescription{audio.sample_rate, audio.format_flags, audio.channels};
    }
    format = Owned<AudioFormatDescription>::adopt(create<SimAudioFormatDescription>(description));
  }
  Owned<AudioBufferList> list;
  if (audio.has_data && !audio.list_fails) {
    list = Owned<AudioBufferList>::adopt(create<SimAudioBufferList>(audio.buffers, audio.gap_bytes));
  }
  return std::make_unique<SimSampleBuffer>(audio.presentation_seconds, audio.frames, Owned<ImageBuffer>(),
                                           std::move(format), std::move(list));
}

std::vector<std::pair<bool, bool>> SimulatedMac::content_requests() const {
  MutexLock lock(mutex_);
  return content_requests_;
}

int SimulatedMac::permission_requests() const {
  MutexLock lock(mutex_);
  return permission_requests_;
}

std::vector<std::string> SimulatedMac::queue_labels() const {
  MutexLock lock(mutex_);
  return queue_labels_;
}

std::vector<std::string> SimulatedMac::framework_log() const {
  MutexLock lock(mutex_);
  return framework_log_;
}

std::vector<std::string> SimulatedMac::violations() const {
  MutexLock lock(violations_mutex_);
  return violations_;
}

std::vector<std::string> SimulatedMac::unreleased_objects() const {
  MutexLock lock(objects_mutex_);
  std::vector<std::string> unreleased;
  for (const auto& object : objects_) {
    if (object->alive()) unreleased.push_back(object->what());
  }
  return unreleased;
}

// In abort mode the first misuse ends the process. Otherwise each misuse is recorded under its own
// mutex, apart from mutex_.
void SimulatedMac::misuse(std::string message) {
  if (misuse_mode_ == MisuseMode::Abort) fail(message.c_str());
  MutexLock lock(violations_mutex_);
  violations_.push_back(std::move(message));
}

// Every request is recorded, whatever the answer. Content is built now from the current scene,
// while an answer of Never keeps the request until answer_held_content_requests.
void SimulatedMac::get_shareable_content(bool excluding_desktop_windows, bool on_screen_windows_only,
                                         ContentCompletion completion) {
  MutexLock lock(mutex_);
  content_requests_.emplace_back(excluding_desktop_windows, on_screen_windows_only);
  switch (content_answer_) {
    case ContentAnswer::Content: {
      auto content = std::make_shared<Owned<ShareableContent>>(
          make_content_locked(excluding_desktop_windows, on_screen_windows_only));
      framework_queue().post(
          [completion = std::move(completion), content] { completion(std::move(*content), std::nullopt); });
      break;
    }
    case ContentAnswer::Error:
      framework_queue().post([completion = std::move(completion), error = content_error_] {
        completion(Owned<ShareableContent>(), error);
      });
      break;
    case ContentAnswer::Neither:
      framework_queue().post(
          [completion = std::move(completion)] { completion(Owned<ShareableContent>(), std::nullopt); });
      break;
    case ContentAnswer::Never:
      held_content_requests_.push_back({excluding_desktop_windows, on_screen_windows_only, std::move(completion)});
      break;
  }
}

// Records the excluded window ids in the order given. The content rectangle is the display frame,
// and it is given only when a point-pixel scale is set.
Owned<ContentFilter> SimulatedMac::make_display_filter(const Display& display,
                                                       std::span<const Window* const> excluded_windows) {
  FilterRecord record{FilterRecord::Kind::Display, display.display_id(), {}};
  for (const Window* window : excluded_windows) record.excluded_windows.push_back(window->window_id());
  const std::optional<double> scale = filter_scale_checked();
  std::optional<Rect> content_rect;
  if (scale) content_rect = display.frame();
  return Owned<ContentFilter>::adopt(create<SimContentFilter>(std::move(record), scale, content_rect));
}

// The content rectangle grows by the shadow on every side. For example, a frame of (100, 100, 800,
// 600) with a shadow of 20 gives (80, 80, 840, 640).
Owned<ContentFilter> SimulatedMac::make_window_filter(const Window& window) {
  const auto* sim_window = dynamic_cast<const SimWindowObject*>(&window);
  if (sim_window == nullptr) fail("a window filter was made from a window of another platform");
  const std::optional<double> scale = filter_scale_checked();
  std::optional<Rect> content_rect;
  if (scale) {
    const Rect frame = window.frame();
    const double shadow = sim_window->shadow();
    content_rect = Rect{frame.x - shadow, frame.y - shadow, frame.width + 2 * shadow, frame.height + 2 * shadow};
  }
  return Owned<ContentFilter>::adopt(
      create<SimContentFilter>(FilterRecord{FilterRecord::Kind::Window, window.window_id(), {}}, scale, content_rect));
}

// The flag is set by main_display_id, display_is_builtin and current_mode_widths. Misuse is
// reported after unlocking, and the scale is returned either way.
std::optional<double> SimulatedMac::filter_scale_checked() {
  bool connected = false;
  std::optional<double> scale;
  {
    MutexLock lock(mutex_);
    connected = core_graphics_touched_;
    scale = filter_point_pixel_scale_;
  }
  if (!connected) misuse("a content filter made before CoreGraphics was touched (the framework aborts)");
  return scale;
}

Owned<StreamConfiguration> SimulatedMac::make_stream_configuration() {
  return Owned<StreamConfiguration>::adopt(create<SimStreamConfiguration>());
}

Owned<StreamOutput> SimulatedMac::make_stream_output(std::unique_ptr<StreamOutputHandler> handler) {
  bool refuse = false;
  {
    MutexLock lock(mutex_);
    refuse = refuse_output_class_;
  }
  // The refused handler is destroyed when the unique_ptr goes out of scope at return.
  if (refuse) return {};  // the handler goes here
  return Owned<StreamOutput>::adopt(create<SimStreamOutput>(std::move(handler)));
}

// queues_ keeps raw pointers for drain. They stay valid because objects_ also holds each queue.
Owned<DispatchQueue> SimulatedMac::make_serial_queue(std::string_view label) {
  SimQueue* queue = create<SimQueue>(std::string(label));
  MutexLock lock(mutex_);
  queue_labels_.emplace_back(label);
  queues_.push_back(queue);
  return Owned<DispatchQueue>::adopt(queue);
}

// The slot copies the filter and configuration records at creation, so setters called on the
// configuration afterwards do not change this stream's record.
Owned<Stream> SimulatedMac::make_stream(const ContentFilter& filter, const StreamConfiguration& configuration,
                                        StreamOutput& delegate) {
  const auto* sim_filter = dynamic_cast<const SimContentFilter*>(&filter);
  const auto* sim_configuration = dynamic_cast<const SimStreamConfiguration*>(&configuration);
  auto* sim_delegate = dynamic_cast<SimStreamOutput*>(&delegate);
  if (sim_filter == nullptr || sim_configuration == nullptr || sim_delegate == nullptr) {
    fail("a stream was made from objects of another platform");
  }
  sim_filter->check_alive("initWithFilter");
  sim_configuration->check_alive("initWithFilter");
  // Retaining before adopting gives the slot a reference of its own, separate from the caller's.
  delegate.retain();  // the stream keeps its delegate until it goes
  auto held_delegate = Owned<StreamOutput>::adopt(&delegate);

  MutexLock lock(mutex_);
  // The index is the slot's position in streams_. Slots are only appended here, so an index names
  // one stream for the life of the simulated Mac.
  const std::size_t index = streams_.size();
  StreamSlot slot;
  slot.record.filter = sim_filter->record();
  slot.record.configuration = sim_configuration->record();
  slot.delegate = std::move(held_delegate);
  streams_.push_back(std::move(slot));
  return Owned<Stream>::adopt(create<SimStream>(index));
}

std::uint32_t SimulatedMac::main_display_id() {
  MutexLock lock(mutex_);
  core_graphics_touched_ = true;
  return main_display_id_;
}

bool SimulatedMac::display_is_builtin(std::uint32_t display_id) {
  MutexLock lock(mutex_);
  core_graphics_touched_ = true;
  const auto display = find_by_id(displays_, display_id);
  return display != displays_.end() && display->built_in;
}

std::optional<DisplayModeWidths> SimulatedMac::current_mode_widths(std::uint32_t display_id) {
  MutexLock lock(mutex_);
  core_graphics_touched_ = true;
  const auto display = find_by_id(displays_, display_id);
  if (display == displays_.end()) return std::nullopt;
  return display->mode;
}

bool SimulatedMac::preflight_screen_capture_access() {
  MutexLock lock(mutex_);
  return preflight_answer_;
}

bool SimulatedMac::request_screen_capture_access() {
  MutexLock lock(mutex_);
  ++permission_requests_;
  return request_answer_;
}

std::int32_t SimulatedMac::process_id() {
  MutexLock lock(mutex_);
  return process_id_;
}

// The caller must hold mutex_, since displays_ and windows_ are read. create then takes
// objects_mutex_ inside it.
Owned<ShareableContent> SimulatedMac::make_content_locked(bool excluding_desktop_windows, bool on_screen_windows_only) {
  return Owned<ShareableContent>::adopt(create<SimShareableContent>(
      displays_, windows_for_request(windows_, excluding_desktop_windows, on_screen_windows_only)));
}

// Created on first use. Every caller here holds mutex_ when it calls this.
SerialQueue& SimulatedMac::framework_queue() {
  if (!framework_queue_) framework_queue_ = std::make_unique<SerialQueue>(kFrameworkThreadName);
  return *framework_queue_;
}

// While add_output_error_ is set, every add fails with it and nothing is retained. Otherwise the
// slot takes its own references to the output and queue, and records the type and queue label.
std::optional<NsError> SimulatedMac::stream_add_output(std::size_t index, StreamOutput& output, OutputType type,
                                                       DispatchQueue& queue) {
  auto* sim_output = dynamic_cast<SimStreamOutput*>(&output);
  auto* sim_queue = dynamic_cast<SimQueue*>(&queue);
  if (sim_output == nullptr || sim_queue == nullptr) fail("an output was added with objects of another platform");
  MutexLock lock(mutex_);
  if (add_output_error_) return add_output_error_;
  output.retain();
  queue.retain();
  StreamSlot& slot = streams_[index];
  slot.outputs.push_back({type, Owned<StreamOutput>::adopt(&output), Owned<DispatchQueue>::adopt(&queue)});
  slot.record.outputs.push_back(type);
  slot.record.output_queue_labels.push_back(sim_queue->label());
  return std::nullopt;
}

// Completes sets Running and queues the on-running behaviour, Fails sets FailedToStart and posts
// the error, and Never sets Starting and holds the completion for complete_held_starts.
void SimulatedMac::stream_start(std::size_t index, StreamCompletion completion) {
  std::optional<OnRunning> running;
  {
    MutexLock lock(mutex_);
    StreamSlot& slot = streams_[index];
    ++slot.record.start_calls;
    switch (start_answer_) {
      case StartAnswer::Completes:
        slot.record.state = StreamState::Running;
        framework_queue().post([completion = std::move(completion)] { completion(std::nullopt); });
        running = on_running_;
        break;
      case StartAnswer::Fails:
        slot.record.state = StreamState::FailedToStart;
        framework_queue().post([completion = std::move(completion), error = start_error_] { completion(error); });
        break;
      case StartAnswer::Never:
        slot.record.state = StreamState::Starting;
        held_starts_.push_back({index, std::move(completion)});
        break;
    }
  }
  if (running) run_on_running(index, *running);
}

// The picture is delivered before the stop error, so it is queued while the stream is still
// Running.
void SimulatedMac::run_on_running(std::size_t index, const OnRunning& behaviour) {
  if (behaviour.picture) deliver_picture(index, *behaviour.picture);
  if (behaviour.stop_error) stop_with_error(index, *behaviour.stop_error);
}

// A refused stop during Starting leaves the state as it is, so the held start can still complete.
// Otherwise Running or Starting becomes Stopped, and a stream in any other state gets the
// wrong-state error. When stops are held, the completion is kept with no answer.
void SimulatedMac::stream_stop(std::size_t index, StreamCompletion completion) {
  MutexLock lock(mutex_);
  StreamSlot& slot = streams_[index];
  ++slot.record.stop_calls;
  if (slot.record.state == StreamState::Starting && fail_stops_while_starting_) {
    framework_queue().post([completion = std::move(completion)] {
      completion(NsError{kStopInWrongStateCode, "The stream is not running yet."});
    });
    return;
  }
  const bool was_running = slot.record.state == StreamState::Running || slot.record.state == StreamState::Starting;
  if (was_running) slot.record.state = StreamState::Stopped;
  if (stop_answer_ == StopAnswer::Never) {
    held_stops_.push_back(std::move(completion));
    return;
  }
  std::optional<NsError> error;
  if (!was_running) error = NsError{kStopInWrongStateCode, "The stream is not running."};
  framework_queue().post([completion = std::move(completion), error] { completion(error); });
}

// Filter updates are only recorded. They do not change record.filter, which keeps the filter the
// stream was made with.
void SimulatedMac::stream_update_filter(std::size_t index, const ContentFilter& filter) {
  const auto* sim_filter = dynamic_cast<const SimContentFilter*>(&filter);
  if (sim_filter == nullptr) fail("a filter of another platform was applied");
  sim_filter->check_alive("updateContentFilter");
  MutexLock lock(mutex_);
  streams_[index].record.filter_updates.push_back(sim_filter->record());
}

// The slot is marked released either way. When streams are kept, the delegate and outputs stay and
// samples can still reach them. Otherwise they are moved into locals and destroyed at the end of
// the function.
void SimulatedMac::stream_deallocated(std::size_t index) {
  Owned<StreamOutput> delegate;
  std::vector<StreamOutputEntry> outputs;
  {
    MutexLock lock(mutex_);
    StreamSlot& slot = streams_[index];
    slot.record.released = true;
    if (keep_released_streams_) {
      slot.kept = true;
      return;
    }
    delegate = std::move(slot.delegate);
    outputs.swap(slot.outputs);
  }
  // Released here, outside the lock: the output object may go with them, and its handler.
}

}  // namespace tessorin::capture::sck::sim
