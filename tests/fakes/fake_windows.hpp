// A scripted window system and process table for the window-list tests: each window is a record
// of the facts the listing tests read; each call is logged, so tests can see what was asked.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tasks/window_system.hpp"

namespace orvel::fakes {

// Answers window and process queries from records a test fills in. Handles are the ids of those
// records, listed in the order they were added, and each query looks its record up again, so edits
// take effect at once. Minimizing and restoring write the iconic flag back, which later queries
// then see. Listing, title reads and the four window actions go to the log, while the plain fact
// queries leave no entry.
struct ScriptedWindow {
    tasks::WindowHandle id = 0;
    std::string title = "Untitled - Notes";
    std::string class_name = "Notes";
    std::optional<std::uint32_t> pid = 1234;
    bool visible = true, desktop = false, owned = false, tool = false, cloaked = false, iconic = false;
    bool takes_close = true, activates = true;
};

class FakeWindowSystem : public tasks::WindowSystem {
public:
    std::vector<ScriptedWindow> list;
    std::vector<std::string> log;  // "restore 1", "activate 1", "minimize 1", "close 1", "title 1"…

    // The reference points into the vector, so adding another window can invalidate it.
    ScriptedWindow& add(ScriptedWindow w) { return list.emplace_back(std::move(w)); }

    std::vector<tasks::WindowHandle> windows() override {
        log.push_back("windows");
        std::vector<tasks::WindowHandle> ids;
        for (const auto& w : list) ids.push_back(w.id);
        return ids;
    }
    bool is_visible(tasks::WindowHandle h) override { return at(h).visible; }
    bool is_desktop(tasks::WindowHandle h) override { return at(h).desktop; }
    bool has_owner(tasks::WindowHandle h) override { return at(h).owned; }
    bool is_tool_window(tasks::WindowHandle h) override { return at(h).tool; }
    std::optional<std::uint32_t> owner_process(tasks::WindowHandle h) override { return at(h).pid; }
    bool is_cloaked(tasks::WindowHandle h) override { return at(h).cloaked; }
    std::string title(tasks::WindowHandle h) override {
        // Logged before the lookup, so a request for an unknown handle leaves its entry even
        // though the lookup then throws.
        record("title", h);
        return at(h).title;
    }
    std::string class_name(tasks::WindowHandle h) override { return at(h).class_name; }
    bool is_iconic(tasks::WindowHandle h) override { return at(h).iconic; }
    void minimize(tasks::WindowHandle h) override {
        record("minimize", h);
        at(h).iconic = true;
    }
    void restore(tasks::WindowHandle h) override {
        record("restore", h);
        at(h).iconic = false;
    }
    // Only reports the scripted outcome: an iconic window stays iconic until restore is called.
    bool activate(tasks::WindowHandle h) override {
        record("activate", h);
        return at(h).activates;
    }
    // The window stays in the list even when it takes the close; a test that wants it gone must
    // remove the record itself.
    bool close(tasks::WindowHandle h) override {
        record("close", h);
        return at(h).takes_close;
    }

private:
    // With duplicate ids the first record answers, so each window needs its own id; the default is
    // 0.
    ScriptedWindow& at(tasks::WindowHandle h) {
        for (auto& w : list)
            if (w.id == h) return w;
        throw std::out_of_range("no such window");
    }
    void record(const char* what, tasks::WindowHandle h) { log.push_back(std::string(what) + " " + std::to_string(h)); }
};

class FakeProcesses : public tasks::Processes {
public:
    std::map<std::uint32_t, Facts> table;  // a pid missing here cannot be opened
    std::vector<std::uint32_t> queried;

    std::optional<Facts> query(std::uint32_t pid) override {
        // Noted before the lookup, so pids that cannot be opened and repeated queries appear as
        // well.
        queried.push_back(pid);
        auto it = table.find(pid);
        if (it == table.end()) return std::nullopt;
        return it->second;
    }
};

}  // namespace orvel::fakes
