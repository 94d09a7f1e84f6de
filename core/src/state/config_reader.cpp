// The strict reader of settings.json. A small recursive-descent parser rather than a general JSON
// library, because the file's rules are stricter than what those accept: no byte-order mark, a
// duplicate key is an error, integers must be written as integers (no fraction, exponent or -0),
// and nesting is limited to 128 levels.
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "state/settings.hpp"
#include "util/json_depth.hpp"
#include "util/utf8.hpp"

namespace orvel {

namespace {

// Makes a single forward pass over in_. A method that fails ends the whole parse, so none of them
// puts pos_ or depth_ back. Methods that read a value expect pos_ on its first character; the
// callers skip the white space around it.
class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}

    // The settings may be an object with named members or an array of the four values in a fixed
    // order; another kind of top-level value is refused.
    std::optional<Config> document() {
        skip_space();
        std::optional<Config> config;
        if (peek() == '{') config = object_form();
        else if (peek() == '[') config = array_form();
        if (!config) return std::nullopt;
        skip_space();
        // Only white space may follow the value, so text after the closing bracket fails the whole
        // file.
        if (pos_ != in_.size()) return std::nullopt;
        return config;
    }

private:
    // These flags serve twice: member refuses a key whose flag is already set, and object_form
    // checks at the end that the required ones were seen.
    struct Seen {
        bool endpoint = false, position = false, pinned = false, seconds = false;
    };

    std::optional<Config> object_form() {
        if (!enter('{')) return std::nullopt;
        Config config;
        Seen seen;
        skip_space();
        if (!take('}')) {
            do {
                skip_space();
                std::string key;
                // A key must follow each comma, so a trailing comma fails here on the missing
                // quote.
                if (!string(key)) return std::nullopt;
                skip_space();
                if (!take(':')) return std::nullopt;
                skip_space();
                if (!member(key, config, seen)) return std::nullopt;
                skip_space();
            } while (take(','));
            if (!take('}')) return std::nullopt;
        }
        leave();
        // position may be left out and then stays as Config's own initialization made it. An empty
        // object gets this far and fails here.
        if (!seen.endpoint || !seen.pinned || !seen.seconds) return std::nullopt;
        return config;
    }

    bool member(const std::string& key, Config& config, Seen& seen) {
        // exchange sets the flag and returns its old value, so the first use yields true and a
        // repeat yields false before its value is read.
        auto once = [](bool& flag) { return !std::exchange(flag, true); };
        if (key == "endpoint") return once(seen.endpoint) && endpoint(config.endpoint);
        if (key == "position") return once(seen.position) && position(config.position);
        if (key == "pinned") return once(seen.pinned) && boolean(config.pinned);
        if (key == "seconds") return once(seen.seconds) && seconds(config.seconds);
        // An unknown key is tolerated, but its value must still be well-formed JSON. Repeats are
        // tracked for the four known keys only.
        return skip_value();
    }

    std::optional<Config> array_form() {
        if (!enter('[')) return std::nullopt;
        Config config;
        skip_space();
        // All four values must be present in this order. position may be null but not omitted, and
        // a fifth value fails at the closing bracket.
        if (!endpoint(config.endpoint) || !comma() || !position(config.position) || !comma() ||
            !boolean(config.pinned) || !comma() || !seconds(config.seconds)) {
            return std::nullopt;
        }
        skip_space();
        if (!take(']')) return std::nullopt;
        leave();
        return config;
    }

    bool comma() {
        skip_space();
        if (!take(',')) return false;
        skip_space();
        return true;
    }

    // The fields.

    bool endpoint(Ipv4& out) {
        std::string text;
        if (!string(text)) return false;
        // The string must be the bare address, since parse_ipv4 does not skip spaces.
        auto address = parse_ipv4(text);
        if (!address) return false;
        out = *address;
        return true;
    }

