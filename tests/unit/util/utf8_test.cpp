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

TEST(Utf8, OnlyACharacterBrokenOffByTheEndIsCut) {
    struct Case {
        std::string_view in, out;
    };
    const Case cases[] = {
        {"", ""},
        {"x\xE3\x82\xB2", "x\xE3\x82\xB2"},        // whole
        {"x\xE3\x82", "x"},                        // two bytes of three
        {"x\xE3", "x"},                            // the lead byte alone
        {"x\xF0\x9F\x98", "x"},                    // three bytes of four
        {"x\xE0\x80", "x\xE0\x80"},                // no character starts so (over-long): not a cut
        {"x\xED\xA0", "x\xED\xA0"},                // nor so (a surrogate)
        {"x\xC0", "x\xC0"},                        // nor with a byte that never leads
        {"\xE3\x82" "a", "\xE3\x82" "a"},          // broken inside, not at the end
        {"a\x80", "a\x80"},                        // a lone continuation byte
    };
    for (const auto& c : cases) EXPECT_EQ(orvel::without_cut_character(c.in), c.out) << c.in;
}
