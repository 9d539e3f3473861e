/*
 * Turns the raw bytes of an X text property into UTF-8 for a source name. name_text walks the
 * input one character at a time, reading each byte as Latin-1 or through decode_utf8. It swaps
 * control characters for U+FFFD, re-encodes each character with append_utf8, and stops before the
 * first character that would push the output past max_bytes.
 */
#include "window_names.hpp"

#include <cstdint>

#include "utf8.hpp"

namespace tessorin::capture::linux_backend::x11 {
namespace {

constexpr char32_t kReplacement = 0xfffd;

// Covers C0 below 0x20, DEL and C1 (0x7f to 0x9f), the bidirectional embeddings and overrides
// U+202A to U+202E, and the isolates U+2066 to U+2069.
bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

// The code point starting at bytes[at], and how many bytes it takes; U+FFFD for one byte where
// the bytes are not well-formed UTF-8 (overlong forms and surrogates included).
std::pair<char32_t, std::size_t> decode_utf8(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  std::size_t length;
  char32_t c;
  char32_t smallest;
  if ((lead & 0xe0) == 0xc0) {
    length = 2, c = lead & 0x1f, smallest = 0x80;
  } else if ((lead & 0xf0) == 0xe0) {
    length = 3, c = lead & 0x0f, smallest = 0x800;
  } else if ((lead & 0xf8) == 0xf0) {
    length = 4, c = lead & 0x07, smallest = 0x10000;
  } else {
    return {kReplacement, 1};
  }
  // A sequence cut off by the end of the input gives one replacement, and decoding resumes at the
  // next byte.
  if (at + length > bytes.size()) return {kReplacement, 1};
  for (std::size_t i = 1; i < length; i++) {
    if ((byte(at + i) & 0xc0) != 0x80) return {kReplacement, 1};
    c = (c << 6) | (byte(at + i) & 0x3f);
  }
  // Example: the bytes C0 80 decode to 0, which is below the smallest value 0x80 for two bytes, so
  // this overlong form becomes U+FFFD.
  if (c < smallest || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return {kReplacement, 1};
  return {c, length};
}

}  // namespace

std::string name_text(std::string_view bytes, TextEncoding encoding, std::size_t max_bytes) {
  std::string out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    char32_t c;
    if (encoding == TextEncoding::Latin1) {
      c = static_cast<std::uint8_t>(bytes[at]);
      at += 1;
    } else {
      const auto [decoded, length] = decode_utf8(bytes, at);
      c = decoded;
      at += length;
    }
    if (is_control(c)) c = kReplacement;
    const std::size_t before = out.size();
    append_utf8(out, c);
    // Rolling back to the size before this character keeps the cut on a character boundary. For
    // example, with max_bytes 4 and 3 bytes already written, a 2-byte character would make 5, so
    // it is dropped and the loop ends.
    if (out.size() > max_bytes) {
      out.resize(before);
      break;
    }
  }
  return out;
}

}  // namespace tessorin::capture::linux_backend::x11
