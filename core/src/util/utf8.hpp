// UTF-8 encoding of code points and of UTF-16 text (as the system's wide-character texts come).
#pragma once

#include <string>
#include <string_view>

namespace orvel {

// Appends the UTF-8 form of one code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

// Appends the UTF-8 form of UTF-16 `units`, with U+FFFD for each unpaired surrogate.
void append_utf8(std::string& out, std::u16string_view units);

// The UTF-16 form of UTF-8 `text`, with U+FFFD for each maximal ill-formed sequence (as the
// Unicode standard recommends), so outside text never carries invalid bytes further.
std::u16string to_utf16(std::string_view text);

// `text` with each ill-formed sequence replaced by U+FFFD; unchanged when it is valid.
std::string valid_utf8(std::string_view text);

// `text` without the incomplete character at its end that a cut after a number of bytes leaves
// (the start of a well-formed sequence that the end of the text breaks off); else all of it.
std::string_view without_cut_character(std::string_view text);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool is_valid_utf8(std::string_view text);

}  // namespace orvel
