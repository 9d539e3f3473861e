#include "sim_stream_objects.hpp"

#include "simulated_mac.hpp"

namespace tessorin::capture::sck::sim {

// Appends the selector name before storing the value, so a setter called twice shows up twice in
// calls while the field keeps only the last value.
template <typename T>
void SimStreamConfiguration::set(const char* name, std::optional<T>& field, T value) {
  if (!check_alive(name)) return;
  record_.calls.emplace_back(name);
  field = value;
}

void SimStreamConfiguration::set_width(std::uint32_t width) { set("setWidth:", record_.width, width); }
void SimStreamConfiguration::set_height(std::uint32_t height) { set("setHeight:", record_.height, height); }
void SimStreamConfiguration::set_minimum_frame_interval(MediaTime interval) {
  set("setMinimumFrameInterval:", record_.minimum_frame_interval, interval);
}
void SimStreamConfiguration::set_pixel_format(std::uint32_t four_char_code) {
  set("setPixelFormat:", record_.pixel_format, four_char_code);
}
void SimStreamConfiguration::set_shows_cursor(bool shows_cursor) {
  set("setShowsCursor:", record_.shows_cursor, shows_cursor);
}
void SimStreamConfiguration::set_queue_depth(std::int32_t depth) { set("setQueueDepth:", record_.queue_depth, depth); }
void SimStreamConfiguration::set_captures_audio(bool captures_audio) {
  set("setCapturesAudio:", record_.captures_audio, captures_audio);
}
void SimStreamConfiguration::set_excludes_current_process_audio(bool excludes) {
  set("setExcludesCurrentProcessAudio:", record_.excludes_current_process_audio, excludes);
}
void SimStreamConfiguration::set_sample_rate(std::int32_t sample_rate) {
  set("setSampleRate:", record_.sample_rate, sample_rate);
}
void SimStreamConfiguration::set_channel_count(std::int32_t channel_count) {
  set("setChannelCount:", record_.channel_count, channel_count);
}
// No value is passed here, so the record keeps only a flag that stays true once set.
void SimStreamConfiguration::set_srgb_color_space() {
  if (!check_alive("setColorSpaceName:")) return;
  record_.calls.emplace_back("setColorSpaceName:");
  record_.srgb_color_space = true;
}
void SimStreamConfiguration::set_bt709_color_matrix() {
  if (!check_alive("setColorMatrix:")) return;
  record_.calls.emplace_back("setColorMatrix:");
  record_.bt709_color_matrix = true;
}

std::optional<double> SimContentFilter::point_pixel_scale() const {
  if (!check_alive("pointPixelScale")) return std::nullopt;
  return point_pixel_scale_;
}

std::optional<Rect> SimContentFilter::content_rect() const {
  if (!check_alive("contentRect")) return std::nullopt;
  return content_rect_;
}

// label_ is declared before queue_, so it is copied from label before queue_ takes label by move.
SimQueue::SimQueue(SimulatedMac& mac, std::string label)
    : SimObject(mac, "dispatch queue " + label), label_(label), queue_(std::move(label)) {}

void SimQueue::post(std::function<void()> block) {
  if (!check_alive("dispatch_async")) return;
  queue_.post(std::move(block));
}

SimStream::SimStream(SimulatedMac& mac, std::size_t index)
    : SimObject(mac, "stream " + std::to_string(index)), index_(index) {}

std::optional<NsError> SimStream::add_stream_output(StreamOutput& output, OutputType type, DispatchQueue& queue) {
  // A released stream answers with an error instead of reaching the simulated Mac.
  if (!check_alive("addStreamOutput")) return NsError{-3802, "released stream"};
  return mac_.stream_add_output(index_, output, type, queue);
}

void SimStream::start_capture(StreamCompletion completion) {
  if (!check_alive("startCapture")) return;
  mac_.stream_start(index_, std::move(completion));
}

void SimStream::stop_capture(StreamCompletion completion) {
  if (!check_alive("stopCapture")) return;
  mac_.stream_stop(index_, std::move(completion));
}

void SimStream::update_content_filter(const ContentFilter& filter) {
  if (!check_alive("updateContentFilter")) return;
  mac_.stream_update_filter(index_, filter);
}

// When the last reference goes, the simulated Mac marks the slot released and, unless it keeps
// released streams, lets go of the delegate and outputs.
void SimStream::dealloc() { mac_.stream_deallocated(index_); }

}  // namespace tessorin::capture::sck::sim
