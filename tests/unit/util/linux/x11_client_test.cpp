// Which process owns a window: the X-Resource answer, else _NET_WM_PID of a client on this host.
#include <gtest/gtest.h>

#include "util/linux/x11_client.hpp"

namespace orvel::x11 {
namespace {

TEST(ClientPid, NetWmPidCountsOnlyForAClientOnThisHost) {
    using std::nullopt;
    struct Case {
        std::optional<std::uint32_t> resource, net_wm_pid;
        std::string_view machine, host;
        std::optional<std::uint32_t> pid;
    };
    const Case cases[] = {
        {100, 200, "elsewhere", "here", 100},  // the server knows the client's process
        {nullopt, 200, "here", "here", 200},
        {nullopt, 200, "HERE", "here", 200},
        {nullopt, 200, std::string_view("here\0", 5), "here", 200},  // with its terminating zero
        {nullopt, 200, "elsewhere", "here", nullopt},                // another host's pid means nothing here
        {nullopt, 200, "here.example.org", "here", nullopt},
        {nullopt, 200, "her", "here", nullopt},
        {nullopt, 200, "", "here", nullopt},  // no WM_CLIENT_MACHINE: the pid cannot be placed
        {nullopt, 200, "", "", nullopt},
        {nullopt, 0, "here", "here", nullopt},
        {0, nullopt, "here", "here", nullopt},
        {nullopt, nullopt, "here", "here", nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(client_pid(c.resource, c.net_wm_pid, c.machine, c.host), c.pid) << c.machine << " " << c.host;
}

TEST(ClientPid, ThisHostIsWhatGethostnameSays) {
    std::array<char, 256> buffer;
    const auto host = host_name(buffer);
    EXPECT_FALSE(host.empty());
    EXPECT_TRUE(names_host(std::string(host), host));
}

}  // namespace
}  // namespace orvel::x11
