#pragma once

#include <string>

namespace tessorin::input {

// The full Unicode upper-case form of one code point: usually one code point, sometimes two or
// three ('ß' gives "SS"); a code point without an upper-case form gives itself.
std::u32string upper_case(char32_t code_point);

}  // namespace tessorin::input
