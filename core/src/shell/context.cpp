/*
 * Builds the fixed description the shell starts from and answers whether the page may run an
 * operation. build_context fills in the window, pages, policy, permissions and icons;
 * operation_permitted later tests a request against the permissions part, and
 * operation_refused_text words the refusal.
 */
#include "shell/context.hpp"

#include <algorithm>
#include <string>

namespace orvel::shell {

namespace {

// Commands and events go through the view's message handler, which no connection rule governs,
// so the page may open no connection at all.
constexpr std::string_view kPolicy =
    "default-src 'self'; connect-src 'none'; style-src 'self'; font-src 'self' data:; "
    "img-src 'self' data:";

WindowConfig main_window() {
    WindowConfig w;
    // Must equal the window_label in build_context, or every operation from this window is
    // refused.
    w.label = "main";
    w.title = "Orvel";
    w.page = "index.html";
    w.width = 424.0;
    w.height = 572.0;
    w.centered = true;
    w.resizable = false;
    w.maximizable = false;
    w.minimizable = true;
    w.closable = true;
    w.decorations = false;
    w.transparent = true;
    w.always_on_top = true;
    w.skip_taskbar = true;
    w.incognito = false;
    return w;
}

}  // namespace

Context build_context() {
    Context c;
    c.identity = {.identifier = "io.orvel.app"};
    c.windows.push_back(main_window());
    c.pages = &embedded_pages();
    c.content_security_policy = kPolicy;
    // The list fills its eight-element array exactly. A new operation needs a larger array in
    // context.hpp and a branch in parse_operation.
    c.permissions = {
        .operations = {"listen", "unlisten", "close", "minimize", "set_always_on_top", "set_size",
                       "set_skip_taskbar", "start_dragging"},
        .window_label = "main",
    };
    c.icons = embedded_icons();
    return c;
}

bool operation_permitted(const Permissions& permissions, std::string_view operation,
                         std::string_view label) {
    // A request without a window arrives with an empty label and is refused here.
    if (label != permissions.window_label) return false;
    return std::find(permissions.operations.begin(), permissions.operations.end(), operation) !=
           permissions.operations.end();
}

std::string operation_refused_text(std::string_view operation, std::string_view label) {
    return "Operation " + std::string(operation) + " is not allowed on window " + std::string(label) +
           ".";
}

}  // namespace orvel::shell
