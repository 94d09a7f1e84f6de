// Compact JSON writing in the caller's key order. Writes into a caller-owned string, so a buffer
// that is cleared and reused between passes allocates nothing once it has grown to size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::json {

class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();

    // Writes the separator if needed, then "name":. The next value call writes the member's value.
    void key(std::string_view name);

    void null();
    void value(bool v);
    void value(std::string_view text);
    void value(const char* text) { value(std::string_view(text)); }
    void value(std::int64_t v);
    void value(std::uint64_t v);
    void value(std::int32_t v) { value(static_cast<std::int64_t>(v)); }
    void value(std::uint32_t v) { value(static_cast<std::uint64_t>(v)); }
    void value(std::uint16_t v) { value(static_cast<std::uint64_t>(v)); }
    void value(std::uint8_t v) { value(static_cast<std::uint64_t>(v)); }
    // Shortest form that reads back to the same value, in the value's own width; non-finite as null.
    void value(double v);
    void value(float v);

    template <class T>
    void value(const std::optional<T>& v) {
        if (v) value(*v);
        else null();
    }

    // A value that is already serialised JSON.
    void raw(std::string_view json);

    // One member: "name":value.
    template <class T>
    void field(std::string_view name, const T& v) {
        key(name);
        value(v);
    }

private:
    void separate();
    std::string& out_;
    bool need_comma_ = false;
};

// Appends `text` as a JSON string literal (quotes included).
void append_string(std::string& out, std::string_view text);

// A JSON array of `items`, each written by `write` (a JSON text per item), in their order.
template <class Items, class Write>
std::string array_of(const Items& items, const Write& write) {
    std::string out = "[";
    for (const auto& item : items) {
        if (out.size() > 1) out += ',';
        out += write(item);
    }
    out += ']';
    return out;
}

}  // namespace orvel::json
