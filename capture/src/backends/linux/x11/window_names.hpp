#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessorin::capture::linux_backend::x11 {

// How the bytes of a text property are encoded: STRING is Latin-1, UTF8_STRING is UTF-8.
enum class TextEncoding { Latin1, Utf8 };

// Names longer than this many bytes (of UTF-8) are cut, on a character boundary.
inline constexpr std::size_t kMaxNameBytes = 1024;

// A property's text as clean UTF-8 for a source's name: decoded from `encoding`, sequences that
// are not UTF-8 and control characters (C0, DEL, C1, bidirectional embeddings, overrides and
// isolates) replaced by U+FFFD, cut to at most `max_bytes` on a character boundary.
std::string name_text(std::string_view bytes, TextEncoding encoding, std::size_t max_bytes = kMaxNameBytes);

}  // namespace tessorin::capture::linux_backend::x11
