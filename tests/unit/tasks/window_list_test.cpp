// The window list: each excluded kind, the title cut, the excluded executables, `app`, the key
// and the record; the actions' texts in their order.
#include <gtest/gtest.h>

#include "fakes/fake_windows.hpp"
#include "tasks/window_list.hpp"

namespace orvel::tasks {
namespace {

using fakes::ScriptedWindow;

constexpr std::uint32_t kOwnPid = 777;
// Base of the made-up creation times; the pid is added to it, so process 1234 gets 1235801, the
// number seen in the keys below.
constexpr std::uint64_t kStart = 1234567;

class WindowList : public testing::Test {
protected:
    // The process that the scripted windows belong to unless a case names another pid. Its file
    // name notes.bin becomes the app "notes".
    WindowList() { give_process(1234, "/usr/bin/notes.bin"); }

    // The default memory, 5 << 20, is the 5242880 bytes expected in the serialized record. Passing
    // nullopt plays a working set that cannot be read.
    void give_process(std::uint32_t pid, std::string path, std::optional<std::uint64_t> memory = 5u << 20) {
        processes.table[pid] = {std::move(path), kStart + pid, memory};
    }
    std::vector<TaskWindow> list() { return window_list_job(from); }
    std::vector<std::string> apps() {
        std::vector<std::string> out;
        for (const auto& w : list()) out.push_back(w.app);
        return out;
    }

    fakes::FakeWindowSystem windows;
    fakes::FakeProcesses processes;
    // Declared after the two fakes because members are initialised in that order and it is built
    // from them. It refers to them, so windows added later in a test are seen by the next list().
    Enumeration from{windows, processes, kOwnPid};
};

TEST_F(WindowList, ANormalWindowIsListedWithItsRecord) {
    windows.add({.id = 0x30a2c, .title = "Notes <b>&amp;</b>\x01", .iconic = true});
    const auto result = list();
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].key, "30a2c-1234-" + std::to_string(kStart + 1234));
    EXPECT_EQ(serialize_task_windows(result),
              R"([{"key":"30a2c-1234-1235801","app":"notes","title":"Notes <b>&amp;</b>\u0001",)"
              R"("pid":1234,"memory":5242880,"minimized":true}])");
}

// Each case changes one property of a window that would otherwise be listed, so that property
// alone must exclude it.
TEST_F(WindowList, EachExcludedKindIsLeftOutBeforeItsProcessIsRead) {
    struct Case {
        const char* what;
        ScriptedWindow window;
    };
    const Case cases[] = {
        {"hidden", {.visible = false}},
        {"desktop", {.desktop = true}},
        {"owned", {.owned = true}},
        {"tool", {.tool = true}},
        {"no process", {.pid = std::nullopt}},
        {"pid 0", {.pid = 0}},
        {"pid 4", {.pid = 4}},
        {"own process", {.pid = kOwnPid}},
        {"cloaked", {.cloaked = true}},
        {"untitled", {.title = ""}},
        {"desktop class", {.class_name = "Progman"}},
        {"tray class", {.class_name = "Shell_TrayWnd"}},
        {"core window class", {.class_name = "Windows.UI.Core.CoreWindow"}},
    };
    for (const auto& c : cases) {
        fakes::FakeWindowSystem ws;
        fakes::FakeProcesses procs = processes;
        // Gives the special pids a readable process. Without this they could be dropped for lack
        // of process facts, and the test would pass without the pid checks.
        procs.table[0] = procs.table[4] = procs.table[kOwnPid] = procs.table[1234];
        ws.add(c.window);
        EXPECT_TRUE(window_list_job({ws, procs, kOwnPid}).empty()) << c.what;
        // Windows are filtered on their own properties first, so an excluded one costs no process
        // query.
        EXPECT_TRUE(procs.queried.empty()) << c.what;
    }
    // The class test is exact: another letter case is another class.
    windows.add({.id = 1, .class_name = "progman"});
    EXPECT_EQ(list().size(), 1u);
}

