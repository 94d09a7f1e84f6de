#include "util/utf8.hpp"

#include <gtest/gtest.h>

using orvel::append_utf8;

TEST(Utf8, InvalidUnitsBecomeReplacementCharacters) {
    std::string out;
    append_utf8(out, std::u16string_view(u"a\xD800" u"b\xDC00\xD83D\xDE00", 6));
    EXPECT_EQ(out, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xF0\x9F\x98\x80");
}

TEST(Utf8, WellFormedText) {
    struct Case {
        std::string_view text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain,ascii\r", true},
        {"\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80", true},
        {"\xFF", false},
        {"\xC0\xAF", false},            // overlong
        {"\xED\xA0\x80", false},        // a surrogate
        {"\xF4\x90\x80\x80", false},    // above U+10FFFF
        {"\xE2\x80", false},            // cut short
        {"a\x80", false},               // a lone continuation byte
    };
    for (const auto& c : cases) EXPECT_EQ(orvel::is_valid_utf8(c.text), c.valid) << c.text;
}

TEST(Utf8, EachMaximalIllFormedSequenceBecomesOneReplacementCharacter) {
    const char* const R = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"plain \xC3\xA9 \xF0\x9F\x98\x80", "plain \xC3\xA9 \xF0\x9F\x98\x80"},
        {"\xFF", R},
        {"a\xE2\x82", std::string("a") + R},                 // cut short at the end
        {"\xE2\x82z", std::string(R) + "z"},                 // cut short by an ASCII byte
        {"\xC0\xAF", std::string(R) + R},                    // over-long form
        {"\xED\xA0\x80", std::string(R) + R + R},            // a surrogate
        {"\xF4\x90\x80\x80", std::string(R) + R + R + R},    // above U+10FFFF
        {std::string("nul\0in", 6), std::string("nul\0in", 6)},
    };
    for (const auto& c : cases) EXPECT_EQ(orvel::valid_utf8(c.in), c.out) << c.in;
    EXPECT_EQ(orvel::to_utf16("\xF0\x9F\x98\x80\xFF"), std::u16string(u"\xD83D\xDE00\xFFFD"));
}
