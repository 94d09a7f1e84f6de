// The application context: identity, the window `main` and the operations granted to the page.
#include <gtest/gtest.h>

#include "shell/context.hpp"

namespace orvel::shell {
namespace {

TEST(Context, OneWindowMain) {
    const Context c = build_context();
    ASSERT_EQ(c.windows.size(), 1u);
    const WindowConfig& w = c.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.title, "Orvel");
    EXPECT_EQ(w.page, "index.html");
    EXPECT_EQ(w.width, 424.0);
    EXPECT_EQ(w.height, 572.0);
    EXPECT_TRUE(w.centered);
    EXPECT_FALSE(w.resizable);
    EXPECT_FALSE(w.maximizable);
    EXPECT_TRUE(w.minimizable);
    EXPECT_TRUE(w.closable);
    EXPECT_FALSE(w.decorations);
    EXPECT_TRUE(w.transparent);
    EXPECT_TRUE(w.always_on_top);
    EXPECT_TRUE(w.skip_taskbar);
    EXPECT_FALSE(w.incognito);
    // The window's page is the table's entry.
    EXPECT_EQ("/" + std::string(w.page), c.pages->entry);
}

TEST(Context, IconsAreEmbedded) {
    const Context c = build_context();
    ASSERT_FALSE(c.icons.empty());
    for (const auto& icon : c.icons) {
        // The check below reads bytes 1 to 3, so a shorter icon must stop the test here.
        ASSERT_GT(icon.bytes.size(), 8u) << icon.name;
        // A PNG file starts with the byte 0x89 followed by these three letters, hence the offset
        // of 1.
        EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(icon.bytes.data()) + 1, 3), "PNG") << icon.name;
    }
}

TEST(Permissions, EightOperationsOnMainOnly) {
    const Permissions p = build_context().permissions;
    const char* granted[] = {"listen", "unlisten", "close", "minimize", "set_always_on_top",
                             "set_size", "set_skip_taskbar", "start_dragging"};
    using namespace std::string_view_literals;
    // Among these are near misses of granted names: other case, a trailing space, a dash for an
    // underscore. The sv suffix keeps the embedded NUL in the name; as a C string it would end
    // there and read as the granted set_size.
    const std::string_view refused[] = {"toggle_maximize", "maximize", "emit", "set_title", "set_position",
                                        "Close", "close ", "", "set_size\0x"sv, "start-dragging", "show", "hide"};
    for (const char* op : granted) {
        EXPECT_TRUE(operation_permitted(p, op, "main")) << op;
        // Labels are compared exactly too, so other case, extra characters and wildcard patterns
        // don't match main.
        for (const char* label : {"Main", "main ", "", "*", "m*", "other", "mainx"})
            EXPECT_FALSE(operation_permitted(p, op, label)) << op << " on " << label;
    }
    // These are tried on the granted window, so the operation name alone causes the refusal.
    for (std::string_view op : refused) EXPECT_FALSE(operation_permitted(p, op, "main")) << op;
}

TEST(Permissions, RefusalNamesOperationAndWindow) {
    EXPECT_EQ(operation_refused_text("toggle_maximize", "main"),
              "Operation toggle_maximize is not allowed on window main.");
}

}  // namespace
}  // namespace orvel::shell