TEST_F(WindowList, AProcessThatCannotBeReadIsSkipped) {
    windows.add({.id = 1, .pid = 50});   // cannot be opened
    windows.add({.id = 2, .pid = 51});   // no image path
    windows.add({.id = 3, .pid = 52});   // no creation time
    windows.add({.id = 4, .pid = 53});   // no working set: listed, memory null
    // The path and the creation time are both required, as the app name and the key are made from
    // them. Memory is only shown, so its absence does not remove the window.
    processes.table[51] = {std::nullopt, 1, 1};
    processes.table[52] = {"/usr/bin/editor", std::nullopt, 1};
    processes.table[53] = {"/usr/bin/editor", 9, std::nullopt};
    const auto result = list();
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].pid, 53u);
    EXPECT_EQ(result[0].memory, std::nullopt);
    EXPECT_NE(serialize_task_windows(result).find(R"("memory":null)"), std::string::npos);
}

// The whole file name is compared with the excluded ones, ignoring case, so DWM.exe.bak is listed.
// The app is the file name up to its last dot: Some.App.Bin gives Some.App, and .hidden gives an
// empty name because its only dot comes first. A byte that is not valid UTF-8 becomes U+FFFD.
TEST_F(WindowList, ShellExecutablesInAnyLetterCaseAreLeftOutAndAppDropsTheLastExtension) {
    struct Case {
        const char* path;
        std::optional<std::string> app;  // none: not listed
    };
    const Case cases[] = {
        {"C:/Windows/System32/TaskMgr.exe", std::nullopt},
        {"/opt/TASKMGR.EXE", std::nullopt},
        {"/x/dwm.exe", std::nullopt},
        {"/x/DWM.exe.bak", "DWM.exe"},
        {"/usr/bin/firefox-esr", "firefox-esr"},
        {"/usr/lib/Some.App.Bin", "Some.App"},
        {"/home/u/.hidden", ""},
        {"relative", "relative"},
        {"/usr/bin/\xff" "bad", "\xef\xbf\xbd" "bad"},
    };
    for (const auto& c : cases) {
        fakes::FakeWindowSystem ws;
        fakes::FakeProcesses procs;
        procs.table[1234] = {c.path, 1, 1};
        ws.add({.id = 9});
        const auto result = window_list_job({ws, procs, kOwnPid});
        if (!c.app) {
            EXPECT_TRUE(result.empty()) << c.path;
        } else {
            ASSERT_EQ(result.size(), 1u) << c.path;
            EXPECT_EQ(result[0].app, *c.app) << c.path;
        }
    }
}

