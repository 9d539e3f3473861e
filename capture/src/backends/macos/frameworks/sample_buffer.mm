#include "sample_buffer.hpp"

#import <CoreVideo/CoreVideo.h>
#import <ScreenCaptureKit/ScreenCaptureKit.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "framework_objects.hpp"

namespace tessorin::capture::sck::frameworks {
namespace {

// One CoreFoundation reference, taken by the constructor (which retains) and given back by the
// destructor.
template <typename Ref>
class RetainedRef {
 public:
  explicit RetainedRef(Ref ref) : ref_(ref) { CFRetain(ref_); }
  ~RetainedRef() { CFRelease(ref_); }
  RetainedRef(const RetainedRef&) = delete;
  RetainedRef& operator=(const RetainedRef&) = delete;
  Ref get() const { return ref_; }

 private:
  Ref const ref_;
};

// A CVPixelBuffer.
class FrameworkImageBuffer final : public Counted<ImageBuffer> {
 public:
  explicit FrameworkImageBuffer(CVPixelBufferRef buffer) : buffer_(buffer) {}

  // CVPixelBufferLockBaseAddress / CVPixelBufferUnlockBaseAddress, both read-only.
  std::int32_t lock_base_address_read_only() override {
    return CVPixelBufferLockBaseAddress(buffer_.get(), kCVPixelBufferLock_ReadOnly);
  }
  void unlock_base_address_read_only() override {
    CVPixelBufferUnlockBaseAddress(buffer_.get(), kCVPixelBufferLock_ReadOnly);
  }
  // CVPixelBufferGetPixelFormatType
  std::uint32_t pixel_format() const override { return CVPixelBufferGetPixelFormatType(buffer_.get()); }
  // CVPixelBufferGetPlaneCount
  std::size_t plane_count() const override { return CVPixelBufferGetPlaneCount(buffer_.get()); }
  // CVPixelBufferGetWidth, CVPixelBufferGetHeight
  std::size_t width() const override { return CVPixelBufferGetWidth(buffer_.get()); }
  std::size_t height() const override { return CVPixelBufferGetHeight(buffer_.get()); }
  // CVPixelBufferGetBytesPerRow, CVPixelBufferGetBaseAddress
  std::size_t bytes_per_row() const override { return CVPixelBufferGetBytesPerRow(buffer_.get()); }
  const std::uint8_t* base_address() const override {
    return static_cast<const std::uint8_t*>(CVPixelBufferGetBaseAddress(buffer_.get()));
  }
  // CVPixelBufferGetBytesPerRowOfPlane, CVPixelBufferGetBaseAddressOfPlane
  std::size_t bytes_per_row_of_plane(std::size_t plane) const override {
    return CVPixelBufferGetBytesPerRowOfPlane(buffer_.get(), plane);
  }
  const std::uint8_t* base_address_of_plane(std::size_t plane) const override {
    return static_cast<const std::uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(buffer_.get(), plane));
  }

 private:
  RetainedRef<CVPixelBufferRef> buffer_;
};

// A CMAudioFormatDescription.
class FrameworkAudioFormatDescription final : public Counted<AudioFormatDescription> {
 public:
  explicit FrameworkAudioFormatDescription(CMFormatDescriptionRef description) : description_(description) {}

  // CMAudioFormatDescriptionGetStreamBasicDescription: null for a description of other media.
  std::optional<AudioStreamBasicDescription> stream_basic_description() const override {
    const ::AudioStreamBasicDescription* asbd = CMAudioFormatDescriptionGetStreamBasicDescription(description_.get());
    if (asbd == nullptr) return std::nullopt;
    return AudioStreamBasicDescription{asbd->mSampleRate, asbd->mFormatFlags, asbd->mChannelsPerFrame};
  }

 private:
  RetainedRef<CMFormatDescriptionRef> description_;
};

// An AudioBufferList in storage of its own, with the block buffer that holds its data (which
// the list's buffers point into).
class FrameworkAudioBufferList final : public Counted<AudioBufferList> {
 public:
  // `block` is already retained (the call hands it over that way); released here.
  FrameworkAudioBufferList(std::unique_ptr<std::max_align_t[]> storage, CMBlockBufferRef block)
      : storage_(std::move(storage)), block_(block) {
    const ::AudioBufferList& list = *reinterpret_cast<const ::AudioBufferList*>(storage_.get());
    for (UInt32 i = 0; i < list.mNumberBuffers; ++i) {
      const ::AudioBuffer& buffer = list.mBuffers[i];
      views_.push_back({static_cast<const std::uint8_t*>(buffer.mData),
                        buffer.mData == nullptr ? 0 : buffer.mDataByteSize, buffer.mNumberChannels});
    }
  }
  ~FrameworkAudioBufferList() override {
    if (block_ != nullptr) CFRelease(block_);
  }

