#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "source_id_scheme.hpp"

namespace tessorin::capture::linux_backend::x11 {

using capture::SourceIdKind;
using capture::SourceIdNumber;

// "x11-display-{n}": n is the atom that names the RandR monitor, or 0 for the whole screen of a
// server without RandR monitors. An atom stays the same while the server runs, so an id keeps
// naming its monitor when others come and go.
std::string display_source_id(std::uint32_t number);
// "x11-window-{XID}" of the client window.
std::string window_source_id(std::uint32_t window);

// The kind and number of an id of this backend: one of the two prefixes, then an optional "+"
// and one or more ASCII digits whose value fits in 32 bits. Nothing for anything else.
std::optional<SourceIdNumber> parse_source_id(std::string_view id);

}  // namespace tessorin::capture::linux_backend::x11
