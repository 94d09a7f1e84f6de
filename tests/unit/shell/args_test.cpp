// Argument extraction: each failure names the argument and the command, and rejects the call.
#include <gtest/gtest.h>

#include "shell/args.hpp"

namespace orvel::shell {
namespace {

// Keeps every rejection instead of just the last, so a test can tell one from several. Resolutions
// are ignored.
struct Recorder : Responder {
    std::vector<std::string> rejections;
    void resolve(std::string) override {}
    void reject(std::string text) override { rejections.push_back(std::move(text)); }
};

// A call to configure with the given JSON text as its arguments. The fixture and the call share
// the recorder, so rejections made through the call can be read here afterwards; text that isn't
// valid JSON throws from parse in the constructor.
struct Fixture {
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    Call call;
    explicit Fixture(const char* args) {
        call.name = "configure";
        call.args = nlohmann::json::parse(args);
        call.responder = recorder;
    }
    // The empty text stands for no rejection; with several, the latest is returned.
    std::string rejection() const { return recorder->rejections.empty() ? "" : recorder->rejections.back(); }
};

TEST(Args, UnsignedRanges) {
    struct Case {
        const char* args;
        // The value each extractor should return; nullopt means the argument is refused.
        std::optional<unsigned> u8;
        std::optional<unsigned> u16;
    };
    // Each upper bound is tried on both sides: 255 fits both widths, 256 only u16, 65536 neither.
    // Fractions, numeric strings and booleans are refused, not converted.
    const Case cases[] = {
        {R"({"n":0})", 0, 0},
        {R"({"n":255})", 255, 255},
        {R"({"n":256})", std::nullopt, 256},
        {R"({"n":65535})", std::nullopt, 65535},
        {R"({"n":65536})", std::nullopt, std::nullopt},
        {R"({"n":-1})", std::nullopt, std::nullopt},
        {R"({"n":1.5})", std::nullopt, std::nullopt},
        {R"({"n":"7"})", std::nullopt, std::nullopt},
        {R"({"n":true})", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Each extractor gets its own fixture, so one's rejection can't enter the other's count.
        Fixture a(c.args), b(c.args);
        auto u8 = arg_u8(a.call, "n");
        auto u16 = arg_u16(b.call, "n");
        // Widened to unsigned so that both widths compare with the table's type; an 8-bit value
        // could also print as a character in a failure message.
        EXPECT_EQ(u8 ? std::optional<unsigned>(*u8) : std::nullopt, c.u8) << c.args;
        EXPECT_EQ(u16 ? std::optional<unsigned>(*u16) : std::nullopt, c.u16) << c.args;
        // A value that is not taken is a rejection, and only then.
        EXPECT_EQ(a.recorder->rejections.size(), c.u8 ? 0u : 1u) << c.args;
        EXPECT_EQ(b.recorder->rejections.size(), c.u16 ? 0u : 1u) << c.args;
    }
}

TEST(Args, RejectionTexts) {
    struct Case {
        const char* args;
        // The extractors return different optional types; each lambda reduces its own to whether a
        // value came back, so one table can hold them all.
        std::function<bool(Call&)> extract;
        const char* text;
    };
    const Case cases[] = {
        {R"({})", [](Call& c) { return arg_string(c, "endpoint").has_value(); },
         "Command configure is missing its argument endpoint."},
        {R"({"endpoint":1})", [](Call& c) { return arg_string(c, "endpoint").has_value(); },
         "Command configure got an invalid argument endpoint: expected a string."},
        {R"({"seconds":"60"})", [](Call& c) { return arg_u16(c, "seconds").has_value(); },
         "Command configure got an invalid argument seconds: expected an integer from 0 to 65535."},
        {R"({"sensor":300})", [](Call& c) { return arg_u8(c, "sensor").has_value(); },
         "Command configure got an invalid argument sensor: expected an integer from 0 to 255."},
        {R"({})", [](Call& c) { return arg_bool(c, "pinned").has_value(); },
         "Command configure is missing its argument pinned."},
        {R"({"pinned":1})", [](Call& c) { return arg_bool(c, "pinned").has_value(); },
         "Command configure got an invalid argument pinned: expected a boolean."},
        {R"({"profile":5})", [](Call& c) { return arg_string_or_null(c, "profile").has_value(); },
         "Command configure got an invalid argument profile: expected a string or null."},
    };
    for (const auto& c : cases) {
        Fixture f(c.args);
        EXPECT_FALSE(c.extract(f.call)) << c.text;
        EXPECT_EQ(f.rejection(), c.text);
    }
}

TEST(Args, StringOrNull) {
    // A missing key and an explicit null both mean no string: the outer optional is set and the
    // inner one is empty. An empty outer optional would mean a refused argument, as for the
    // profile 5 in RejectionTexts.
    for (const char* args : {R"({})", R"({"profile":null})"}) {
        Fixture f(args);
        auto v = arg_string_or_null(f.call, "profile");
        ASSERT_TRUE(v.has_value()) << args;
        EXPECT_FALSE(v->has_value()) << args;
        EXPECT_TRUE(f.recorder->rejections.empty()) << args;
    }
    Fixture f(R"({"profile":"home"})");
    EXPECT_EQ(arg_string_or_null(f.call, "profile"), std::optional<std::optional<std::string>>("home"));
}

TEST(Args, UnknownCommandText) { EXPECT_EQ(unknown_command_text("nope"), "Unknown command nope."); }

}  // namespace
}  // namespace orvel::shell
