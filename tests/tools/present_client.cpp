// orvel-present-client: an X11 window that presents frames at a steady rate with the Present
// extension and counts the presents that the server completed (copied or flipped, not skipped),
// or that draws them with plain X requests and counts those it drew. Each frame is drawn with
// several requests into a pixmap and shown with one PresentPixmap (or one CopyArea), so a
// counter of drawing requests and a counter of frames disagree.
//
//   orvel-present-client [--rate HZ] [--stutter EVERY:MS] [--draws K] [--title TEXT] [--plain 1]
//                        [--child 1]
//
// --rate 0 presents as fast as the server completes (one present, or one drawn frame and a round
// trip, in flight). --stutter makes every EVERY-th frame last MS milliseconds instead of 1/HZ.
// --plain 1 draws each frame with CopyArea instead of presenting it. --child 1 shows the frames
// in a subwindow that covers the window, as toolkits do, so that each damages both. Standard
// output: "window ID" once the window is mapped, then "presented COUNT NANOSECONDS" (the frames
// shown so far, over all windows, and CLOCK_MONOTONIC) about every 100 ms, and "second ID" when
// a second window is mapped. Standard input: "pause", "resume", "quit" (or its end), "second"
// (open a second window, to which every later frame goes too; both count), "plain" and
// "present" (how later frames are shown), and "stats", answered by "stats CURRENT AVERAGE LOW
// NANOSECONDS": the rates by the server's own completion times (by this client's clock for drawn
// frames) over the last second, the last 10 s, and the slowest 1 % of the last 10 s.
#include <poll.h>
#include <time.h>
#include <unistd.h>
#include <xcb/present.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>  // xcb_poll_for_reply

#include <algorithm>
#include <charconv>
#include <deque>
#include <vector>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

struct Options {
    double rate = 60;
    unsigned stutter_every = 0;
    double stutter_ms = 0;
    unsigned draws = 8;
    std::string title = "orvel-present-client";
    bool plain = false;
    bool child = false;
};

std::int64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

bool parse_number(std::string_view s, double& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && out >= 0;
}

bool parse_options(int argc, char** argv, Options& o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view flag = argv[i], value = argv[i + 1];
        double n = 0;
        if (flag == "--rate" && parse_number(value, n)) {
            o.rate = n;
        } else if (flag == "--draws" && parse_number(value, n)) {
            o.draws = static_cast<unsigned>(n);
        } else if (flag == "--title") {
            o.title = value;
        } else if ((flag == "--plain" || flag == "--child") && parse_number(value, n)) {
            (flag == "--plain" ? o.plain : o.child) = n != 0;
        } else if (flag == "--stutter") {
            const auto colon = value.find(':');
            double every = 0;
            if (colon == std::string_view::npos || !parse_number(value.substr(0, colon), every) ||
                !parse_number(value.substr(colon + 1), o.stutter_ms) || every < 1) {
                return false;
            }
            o.stutter_every = static_cast<unsigned>(every);
        } else {
            return false;
        }
    }
    return argc % 2 == 1;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return a;
}

class Client {
public:
    Client(xcb_connection_t* c, const Options& o) : c_(c), o_(o), plain_(o.plain) {}