    bool position(std::optional<Position>& out) {
        // literal leaves pos_ alone when the word does not match, so the opening bracket is still
        // there to be read below.
        if (literal("null")) {
            out.reset();
            return true;
        }
        std::int64_t x, y;
        if (!enter('[')) return false;
        skip_space();
        // These bounds make the narrowing casts below lossless.
        if (!integer(INT32_MIN, INT32_MAX, x) || !comma() || !integer(INT32_MIN, INT32_MAX, y)) return false;
        skip_space();
        if (!take(']')) return false;
        leave();
        out = Position{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
        return true;
    }

    bool boolean(bool& out) {
        if (literal("true")) return out = true, true;
        if (literal("false")) return out = false, true;
        return false;
    }

    bool seconds(std::uint16_t& out) {
        std::int64_t v;
        // The bound is what the 16-bit field can hold; load_settings then checks whether the
        // length is an accepted one.
        if (!integer(0, 65535, v)) return false;
        out = static_cast<std::uint16_t>(v);
        return true;
    }

    // Tokens.

    char peek() const { return pos_ < in_.size() ? in_[pos_] : '\0'; }
    // peek gives '\0' at the end and also for a NUL byte in the input; this tells the two apart.
    bool at_end() const { return pos_ >= in_.size(); }

    bool take(char c) {
        if (at_end() || in_[pos_] != c) return false;
        ++pos_;
        return true;
    }

    void skip_space() {
        while (!at_end() && (in_[pos_] == ' ' || in_[pos_] == '\t' || in_[pos_] == '\n' || in_[pos_] == '\r')) ++pos_;
    }

    // Does not look at what follows the word: "truex" matches "true", and the caller then fails on
    // the x where it wants a comma or a closing bracket. pos_ never passes the end of in_, so
    // substr does not throw.
    bool literal(std::string_view word) {
        if (in_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    // Counts the brackets open at once, the outermost included; leave undoes it after the matching
    // close. The limit also bounds the recursion of skip_value, so deeply nested input cannot
    // exhaust the stack.
    bool enter(char open) {
        if (!take(open)) return false;
        return ++depth_ <= kMaxJsonDepth;
    }
    void leave() { --depth_; }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    // A JSON number that is written as an integer within [lo, hi]. A fraction, an exponent or
    // "-0" makes it a floating-point number, which no field accepts.
    bool integer(std::int64_t lo, std::int64_t hi, std::int64_t& out) {
        const bool negative = take('-');
        if (!is_digit(peek())) return false;
        std::uint64_t magnitude = 0;
        if (take('0')) {
            // A leading zero must stand alone: "0" passes and "07" does not.
            if (is_digit(peek())) return false;
        } else {
            while (is_digit(peek())) {
                // Testing before the multiplication keeps magnitude far from overflowing 64 bits.
                if (magnitude > (std::uint64_t{1} << 32)) return false;  // far beyond every range
                magnitude = magnitude * 10 + static_cast<unsigned>(in_[pos_++] - '0');
            }
        }
        if (peek() == '.' || peek() == 'e' || peek() == 'E') return false;
        if (negative && magnitude == 0) return false;
        // The loop tests before adding a digit, so the last one can still go over: 42949672960
        // passes the test at 4294967296, which is exactly 2^32, gains its final 0 and is refused
        // here.
        if (magnitude > (std::uint64_t{1} << 32)) return false;
        // The sign is applied in 64 bits, so -2147483648 works although its magnitude does not fit
        // a 32-bit signed integer.
        const auto value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
        if (value < lo || value > hi) return false;
        out = value;
        return true;
    }

    // Any JSON number, for values that are skipped.
    bool skip_number() {
        // The sign is optional, so the result does not matter; a lone "-" fails below for want of
        // a digit.
        take('-');
        if (take('0')) {
            if (is_digit(peek())) return false;
        } else {
            if (!is_digit(peek())) return false;
            while (is_digit(peek())) ++pos_;
        }
        if (take('.')) {
            if (!is_digit(peek())) return false;
            while (is_digit(peek())) ++pos_;
        }
        if (take('e') || take('E')) {
            // At most one sign: "1e+5" passes, while "1e+" and "1e+-5" fail on the missing digit.
            if (!take('+')) take('-');
            if (!is_digit(peek())) return false;
            while (is_digit(peek())) ++pos_;
        }
        return true;
    }

    // Checks a value's grammar by recursion and keeps nothing of it.
    bool skip_value() {
        switch (peek()) {
            case '{': {
                if (!enter('{')) return false;
                skip_space();
                // The empty object is handled apart because the loop insists on a member after the
                // brace and after each comma.
                if (!take('}')) {
                    do {
                        skip_space();
                        std::string key;
                        if (!string(key)) return false;
                        skip_space();
                        if (!take(':')) return false;
                        skip_space();
                        if (!skip_value()) return false;
                        skip_space();
                    } while (take(','));
                    if (!take('}')) return false;
                }
                leave();
                return true;
            }
            case '[': {
                if (!enter('[')) return false;
                skip_space();
                if (!take(']')) {
                    do {
                        skip_space();
                        if (!skip_value()) return false;
                        skip_space();
                    } while (take(','));
                    if (!take(']')) return false;
                }
                leave();
                return true;
            }
            case '"': {
                // Decoded into a throwaway string, so a bad escape or malformed UTF-8 fails the
                // file even in an ignored value.
                std::string ignored;
                return string(ignored);
            }
            case 't': return literal("true");
            case 'f': return literal("false");
            case 'n': return literal("null");
            // The end of input and stray characters land here too, and fail because no digit is
            // found.
            default: return skip_number();
        }
    }

    // A JSON string with its escapes decoded; it must be valid UTF-8 without control characters,
    // and \u escapes must not leave a surrogate unpaired.
    bool string(std::string& out) {
        if (!take('"')) return false;
        while (!at_end()) {
            // Unsigned, because where char is signed a byte from 0x80 up would be negative and be
            // taken for a control character below.
            const auto c = static_cast<unsigned char>(in_[pos_]);
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                ++pos_;
                if (!escape(out)) return false;
            } else if (c < 0x80) {
                out.push_back(static_cast<char>(c));
                ++pos_;
            } else if (!utf8_sequence(out)) {
                return false;
            }
        }
        // The input ended before the closing quote.
        return false;
    }

    bool escape(std::string& out) {
        if (at_end()) return false;
        const char c = in_[pos_++];
        switch (c) {
            case '"': out.push_back('"'); return true;
            case '\\': out.push_back('\\'); return true;
            case '/': out.push_back('/'); return true;
            case 'b': out.push_back('\b'); return true;
            case 'f': out.push_back('\f'); return true;
            case 'n': out.push_back('\n'); return true;
            case 'r': out.push_back('\r'); return true;
            case 't': out.push_back('\t'); return true;
            case 'u': break;
            default: return false;
        }
        char32_t unit;
        if (!hex4(unit)) return false;
        // The second half of a surrogate pair cannot come first.
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            char32_t low;
            if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, unit);
        return true;
    }

    bool hex4(char32_t& out) {
        // pos_ is at most in_.size(), so the subtraction cannot wrap around.
        if (in_.size() - pos_ < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = in_[pos_++];
            // Each digit moves the earlier ones up by four bits, so "00e9" ends as 0xE9. Both
            // letter cases are accepted.
            out <<= 4;
            if (c >= '0' && c <= '9') out |= static_cast<char32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') out |= static_cast<char32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') out |= static_cast<char32_t>(c - 'A' + 10);
            else return false;
        }
        return true;
    }


