/*
 * Forwards the backend's calls to the sck functions over one shared context made in the
 * constructor, so listing, thumbnails, streams and exclusion changes all work on the same platform
 * and excluded-window set. Exclusion changes update the set first and then hand the context to a
 * filter refresh. Permission queries go straight to the platform. The factory picks the real
 * frameworks on Apple builds and a platform without access elsewhere.
 */
#include "screencapturekit_backend.hpp"

#include <limits>

#if defined(__APPLE__)
#include "frameworks/framework_mac.hpp"
#endif
#include "filter_refresh.hpp"
#include "no_access_mac.hpp"
#include "screen_permission.hpp"
#include "screen_start.hpp"
#include "source_listing.hpp"
#include "system_audio.hpp"
#include "thumbnail.hpp"

namespace tessorin::capture {

namespace sck {
namespace {

// True when the id fits in 32 bits: 4294967295 passes and 4294967296 does not. Only ids that pass
// are cast, so the static_cast below never truncates.
bool is_window_number(std::uint64_t id) { return id <= std::numeric_limits<std::uint32_t>::max(); }

}  // namespace

// Sessions started later keep their own shared pointer to this context, so it can outlive the
// backend while any session still holds it.
ScreenCaptureKitBackend::ScreenCaptureKitBackend(std::shared_ptr<MacPlatform> platform, SckSettings settings)
    : context_(std::make_shared<SckContext>(std::move(platform), std::move(settings))) {}

std::string_view ScreenCaptureKitBackend::name() const { return "screencapturekit"; }

Result<std::vector<Source>, CodedError> ScreenCaptureKitBackend::list_sources() { return sck::list_sources(*context_); }

Result<Frame, CodedError> ScreenCaptureKitBackend::thumbnail(const std::string& source_id, std::uint32_t max_width,
                                                             std::uint32_t max_height) {
  return take_thumbnail(context_, source_id, max_width, max_height);
}

// Unwraps the SckSession with TESSORIN_TRY and widens it to the generic session pointer that the
// interface returns.
Result<std::unique_ptr<CaptureSession>, CodedError> ScreenCaptureKitBackend::start_screen(
    const std::string& source_id, const ScreenOptions& options, std::shared_ptr<ScreenEventSink> sink) {
  TESSORIN_TRY(session, sck::start_screen(context_, source_id, options, std::move(sink)));
  return std::unique_ptr<CaptureSession>(std::move(session));
}

Result<std::unique_ptr<CaptureSession>, CodedError> ScreenCaptureKitBackend::start_system_audio(
    std::shared_ptr<AudioEventSink> sink) {
  TESSORIN_TRY(session, sck::start_system_audio(context_, std::move(sink)));
  return std::unique_ptr<CaptureSession>(std::move(session));
}

// An out-of-range id leaves the set unchanged, but the filter refresh still runs.
void ScreenCaptureKitBackend::exclude_window(std::uint64_t window_id) {
  if (is_window_number(window_id)) context_->exclusion.exclude(static_cast<std::uint32_t>(window_id));
  trigger_filter_refresh(context_);
}

// Mirrors exclude_window: the set changes only for a 32-bit id, and the refresh runs either way.
void ScreenCaptureKitBackend::include_window(std::uint64_t window_id) {
  if (is_window_number(window_id)) context_->exclusion.include(static_cast<std::uint32_t>(window_id));
  trigger_filter_refresh(context_);
}

// Window numbers are 32-bit; a larger id names no window and is not in the set.
std::vector<std::uint64_t> ScreenCaptureKitBackend::excluded_windows() const {
  // Works on a copy of the set, so the ids come out in ascending order and later exclusion changes
  // do not affect the returned vector.
  const std::set<std::uint32_t> windows = context_->exclusion.snapshot();
  return {windows.begin(), windows.end()};
}

// Passes the platform as the screen-capture access port; the same object answers both the status
// and the request.
PermissionStatus ScreenCaptureKitBackend::permission_status() { return screen_permission_status(*context_->platform); }

PermissionStatus ScreenCaptureKitBackend::request_permission() {
  return request_screen_permission(*context_->platform);
}

}  // namespace sck

// Both branches build the backend with default settings.
std::unique_ptr<CaptureBackend> make_screencapturekit_backend() {
#if defined(__APPLE__)
  return std::make_unique<sck::ScreenCaptureKitBackend>(sck::make_framework_mac(), sck::SckSettings{});
#else
  return std::make_unique<sck::ScreenCaptureKitBackend>(std::make_shared<sck::NoAccessMac>(), sck::SckSettings{});
#endif
}

}  // namespace tessorin::capture