    bool open() {
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_present_id);
        if (!ext || !ext->present) return false;
        present_opcode_ = ext->major_opcode;
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = create_window();
        shown_ = o_.child ? create_child(window_) : window_;
        pixmap_ = xcb_generate_id(c_);
        xcb_create_pixmap(c_, screen_->root_depth, pixmap_, window_, kSize, kSize);
        gc_ = xcb_generate_id(c_);
        const std::uint32_t fg = screen_->white_pixel;
        xcb_create_gc(c_, gc_, pixmap_, XCB_GC_FOREGROUND, &fg);
        xcb_map_window(c_, window_);
        xcb_flush(c_);
        return true;
    }

    // A top-level window that reports its presents to us.
    xcb_window_t create_window() {
        const xcb_window_t w = xcb_generate_id(c_);
        const std::uint32_t values[] = {screen_->black_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, screen_->root, 0, 0, kSize, kSize, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(o_.title.size()), o_.title.data());
        // _NET_WM_PID names a process of the host in WM_CLIENT_MACHINE.
        const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom(c_, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(std::strlen(host)), host);
        xcb_present_select_input(c_, xcb_generate_id(c_), w, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
        return w;
    }

    // A mapped subwindow that covers `parent`, where the frames are shown instead.
    xcb_window_t create_child(xcb_window_t parent) {
        const xcb_window_t w = xcb_generate_id(c_);
        const std::uint32_t values[] = {screen_->black_pixel};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, parent, 0, 0, kSize, kSize, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen_->root_visual, XCB_CW_BACK_PIXEL, values);
        xcb_present_select_input(c_, xcb_generate_id(c_), w, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
        xcb_map_window(c_, w);
        return w;
    }

    // A window opened later: from its mapping on every frame goes to it too.
    void open_second_window() {
        if (second_) return;
        second_ = create_window();
        shown_second_ = o_.child ? create_child(second_) : second_;
        xcb_map_window(c_, second_);
        xcb_flush(c_);
    }

    int run() {
        pollfd fds[2] = {{xcb_get_file_descriptor(c_), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        std::int64_t next_frame = 0, next_report = 0, next_map = now_ns() + 500'000'000;
        while (!quit_) {
            const std::int64_t now = now_ns();
            // A window manager that is still starting may drop the map request: ask again.
            if (!mapped_ && now >= next_map) {
                xcb_map_window(c_, window_);
                xcb_flush(c_);
                next_map = now + 500'000'000;
            }
            // Every frame that is due, so that rates above a thousand a second keep up with their
            // grid although poll() waits whole milliseconds.
            for (int n = 0; n < kMaxBurst && mapped_ && !paused_ && ready_to_present(now, next_frame); ++n) {
                present_frame();
                next_frame = advance(next_frame == 0 ? now : next_frame, now);
            }
            if (mapped_ && now >= next_report) {
                std::printf("presented %llu %lld\n", static_cast<unsigned long long>(completed_), static_cast<long long>(now));
                std::fflush(stdout);
                next_report = now + 100'000'000;
            }
            const int timeout = wait_ms(now_ns(), next_frame, next_report);
            if (poll(fds, 2, timeout) < 0) continue;
            if (fds[1].revents) read_command();
            if (!drain_events()) return 1;
        }
        return 0;
    }

private:
    static constexpr std::uint16_t kSize = 160;
    static constexpr int kMaxBurst = 256;
    static constexpr std::int64_t kCatchUpNs = 2'000'000;

    bool ready_to_present(std::int64_t now, std::int64_t next_frame) const {
        if (o_.rate == 0) return in_flight_ == 0 && !round_trip_;
        return now >= next_frame;
    }

    // The next frame's deadline on a fixed grid; a frame later than a wake-up's slack restarts
    // the grid.
    std::int64_t advance(std::int64_t deadline, std::int64_t now) {
        if (o_.rate == 0) return 0;
        double ms = 1000.0 / o_.rate;
        if (o_.stutter_every && (frames_ + 1) % o_.stutter_every == 0) ms = o_.stutter_ms;
        const std::int64_t next = deadline + static_cast<std::int64_t>(ms * 1e6);
        return next + kCatchUpNs > now ? next : now + static_cast<std::int64_t>(ms * 1e6);
    }

    int wait_ms(std::int64_t now, std::int64_t next_frame, std::int64_t next_report) const {
        std::int64_t until = next_report;
        if (mapped_ && !paused_ && o_.rate != 0 && next_frame < until) until = next_frame;
        if (!mapped_ || (o_.rate == 0 && !paused_)) until = now + 100'000'000;
        const std::int64_t ns = until - now;
        return ns <= 0 ? 0 : static_cast<int>((ns + 999'999) / 1'000'000);
    }

    // Several drawing requests, then one present (or one copy) of the finished frame.
    void present_frame() {
        ++frames_;
        for (unsigned i = 0; i < o_.draws; ++i) {
            const auto shift = static_cast<std::int16_t>((frames_ + i * 13) % (kSize - 8));
            const xcb_rectangle_t r{shift, static_cast<std::int16_t>(i * 7 % (kSize - 8)), 8, 8};
            xcb_poly_fill_rectangle(c_, pixmap_, gc_, 1, &r);
        }
        for (xcb_window_t w : {shown_, second_mapped_ ? shown_second_ : xcb_window_t{0}}) {
            if (!w) continue;
            if (plain_) {
                xcb_copy_area(c_, pixmap_, w, gc_, 0, 0, 0, 0, kSize, kSize);
                ++completed_;
                if (w == shown_) note_completion(static_cast<std::uint64_t>(now_ns() / 1000));
                continue;
            }
            xcb_present_pixmap(c_, w, pixmap_, static_cast<std::uint32_t>(frames_), 0, 0, 0, 0, 0, 0, 0,
                               XCB_PRESENT_OPTION_ASYNC, 0, 0, 0, 0, nullptr);
            ++in_flight_;
        }
        // As fast as it can, a frame drawn without Present waits for the server to have drawn it.
        if (plain_ && o_.rate == 0) {
            round_trip_ = xcb_get_input_focus(c_).sequence;
        }
        xcb_flush(c_);
    }

    void note_completion(std::uint64_t us) {
        completions_us_.push_back(us);
        while (us - completions_us_.front() > 11'000'000) completions_us_.pop_front();
    }

    bool drain_events() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
            handle(e);
            std::free(e);
        }
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (round_trip_ && xcb_poll_for_reply(c_, round_trip_, &reply, &error)) {
            round_trip_ = 0;
            std::free(reply);
            std::free(error);
        }
        return !xcb_connection_has_error(c_);
    }

    void handle(xcb_generic_event_t* e) {
        const std::uint8_t type = e->response_type & 0x7f;
        if (type == XCB_MAP_NOTIFY) {
            const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(e);
            if (map->window == second_ && !second_mapped_) {
                second_mapped_ = true;
                std::printf("second %u\n", second_);
                std::fflush(stdout);
            }
            if (map->window != window_ || mapped_) return;
            mapped_ = true;
            std::printf("window %u\n", window_);
            std::fflush(stdout);
        } else if (type == XCB_GE_GENERIC) {
            auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(e);
            if (ge->extension != present_opcode_ || ge->event_type != XCB_PRESENT_COMPLETE_NOTIFY) return;
            auto* done = reinterpret_cast<xcb_present_complete_notify_event_t*>(e);
            if (done->kind != XCB_PRESENT_COMPLETE_KIND_PIXMAP) return;
            if (done->window != shown_ && (!second_ || done->window != shown_second_)) return;
            if (in_flight_ > 0) --in_flight_;
            if (done->mode == XCB_PRESENT_COMPLETE_MODE_SKIP) return;
            ++completed_;
            if (done->window != shown_) return;  // the figures of "stats" follow the first window
            note_completion(done->ust);
        }
    }

    void read_command() {
        char buf[256];
        const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            quit_ = true;
            return;
        }
        const std::string_view text(buf, static_cast<std::size_t>(n));
        if (text.find("quit") != std::string_view::npos) quit_ = true;
        if (text.find("pause") != std::string_view::npos) paused_ = true;
        if (text.find("resume") != std::string_view::npos) paused_ = false;
        if (text.find("stats") != std::string_view::npos) print_stats();
        if (text.find("second") != std::string_view::npos) open_second_window();
        if (text.find("plain") != std::string_view::npos) plain_ = true;
        if (text.find("present") != std::string_view::npos) plain_ = false;
    }

    // The figures that a frame counter should report, from this client's own completions.
    void print_stats() {
        const std::int64_t now = now_ns();
        const auto now_us = static_cast<std::uint64_t>(now / 1000);
        std::vector<double> last_10s;
        double sum_1s = 0, sum_10s = 0;
        std::size_t n_1s = 0;
        for (std::size_t i = 1; i < completions_us_.size(); ++i) {
            const std::uint64_t at = completions_us_[i];
            const double interval = static_cast<double>(at - completions_us_[i - 1]);
            if (now_us - at > 10'000'000) continue;
            last_10s.push_back(interval);
            sum_10s += interval;
            if (now_us - at <= 1'000'000) sum_1s += interval, ++n_1s;
        }
        const std::size_t k = (last_10s.size() + 99) / 100;
        std::partial_sort(last_10s.begin(), last_10s.begin() + static_cast<std::ptrdiff_t>(k), last_10s.end(),
                          [](double a, double b) { return a > b; });
        double sum_low = 0;
        for (std::size_t i = 0; i < k; ++i) sum_low += last_10s[i];
        auto rate = [](double n, double sum_us) { return sum_us > 0 ? n * 1e6 / sum_us : 0.0; };
        std::printf("stats %.4f %.4f %.4f %lld\n", rate(static_cast<double>(n_1s), sum_1s),
                    rate(static_cast<double>(last_10s.size()), sum_10s), rate(static_cast<double>(k), sum_low),
                    static_cast<long long>(now));
        std::fflush(stdout);
    }

    xcb_connection_t* c_;
    const Options& o_;
    std::uint8_t present_opcode_ = 0;
    xcb_screen_t* screen_ = nullptr;
    xcb_window_t window_ = 0, second_ = 0;
    xcb_window_t shown_ = 0, shown_second_ = 0;  // where the frames go: the window or its child
    xcb_pixmap_t pixmap_ = 0;
    xcb_gcontext_t gc_ = 0;
    bool mapped_ = false, second_mapped_ = false, paused_ = false, quit_ = false;
    bool plain_;
    unsigned round_trip_ = 0;  // the sequence of the round trip that follows a drawn frame
    std::uint64_t frames_ = 0, completed_ = 0;
    std::deque<std::uint64_t> completions_us_;  // server times of the completions of the last 11 s
    unsigned in_flight_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse_options(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: orvel-present-client [--rate HZ] [--stutter EVERY:MS] [--draws K] [--title TEXT] "
                     "[--plain 1] [--child 1]\n");
        return 2;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "orvel-present-client: cannot open the display\n");
        return 1;
    }
    Client client(c, options);
    if (!client.open()) {
        std::fprintf(stderr, "orvel-present-client: the X server has no Present extension\n");
        return 1;
    }
    const int rc = client.run();
    xcb_disconnect(c);
    return rc;
}
