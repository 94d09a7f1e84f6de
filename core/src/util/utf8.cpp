/*
 * Converts between UTF-8, UTF-16 and code points, putting U+FFFD where the input is broken. The
 * functions that take UTF-8 share one decoder, decode_utf8(), and differ in the two callbacks they
 * pass: one receives the code points, the other hears of ill-formed sequences and whether the
 * text's end caused them. Encoding to UTF-8 goes through the code point form of append_utf8().
 */
#include "util/utf8.hpp"

namespace orvel {

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void append_utf8(std::string& out, std::u16string_view units) {
    auto is_high = [](char16_t u) { return u >= 0xD800 && u <= 0xDBFF; };
    auto is_low = [](char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (is_high(u) && i + 1 < units.size() && is_low(units[i + 1])) {
            // Each half carries 10 bits above 0x10000. D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600.
            append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (is_high(u) || is_low(u)) {
            append_utf8(out, char32_t{0xFFFD});
        } else {
            append_utf8(out, char32_t{u});
        }
    }
}

namespace {

// Calls `emit` with each code point of `text`, U+FFFD for each maximal ill-formed sequence,
// after calling `ill_formed` with the sequence's start and whether only the end of the text broke
// it off.
template <class Emit, class IllFormed>
void decode_utf8(std::string_view text, Emit emit, IllFormed ill_formed) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char* start = p;
        const unsigned char b = *p;
        if (b < 0x80) {
            emit(char32_t{b});
            ++p;
            continue;
        }
        // Stays 0 for bytes that cannot start a character: stray continuation bytes, C0 and C1
        // (overlong only) and F5 upwards.
        int length = 0;
        char32_t c = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2, c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3, c = b & 0x0F;
            // E0 and F0 need a raised lower bound, since smaller second bytes would spell overlong
            // forms; the F4 bound below keeps values within U+10FFFF.
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;  // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4, c = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        }
        ++p;
        int i = 1;
        for (; length && i < length && p < end; ++i, ++p) {
            const unsigned char next = *p;
            // The offending byte is not consumed and starts the next round: E2 82 41 yields one
            // U+FFFD and then "A".
            if (next < (i == 1 ? lo : 0x80) || next > (i == 1 ? hi : 0xBF)) break;
            c = (c << 6) | (next & 0x3F);
        }
        if (length && i == length) {
            emit(c);
        } else {
            // The loop leaves p at the end with bytes still wanted only when the text ran out; a
            // wrong byte leaves p in front of it.
            ill_formed(start, length && p == end);
            emit(char32_t{0xFFFD});
        }
    }
}

}  // namespace

std::u16string to_utf16(std::string_view text) {
    std::u16string out;
    // Enough for any input: no sequence gives more UTF-16 units than it has bytes (four bytes
    // become two units).
    out.reserve(text.size());
    decode_utf8(text, [&](char32_t c) {
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }, [](const unsigned char*, bool) {});
    return out;
}

std::string valid_utf8(std::string_view text) {
    std::string out;
    // Only a first guess, as one bad byte grows to the three bytes of U+FFFD.
    out.reserve(text.size());
    decode_utf8(text, [&](char32_t c) { append_utf8(out, c); }, [](const unsigned char*, bool) {});
    return out;
}

std::string_view without_cut_character(std::string_view text) {
    std::size_t keep = text.size();
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    decode_utf8(text, [](char32_t) {}, [&](const unsigned char* start, bool cut) {
        // Can happen once at most, for the last sequence. "ab" followed by E2 82 keeps 2 bytes; a
        // wrong byte in mid-text does not shorten the result.
        if (cut) keep = static_cast<std::size_t>(start - begin);
    });
    return text.substr(0, keep);
}

bool is_valid_utf8(std::string_view text) {
    bool valid = true;
    decode_utf8(text, [](char32_t) {}, [&](const unsigned char*, bool) { valid = false; });
    return valid;
}

}  // namespace orvel
