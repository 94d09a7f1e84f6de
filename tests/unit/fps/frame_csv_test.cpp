/*
 * Covers the CSV path from the bottom up: splitting a line, finding the three needed columns in a
 * header, parsing each kind of field, then the whole reader over an in-memory stream. The small
 * parsers run through tables of cases. The reader tests mostly go through a helper that reads its
 * text to the end in its constructor, so the log can be examined as soon as the object exists. The
 * last test feeds the watcher of the tool's error output, which sets a flag in the same type of
 * log.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fakes/fake_fps.hpp"
#include "fps/frame_csv.hpp"

namespace orvel {
namespace {

using fakes::FakeClock;
using fakes::StringStream;

// The splitter fills a vector of views that the caller hands in; copying them into strings lets a
// result be compared directly with the lists in the cases.
std::vector<std::string> fields_of(std::string_view line) {
    std::vector<std::string_view> out;
    split_csv_fields(line, out);
    return {out.begin(), out.end()};
}

// The order of the steps shows in the results. In ` "1234" , x` the comma splits first, trimming
// then bares the quotes, and last the quotes come off. White space bared by that last step is
// kept, as in `" a "`. Several quotes at one end all go, and an empty line is one empty field, not
// none.
TEST(SplitCsvFields, CommasWhiteSpaceThenQuotes) {
    struct Case {
        std::string_view line;
        std::vector<std::string> fields;
    } cases[] = {
        {"", {""}},
        {"a,,b,", {"a", "", "b", ""}},
        {" \"1234\" , x", {"1234", "x"}},
        {"\"a,b\"", {"a", "b"}},                        // no quoting rules: the comma still splits
        {"\" a \"", {" a "}},                           // white space inside the quotes stays
        {"a\"b\"", {"a\"b"}},                           // quotes inside stay
        {"\u00a0\u3000x\u2028", {"x"}},                 // Unicode white space
        {"\"\" x \"\"", {" x "}},
    };
    for (const auto& c : cases) EXPECT_EQ(fields_of(c.line), c.fields) << c.line;
}

// The expected indexes stand in the order process id, swapchain, frame time, whatever the order in
// the header. In the second case these are fields 4, 3 and 1, counted from zero.
TEST(FrameColumns, HeaderFoundInAnyCaseOrderAndAmongOthers) {
    struct Case {
        std::string_view line;
        std::optional<std::array<std::size_t, 3>> columns;
    } cases[] = {
        {"ProcessID,SwapChainAddress,MsBetweenPresents", {{0, 1, 2}}},
        {"Application,msbetweenpresents,TimeInSeconds,SWAPCHAINADDRESS,processId", {{4, 3, 1}}},
        {"ProcessID,SwapChainAddress", std::nullopt},                           // two of three
        {"ProcessID,ProcessID,SwapChainAddress,MsBetweenPresents,ProcessID", {{0, 2, 3}}},  // first wins
        {" \"ProcessID\" ,SwapChainAddress,MsBetweenPresents", {{0, 1, 2}}},
        {"ProcessIDs,SwapChainAddress,MsBetweenPresents", std::nullopt},         // exact length
        {"Process\u0130D,SwapChainAddress,MsBetweenPresents", std::nullopt},     // only A-Z fold
    };
    for (const auto& c : cases) {
        std::vector<std::string_view> f;
        split_csv_fields(c.line, f);
        const auto got = find_frame_columns(f);
        // Stops the test on a mismatch, so that *c.columns below is read only when it holds a
        // value.
        ASSERT_EQ(got.has_value(), c.columns.has_value()) << c.line;
        if (got) {
            EXPECT_EQ((std::array{got->process_id, got->swapchain, got->frame_ms}), *c.columns) << c.line;
        }
    }
}

// One leading plus and leading zeros are accepted. 4294967295 is the largest 32-bit value; one
// more is refused instead of wrapping round to 0.
TEST(FieldSyntax, ProcessIds) {
    struct Case {
        std::string_view field;
        std::optional<std::uint32_t> value;
    } cases[] = {
        {"1234", 1234}, {"+1234", 1234}, {"001234", 1234}, {"4294967295", 4294967295u},
        {"4294967296", std::nullopt}, {"-1234", std::nullopt}, {"12a4", std::nullopt},
        {"+", std::nullopt}, {"-", std::nullopt}, {"", std::nullopt}, {"++1", std::nullopt},
        {"+-1", std::nullopt}, {"0x10", std::nullopt}, {"1 2", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_process_id(c.field), c.value) << c.field;
}

// The field is hexadecimal with or without a prefix, so 1f and 0X1f are both 31. 0x0X1A loses both
// prefixes while 0X0x1A is refused, which means the lower-case prefix has to come off before the
// upper-case one. Sixteen digits fill the 64 bits, and a one followed by sixteen zeros no longer
// fits.
TEST(FieldSyntax, Swapchains) {
    struct Case {
        std::string_view field;
        std::optional<std::uint64_t> value;
    } cases[] = {
        {"0x00AB", 171}, {"0X1f", 31}, {"1f", 31}, {"0x", std::nullopt}, {"0", 0}, {"0x0", 0},
        {"0x0x1A", 26}, {"0x0X1A", 26}, {"0X0x1A", std::nullopt}, {"+ff", 255}, {"0x+ff", 255},
        {"FFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFFull}, {"10000000000000000", std::nullopt},
        {"-1", std::nullopt}, {"0xg", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_swapchain(c.field), c.value) << c.field;
}

// Syntax and range are two separate decisions. Zero, negative numbers, NaN and a written infinity
// parse but fail the range, which runs from just above 0 up to and including 10000. 1e999 already
// fails to parse, because it overflows instead of naming infinity.
TEST(FieldSyntax, FrameTimesAndTheirRange) {
    struct Case {
        std::string_view field;
        bool parses;
        bool stored;
    } cases[] = {
        {"16.667", true, true}, {"+16.667", true, true}, {"10000", true, true}, {"0.0001", true, true},
        {"1e1", true, true}, {"1.", true, true}, {".5", true, true}, {"4.9e-324", true, true},
        {"10000.5", true, false}, {"0", true, false}, {"-1", true, false}, {"NaN", true, false},
        {"inf", true, false}, {"-infinity", true, false}, {"1e999", false, false},
        {"", false, false}, {"+", false, false}, {"++1", false, false}, {"1e", false, false},
        {"0x10", false, false}, {"1,5", false, false}, {"abc", false, false},
    };
    for (const auto& c : cases) {
        const auto v = parse_frame_time(c.field);
        EXPECT_EQ(v.has_value(), c.parses) << c.field;
        // The && keeps *v from being read when the field did not parse; such a field counts as not
        // stored.
        EXPECT_EQ(v && frame_time_in_range(*v), c.stored) << c.field;
    }
}

// Reads `text` as the tool's standard output for target 1234.
struct Read {
    // Members are initialised before the constructor body runs, so the log and the clock are ready
    // when the reader starts.
    std::shared_ptr<FrameLog> log = std::make_shared<FrameLog>();
    FakeClock clock;
    // A small chunk makes the stream hand over its text in pieces, so that a line is spread over
    // several reads.
    explicit Read(std::string text, std::size_t chunk = 8192) {
        read_frame_csv(std::make_unique<StringStream>(std::move(text), chunk), 1234, log, clock);
    }
    // Gives the frame times in stored order. An unknown swapchain gives an empty list, just like a
    // known one without samples, so a test that must tell them apart has to look at the map
    // itself.
    std::vector<double> times(std::uint64_t swapchain) const {
        std::vector<double> out;
        const auto it = log->swapchains.find(swapchain);
        if (it != log->swapchains.end()) {
            for (const auto& s : it->second) out.push_back(s.frame_ms);
        }
        return out;
    }
};

// A header must name all three columns, so the two-column line does not start the rows and the 5
// ms row after it is lost. 0x1 and 0x0001 are the same key, which is why 16.5 and 17 end up in one
// list.
TEST(ReadFrameCsv, RowsAfterTheHeaderOfTheTargetOnly) {
    Read r("banner line\n"
           "ProcessID,SwapChainAddress\n"
           "1234,0x1,5\n"  // before the header
           "Application,ProcessID,SwapChainAddress,MsBetweenPresents\r\n"
           "app,1234,0x1,16.5\r\n"
           "app,+1234,0x0001,17\n"
           "app,999,0x1,18\n"       // another process
           "app,1234,0x1\n"         // too few fields
           "app,1234,0x2,0\n"       // out of range
           "Application,ProcessID,SwapChainAddress,MsBetweenPresents\n"  // a repeated header is a row
           "app, \"1234\" ,0x2,20.25");  // last line without a line feed
    EXPECT_EQ(r.times(1), (std::vector<double>{16.5, 17}));
    EXPECT_EQ(r.times(2), (std::vector<double>{20.25}));
    // The refused rows name swapchain 1 or 2, so it is the two lists above that show they were
    // dropped; the size shows that no further key was made.
    EXPECT_EQ(r.log->swapchains.size(), 2u);
    // The arrival time comes from the clock passed in, which this test does not advance.
    EXPECT_EQ(r.log->swapchains.at(1).front().arrived, FakeClock::start());
}

TEST(ReadFrameCsv, LinesLongerThanTheBufferAndSplitReadsAreWhole) {
    const std::string padding(3 * kReadBufferSize, 'x');
    // Both the header and the first row are more than three buffers long, with the padding in a
    // fourth column that the reader has to ignore. The short row after them shows that reading
    // picks up again at the right place.
    Read r("ProcessID,SwapChainAddress,MsBetweenPresents," + padding + "\n1234,0xA,8," + padding + "\n1234,0xA,9\n",
           1000);
    EXPECT_EQ(r.times(10), (std::vector<double>{8, 9}));
}

// The 12 ms row is valid by itself but comes after the bad byte, so it is lost along with the 11
// ms row. The 10 ms sample was stored before that and stays.
TEST(ReadFrameCsv, InvalidUtf8EndsTheReaderAndKeepsEarlierSamples) {
    Read r("ProcessID,SwapChainAddress,MsBetweenPresents\n1234,1,10\n1234,1,11\xff\n1234,1,12\n");
    EXPECT_EQ(r.times(1), (std::vector<double>{10}));
}

// The text stops at 1234,1,1, which would pass as a 1 ms row. At a normal end of the stream such a
// last line counts, like the 20.25 row above; after a read error it must not.
TEST(ReadFrameCsv, ReadErrorEndsTheReader) {
    auto log = std::make_shared<FrameLog>();
    FakeClock clock;
    read_frame_csv(std::make_unique<StringStream>("ProcessID,SwapChainAddress,MsBetweenPresents\n1234,1,10\n1234,1,1",
                                                  8192, true),
                   1234, log, clock);
    ASSERT_EQ(log->swapchains.at(1).size(), 1u);  // the unfinished last line is not a row
}

// The phrase may stand anywhere in a line, but with exactly one space between its words. In the
// last case the phrase does come, but after the line that ended the watcher.
TEST(WatchFrameToolStderr, AccessDeniedInAnyCaseAndReadsOn) {
    struct Case {
        std::string text;
        bool denied;
    } cases[] = {
        {"orvel-frametool: ACCESS DENIED: refused\nmore\n", true},
        {"warning\nerror: Access Denied", true},
        {"accessdenied\naccess  denied\n", false},
        {"", false},
        {"fine\n\xff\naccess denied\n", false},  // a line that is not UTF-8 ends the watcher
    };
    for (const auto& c : cases) {
        // A new log for each case, since a flag set by one case would otherwise show up in the
        // next.
        auto log = std::make_shared<FrameLog>();
        auto stream = std::make_unique<StringStream>(c.text);
        watch_frame_tool_stderr(log, std::move(stream));
        EXPECT_EQ(log->access_denied, c.denied) << c.text;
    }
}

}  // namespace
}  // namespace orvel
