/*
 * Turns the frame tool's two output streams into entries in a shared FrameLog. LineReader cuts a
 * stream into lines; read_frame_csv looks for a header naming the three columns it needs and then
 * stores the target's rows, while watch_frame_tool_stderr looks for a refusal message. A row that
 * does not parse is skipped, but a read error or invalid UTF-8 ends that reader. The log's lock is
 * taken for one entry at a time and is not held during a read, so a silent tool does not block the
 * statistics.
 */
#include "fps/frame_csv.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "util/unicode_space.hpp"
#include "util/utf8.hpp"

namespace orvel {

namespace {

// These names must stay lower case, because equals_folded folds only the text it compares them
// with.
constexpr std::string_view kProcessIdName = "processid";
constexpr std::string_view kSwapchainName = "swapchainaddress";
constexpr std::string_view kFrameTimeName = "msbetweenpresents";
constexpr std::string_view kAccessDenied = "access denied";
constexpr double kMaxFrameMs = 10000;

// Folds ASCII letters only, so the result does not depend on the locale and bytes of multi-byte
// characters pass unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_folded(std::string_view field, std::string_view lower_name) {
    if (field.size() != lower_name.size()) return false;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (ascii_lower(field[i]) != lower_name[i]) return false;
    }
    return true;
}

bool contains_folded(std::string_view line, std::string_view lower_needle) {
    if (line.size() < lower_needle.size()) return false;
    // Tries each offset in turn: "Error: ACCESS DENIED" matches at offset 7.
    for (std::size_t i = 0; i + lower_needle.size() <= line.size(); ++i) {
        if (equals_folded(line.substr(i, lower_needle.size()), lower_needle)) return true;
    }
    return false;
}

std::string_view trim_quotes(std::string_view s) {
    while (!s.empty() && s.front() == '"') s.remove_prefix(1);
    while (!s.empty() && s.back() == '"') s.remove_suffix(1);
    return s;
}

std::string_view strip_all(std::string_view s, std::string_view prefix) {
    while (s.starts_with(prefix)) s.remove_prefix(prefix.size());
    return s;
}

// An optional single "+", then one or more digits of `base` and nothing else, within T.
template <class T>
std::optional<T> parse_unsigned(std::string_view s, int base) {
    // from_chars accepts no plus sign, so one is removed here; "+5" gives 5 and "++5" is refused.
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
    T v{};
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    // The pointer test refuses trailing text such as "12a", and the error code refuses overflow,
    // such as 4294967296 for a 32-bit type.
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<std::string_view> field_at(const std::vector<std::string_view>& fields, std::size_t i) {
    // A row cut shorter than the header has no such field and is skipped by parse_row.
    if (i >= fields.size()) return std::nullopt;
    return fields[i];
}

// The row's swapchain and frame time when it belongs to `target` and parses.
struct Row {
    std::uint64_t swapchain;
    double frame_ms;
};

std::optional<Row> parse_row(const std::vector<std::string_view>& fields, const FrameColumns& columns,
                             std::uint32_t target) {
    const auto pid_field = field_at(fields, columns.process_id);
    // An empty optional never equals target, so an unreadable process id is refused by the same
    // comparison.
    if (!pid_field || parse_process_id(*pid_field) != target) return std::nullopt;
    const auto swapchain_field = field_at(fields, columns.swapchain);
    if (!swapchain_field) return std::nullopt;
    const auto swapchain = parse_swapchain(*swapchain_field);
    if (!swapchain) return std::nullopt;
    const auto time_field = field_at(fields, columns.frame_ms);
    if (!time_field) return std::nullopt;
    const auto ms = parse_frame_time(*time_field);
    if (!ms) return std::nullopt;
    return Row{*swapchain, *ms};
}

}  // namespace

std::ptrdiff_t LineReader::fill() {
    const std::ptrdiff_t n = stream_.read(buffer_.data(), buffer_.size());
    // The read overwrites the buffer from its start, so fill may run only once begin_ has reached
    // end_. At the end or on an error the bounds stay equal and the buffer still counts as empty.
    if (n > 0) {
        begin_ = 0;
        end_ = static_cast<std::size_t>(n);
    }
    return n;
}

// The returned view points into line_, which the next call clears, so the view and any fields
// split from it must be used before then.
std::optional<std::string_view> LineReader::next() {
    if (ended_) return std::nullopt;
    line_.clear();
    bool got_any = false;
    for (;;) {
        if (begin_ == end_) {
            const std::ptrdiff_t n = fill();
            // The end of the stream ends a last line without a line feed; a read error ends all.
            if (n <= 0) {
                ended_ = true;
                // "a\nb" yields a and then b, while "a\n" yields only a, because got_any is still
                // false when the end is met. A read error drops the partial line.
                if (n < 0 || !got_any) return std::nullopt;
                break;
            }
        }
        got_any = true;
        const char* start = buffer_.data() + begin_;
        const void* lf = std::memchr(start, '\n', end_ - begin_);
        if (lf) {
            const std::size_t len = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
            line_.append(start, len);
            begin_ += len + 1;
            break;
        }
        // No line feed in this chunk: keep what is there and let the loop refill, so a line may be
        // longer than the buffer.
        line_.append(start, end_ - begin_);
        begin_ = end_;
    }
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    // The check waits for the whole line, since a multi-byte character may be split between two
    // reads.
    if (!is_valid_utf8(line_)) {
        ended_ = true;
        return std::nullopt;
    }
    return std::string_view(line_);
}