    // One well-formed multi-byte UTF-8 character, copied as it is.
    bool utf8_sequence(std::string& out) {
        const auto b0 = static_cast<unsigned char>(in_[pos_]);
        std::size_t len;
        // min is the smallest code point that needs this length. It catches overlong forms: the
        // bytes C0 80 decode to 0, which is below 0x80.
        char32_t c, min;
        if ((b0 & 0xE0) == 0xC0) len = 2, c = b0 & 0x1F, min = 0x80;
        else if ((b0 & 0xF0) == 0xE0) len = 3, c = b0 & 0x0F, min = 0x800;
        else if ((b0 & 0xF8) == 0xF0) len = 4, c = b0 & 0x07, min = 0x10000;
        else return false;
        if (in_.size() - pos_ < len) return false;
        for (std::size_t i = 1; i < len; ++i) {
            const auto b = static_cast<unsigned char>(in_[pos_ + i]);
            if ((b & 0xC0) != 0x80) return false;
            // Six bits come from each following byte: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            c = (c << 6) | (b & 0x3F);
        }
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        out.append(in_.substr(pos_, len));
        pos_ += len;
        return true;
    }

    // Only a view: the bytes belong to the caller and must outlive the Reader.
    std::string_view in_;
    std::size_t pos_ = 0;
    int depth_ = 0;
};

}  // namespace

// Each call needs a fresh Reader, since document does not reset pos_ or depth_.
std::optional<Config> deserialize_config(std::string_view bytes) { return Reader(bytes).document(); }

}  // namespace orvel
