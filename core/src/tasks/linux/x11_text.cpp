#include "tasks/linux/x11_text.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <mutex>
#include <vector>

namespace orvel::tasks {

namespace {

// libX11 converts text properties through a Display only to learn the atoms of the encodings'
// names, so the value is handed over under that Display's own atom for COMPOUND_TEXT. One
// connection serves every job: opened at the first such title, interning both names it looks
// up (its cache then answers without a round trip), and kept for the process's life, so no
// request of Xlib's ever runs on a job's connection.
struct Converter {
    Display* display = nullptr;
    Atom compound_text = 0;
};

Converter* converter(const char* name) {
    static std::mutex mutex;
    static Converter shared;
    std::lock_guard lock(mutex);
    if (!shared.display) {
        static std::once_flag threads;
        std::call_once(threads, [] { XInitThreads(); });
        Display* display = XOpenDisplay(name);
        if (!display) return nullptr;  // tried again at the next such title
        char utf8[] = "UTF8_STRING", compound[] = "COMPOUND_TEXT";
        char* names[] = {utf8, compound};
        Atom atoms[2] = {};
        if (!XInternAtoms(display, names, 2, False, atoms)) {
            XCloseDisplay(display);
            return nullptr;
        }
        shared = {display, atoms[1]};
    }
    return &shared;
}

}  // namespace

std::optional<std::string> compound_text_to_utf8(std::string_view value, const char* display) {
    if (value.empty()) return std::string();
    Converter* c = converter(display);
    if (!c) return std::nullopt;
    std::vector<unsigned char> bytes(value.begin(), value.end());
    XTextProperty property{bytes.data(), c->compound_text, 8, bytes.size()};
    char** list = nullptr;
    int count = 0;
    // A positive result counts characters without a UTF-8 form; the rest is still converted.
    if (Xutf8TextPropertyToTextList(c->display, &property, &list, &count) < 0) return std::nullopt;
    std::string text = count > 0 && list && list[0] ? list[0] : "";
    if (list) XFreeStringList(list);
    return text;
}

}  // namespace orvel::tasks
