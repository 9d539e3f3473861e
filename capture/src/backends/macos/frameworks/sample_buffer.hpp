// Shared by the Objective-C++ adapter files only.
#pragma once

#import <CoreMedia/CoreMedia.h>

#include "../port/sample_buffer.hpp"

namespace tessorin::capture::sck::frameworks {

// A CMSampleBuffer that the stream hands to its output, borrowed for the callback.
class FrameworkSampleBuffer final : public SampleBuffer {
 public:
  explicit FrameworkSampleBuffer(CMSampleBufferRef sample) : sample_(sample) {}
  Owned<ImageBuffer> image_buffer() const override;
  std::optional<std::int64_t> frame_status() const override;
  double presentation_time_seconds() const override;
  Owned<AudioFormatDescription> format_description() const override;
  std::int64_t num_samples() const override;
  Owned<AudioBufferList> audio_buffer_list() const override;

 private:
  CMSampleBufferRef const sample_;
};

}  // namespace tessorin::capture::sck::frameworks
