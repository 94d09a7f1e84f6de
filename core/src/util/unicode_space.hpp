// Unicode White_Space: the 25 code points with the property, and trimming UTF-8 text by it.
#pragma once

#include <string_view>

namespace orvel::unicode {

bool is_white_space(char32_t c);

// `text` without leading and trailing White_Space characters. Bytes that are not valid UTF-8
// count as other characters, so trimming stops at them.
std::string_view trim_white_space(std::string_view text);

}  // namespace orvel::unicode
