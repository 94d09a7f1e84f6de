// Child processes of the frame-timing tool: how one is started, watched, stopped and reaped, and
// the read ends of its output pipes.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace orvel {

// The read end of a pipe. Closed when destroyed.
class ByteStream {
public:
    virtual ~ByteStream() = default;
    // Bytes read into `buf` (> 0), 0 at the end of the stream, < 0 on a read error.
    virtual std::ptrdiff_t read(char* buf, std::size_t size) = 0;
};

// A hidden console command: no window, standard input bound to the null device, standard output
// and error to the null device too unless `pipe_output`; environment and working folder inherited.
struct Command {
    std::filesystem::path program;
    std::vector<std::string> args;
    bool pipe_output = false;
};

enum class ChildState { Running, Ended, Unknown };

class ChildProcess {
public:
    virtual ~ChildProcess() = default;
    // The read ends of the output pipes (once each; null without pipes).
    virtual std::unique_ptr<ByteStream> take_stdout() = 0;
    virtual std::unique_ptr<ByteStream> take_stderr() = 0;
    // Whether it has ended, without waiting and without reaping it.
    virtual ChildState poll() = 0;
    // Ends it and everything in its process group at once.
    virtual void terminate() = 0;
    // Waits at most `limit` for its end; true once it has ended (and was reaped).
    virtual bool wait_for(std::chrono::milliseconds limit) = 0;
    // Ends the streams taken from it once they have passed on what their pipes hold, as if every
    // writer had closed them: a child that could not be ended, or a descendant that left its
    // group, may hold them open for good.
    virtual void cancel_output() = 0;
};

class Spawner {
public:
    virtual ~Spawner() = default;
    // The started child, or null when it could not be started.
    virtual std::unique_ptr<ChildProcess> spawn(const Command& command) = 0;
};

}  // namespace orvel
