// A scripted performance-counter service: each call's status comes from the script, and the
// array call hands back the instances given.
#pragma once

#include <string>
#include <vector>

#include "sampler/pdh.hpp"

namespace orvel::test {

struct FakePdh : pdh::Api {
    struct Item {
        std::u16string name;
        std::uint32_t status = pdh::kCstatusValidData;
        double value = 0;
    };

    pdh::Status open_status = pdh::kOk, add_status = pdh::kOk, collect_status = pdh::kOk;
    pdh::Status sizing_status = pdh::kMoreData, fill_status = pdh::kOk, value_status = pdh::kOk;
    std::uint32_t forced_size = 0;   // when non-zero, the sizing call reports this size
    std::uint32_t count_bonus = 0;   // added to the filled item count
    std::vector<Item> items;
    pdh::CounterValue value;
    int opens = 0, closes = 0, collects = 0;
    std::vector<std::string> paths;

    pdh::Status open_query(pdh::QueryHandle* q) override {
        ++opens;
        *q = 7;
        return open_status;
    }
    pdh::Status add_english_counter(pdh::QueryHandle, std::string_view path, pdh::CounterHandle* c) override {
        paths.emplace_back(path);
        *c = 9;
        return add_status;
    }
    pdh::Status collect_query_data(pdh::QueryHandle) override {
        ++collects;
        return collect_status;
    }
    pdh::Status get_formatted_counter_array(pdh::CounterHandle, std::uint32_t, std::uint32_t* size,
                                            std::uint32_t* count, void* buffer) override {
        std::vector<pdh::Instance> in;
        for (const Item& i : items) in.push_back({i.name, i.status, i.value});
        if (!buffer) {
            pdh::pack_counter_items(in, size, count, nullptr);
            if (forced_size) *size = forced_size;
            return sizing_status;
        }
        if (fill_status != pdh::kOk) return fill_status;
        std::uint32_t real = pdh::packed_size(in);
        pdh::Status st = pdh::pack_counter_items(in, &real, count, buffer);
        *count += count_bonus;
        return st;
    }
    pdh::Status get_formatted_counter_value(pdh::CounterHandle, std::uint32_t, pdh::CounterValue* v) override {
        *v = value;
        return value_status;
    }
    pdh::Status close_query(pdh::QueryHandle) override {
        ++closes;
        return pdh::kOk;
    }
};

inline std::u16string u16(std::string_view s) { return std::u16string(s.begin(), s.end()); }

}  // namespace orvel::test