void split_csv_fields(std::string_view line, std::vector<std::string_view>& out) {
    out.clear();
    for (;;) {
        const std::size_t comma = line.find(',');
        // Without a comma, comma is npos and substr takes the rest. Empty fields are kept, so
        // "a,,b" gives three and the column positions stay true.
        out.push_back(trim_quotes(unicode::trim_white_space(line.substr(0, comma))));
        if (comma == std::string_view::npos) return;
        line.remove_prefix(comma + 1);
    }
}

std::optional<FrameColumns> find_frame_columns(const std::vector<std::string_view>& fields) {
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    std::size_t pid = kNone, swapchain = kNone, ms = kNone;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // The first column with a matching name wins. The three may stand in any order among
        // others.
        if (pid == kNone && equals_folded(fields[i], kProcessIdName)) pid = i;
        if (swapchain == kNone && equals_folded(fields[i], kSwapchainName)) swapchain = i;
        if (ms == kNone && equals_folded(fields[i], kFrameTimeName)) ms = i;
    }
    if (pid == kNone || swapchain == kNone || ms == kNone) return std::nullopt;
    return FrameColumns{pid, swapchain, ms};
}

std::optional<std::uint32_t> parse_process_id(std::string_view field) {
    return parse_unsigned<std::uint32_t>(field, 10);
}

std::optional<std::uint64_t> parse_swapchain(std::string_view field) {
    // Repeated prefixes go too, lower case before upper: "0x0X1F" becomes 1F, but "0X0x1F" leaves
    // "0x1F", which is refused because parsing stops at the x. A bare "0x" leaves nothing and is
    // refused as well.
    return parse_unsigned<std::uint64_t>(strip_all(strip_all(field, "0x"), "0X"), 16);
}

std::optional<double> parse_frame_time(std::string_view field) {
    std::string_view s = field;
    // from_chars takes a minus sign but no plus, so one plus is removed by hand, and "+-5" is
    // refused here before it could be read as -5.
    if (s.starts_with('+')) {
        s.remove_prefix(1);
        if (s.starts_with('+') || s.starts_with('-')) return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    double v = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (p != s.data() + s.size()) return std::nullopt;
    // Out of range means a magnitude beyond a double (or below its least subnormal): the
    // correctly rounded value is then an infinity or zero, which the range test rejects anyway.
    if (ec == std::errc::result_out_of_range) return std::nullopt;
    if (ec != std::errc()) return std::nullopt;
    return v;
}

// from_chars also reads "inf" and "nan", which isfinite refuses. Zero and negative times fail too,
// and exactly 10000 passes.
bool frame_time_in_range(double ms) { return std::isfinite(ms) && ms > 0 && ms <= kMaxFrameMs; }

void read_frame_csv(std::unique_ptr<ByteStream> pipe, std::uint32_t target, std::shared_ptr<FrameLog> log,
                    Clock& clock) {
    // LineReader reads through this reference, so pipe has to stay owned here until the loop ends.
    LineReader lines(*pipe);
    std::vector<std::string_view> fields;
    std::optional<FrameColumns> columns;
    while (const auto line = lines.next()) {
        split_csv_fields(*line, fields);
        if (!columns) {
            // Lines before the header are passed over, and the header itself is not parsed as a
            // row. Should it appear again, its process id field is not a number and the row is
            // skipped.
            columns = find_frame_columns(fields);
            continue;
        }
        const auto row = parse_row(fields, *columns, target);
        if (!row) continue;
        std::lock_guard lock(log->lock);
        // The sample carries the time the row was handled, not a time from the CSV. Reading the
        // clock under the lock means the wait for the lock does not make the time stale.
        const FrameSample sample{clock.now(), row->frame_ms};
        if (!frame_time_in_range(sample.frame_ms)) continue;
        store_frame_sample(log->swapchains, row->swapchain, sample);
    }
}

void run_frame_csv_reader(std::unique_ptr<ByteStream> pipe, std::uint32_t target, std::shared_ptr<FrameLog> log,
                          Clock& clock) {
    read_frame_csv(std::move(pipe), target, std::move(log), clock);
}

void watch_frame_tool_stderr(std::shared_ptr<FrameLog> log, std::unique_ptr<ByteStream> pipe) {
    LineReader lines(*pipe);
    while (const auto line = lines.next()) {
        // Reading goes on after a match, because a pipe that nobody drains would fill and block
        // the tool.
        if (!contains_folded(*line, kAccessDenied)) continue;
        std::lock_guard lock(log->lock);
        log->access_denied = true;
    }
}

}  // namespace orvel
