// Messages from the page: commands pass through with their arguments; operations are checked
// against the permissions and their arguments before anything acts on them.
#include <gtest/gtest.h>

#include "shell/ipc.hpp"

namespace orvel::shell {
namespace {

// Built once on first use and shared, so each parse in these tests is checked against the grant
// that build_context produces.
const Permissions& permissions() {
    static const Permissions p = build_context().permissions;
    return p;
}

Message parse(std::string_view text) { return parse_message(text, permissions()); }

// Gives a marker for a message that wasn't refused, so a comparison with an expected refusal fails
// with readable text instead of following a null pointer.
std::string refusal_of(const Message& m) {
    auto* r = std::get_if<Refusal>(&m);
    return r ? r->text : "(not refused)";
}

TEST(ParseMessage, CommandsKeepNameAndArguments) {
    auto m = parse(R"({"cmd":"configure","args":{"endpoint":"1.1.1.1","seconds":60,"pinned":true}})");
    auto* c = std::get_if<CommandMessage>(&m);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->name, "configure");
    // Compared as parsed JSON, so spacing and key order don't matter, only the values.
    EXPECT_EQ(c->args, nlohmann::json::parse(R"({"endpoint":"1.1.1.1","seconds":60,"pinned":true})"));

    // Without args the command gets an empty object; any name reaches the program's handler.
    for (const char* text : {R"({"cmd":"nope"})", R"({"cmd":"Configure","args":{}})", R"({"cmd":""})"}) {
        auto m2 = parse(text);
        auto* c2 = std::get_if<CommandMessage>(&m2);
        ASSERT_NE(c2, nullptr) << text;
        EXPECT_TRUE(c2->args.is_object() && c2->args.empty()) << text;
    }
}

TEST(ParseMessage, MalformedMessagesAreRefused) {
    // One text answers all of these: no JSON at all, a top level that isn't an object, a cmd or op
    // that isn't a string, args that isn't an object, neither cmd nor op, and extra text after the
    // object.
    for (const char* text : {"", "not json", "[]", "null", "\"cmd\"", R"({"cmd":7})",
                             R"({"cmd":"x","args":[]})", R"({"cmd":"x","args":"a"})", R"({})",
                             R"({"op":5,"window":"main"})", R"({"cmd":"x"} trailing)"}) {
        EXPECT_EQ(refusal_of(parse(text)), "The shell received a malformed message.") << text;
    }
}

// `levels` arrays and objects in all, the message object included.
std::string nested_command(int levels) {
    // The message object and args make two levels, so 128 levels means 126 arrays. levels must be
    // at least 2, since a negative count would turn into a huge size.
    std::string text = R"({"cmd":"configure","args":{"a":)";
    text.append(static_cast<std::size_t>(levels - 2), '[');
    text.append(static_cast<std::size_t>(levels - 2), ']');
    return text + "}}";
}

TEST(ParseMessage, NestingDeeperThanTheSettingsReaderAllowsIsRefused) {
    // 128 is the last depth accepted and 129 the first refused.
    auto deepest = parse(nested_command(128));
    EXPECT_NE(std::get_if<CommandMessage>(&deepest), nullptr) << refusal_of(deepest);
    // Ten thousand levels used to overflow the stack when the argument tree was copied.
    for (int levels : {129, 10'000, 200'000})
        EXPECT_EQ(refusal_of(parse(nested_command(levels))), kTooDeepText) << levels;
    // Brackets inside strings are text, not nesting.
    auto m = parse(R"({"cmd":"x","args":{"t":")" + std::string(500, '[') + R"(\""}})");
    // The string holds 500 opening brackets and then an escaped quote, which must not end it
    // early, or what follows would be read outside the string.
    EXPECT_NE(std::get_if<CommandMessage>(&m), nullptr) << refusal_of(m);
}

TEST(ParseMessage, OperationsOutsideTheGrantAreRefused) {
    struct Case {
        const char* text;
        const char* refusal;
    };
    // A missing or non-string window counts as the empty label, so the refusal ends in "window ."
    // and the message isn't reported as malformed.
    const Case cases[] = {
        {R"({"op":"toggle_maximize","window":"main"})", "Operation toggle_maximize is not allowed on window main."},
        {R"({"op":"close","window":"other"})", "Operation close is not allowed on window other."},
        {R"({"op":"close","window":"Main"})", "Operation close is not allowed on window Main."},
        {R"({"op":"close"})", "Operation close is not allowed on window ."},
        {R"({"op":"close","window":7})", "Operation close is not allowed on window ."},
        {R"({"op":"emit","window":"main","args":{"event":"orvel-sample"}})", "Operation emit is not allowed on window main."},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal_of(parse(c.text)), c.refusal) << c.text;
}