  std::span<const AudioBufferView> buffers() const override { return views_; }

 private:
  std::unique_ptr<std::max_align_t[]> storage_;
  CMBlockBufferRef const block_;
  std::vector<AudioBufferView> views_;
};

}  // namespace

// CMSampleBufferGetImageBuffer, kept only when it is a pixel buffer (CFGetTypeID).
Owned<ImageBuffer> FrameworkSampleBuffer::image_buffer() const {
  CVImageBufferRef image = CMSampleBufferGetImageBuffer(sample_);
  if (image == nullptr || CFGetTypeID(image) != CVPixelBufferGetTypeID()) return {};
  return Owned<ImageBuffer>::adopt(new FrameworkImageBuffer(static_cast<CVPixelBufferRef>(image)));
}

// The SCStreamFrameInfoStatus entry of the first sample attachment dictionary.
std::optional<std::int64_t> FrameworkSampleBuffer::frame_status() const {
  @autoreleasepool {
    CFArrayRef attachments = CMSampleBufferGetSampleAttachmentsArray(sample_, false);
    if (attachments == nullptr || CFArrayGetCount(attachments) < 1) return std::nullopt;
    const void* first = CFArrayGetValueAtIndex(attachments, 0);
    if (first == nullptr || CFGetTypeID(first) != CFDictionaryGetTypeID()) return std::nullopt;
    NSDictionary* info = (__bridge NSDictionary*)first;
    id status = info[SCStreamFrameInfoStatus];
    if (![status isKindOfClass:[NSNumber class]]) return std::nullopt;
    return static_cast<std::int64_t>([(NSNumber*)status longLongValue]);
  }
}

// CMTimeGetSeconds of CMSampleBufferGetPresentationTimeStamp (NaN for an invalid time)
double FrameworkSampleBuffer::presentation_time_seconds() const {
  return CMTimeGetSeconds(CMSampleBufferGetPresentationTimeStamp(sample_));
}

// CMSampleBufferGetFormatDescription, retained
Owned<AudioFormatDescription> FrameworkSampleBuffer::format_description() const {
  CMFormatDescriptionRef description = CMSampleBufferGetFormatDescription(sample_);
  if (description == nullptr) return {};
  return Owned<AudioFormatDescription>::adopt(new FrameworkAudioFormatDescription(description));
}

// CMSampleBufferGetNumSamples
std::int64_t FrameworkSampleBuffer::num_samples() const {
  return static_cast<std::int64_t>(CMSampleBufferGetNumSamples(sample_));
}

// CMSampleBufferGetAudioBufferListWithRetainedBlockBuffer: once for the list's size, then for the
// list itself, its buffers 16-byte aligned.
Owned<AudioBufferList> FrameworkSampleBuffer::audio_buffer_list() const {
  std::size_t size = 0;
  if (CMSampleBufferGetAudioBufferListWithRetainedBlockBuffer(sample_, &size, nullptr, 0, nullptr, nullptr, 0,
                                                              nullptr) != noErr ||
      size < sizeof(::AudioBufferList)) {
    return {};
  }
  auto storage = std::make_unique<std::max_align_t[]>((size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
  CMBlockBufferRef block = nullptr;
  const OSStatus status = CMSampleBufferGetAudioBufferListWithRetainedBlockBuffer(
      sample_, nullptr, reinterpret_cast<::AudioBufferList*>(storage.get()), size, kCFAllocatorDefault,
      kCFAllocatorDefault, kCMSampleBufferFlag_AudioBufferList_Assure16ByteAlignment, &block);
  if (status != noErr) {
    if (block != nullptr) CFRelease(block);
    return {};
  }
  return Owned<AudioBufferList>::adopt(new FrameworkAudioBufferList(std::move(storage), block));
}

}  // namespace tessorin::capture::sck::frameworks
