#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "backends/linux/excluded_set.hpp"
#include "backends/linux/pulse/pulse_system_audio.hpp"
#include "capture_backend.hpp"

namespace tessorin::capture::linux_backend {

// What the Linux capture backends do alike: system audio from the sound server whatever shows the
// screen, and the excluded-window set, kept (and read back as made) also where the screen backend
// cannot cut it out.
class LinuxCaptureBackend : public CaptureBackend {
 public:
  Result<std::unique_ptr<CaptureSession>, CodedError> start_system_audio(
      std::shared_ptr<AudioEventSink> sink) override {
    return pulse::start_pulse_system_audio(std::move(sink));
  }

  void exclude_window(std::uint64_t window_id) override { excluded_->add(window_id); }
  void include_window(std::uint64_t window_id) override { excluded_->remove(window_id); }
  std::vector<std::uint64_t> excluded_windows() const override {
    const std::set<std::uint64_t> windows = excluded_->snapshot();
    return {windows.begin(), windows.end()};
  }

 protected:
  // Shared with running display streams, which read it every frame.
  const std::shared_ptr<ExcludedSet> excluded_ = std::make_shared<ExcludedSet>();
};

// The screen backend of a build made without its headers: every screen operation says which
// packages to install; system audio works when its own headers were there.
std::unique_ptr<CaptureBackend> make_unbuilt_screen_backend(std::string_view name, CodedError not_built,
                                                            bool cuts_out_excluded_windows);

}  // namespace tessorin::capture::linux_backend
