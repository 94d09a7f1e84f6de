/*
 * Pins the exact text the JSON writer appends to the caller's string: one test covers nested
 * containers, separators and escapes, the other how doubles, floats and integers are spelled.
 */
#include "util/json_writer.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

using orvel::json::Writer;

TEST(JsonWriter, WritesMembersInOrderCompactly) {
    std::string out;
    Writer w(out);
    w.begin_object();
    w.key("a");
    w.value(std::uint64_t{1});
    w.key("b");
    w.begin_array();
    w.value(true);
    w.null();
    w.value("x\"y\n\x01");
    w.end_array();
    w.key("c");
    w.begin_object();
    w.end_object();
    w.end_object();
    EXPECT_EQ(out, R"({"a":1,"b":[true,null,"x\"y\n\u0001"],"c":{}})");
}

TEST(JsonWriter, NumbersUseTheirOwnShortestForm) {
    struct Case {
        double d;
        const char* want;
    };
    // Negative zero keeps its sign, while NaN and infinity, which JSON cannot express, become
    // null.
    for (auto [d, want] : {Case{0.1, "0.1"}, Case{35.0 / 3, "11.666666666666666"}, Case{-0.0, "-0"},
                           Case{1e21, "1e+21"}, Case{std::nan(""), "null"},
                           Case{std::numeric_limits<double>::infinity(), "null"}}) {
        std::string out;
        Writer(out).value(d);
        EXPECT_EQ(out, want) << d;
    }
    std::string out;
    Writer w(out);
    w.begin_array();
    w.value(45.5f);
    // A float needs its own formatting: widened to double first, 0.1f would print as
    // 0.10000000149011612.
    w.value(0.1f);
    w.value(std::numeric_limits<float>::quiet_NaN());
    w.value(std::int32_t{-20});
    w.end_array();
    EXPECT_EQ(out, "[45.5,0.1,null,-20]");
}
