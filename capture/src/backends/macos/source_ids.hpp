#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "source_id_scheme.hpp"

namespace tessorin::capture::sck {

using capture::SourceIdKind;
using capture::SourceIdNumber;

// "sck-display-{display id}"
std::string display_source_id(std::uint32_t display_id);
// "sck-window-{window number}"
std::string window_source_id(std::uint32_t window_id);

// The kind and number of an id of this backend: one of the two prefixes, then an optional "+"
// and one or more ASCII digits whose value fits in 32 bits. Nothing for anything else.
std::optional<SourceIdNumber> parse_source_id(std::string_view id);

}  // namespace tessorin::capture::sck