// The limit counts UTF-16 code units, not bytes or characters. After 509 letters the emoji takes
// units 510 and 511 and survives whole, and the f is cut. After 510 letters it would take 511 and
// 512, so only half of it fits.
TEST_F(WindowList, TitlesKeepTheirFirst511CodeUnits) {
    const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 code units
    struct Case {
        std::string title, expected;
    };
    const Case cases[] = {
        {std::string(511, 'a'), std::string(511, 'a')},
        {std::string(10'000, 'b'), std::string(511, 'b')},
        // The cut falls inside the pair: its first half stays, as U+FFFD.
        {std::string(510, 'c') + emoji + "d", std::string(510, 'c') + "\xEF\xBF\xBD"},
        {std::string(509, 'e') + emoji + "f", std::string(509, 'e') + emoji},
        {"\xC3(", "\xEF\xBF\xBD("},  // ill-formed bytes from the window system
        {"tab\tnl\nnul", "tab\tnl\nnul"},
    };
    for (const auto& c : cases) {
        fakes::FakeWindowSystem ws;
        ws.add({.id = 1, .title = c.title});
        const auto result = window_list_job({ws, processes, kOwnPid});
        ASSERT_EQ(result.size(), 1u);
        // The message shows just the start of the title, since some of them run to thousands of
        // characters.
        EXPECT_EQ(result[0].title, c.expected) << c.title.substr(0, 20);
    }
}

TEST_F(WindowList, KeysAreLowerHexPidAndCreationTimeInTheSystemsOrder) {
    windows.add({.id = 0xABCDEF});
    windows.add({.id = 0x2});
    // The process is registered only on the next line, which works because nothing is read before
    // list() is called.
    windows.add({.id = 0x3, .pid = 99});
    give_process(99, "/usr/bin/other");
    const auto result = list();
    ASSERT_EQ(result.size(), 3u);
    EXPECT_EQ(result[0].key, "abcdef-1234-1235801");
    EXPECT_EQ(result[1].key, "2-1234-1235801");  // same process, another window: another key
    EXPECT_EQ(result[1].pid, result[0].pid);
    // The creation time is 1234567 + 99 = 1234666. The result also keeps the order in which the
    // windows were added, not the order of their ids.
    EXPECT_EQ(result[2].key, "3-99-1234666");
    // Zero is written as one digit and no part is padded. The largest values below show that the
    // window and time parts keep all 64 bits, unsigned.
    EXPECT_EQ(window_key(0, 0, 0), "0-0-0");
    EXPECT_EQ(window_key(~0ull, ~0u, ~0ull), "ffffffffffffffff-4294967295-18446744073709551615");
    EXPECT_EQ(serialize_task_windows({}), "[]");
}

// ---- actions ----------------------------------------------------------------------------------

class WindowAction : public WindowList {
protected:
    // Takes the key from a real listing, so the tests hold the same kind of key a caller would,
    // here 10-1234-1235801. The log is then cleared, leaving only what the action itself does.
    WindowAction() {
        windows.add({.id = 0x10});
        key = list().at(0).key;
        windows.log.clear();
    }
    // Folds the outcome into one text: the message when the action was refused, "null" when it
    // went through.
    std::string act(std::string_view k, std::string_view action) {
        auto outcome = task_window_action(from, k, action);
        if (auto* m = std::get_if<Message>(&outcome)) return m->text;
        return "null";
    }
    std::string key;
};

// The window is looked up before the action's name is checked, so a stale key with the unknown
// action "jump" gets the window's text. Keys match exactly: one trailing space or a creation time
// lower by one is another window.
TEST_F(WindowAction, TextsComeInTheirOrder) {
    struct Case {
        std::string key;
        const char* action;
        const char* answer;
    };
    const Case cases[] = {
        {"stale", "close", "This window is no longer available."},
        {"stale", "jump", "This window is no longer available."},
        {"10-1234-1235801 ", "focus", "This window is no longer available."},
        {"10-1234-1235800", "focus", "This window is no longer available."},  // pid reused
        {"10-1234-1235801", "Focus", "Unknown window action."},
        {"10-1234-1235801", "", "Unknown window action."},
    };
    for (const auto& c : cases) EXPECT_EQ(act(c.key, c.action), c.answer) << c.key << " " << c.action;
    // Nothing was done to the window.
    for (const auto& entry : windows.log) EXPECT_EQ(entry.rfind("windows", 0) == 0 || entry.rfind("title", 0) == 0, true) << entry;
}

TEST_F(WindowAction, FocusRestoresAMinimisedWindowThenActivatesIt) {
    windows.list[0].iconic = true;
    EXPECT_EQ(act(key, "focus"), "null");
    // The log writes ids in decimal, so window 0x10 appears as 16. The restore has to come just
    // before the activation.
    EXPECT_EQ(windows.log.back(), "activate 16");
    EXPECT_EQ(windows.log[windows.log.size() - 2], "restore 16");
    windows.log.clear();
    // Makes the fake refuse activation. The request is still made, and the refusal is turned into
    // advice for the user.
    windows.list[0].activates = false;
    EXPECT_EQ(act(key, "focus"), "Select this window in the taskbar to switch.");
    EXPECT_EQ(windows.log.back(), "activate 16");  // not minimised now: no restore
    // The entry before the activation is a title read from the listing, so no restore came between
    // them.
    EXPECT_EQ(windows.log[windows.log.size() - 2].rfind("title", 0), 0u);
}

TEST_F(WindowAction, MinimiseAlwaysSucceedsAndCloseNeedsTheDeleteProtocol) {
    EXPECT_EQ(act(key, "minimize"), "null");
    EXPECT_EQ(act(key, "minimize"), "null");  // already minimised
    EXPECT_EQ(act(key, "close"), "null");
    EXPECT_EQ(windows.log.back(), "close 16");
    // A window that does not accept close requests gets a refusal text; it is not closed by other
    // means.
    windows.list[0].takes_close = false;
    EXPECT_EQ(act(key, "close"), "Windows refused the close request.");
}

// The key still matches, but each action lists the windows again and applies the same filters. A
// window cloaked since the key was handed out is therefore no longer found.
TEST_F(WindowAction, AWindowThatStoppedQualifyingIsNoLongerAvailable) {
    windows.list[0].cloaked = true;
    EXPECT_EQ(act(key, "minimize"), "This window is no longer available.");
}

}  // namespace
}  // namespace orvel::tasks