TEST(ParseMessage, OperationArguments) {
    struct Case {
        const char* args;
        const char* op;
        const char* refusal;  // nullptr: accepted
    };
    // An absent argument and one of the wrong kind give different texts, and both name the
    // operation and the argument. Sizes may be fractional but must lie from 1 to 32767, so 0, -5
    // and 1e9 are refused; an id can be neither negative nor fractional.
    const Case cases[] = {
        {R"({"event":"orvel-sample"})", "listen", nullptr},
        {R"({})", "listen", "Operation listen is missing its argument event."},
        {R"({"event":1})", "listen", "Operation listen got an invalid argument event: expected a string."},
        {R"({"event":"orvel-sample","id":3})", "unlisten", nullptr},
        {R"({"event":"orvel-sample"})", "unlisten", "Operation unlisten is missing its argument id."},
        {R"({"event":"orvel-sample","id":-1})", "unlisten", "Operation unlisten got an invalid argument id: expected a listener id."},
        {R"({"event":"orvel-sample","id":1.5})", "unlisten", "Operation unlisten got an invalid argument id: expected a listener id."},
        {R"({"value":true})", "set_always_on_top", nullptr},
        {R"({"value":"true"})", "set_always_on_top", "Operation set_always_on_top got an invalid argument value: expected a boolean."},
        {R"({})", "set_skip_taskbar", "Operation set_skip_taskbar is missing its argument value."},
        {R"({"value":0})", "set_skip_taskbar", "Operation set_skip_taskbar got an invalid argument value: expected a boolean."},
        {R"({"width":424,"height":134})", "set_size", nullptr},
        {R"({"width":424.5,"height":134.25})", "set_size", nullptr},
        {R"({"width":424})", "set_size", "Operation set_size is missing its argument height."},
        {R"({"height":134})", "set_size", "Operation set_size is missing its argument width."},
        {R"({"width":"424","height":134})", "set_size", "Operation set_size got an invalid argument width: expected a size from 1 to 32767."},
        {R"({"width":0,"height":134})", "set_size", "Operation set_size got an invalid argument width: expected a size from 1 to 32767."},
        {R"({"width":424,"height":-5})", "set_size", "Operation set_size got an invalid argument height: expected a size from 1 to 32767."},
        {R"({"width":1e9,"height":134})", "set_size", "Operation set_size got an invalid argument width: expected a size from 1 to 32767."},
        {R"({})", "close", nullptr},
        {R"({})", "minimize", nullptr},
        {R"({})", "start_dragging", nullptr},
    };
    for (const auto& c : cases) {
        // Wraps each row in a message for main, the granted window, so the arguments alone decide;
        // for close this gives {"op":"close","window":"main","args":{}}.
        std::string text = std::string(R"({"op":")") + c.op + R"(","window":"main","args":)" + c.args + "}";
        auto m = parse(text);
        if (c.refusal)
            EXPECT_EQ(refusal_of(m), c.refusal) << text;
        else
            EXPECT_TRUE(std::holds_alternative<Operation>(m)) << text << ": " << refusal_of(m);
    }
}

TEST(ParseMessage, OperationValuesArriveIntact) {
    auto size = parse(R"({"op":"set_size","window":"main","args":{"width":424,"height":134}})");
    // Two variants are unwrapped here: std::get throws if the message was refused, and get_if
    // gives null for another operation. The pointer refers into size, which must outlive it.
    auto* s = std::get_if<SetSize>(&std::get<Operation>(size));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->width, 424.0);
    EXPECT_EQ(s->height, 134.0);

    auto off = parse(R"({"op":"unlisten","window":"main","args":{"event":"orvel-sample","id":42}})");
    auto* u = std::get_if<Unlisten>(&std::get<Operation>(off));
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->event, "orvel-sample");
    EXPECT_EQ(u->id, 42u);

    // A present false is a value, not a missing argument, and must arrive as false.
    auto pin = parse(R"({"op":"set_always_on_top","window":"main","args":{"value":false}})");
    auto* p = std::get_if<SetAlwaysOnTop>(&std::get<Operation>(pin));
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->value);
}

}  // namespace
}  // namespace orvel::shell
