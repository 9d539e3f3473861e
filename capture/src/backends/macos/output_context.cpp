#include "output_context.hpp"

#include <algorithm>

#include "audio_conversion.hpp"
#include "picture_copy.hpp"
#include "sample_time.hpp"
#include "sck_errors.hpp"

namespace tessorin::capture::sck {
namespace {

// Only complete pictures (the first one included) become frames; an idle, blank, suspended or
// stopped sample may still hold an old or empty picture. A sample without a status is judged by
// its picture alone.
bool shows_new_picture(std::optional<std::int64_t> status) {
  if (!status) return true;
  return *status == static_cast<std::int64_t>(FrameStatus::Complete) ||
         *status == static_cast<std::int64_t>(FrameStatus::Started);
}

}  // namespace

std::unique_ptr<OutputContext> OutputContext::for_screen(PixelFormat format, std::uint32_t frame_rate,
                                                         std::shared_ptr<ScreenEventSink> sink) {
  const double interval_us = 1'000'000.0 / static_cast<double>(std::max<std::uint32_t>(frame_rate, 1));
  return std::unique_ptr<OutputContext>(
      new OutputContext(std::in_place_index<0>, format, interval_us, std::move(sink)));
}

std::unique_ptr<OutputContext> OutputContext::for_audio(std::shared_ptr<AudioEventSink> sink) {
  return std::unique_ptr<OutputContext>(new OutputContext(std::in_place_index<1>, std::move(sink)));
}

void OutputContext::did_output_sample_buffer(const SampleBuffer& sample, OutputType type) {
  if (type != kind()) return;
  if (auto* screen = std::get_if<ScreenState>(&state_)) {
    handle_screen_sample(*screen, sample);
    return;
  }
  std::optional<AudioChunk> chunk = audio_chunk_from_sample(sample);
  if (!chunk) return;
  std::get<AudioState>(state_).sink.with_sink([&](AudioEventSink& sink) { sink.deliver(std::move(*chunk)); });
}

void OutputContext::handle_screen_sample(ScreenState& screen, const SampleBuffer& sample) {
  if (!shows_new_picture(sample.frame_status())) return;
  Owned<ImageBuffer> image = sample.image_buffer();
  if (!image) return;  // idle and blank samples may carry no picture
  const double timestamp_us = sample_timestamp_us(sample);
  bool accepts = false;
  if (!screen.sink.with_sink([&](ScreenEventSink& sink) { accepts = sink.accepts_frame(); })) return;
  if (!accepts) {
    // The sink would drop this frame: it is paced and numbered as if handed over, so it shows as
    // the same gap in the sequence, but its pixels are never copied.
    if (screen.pacer.accept(timestamp_us)) screen.sequence.fetch_add(1);
    return;
  }
  if (image->lock_base_address_read_only() != 0) return;
  const auto width = static_cast<std::uint32_t>(image->width());
  const auto height = static_cast<std::uint32_t>(image->height());
  std::optional<ByteBuffer> pixels = copy_locked_picture(*image, screen.format);
  image->unlock_base_address_read_only();
  image.reset();
  if (!pixels) return;

  // Copied before the decision: a frame that comes too early has cost its copy.
  if (!screen.pacer.accept(timestamp_us)) return;
  const std::uint32_t sequence = screen.sequence.fetch_add(1);
  screen.sink.with_sink([&](ScreenEventSink& sink) {
    sink.deliver(Frame{std::move(*pixels), timestamp_us, width, height, sequence, screen.format});
  });
}

void OutputContext::did_stop_with_error(const NsError& error) {
  const CodedError lost = stream_stopped(error);
  std::visit([&](auto& state) { state.sink.with_sink([&](auto& sink) { sink.deliver(lost); }); }, state_);
}

void OutputContext::detach_sink() {
  std::visit([](auto& state) { state.sink.detach(); }, state_);
}

}  // namespace tessorin::capture::sck
