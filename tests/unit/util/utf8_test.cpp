#include "util/utf8.hpp"

#include <gtest/gtest.h>

using orvel::append_utf8;

TEST(Utf8, InvalidUnitsBecomeReplacementCharacters) {
    std::string out;
    append_utf8(out, std::u16string_view(u"a\xD800" u"b\xDC00\xD83D\xDE00", 6));
    EXPECT_EQ(out, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xF0\x9F\x98\x80");
}
