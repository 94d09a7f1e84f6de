// Which navigations the web view may make. The page is not a browser: only a load that the shell
// itself starts goes ahead, once. A reload (a key, a menu, a script), a history move, a link or a
// script's change of location is refused, so the page is never restarted behind the shell's back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvel::shell {

class NavigationGate {
public:
    // The shell is about to load `uri`.
    void expect(std::string_view uri) { expected_ = std::string(uri); }

    // Decides one navigation to `uri`: true only for the load the shell announced, which it
    // then consumes.
    bool permit(std::string_view uri) {
        if (!expected_ || *expected_ != uri) return false;
        expected_.reset();
        return true;
    }

private:
    std::optional<std::string> expected_;
};

}  // namespace orvel::shell
