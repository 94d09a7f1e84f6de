// A scripted performance-counter service: each call's status comes from the script, and the
// engine counter hands back the instances given.
#pragma once

#include <optional>
#include <vector>

#include "sampler/pdh.hpp"

namespace orvel::test {

struct FakePdh : pdh::Api {
    // Each status starts as success, so a test sets only the call it wants to fail.
    pdh::Status open_status = pdh::kOk, add_status = pdh::kOk, collect_status = pdh::kOk;
    pdh::Status instances_status = pdh::kOk, value_status = pdh::kOk;
    std::vector<pdh::EngineInstance> items;
    pdh::CounterValue value;
    int opens = 0, closes = 0, collects = 0, engine_counters = 0;
    std::optional<pdh::EngineKey> memory_counter;  // the adapter of the last memory counter added

    pdh::Status open_query(pdh::QueryHandle* q) override {
        // Counted before the status is returned, so failed attempts show in the count as well.
        ++opens;
        *q = 7;
        return open_status;
    }
    pdh::Status add_engine_counter(pdh::QueryHandle, pdh::CounterHandle* c) override {
        ++engine_counters;
        *c = 9;
        return add_status;
    }
    pdh::Status add_dedicated_usage_counter(pdh::QueryHandle, const pdh::EngineKey& adapter,
                                            pdh::CounterHandle* c) override {
        memory_counter = adapter;
        *c = 10;
        // Shares its status with the engine counter, so a failing add_status hits both kinds of
        // counter.
        return add_status;
    }
    pdh::Status collect_query_data(pdh::QueryHandle) override {
        ++collects;
        return collect_status;
    }
    // Hands out a view of items, not a copy; it is valid only until the vector is changed or the
    // fake is destroyed.
    pdh::Status get_engine_instances(pdh::CounterHandle, std::span<const pdh::EngineInstance>* out) override {
        *out = items;
        return instances_status;
    }
    pdh::Status get_formatted_counter_value(pdh::CounterHandle, pdh::CounterValue* v) override {
        *v = value;
        return value_status;
    }
    // Closing succeeds whatever the script says; tests use the count to see that a query was given
    // up.
    pdh::Status close_query(pdh::QueryHandle) override {
        ++closes;
        return pdh::kOk;
    }
};

}  // namespace orvel::test
