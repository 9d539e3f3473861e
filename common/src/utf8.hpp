#pragma once

#include <string>

namespace tessorin {

// Appends `code_point` to `out` in UTF-8; a value no UTF-8 text can hold (a surrogate, anything
// past U+10FFFF) becomes U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace tessorin
