// Power status from the raw figures and panel names, through fakes.
#include <gtest/gtest.h>

#include "tasks/power.hpp"

namespace orvel::tasks {
namespace {

// Hands out whatever the test put in its fields. An empty status plays a system whose figures
// cannot be read, while the tick count still works.
struct FakePower : PowerSource {
    std::optional<SystemPowerStatus> status;
    std::uint64_t ticks = 0;
    std::optional<SystemPowerStatus> system_power_status() override { return status; }
    std::uint64_t tick_count_ms() override { return ticks; }
};

// The status fields come in the order mains, battery flag, percent, saver. A charge is reported
// only when the flag is known, its 0x80 bit is clear and the percentage is at most 100: 0x88 with
// 50 gives null, and so do flag 255 with 80 and a charge of 101. Mains is true for 1, false for 0
// and null for other values, and only saver 1 counts as true.
TEST(PowerStatus, FromTheSystemsFigures) {
    struct Case {
        const char* what;
        std::optional<SystemPowerStatus> status;
        // Milliseconds, cut down to whole seconds in the answer: 1999 gives 1 and 90061000 gives
        // 90061.
        std::uint64_t ticks;
        const char* json;
    };
    const Case cases[] = {
        {"desktop on mains", SystemPowerStatus{1, 128, 255, 0}, 999, R"({"battery":null,"plugged":true,"uptime":0,"saver":false})"},
        {"charge unreadable", SystemPowerStatus{0, 1, 255, 0}, 1'999, R"({"battery":null,"plugged":false,"uptime":1,"saver":false})"},
        {"no battery bit with a charge", SystemPowerStatus{1, 0x88, 50, 0}, 0, R"({"battery":null,"plugged":true,"uptime":0,"saver":false})"},
        {"flag unknown", SystemPowerStatus{1, 255, 80, 0}, 0, R"({"battery":null,"plugged":true,"uptime":0,"saver":false})"},
        {"on battery, saver", SystemPowerStatus{0, 2, 20, 1}, 90'061'000, R"({"battery":20,"plugged":false,"uptime":90061,"saver":true})"},
        {"mains unknown", SystemPowerStatus{255, 8, 100, 0}, 0, R"({"battery":100,"plugged":null,"uptime":0,"saver":false})"},
        {"mains 2", SystemPowerStatus{2, 0, 101, 2}, 0, R"({"battery":null,"plugged":null,"uptime":0,"saver":false})"},
        {"unreadable", std::nullopt, 5'000, R"({"battery":null,"plugged":null,"uptime":5,"saver":false})"},
    };
    for (const auto& c : cases) {
        FakePower power;
        power.status = c.status;
        power.ticks = c.ticks;
        // Comparing the whole text fixes the order of the keys as well as their values. In the
        // unreadable case the uptime of 5 is still reported, because it does not depend on the
        // status.
        EXPECT_EQ(power_status_json(power_status(power)), c.json) << c.what;
    }
}

// Keeps each address before answering, so a test can tell a refused name, which never gets here,
// from an opener that failed.
struct FakeOpener : PanelOpener {
    bool works = true;
    std::vector<std::string> opened;
    bool open(std::string_view address) override {
        opened.emplace_back(address);
        return works;
    }
};

TEST(OpenPanel, NamesMatchWholeAndCaseSensitively) {
    FakeOpener opener;
    for (const char* panel : {"wifi", "apps", "power", "sound", "volume", "display", "networks", "bluetooth"})
        EXPECT_EQ(open_panel(opener, panel), std::nullopt) << panel;
    // The addresses stand in the order of the panel names above, so the lists have to change
    // together.
    EXPECT_EQ(opener.opened, (std::vector<std::string>{"ms-settings:network-wifi", "ms-settings:appsfeatures",
                                                       "ms-settings:powersleep", "ms-settings:sound",
                                                       "ms-settings:apps-volume", "ms-settings:display",
                                                       "ms-availablenetworks:", "ms-settings:bluetooth"}));
    // Emptied so that the check after the loop shows that none of the unknown names reached the
    // opener.
    opener.opened.clear();
    for (const char* panel : {"WiFi", "Wi-Fi", "", "wifi ", "display\n"})
        EXPECT_EQ(open_panel(opener, panel), "Unknown Windows panel.") << panel;
    EXPECT_TRUE(opener.opened.empty());
    // The name is known and the opener fails, which gives a different text from an unknown name.
    opener.works = false;
    EXPECT_EQ(open_panel(opener, "display"), "Windows could not open this panel.");
}

}  // namespace
}  // namespace orvel::tasks
