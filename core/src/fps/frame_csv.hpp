// Reading the frame-timing tool's output: CSV rows of frame times from its standard output into
// the capture's FrameLog, and the "access denied" report from its standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fps/clock.hpp"
#include "fps/frame_log.hpp"
#include "fps/process.hpp"

namespace orvel {

inline constexpr std::size_t kReadBufferSize = 8192;

// Whole lines from a stream through an 8,192-byte buffer. A line ends at a line feed (removed,
// with a carriage return before it) or at the end of the stream.
class LineReader {
public:
    explicit LineReader(ByteStream& stream) : stream_(stream), buffer_(kReadBufferSize) {}
    // The next line; nullopt at the end of the stream, on a read error or on a line that is not
    // valid UTF-8, after which the reader stays ended.
    std::optional<std::string_view> next();

private:
    std::ptrdiff_t fill();  // as ByteStream::read
    ByteStream& stream_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0, end_ = 0;
    std::string line_;
    bool ended_ = false;
};

// Splits at every comma (empty fields kept), then trims Unicode white space and then double
// quotes at both ends of each field. `out` is reused.
void split_csv_fields(std::string_view line, std::vector<std::string_view>& out);

// The positions of the three columns the reader needs.
struct FrameColumns {
    std::size_t process_id = 0;
    std::size_t swapchain = 0;
    std::size_t frame_ms = 0;
};

// The columns when `fields` are a header: each name as a field, compared with ASCII letters
// folded to lower case; the first occurrence gives its position.
std::optional<FrameColumns> find_frame_columns(const std::vector<std::string_view>& fields);

// Field syntaxes of the data rows.
std::optional<std::uint32_t> parse_process_id(std::string_view field);
std::optional<std::uint64_t> parse_swapchain(std::string_view field);
std::optional<double> parse_frame_time(std::string_view field);
// Finite, above 0 and at most 10,000 milliseconds.
bool frame_time_in_range(double ms);

// Reads until the stream ends, storing the rows of `target`; then closes the stream.
void read_frame_csv(std::unique_ptr<ByteStream> pipe, std::uint32_t target, std::shared_ptr<FrameLog> log,
                    Clock& clock);
void run_frame_csv_reader(std::unique_ptr<ByteStream> pipe, std::uint32_t target, std::shared_ptr<FrameLog> log,
                          Clock& clock);

// Sets `access_denied` for a line that holds "access denied" in any ASCII letter case; reads on
// to the end of the stream in any case.
void watch_frame_tool_stderr(std::shared_ptr<FrameLog> log, std::unique_ptr<ByteStream> pipe);

}  // namespace orvel
