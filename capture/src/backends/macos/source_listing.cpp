/*
 * Builds the list of capturable sources from one fetch of shareable content limited to on-screen
 * windows. Each display becomes a Source carrying its frame, scale and whether it is the main
 * display. Each window must pass a chain of checks before it becomes a Source with scale 1.
 * Displays come first, in the framework's order, followed by the windows that pass.
 */
#include "source_listing.hpp"

#include <optional>
#include <set>
#include <string>

#include "content_fetch.hpp"
#include "display_scale.hpp"
#include "saturating_casts.hpp"
#include "source_ids.hpp"

namespace tessorin::capture::sck {
namespace {

// A window whose width or height is below this many points is left out; 64 wide by 63 high is
// dropped.
constexpr double kSmallestWindowSide = 64.0;

Source display_source(MacPlatform& platform, const Display& display, std::size_t position,
                      std::uint32_t main_display_id) {
  const std::uint32_t id = display.display_id();
  const Rect frame = display.frame();
  Source source;
  source.id = display_source_id(id);
  // Non-built-in displays are named by their position among all listed displays, the built-in one
  // included: an external display listed after the built-in one becomes "Display 2".
  source.name =
      platform.display_is_builtin(id) ? std::string("Built-in display") : "Display " + std::to_string(position);
  source.kind = SourceKind::Display;
  source.x = saturate_to_i32(frame.x);
  source.y = saturate_to_i32(frame.y);
  source.width = saturate_to_u32(frame.width);
  source.height = saturate_to_u32(frame.height);
  source.scale = display_scale(platform, id);
  source.primary = id == main_display_id;
  return source;
}

// "{application}: {title}", or whichever of the two exists; nothing when neither does.
std::optional<std::string> window_name(const Window& window) {
  // A missing title counts the same as an empty one.
  const std::string title = window.title().value_or("");
  const RunningApplication* owner = window.owning_application();
  const std::string application = owner != nullptr ? owner->application_name() : "";
  // For application "Safari" and title "Docs" the name is "Safari: Docs".
  if (!application.empty() && !title.empty()) return application + ": " + title;
  if (!application.empty()) return application;
  if (!title.empty()) return title;
  return std::nullopt;
}

bool too_small(const Rect& frame) {
  // A NaN side compares false: it does not make the window too small.
  return frame.width < kSmallestWindowSide || frame.height < kSmallestWindowSide;
}

bool owned_by(const Window& window, std::int32_t process_id) {
  const RunningApplication* owner = window.owning_application();
  return owner != nullptr && owner->process_id() == process_id;
}

std::optional<Source> window_source(const Window& window, const std::set<std::uint32_t>& excluded,
                                    std::int32_t host_process_id) {
  // The first failing check drops the window; the name is built only once every other check has
  // passed.
  if (excluded.contains(window.window_id())) return std::nullopt;
  if (window.window_layer() != 0) return std::nullopt;
  if (!window.is_on_screen()) return std::nullopt;
  const Rect frame = window.frame();
  if (too_small(frame)) return std::nullopt;
  // Leaves out the host's own windows, so the host never lists itself as a source.
  if (owned_by(window, host_process_id)) return std::nullopt;
  std::optional<std::string> name = window_name(window);
  if (!name) return std::nullopt;

  Source source;
  source.id = window_source_id(window.window_id());
  source.name = std::move(*name);
  source.kind = SourceKind::Window;
  source.x = saturate_to_i32(frame.x);
  source.y = saturate_to_i32(frame.y);
  source.width = saturate_to_u32(frame.width);
  source.height = saturate_to_u32(frame.height);
  // Windows always report scale 1.0, whereas displays report what display_scale answers.
  source.scale = 1.0;
  source.primary = false;
  return source;
}

}  // namespace

Result<std::vector<Source>, CodedError> list_sources(SckContext& context) {
  MacPlatform& platform = *context.platform;
  // A failed or timed-out fetch returns its error here, before any source is built.
  TESSORIN_TRY(content,
               fetch_shareable_content(platform, WindowsWanted::OnScreenOnly, context.settings.content_time_limit));

  std::vector<Source> sources;
  const std::uint32_t main_display_id = platform.main_display_id();
  // Starts at 1 and advances once per display, whether or not the display is built in.
  std::size_t position = 1;
  for (const Display* display : content->displays()) {
    sources.push_back(display_source(platform, *display, position++, main_display_id));
  }

  // Taken once, so every window in this listing is checked against the same exclusion set.
  const std::set<std::uint32_t> excluded = context.exclusion.snapshot();
  const std::int32_t host_process_id = platform.process_id();
  for (const Window* window : content->windows()) {
    if (std::optional<Source> source = window_source(*window, excluded, host_process_id)) {
      sources.push_back(std::move(*source));
    }
  }
  return sources;
}

}  // namespace tessorin::capture::sck
