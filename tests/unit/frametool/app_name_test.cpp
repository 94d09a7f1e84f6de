#include "app_name.hpp"

#include <gtest/gtest.h>

#include "util/utf8.hpp"

namespace orvel::frametool {
namespace {

TEST(ApplicationColumn, WellFormedTextThatACsvFieldCarries) {
    struct Case {
        std::string_view comm, column;
    };
    const Case cases[] = {
        {"glxgears", "glxgears"},
        // "xゲームテスト" as the kernel keeps it: 15 bytes, the fifth character cut after two.
        {"x\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0\xE3\x83\x86\xE3\x82",
         "x\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0\xE3\x83\x86"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"latin\xE9name", "latin\xEF\xBF\xBDname"},  // not UTF-8 at all
        {"a,b\"c\td\x7f", "a_b_c_d_"},
        {"", "unknown"},
        {"\xE3\x82", "unknown"},  // nothing but a cut character
    };
    for (const auto& c : cases) {
        const std::string column = application_column(c.comm);
        EXPECT_EQ(column, c.column) << c.comm;
        EXPECT_TRUE(is_valid_utf8(column)) << c.comm;
    }
}

}  // namespace
}  // namespace orvel::frametool
