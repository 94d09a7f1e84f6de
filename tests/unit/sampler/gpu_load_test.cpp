/*
 * Drives the GPU load sampler with a scripted counter service and made-up times. The first sample
 * opens the query and gives no value; a later one collects, sums the instances by engine and
 * returns the highest sum. The sampler remembers that engine's key, and dedicated_vram_usage
 * depends on it to choose the adapter, so a load sample has to come first. A failed collection
 * closes the query, and reopening is held back by a wait counted from the last attempt.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sampler/gpu_load.hpp"
#include "unit/sampler/fake_pdh.hpp"

using namespace orvel;
using namespace std::chrono_literals;
using test::FakePdh;

namespace {

// Times are passed in as offsets from this point, so the 15-second wait is tested without
// sleeping.
const SteadyClock::time_point t0{};

// An instance of the engine counter on adapter 0x0000C2A1, physical adapter 0.
pdh::EngineInstance instance(std::uint32_t engine, std::uint32_t status, double value) {
    // The key is made of the two LUID halves, the physical adapter and the engine index, in that
    // order.
    return {{0, 0xC2A1, 0, engine}, status, value};
}

// A sampler whose query is open, as after start-up.
GpuLoadSampler opened(FakePdh& pdh) {
    // The checks in here run in each test that calls it, so a broken start-up shows up in many
    // places at once.
    GpuLoadSampler s;
    EXPECT_EQ(sample_gpu_load(s, pdh, t0), std::nullopt);
    EXPECT_TRUE(s.query.has_value());
    return s;
}

}  // namespace

TEST(EngineKey, ExtractsTextBetweenMarkers) {
    struct Case {
        // The key runs from _luid_ to the first _engtype_ after it, which is why the second name
        // gives A_eng_1 and ignores its later markers.
        std::string_view name;
        std::optional<std::string_view> key;
    } cases[] = {
        {"pid_1234_luid_0x00000000_0x0000C2A1_phys_0_eng_3_engtype_3D", "0x00000000_0x0000C2A1_phys_0_eng_3"},
        {"pid_1_luid_A_eng_1_engtype_x_luid_B_engtype_y", "A_eng_1"},
        {"pid_1_0x00000000_0x0000C2A1_phys_0_eng_3_engtype_3D", std::nullopt},  // no _luid_
        {"pid_1_luid_0x0_0x1_phys_0_eng_3", std::nullopt},                       // no _engtype_
        {"pid_1_luid_0x0_0x1_phys_0_engtype_3D", std::nullopt},                  // key without _eng_
        {"pid_1_engtype__luid_0x0_eng_1", std::nullopt},                         // _engtype_ only before
    };
    for (const auto& c : cases) EXPECT_EQ(engine_key(c.name), c.key) << c.name;
}

TEST(EngineKey, TextAsTheCounterNamesIt) {
    // The longest text has 52 characters, two 10-character hex numbers and two 10-digit decimals
    // with their separators, so 64 is enough.
    char buf[64];
    EXPECT_EQ(engine_key_text({0, 0xC2A1, 0, 3}, buf), "0x00000000_0x0000C2A1_phys_0_eng_3");
    EXPECT_EQ(engine_key_text({0x80000000u, 0xFFFFFFFFu, 4294967295u, 12}, buf),
              "0x80000000_0xFFFFFFFF_phys_4294967295_eng_12");
}

TEST(GpuLoad, FirstCallOpensThenNextGivesValue) {
    FakePdh pdh;
    pdh.items = {instance(3, 0, 12.5)};
    GpuLoadSampler s = opened(pdh);
    EXPECT_EQ(pdh.engine_counters, 1);
    EXPECT_EQ(sample_gpu_load(s, pdh, t0 + 1s), 12.5);
    EXPECT_EQ(s.busiest_engine(), "0x00000000_0x0000C2A1_phys_0_eng_3");
}

TEST(GpuLoad, SumsPerEngineClampsAndBreaksTiesByteWise) {
    struct Case {
        const char* what;
        // Instances of one engine are added up before engines are compared: 60 + 55 = 115 is cut
        // to 100. Statuses 0 and 1 count, while a higher status or a value that is NaN, infinite
        // or negative drops the instance. When nothing is left, load and key are both empty.
        std::vector<pdh::EngineInstance> items;
        std::optional<double> load;
        std::optional<std::string_view> key;
    } cases[] = {
        {"two processes on one engine", {instance(3, 0, 60), instance(3, 1, 55)}, 100.0,
         "0x00000000_0x0000C2A1_phys_0_eng_3"},
        {"two engines", {instance(3, 0, 60), instance(0, 0, 55)}, 60.0, "0x00000000_0x0000C2A1_phys_0_eng_3"},
        {"equal sums, later key wins", {instance(3, 0, 20), instance(0, 0, 20)}, 20.0,
         "0x00000000_0x0000C2A1_phys_0_eng_3"},
        {"equal sums in other order", {instance(0, 0, 20), instance(3, 0, 20)}, 20.0,
         "0x00000000_0x0000C2A1_phys_0_eng_3"},
        // Byte-wise as the texts compare: "eng_3" sorts after "eng_12".
        {"equal sums, texts compared", {instance(12, 0, 20), instance(3, 0, 20)}, 20.0,
         "0x00000000_0x0000C2A1_phys_0_eng_3"},
        {"negative zero counts", {instance(1, 0, -0.0)}, 0.0, "0x00000000_0x0000C2A1_phys_0_eng_1"},
        {"filtered out",
         {instance(1, 0, std::nan("")), instance(2, 0, std::numeric_limits<double>::infinity()),
          instance(3, 0, -1), instance(4, 2, 50)},
         std::nullopt, std::nullopt},
        {"no instances", {}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        FakePdh pdh;
        pdh.items = c.items;
        GpuLoadSampler s = opened(pdh);
        EXPECT_EQ(sample_gpu_load(s, pdh, t0 + 1s), c.load) << c.what;
        EXPECT_EQ(s.busiest_engine(), c.key) << c.what;
    }
}

TEST(GpuLoad, FailedInstanceReadGivesNoneAndKeepsQueryOpen) {
    FakePdh pdh;
    pdh.items = {instance(3, 0, 10)};
    GpuLoadSampler s = opened(pdh);
    // Unlike a failed collection, a failed read of the instances does not cost the query, so the
    // next call can go on without waiting.
    pdh.instances_status = pdh::kNoData;
    EXPECT_EQ(sample_gpu_load(s, pdh, t0 + 1s), std::nullopt);
    EXPECT_EQ(s.busiest_engine(), std::nullopt);
    EXPECT_TRUE(s.query.has_value());
    EXPECT_EQ(pdh.closes, 0);
}

TEST(GpuLoad, FailedCollectionClosesAndReopenWaitsFifteenSeconds) {
    FakePdh pdh;
    pdh.items = {instance(3, 0, 10)};
    GpuLoadSampler s = opened(pdh);  // opened at second 0
    pdh.collect_status = pdh::kNoData;
    EXPECT_EQ(sample_gpu_load(s, pdh, t0 + 20s), std::nullopt);
    EXPECT_FALSE(s.query.has_value());
    EXPECT_EQ(pdh.closes, 1);
    EXPECT_EQ(pdh.opens, 1);  // no attempt in the call that closed it

    pdh.open_status = pdh::kInvalidHandle;
    EXPECT_EQ(sample_gpu_load(s, pdh, t0 + 21s), std::nullopt);  // the last attempt is 21 s old
    EXPECT_EQ(pdh.opens, 2);
    // The failed attempt at 21 s sets the next one to 21 + 15 = 36 s, so these three calls must
    // not try; the one at exactly 36 s does.
    for (auto t : {22s, 30s, 35s}) sample_gpu_load(s, pdh, t0 + t);
    EXPECT_EQ(pdh.opens, 2);
    pdh.open_status = pdh::kOk;
    pdh.collect_status = pdh::kOk;
    sample_gpu_load(s, pdh, t0 + 36s);
    EXPECT_EQ(pdh.opens, 3);
    EXPECT_TRUE(s.query.has_value());
}

TEST(GpuLoad, FailedCounterOrFirstCollectionClosesTheNewQuery) {
    // Opening succeeds in both rounds; first adding the counter fails, then the first collection.
    // Either way the half-built query must be closed and the wait started.
    for (bool fail_add : {true, false}) {
        FakePdh pdh;
        (fail_add ? pdh.add_status : pdh.collect_status) = pdh::kCstatusNoObject;
        GpuLoadSampler s;
        EXPECT_EQ(sample_gpu_load(s, pdh, t0), std::nullopt);
        EXPECT_FALSE(s.query.has_value());
        EXPECT_EQ(pdh.closes, 1);
        // Asserted, not expected, because the next line dereferences it.
        ASSERT_TRUE(s.retry_at.has_value());
        EXPECT_EQ(*s.retry_at, t0 + 15s);
    }
}

TEST(DedicatedVram, ReadsTheBusiestAdaptersCounter) {
    struct Case {
        const char* what;
        std::uint32_t cstatus;
        std::int64_t value;
        pdh::Status value_status;
        std::optional<std::uint64_t> expected;
    } cases[] = {
        {"valid", 0, 1 << 30, pdh::kOk, 1u << 30},
        {"new data", 1, 5, pdh::kOk, 5},
        {"status above 1", 2, 5, pdh::kOk, std::nullopt},
        {"negative", 0, -1, pdh::kOk, std::nullopt},
        {"value call fails", 0, 5, pdh::kInvalidHandle, std::nullopt},
    };
    for (const auto& c : cases) {
        FakePdh pdh;
        pdh.items = {instance(3, 0, 10)};
        GpuLoadSampler s = opened(pdh);
        // This sample gives the sampler its busiest engine; without it the memory call has no
        // adapter to ask about.
        ASSERT_TRUE(sample_gpu_load(s, pdh, t0 + 1s));
        pdh.value.CStatus = c.cstatus;
        pdh.value.largeValue = c.value;
        pdh.value_status = c.value_status;
        // Taken after start-up, so the check below sees only the query that the memory call opens
        // itself.
        const int closes = pdh.closes;
        EXPECT_EQ(dedicated_vram_usage(s, pdh), c.expected) << c.what;
        EXPECT_EQ(pdh.memory_counter, (pdh::EngineKey{0, 0xC2A1, 0, 3})) << c.what;
        EXPECT_EQ(pdh.closes, closes + 1) << c.what;  // opened and closed within the call
    }
    FakePdh pdh;
    // A sampler that never took a sample has no busiest engine, so the call returns before opening
    // a query.
    GpuLoadSampler none;
    EXPECT_EQ(dedicated_vram_usage(none, pdh), std::nullopt);
    EXPECT_EQ(pdh.opens, 0);
}
