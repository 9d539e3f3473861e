#pragma once

#include <memory>

#include "sck_context.hpp"

namespace tessorin::capture::sck {

// When display streams are running, starts a detached "tessorin-capture-filter" thread that
// re-applies the exclusions to all of them once, and returns without waiting for it. With no
// display stream running, or when the thread cannot be started, it does nothing.
void trigger_filter_refresh(const std::shared_ptr<SckContext>& context);

// One refresh pass: fetches the content and gives every live display stream a new filter. When
// the content cannot be fetched the streams keep their filters.
void refresh_display_filters(SckContext& context);

}  // namespace tessorin::capture::sck
