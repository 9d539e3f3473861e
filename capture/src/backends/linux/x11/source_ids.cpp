/*
 * Binds the shared id scheme to this backend's two prefixes, so building and parsing ids all go
 * through kScheme.
 */
#include "source_ids.hpp"

namespace tessorin::capture::linux_backend::x11 {
namespace {

constexpr SourceIdScheme kScheme{"x11-display-", "x11-window-"};

}  // namespace

std::string display_source_id(std::uint32_t number) { return kScheme.display_id(number); }

std::string window_source_id(std::uint32_t number) { return kScheme.window_id(number); }

std::optional<SourceIdNumber> parse_source_id(std::string_view id) { return kScheme.parse(id); }

}  // namespace tessorin::capture::linux_backend::x11
