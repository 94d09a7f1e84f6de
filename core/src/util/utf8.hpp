// UTF-8 encoding of code points and of UTF-16 text (as the system's wide-character texts come).
#pragma once

#include <string>
#include <string_view>

namespace orvel {

// Appends the UTF-8 form of one code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

// Appends the UTF-8 form of UTF-16 `units`, with U+FFFD for each unpaired surrogate.
void append_utf8(std::string& out, std::u16string_view units);

}  // namespace orvel
