#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "../port/content_filter.hpp"
#include "../port/dispatch_queue.hpp"
#include "../port/stream.hpp"
#include "../port/stream_configuration.hpp"
#include "serial_queue.hpp"
#include "sim_object.hpp"
#include "sim_scene.hpp"

namespace tessorin::capture::sck::sim {

class SimContentFilter final : public SimObject<ContentFilter> {
 public:
  // point_pixel_scale and content_rect: what macOS 14 and later answer; nothing before.
  SimContentFilter(SimulatedMac& mac, FilterRecord record, std::optional<double> point_pixel_scale,
                   std::optional<Rect> content_rect)
      : SimObject(mac, "content filter"),
        record_(std::move(record)),
        point_pixel_scale_(point_pixel_scale),
        content_rect_(content_rect) {}
  const FilterRecord& record() const { return record_; }
  std::optional<double> point_pixel_scale() const override;
  std::optional<Rect> content_rect() const override;

 private:
  const FilterRecord record_;
  const std::optional<double> point_pixel_scale_;
  const std::optional<Rect> content_rect_;
};

// Records every setter; used by one thread at a time, as a configuration is.
class SimStreamConfiguration final : public SimObject<StreamConfiguration> {
 public:
  explicit SimStreamConfiguration(SimulatedMac& mac) : SimObject(mac, "stream configuration") {}
  const ConfigurationRecord& record() const { return record_; }

  void set_width(std::uint32_t width) override;
  void set_height(std::uint32_t height) override;
  void set_minimum_frame_interval(MediaTime interval) override;
  void set_pixel_format(std::uint32_t four_char_code) override;
  void set_shows_cursor(bool shows_cursor) override;
  void set_queue_depth(std::int32_t depth) override;
  void set_captures_audio(bool captures_audio) override;
  void set_excludes_current_process_audio(bool excludes) override;
  void set_sample_rate(std::int32_t sample_rate) override;
  void set_channel_count(std::int32_t channel_count) override;
  void set_srgb_color_space() override;
  void set_bt709_color_matrix() override;

 private:
  template <typename T>
  void set(const char* name, std::optional<T>& field, T value);
  ConfigurationRecord record_;
};

// The output object: owns the handler and destroys it when deallocated.
class SimStreamOutput final : public SimObject<StreamOutput> {
 public:
  SimStreamOutput(SimulatedMac& mac, std::unique_ptr<StreamOutputHandler> handler)
      : SimObject(mac, "stream output"), handler_(std::move(handler)) {}
  // Only while a reference is held.
  StreamOutputHandler& handler() const { return *handler_; }

 private:
  void dealloc() override { handler_.reset(); }
  std::unique_ptr<StreamOutputHandler> handler_;
};

// A dispatch queue with its own thread. The thread stays until the simulated Mac goes, so a
// release never has to wait for it.
class SimQueue final : public SimObject<DispatchQueue> {
 public:
  SimQueue(SimulatedMac& mac, std::string label);
  const std::string& label() const { return label_; }
  void post(std::function<void()> block);
  SerialQueue& serial_queue() { return queue_; }

 private:
  const std::string label_;
  SerialQueue queue_;
};

// A stream: forwards every call, with its number, to the simulated Mac that holds its state.
class SimStream final : public SimObject<Stream> {
 public:
  SimStream(SimulatedMac& mac, std::size_t index);
  std::size_t index() const { return index_; }

  std::optional<NsError> add_stream_output(StreamOutput& output, OutputType type, DispatchQueue& queue) override;
  void start_capture(StreamCompletion completion) override;
  void stop_capture(StreamCompletion completion) override;
  void update_content_filter(const ContentFilter& filter) override;

 private:
  void dealloc() override;
  const std::size_t index_;
};

}  // namespace tessorin::capture::sck::sim
