/*
 * Builds JSON text by appending to the caller's string, with one flag deciding where commas go.
 * Values, keys and opening brackets first call separate(), which writes a comma if one is due and
 * marks the next as due; keys and opening brackets then clear the mark, closing brackets set it.
 * Nesting is not tracked, so the caller must pair the begin and end calls and write a key before
 * each member's value.
 */
#include "util/json_writer.hpp"

#include <charconv>
#include <cmath>

namespace orvel::json {

namespace {

template <class T>
void append_number(std::string& out, T v) {
    // Holds the longest results: 20 characters for a 64-bit integer, 24 for a double in shortest
    // form.
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

template <class F>
void append_float(std::string& out, F v) {
    if (!std::isfinite(v)) {
        out.append("null");
        return;
    }
    append_number(out, v);
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (unsigned char c : text) {
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            case '\b': out.append("\\b"); break;
            case '\f': out.append("\\f"); break;
            default:
                if (c < 0x20) {
                    const char esc[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                    out.append(esc, sizeof esc);
                } else {
                    // Bytes from 0x80 up are copied unchanged, so UTF-8 input stays UTF-8.
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
}

void Writer::separate() {
    if (need_comma_) out_.push_back(',');
    need_comma_ = true;
}

void Writer::begin_object() {
    separate();
    out_.push_back('{');
    need_comma_ = false;
}

void Writer::end_object() {
    out_.push_back('}');
    // Even an empty object is a finished value, so a sibling after it needs a comma.
    need_comma_ = true;
}

void Writer::begin_array() {
    separate();
    out_.push_back('[');
    need_comma_ = false;
}

void Writer::end_array() {
    out_.push_back(']');
    need_comma_ = true;
}

void Writer::key(std::string_view name) {
    separate();
    append_string(out_, name);
    out_.push_back(':');
    need_comma_ = false;
}

void Writer::null() {
    separate();
    out_.append("null");
}

void Writer::value(bool v) {
    separate();
    out_.append(v ? "true" : "false");
}

void Writer::value(std::string_view text) {
    separate();
    append_string(out_, text);
}

void Writer::value(std::int64_t v) {
    separate();
    append_number(out_, v);
}

void Writer::value(std::uint64_t v) {
    separate();
    append_number(out_, v);
}

void Writer::value(double v) {
    separate();
    append_float(out_, v);
}

void Writer::value(float v) {
    separate();
    append_float(out_, v);
}

void Writer::raw(std::string_view json) {
    separate();
    out_.append(json);
}

}  // namespace orvel::json
