#include "util/unicode_space.hpp"

#include <cstddef>
#include <cstdint>

namespace orvel::unicode {

namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The code point of the sequence of `len` bytes at `p`, or kInvalid when it is not well-formed
// (overlong forms, surrogates and values above U+10FFFF included).
char32_t decode(const unsigned char* p, std::size_t len) {
    const unsigned char b0 = p[0];
    char32_t c;
    std::size_t need;
    if (b0 < 0x80) return len == 1 ? b0 : kInvalid;  // an ASCII byte is a character on its own
    if ((b0 & 0xE0) == 0xC0) c = b0 & 0x1F, need = 2;
    else if ((b0 & 0xF0) == 0xE0) c = b0 & 0x0F, need = 3;
    else if ((b0 & 0xF8) == 0xF0) c = b0 & 0x07, need = 4;
    else return kInvalid;
    if (len != need) return kInvalid;
    for (std::size_t i = 1; i < need; ++i) {
        if (!is_continuation(p[i])) return kInvalid;
        c = (c << 6) | (p[i] & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMin[need] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kInvalid;
    return c;
}

std::size_t sequence_length(unsigned char b0) {
    if (b0 < 0x80) return 1;
    if ((b0 & 0xE0) == 0xC0) return 2;
    if ((b0 & 0xF0) == 0xE0) return 3;
    if ((b0 & 0xF8) == 0xF0) return 4;
    return 1;
}

}  // namespace

bool is_white_space(char32_t c) {
    switch (c) {
        case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D:
        case 0x0020: case 0x0085: case 0x00A0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trim_white_space(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t begin = 0, end = text.size();
    while (begin < end) {
        const std::size_t len = sequence_length(bytes[begin]);
        if (begin + len > end || !is_white_space(decode(bytes + begin, len))) break;
        begin += len;
    }
    while (end > begin) {
        // Step back over continuation bytes (at most three) to the start of the last character.
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && is_continuation(bytes[start])) --start;
        if (!is_white_space(decode(bytes + start, end - start))) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace orvel::unicode
