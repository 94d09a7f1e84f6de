// Query result rows held in memory, as the Linux management namespaces serve them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "sampler/wmi.hpp"

namespace orvel {

// Rows held in memory: each row a fixed set of properties.
struct Property {
    std::string_view name;
    wmi::Value value;
};

class MemoryRow final : public wmi::Row {
public:
    std::vector<Property> props;
    bool get(std::string_view property, wmi::Value* out) const override {
        for (const Property& p : props) {
            if (p.name == property) {
                *out = p.value;
                return true;
            }
        }
        return false;
    }
};

class MemoryRows final : public wmi::Rows {
public:
    std::vector<MemoryRow> rows;
    std::size_t next_index = 0;
    wmi::Next next(const wmi::Row** row) override {
        if (next_index >= rows.size()) return wmi::Next::End;
        *row = &rows[next_index++];
        return wmi::Next::Row;
    }
};

inline wmi::Value unsigned_or_null(const std::optional<std::uint64_t>& v) {
    wmi::Value out;
    if (v) {
        out.kind = wmi::Value::Kind::Unsigned;
        out.u = *v;
    }
    return out;
}

}  // namespace orvel
