/*
 * Stands in for the Mac platform where ScreenCaptureKit is absent. A content request is answered
 * at once with nothing, and every factory aborts the process.
 */
#include "no_access_mac.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace tessorin::capture::sck {
namespace {

// Prints which object was asked for, then aborts.
[[noreturn]] void nothing_to_capture(const char* call) {
  std::fprintf(stderr, "tessorin_capture: %s without ScreenCaptureKit\n", call);
  std::abort();
}

}  // namespace

// Neither content nor error, which the fetch reports as permission denied.
void NoAccessMac::get_shareable_content(bool, bool, ContentCompletion completion) { completion({}, std::nullopt); }

Owned<ContentFilter> NoAccessMac::make_display_filter(const Display&, std::span<const Window* const>) {
  nothing_to_capture("a display filter");
}

Owned<ContentFilter> NoAccessMac::make_window_filter(const Window&) { nothing_to_capture("a window filter"); }

Owned<StreamConfiguration> NoAccessMac::make_stream_configuration() { nothing_to_capture("a stream configuration"); }

Owned<StreamOutput> NoAccessMac::make_stream_output(std::unique_ptr<StreamOutputHandler>) {
  nothing_to_capture("a stream output");
}

Owned<DispatchQueue> NoAccessMac::make_serial_queue(std::string_view) { nothing_to_capture("a sample queue"); }

Owned<Stream> NoAccessMac::make_stream(const ContentFilter&, const StreamConfiguration&, StreamOutput&) {
  nothing_to_capture("a stream");
}

// The process id stays real, since it needs no capture framework.
std::int32_t NoAccessMac::process_id() { return static_cast<std::int32_t>(getpid()); }

}  // namespace tessorin::capture::sck
