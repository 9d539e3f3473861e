#pragma once

#include <memory>

#include "backends/linux/pipewire/choice_memory.hpp"
#include "backends/linux/pipewire/portal_sources.hpp"
#include "capture_backend.hpp"

namespace tessorin::capture::linux_backend::pipewire {

// Starts a screen session through the ScreenCast portal on a thread of its own: makes the portal
// session and selects the kind of source (with the kind's restore token, if the process holds
// one), then returns. The dialog (Start) is waited for on the session's thread, so its outcome
// reaches the sink: PERMISSION_DENIED when the user cancels, FAILED for another refusal. Then the
// chosen stream's frames; SOURCE_LOST once when the portal closes the session or the stream
// ends; FAILED when no format this backend reads is agreed within a few seconds. A stop during
// the dialog closes the portal session and returns at once. Errors before the session exists
// (no portal, a refused or unanswered call) fail the start itself.
Result<std::unique_ptr<CaptureSession>, CodedError> start_portal_session(PortalKind kind, const ScreenOptions& options,
                                                                         std::shared_ptr<ScreenEventSink> sink,
                                                                         std::shared_ptr<ChoiceMemory> memory);

}  // namespace tessorin::capture::linux_backend::pipewire
