// The web view goes only where the shell sends it.
#include "shell/navigation.hpp"

#include <gtest/gtest.h>

namespace orvel::shell {
namespace {

constexpr const char* kPage = "orvel://localhost/index.html";

TEST(NavigationGate, LetsTheShellsOwnLoadThroughOnce) {
    NavigationGate gate;
    gate.expect(kPage);
    EXPECT_TRUE(gate.permit(kPage));
    // The same address again is a reload, whoever asks for it.
    EXPECT_FALSE(gate.permit(kPage));
}

TEST(NavigationGate, RefusesWhatTheShellDidNotStart) {
    struct Case {
        const char* what;
        bool expected;  // whether the shell announced a load first
        const char* uri;
    };
    const Case cases[] = {
        {"a reload without any load", false, kPage},
        {"another own page", true, "orvel://localhost/index.html?again"},
        {"another origin", true, "http://ipc.localhost/"},
        {"empty", true, ""},
    };
    for (const auto& c : cases) {
        NavigationGate gate;
        if (c.expected) gate.expect(kPage);
        EXPECT_FALSE(gate.permit(c.uri)) << c.what;
    }
}

TEST(NavigationGate, ARefusedNavigationKeepsTheAnnouncedLoad) {
    NavigationGate gate;
    gate.expect(kPage);
    EXPECT_FALSE(gate.permit("orvel://localhost/other.html"));
    EXPECT_TRUE(gate.permit(kPage));
}

}  // namespace
}  // namespace orvel::shell
