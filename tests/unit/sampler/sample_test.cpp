/*
 * Pins the exact JSON text written for a sample event and for frame statistics. The sample tests
 * fill Readings, FrameStats and PingStats by hand, pass them to sample_event_payload with an empty
 * string and check the result; the first two compare the whole text, so key order, nulls and
 * number forms are all fixed. The last test drives serialize_frame_stats through a json::Writer,
 * then publishes values into a State and reads them back through its lock.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fps/frame_stats.hpp"
#include "sampler/sample.hpp"

using namespace orvel;

// Default cpu, byte counts and sent print as 0, and reason and endpoint as empty strings. An
// absent wifi is one null, not an object holding null rates.
TEST(SampleJson, KeyOrderAndNullsOfAnEmptySample) {
    std::string out;
    sample_event_payload(out, Readings{}, FrameStats{}, PingStats{});
    EXPECT_EQ(out,
              "{\"cpu\":0,\"gpu\":null,\"ramBytes\":0,\"totalBytes\":0,\"availableBytes\":0,"
              "\"hardware\":{\"cpuName\":null,\"cores\":null,\"threads\":null,\"cpuMhz\":null,\"cpuTemp\":null,"
              "\"gpuName\":null,\"vram\":null,\"vramUsed\":null,\"gpuMhz\":null,\"gpuTemp\":null,\"installed\":null,"
              "\"memoryType\":null,\"speed\":null,\"slots\":null},\"wifi\":null,"
              "\"fps\":{\"current\":null,\"average\":null,\"low\":null,\"reason\":\"\"},"
              "\"ping\":{\"endpoint\":\"\",\"ms\":null,\"average\":null,\"jitter\":null,\"loss\":null,\"sent\":0}}");
}

TEST(SampleJson, FilledSampleNumberForms) {
    Readings r;
    r.cpu = 12.5f;
    r.gpu = 100.0;
    r.totalBytes = 17179869184ull;
    r.availableBytes = 4294967296ull;
    // 17179869184 - 4294967296 = 12884901888, which needs more than 32 bits and must still print
    // digit by digit, without an exponent.
    r.ramBytes = r.totalBytes - r.availableBytes;
    r.hardware.cpuName = "Test \"CPU\"";
    r.hardware.cores = 8;
    r.hardware.threads = 16;
    r.hardware.cpuMhz = 4500;
    r.hardware.cpuTemp = 45.1f;  // its own 32-bit shortest form, not the widened 45.099998...
    r.hardware.gpuName = "GPU";
    r.hardware.vram = 1;
    r.hardware.vramUsed = 0;
    r.hardware.gpuMhz = 2100;
    r.hardware.gpuTemp = 0.1f;
    r.hardware.installed = 2;
    r.hardware.memoryType = "DDR5";
    r.hardware.speed = 6000;
    r.hardware.slots = 2;
    r.wifi = LinkRates{1.0 / 3.0, 0};
    FrameStats fps{60.0, 59.5, 30.25, "Foreground presentation rate"};
    PingStats ping{"10.0.0.1", 11, 35.0 / 3.0, 3.5, 25.0, 4};
    std::string out;
    sample_event_payload(out, r, fps, ping);
    EXPECT_EQ(out,
              "{\"cpu\":12.5,\"gpu\":100,\"ramBytes\":12884901888,\"totalBytes\":17179869184,"
              "\"availableBytes\":4294967296,\"hardware\":{\"cpuName\":\"Test \\\"CPU\\\"\",\"cores\":8,"
              "\"threads\":16,\"cpuMhz\":4500,\"cpuTemp\":45.1,\"gpuName\":\"GPU\",\"vram\":1,\"vramUsed\":0,"
              "\"gpuMhz\":2100,\"gpuTemp\":0.1,\"installed\":2,\"memoryType\":\"DDR5\",\"speed\":6000,\"slots\":2},"
              "\"wifi\":{\"rx\":0.3333333333333333,\"tx\":0},"
              "\"fps\":{\"current\":60,\"average\":59.5,\"low\":30.25,\"reason\":\"Foreground presentation rate\"},"
              "\"ping\":{\"endpoint\":\"10.0.0.1\",\"ms\":11,\"average\":11.666666666666666,\"jitter\":3.5,"
              "\"loss\":25,\"sent\":4}}");
}

// JSON has no NaN or infinity, so such a value must become null for the text to stay valid.
TEST(SampleJson, NonFiniteNumbersAreNull) {
    Readings r;
    r.cpu = NAN;
    r.gpu = std::numeric_limits<double>::infinity();
    r.hardware.cpuTemp = -INFINITY;
    // Link rates that are present but not finite keep the wifi object and null its two fields,
    // unlike an absent wifi.
    r.wifi = LinkRates{NAN, INFINITY};
    FrameStats fps{INFINITY, NAN, std::nullopt, "Foreground presentation rate"};
    std::string out;
    sample_event_payload(out, r, fps, PingStats{});
    EXPECT_NE(out.find("\"cpu\":null,\"gpu\":null"), std::string::npos) << out;
    EXPECT_NE(out.find("\"cpuTemp\":null"), std::string::npos);
    EXPECT_NE(out.find("\"wifi\":{\"rx\":null,\"tx\":null}"), std::string::npos);
    EXPECT_NE(out.find("\"fps\":{\"current\":null,\"average\":null,\"low\":null"), std::string::npos);
}

TEST(FrameStatsJson, InitialValueAndPublication) {
    std::string out;
    json::Writer w(out);
    serialize_frame_stats(FrameStats{}, w);
    EXPECT_EQ(out, "{\"current\":null,\"average\":null,\"low\":null,\"reason\":\"\"}");

    State state("", default_config());
    publish_frame_stats(state, 59.94, 60.0, std::nullopt, "Foreground presentation rate");
    // The copy is taken through the temporary that lock() returns, so the expectations below don't
    // hold on to it.
    FrameStats copy = *state.fps.lock();
    EXPECT_EQ(copy.current, 59.94);
    EXPECT_EQ(copy.low, std::nullopt);
    EXPECT_EQ(copy.reason, "Foreground presentation rate");
}
