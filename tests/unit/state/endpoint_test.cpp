/*
 * Tests the check of endpoint text and the white space rules around it. validate_endpoint gives
 * either an address or one of two messages: kEnterIpv4 for text that is no dotted quad,
 * kSingleRemote for a quad that cannot name one remote host. White space at the ends is ignored,
 * and the last two tests pin down which code points count as such and how trimming treats
 * malformed UTF-8.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "state/settings.hpp"
#include "util/unicode_space.hpp"

namespace orvel {
namespace {

struct EndpointCase {
    std::string text;
    std::string expected;  // the dotted address, or the message
};

class EndpointCheck : public testing::TestWithParam<EndpointCase> {};

// Flattens the variant into one string, so that an address and a message can be compared with the
// same field.
std::string outcome(std::string_view text) {
    const auto result = validate_endpoint(text);
    if (const auto* address = std::get_if<Ipv4>(&result)) return address->to_string();
    return std::string(std::get<std::string_view>(result));
}

TEST_P(EndpointCheck, GivesTheAddressOrItsMessage) { EXPECT_EQ(outcome(GetParam().text), GetParam().expected); }

const std::string kEnter(kEnterIpv4);
const std::string kRemote(kSingleRemote);

INSTANTIATE_TEST_SUITE_P(Table, EndpointCheck, testing::Values(
    EndpointCase{"192.0.2.1", "192.0.2.1"},
    EndpointCase{" 192.0.2.1 ", "192.0.2.1"},
    EndpointCase{"\t\n192.0.2.1\r\n", "192.0.2.1"},
    EndpointCase{"\u00a0\u3000192.0.2.1\u2028\u205f", "192.0.2.1"},
    EndpointCase{"10.0.0.1", "10.0.0.1"},
    EndpointCase{"169.254.1.1", "169.254.1.1"},
    EndpointCase{"240.0.0.1", "240.0.0.1"},
    EndpointCase{"255.255.255.254", "255.255.255.254"},
    EndpointCase{"223.255.255.255", "223.255.255.255"},
    EndpointCase{"0.0.0.1", "0.0.0.1"},
    EndpointCase{"1.1.1.1", "1.1.1.1"},
    // Not a dotted quad.
    EndpointCase{"", kEnter},
    EndpointCase{"   ", kEnter},
    EndpointCase{"192.0.2.01", kEnter},
    EndpointCase{"192.0.2.00", kEnter},
    EndpointCase{"192.0.2", kEnter},
    EndpointCase{"192.0.2.1.5", kEnter},
    EndpointCase{"192.0.2.256", kEnter},
    EndpointCase{"192.0.2.1000", kEnter},
    EndpointCase{"192.0.2.", kEnter},
    EndpointCase{".192.0.2.1", kEnter},
    EndpointCase{"192..0.2", kEnter},
    EndpointCase{"192.0.2.1a", kEnter},
    EndpointCase{"one.one.one.one", kEnter},
    EndpointCase{"+1.1.1.1", kEnter},
    EndpointCase{"1.1.1.-1", kEnter},
    EndpointCase{"1.1. 1.1", kEnter},
    EndpointCase{"0x1.1.1.1", kEnter},
    EndpointCase{"192.0.2.1/24", kEnter},
    EndpointCase{"::1", kEnter},
    EndpointCase{"\u200b192.0.2.1", kEnter},          // zero-width space is not White_Space
    EndpointCase{"\u180e192.0.2.1", kEnter},          // nor is the Mongolian vowel separator
    EndpointCase{"\xef\xbc\x91.1.1.1", kEnter},       // fullwidth digit one
    EndpointCase{std::string("1.1.1.1\0", 8), kEnter},
    EndpointCase{"\xff" "1.1.1.1", kEnter},
    EndpointCase{"10.0.0.1 \x80", kEnter},           // a stray continuation byte is no character
    EndpointCase{"10.0.0.1\x80", kEnter},
    EndpointCase{"10.0.0.1 \xa0\x80", kEnter},
    // Dotted quads that are not a single remote address.
    EndpointCase{"0.0.0.0", kRemote},
    EndpointCase{"127.0.0.1", kRemote},
    EndpointCase{"127.1.2.3", kRemote},
    EndpointCase{" 127.255.255.255 ", kRemote},
    EndpointCase{"224.0.0.1", kRemote},
    EndpointCase{"239.255.255.250", kRemote},
    EndpointCase{"255.255.255.255", kRemote}));

TEST(UnicodeWhiteSpace, TrimsEachOfTheTwentyFiveCodePoints) {
    const char32_t white_space[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000,
                                    0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    int count = 0;
    // Counting over every code point, together with the check of each listed one below, shows that
    // the set is exactly this list: one extra code point would make the count 26.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) count += unicode::is_white_space(c);
    EXPECT_EQ(count, static_cast<int>(std::size(white_space)));
    for (char32_t c : white_space) {
        EXPECT_TRUE(unicode::is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    }
}

TEST(UnicodeWhiteSpace, TrimStopsAtOtherCharactersAndBrokenSequences) {
    // Only the ends are trimmed; the space between a and b stays.
    EXPECT_EQ(unicode::trim_white_space("\u2003 a b \u0085"), "a b");
    EXPECT_EQ(unicode::trim_white_space("\u2003"), "");
    // A lone continuation byte, a truncated sequence and an overlong space are not white space.
    EXPECT_EQ(unicode::trim_white_space(" \x80 "), "\x80");
    EXPECT_EQ(unicode::trim_white_space(" \xe2\x80 "), "\xe2\x80");
    // C0 A0 would decode to 0x20, a space, if overlong forms were accepted.
    EXPECT_EQ(unicode::trim_white_space("\xc0\xa0x"), "\xc0\xa0x");
    // Continuation bytes after an ASCII space do not make it a longer character.
    EXPECT_EQ(unicode::trim_white_space("a \x80"), "a \x80");
    // Three is the most continuation bytes a UTF-8 lead byte can have, so a scan from the end that
    // gets back to the space must still not take it for a lead byte.
    EXPECT_EQ(unicode::trim_white_space("a \x80\x80\x80"), "a \x80\x80\x80");
}

}  // namespace
}  // namespace orvel
