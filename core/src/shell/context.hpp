// The application context: one fixed description of the application that the shell is built
// from. Nothing in it comes from disk or from the user.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "shell/pages.hpp"

namespace orvel::shell {

struct Identity {
    std::string_view identifier;  // names the local-data folder
};

struct WindowConfig {
    std::string_view label;
    std::string_view title;
    std::string_view page;  // a path of the page-file table, without its leading "/"
    double width = 0;       // inner size, logical pixels
    double height = 0;
    bool centered = false;
    bool resizable = false;
    bool maximizable = false;
    bool minimizable = false;
    bool closable = false;
    bool decorations = false;
    bool transparent = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool incognito = false;  // off: the page's storage survives between runs
};

// The shell operations the page may call on its own window, and which windows they apply to.
struct Permissions {
    std::array<std::string_view, 8> operations;
    std::string_view window_label;  // matched exactly: no wildcards
};

struct Context {
    Identity identity;
    std::vector<WindowConfig> windows;
    const PageTable* pages = nullptr;
    std::string_view content_security_policy;  // the entry's script-src is added when served
    Permissions permissions;
    std::span<const EmbeddedFile> icons;  // PNG images for the window icon; may be empty
};

Context build_context();

// True when the page may call `operation` on the window labelled `label`.
bool operation_permitted(const Permissions& permissions, std::string_view operation,
                         std::string_view label);
std::string operation_refused_text(std::string_view operation, std::string_view label);

}  // namespace orvel::shell
