#include "filter_refresh.hpp"

#include "content_fetch.hpp"

namespace tessorin::capture::sck {
namespace {

constexpr const char* kFilterThreadName = "tessorin-capture-filter";

}  // namespace

void trigger_filter_refresh(const std::shared_ptr<SckContext>& context) {
  if (!context->exclusion.has_live_display_streams()) return;
  // A thread that cannot start skips this refresh; the next change tries again.
  (void)context->settings.start_detached_thread(kFilterThreadName, [context] { refresh_display_filters(*context); });
}

void refresh_display_filters(SckContext& context) {
  Result<Owned<ShareableContent>, CodedError> content =
      fetch_shareable_content(*context.platform, WindowsWanted::AlsoOffScreen, context.settings.content_time_limit);
  if (!content) return;
  context.exclusion.apply_filters(*context.platform, *content.value());
}

}  // namespace tessorin::capture::sck
