/*
 * Runs the Linux code against the real system: files installed into a temporary folder, and child
 * processes started from ordinary system programs. The install tests read contents, permissions
 * and inode numbers to tell a replaced file from one left alone. The spawner tests take the
 * streams of a child, read them to the end and wait for it, mixing in termination and cancelled
 * output in different orders.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "fakes/temp_dir.hpp"
#include "fps/capture.hpp"
#include "fps/linux/files.hpp"
#include "fps/linux/spawn.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using fakes::TempDir;

// Character arrays instead of string literals, so that no terminating zero becomes part of the
// installed bytes.
constexpr unsigned char kProgram[] = {'#', '!', 'E', 'L', 'F'};
constexpr unsigned char kLicence[] = {'M', 'I', 'T', '\n'};
const ToolImage kTool{kProgram, kLicence};

// The number stays the same when a file is rewritten in place and changes when another file is
// renamed over it, which the contents alone would not show.
ino_t inode(const std::filesystem::path& p) {
    struct stat st{};
    ::stat(p.c_str(), &st);
    return st.st_ino;
}

TEST(LinuxInstall, KeepsTheSameBytesAndReplacesOthersByRenameWithTheRunBit) {
    TempDir dir;
    LinuxToolFiles files;
    // Neither folder exists yet, so installing has to create both levels.
    const auto tools = dir / "data" / "tools";
    const auto program = tools / "orvel-frametool";
    ASSERT_TRUE(install_presentmon(files, tools, kTool));
    EXPECT_EQ(fakes::read_file(program), "#!ELF");
    EXPECT_EQ(fakes::read_file(tools / "orvel-frametool-LICENSE.txt"), "MIT\n");
    EXPECT_TRUE(std::filesystem::status(program).permissions() == std::filesystem::perms(0755));

    const ino_t first = inode(program);
    // Just the licence differs now. The program has to stay as it is while its neighbour is
    // replaced, so the two files are judged separately.
    fakes::write_file(tools / "orvel-frametool-LICENSE.txt", "old");
    ASSERT_TRUE(install_presentmon(files, tools, kTool));
    EXPECT_EQ(inode(program), first);  // same bytes: not touched
    EXPECT_EQ(fakes::read_file(tools / "orvel-frametool-LICENSE.txt"), "MIT\n");

    // One byte changed: a new file takes the old one's place, so a running copy is never written.
    {
        // Mode r+b writes into the existing file without cutting it, so length and inode stay the
        // same and a comparison of the bytes is needed to notice the change.
        std::FILE* f = std::fopen(program.c_str(), "r+b");
        std::fputc('X', f);
        std::fclose(f);
    }
    ASSERT_TRUE(install_presentmon(files, tools, kTool));
    // The new file exists beside the old one until the rename, so it cannot have been given the
    // same inode number.
    EXPECT_NE(inode(program), first);
    EXPECT_EQ(fakes::read_file(program), "#!ELF");
    EXPECT_TRUE(files.is_executable(program));
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tools), std::filesystem::directory_iterator()), 2);
}

TEST(LinuxInstall, AFileNamedToolsOrAnUnwritableLicenceFails) {
    TempDir dir;
    LinuxToolFiles files;
    fakes::write_file(dir / "tools", "");
    EXPECT_FALSE(install_presentmon(files, dir / "tools", kTool));
    // The licence's place taken by a folder (permissions do not stop root).
    std::filesystem::create_directories(dir / "other" / "orvel-frametool-LICENSE.txt");
    EXPECT_FALSE(install_presentmon(files, dir / "other", kTool));
}

std::string read_all(ByteStream& s) {
    std::string out;
    char buf[64];
    while (true) {
        // Zero is the end of the stream and a negative result is an error; both end the loop, so a
        // caller sees the text read so far and cannot tell them apart.
        const auto n = s.read(buf, sizeof buf);
        if (n <= 0) return out;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

TEST(PosixSpawner, PipesOutputAndErrorAndReapsByPid) {
    PosixSpawner spawner;
    // One missing path and one that exists make ls write to both streams.
    auto child = spawner.spawn(Command{"/bin/ls", {"/nonexistent-orvel", "/"}, true});
    ASSERT_TRUE(child);
    auto out = child->take_stdout();
    auto err = child->take_stderr();
    ASSERT_TRUE(out && err);
    // Output is read to its end before the error stream is touched. That works because the error
    // text is short; a child that filled the error pipe would block, and this read would not end.
    EXPECT_NE(read_all(*out).find("proc"), std::string::npos);
    EXPECT_NE(read_all(*err).find("nonexistent-orvel"), std::string::npos);
    EXPECT_TRUE(child->wait_for(10s));
    EXPECT_EQ(child->poll(), ChildState::Ended);
}

TEST(PosixSpawner, PollDoesNotReapAndTerminateEndsTheGroup) {
    PosixSpawner spawner;
    auto child = spawner.spawn(Command{"/bin/sleep", {"30"}, true});
    ASSERT_TRUE(child);
    EXPECT_EQ(child->poll(), ChildState::Running);
    // Running out of time gives false and leaves the child running, so terminate still has
    // something to end.
    EXPECT_FALSE(child->wait_for(10ms));
    child->terminate();
    EXPECT_TRUE(child->wait_for(10s));
    // The stream can still be taken after the child has ended. Reading it to the end returns once
    // nobody holds the writing side open.
    auto out = child->take_stdout();
    EXPECT_EQ(read_all(*out), "");
}

TEST(PosixSpawner, CancelledOutputEndsItsReaders) {
    PosixSpawner spawner;
    auto child = spawner.spawn(Command{"/bin/sleep", {"30"}, true});
    ASSERT_TRUE(child);
    auto out = child->take_stdout();
    std::thread reader([&] { EXPECT_EQ(read_all(*out), ""); });
    // The child is still asleep and keeps the pipe open, so the join below returns only if
    // cancelling ends the read. The reader may be waiting in it already or not have started yet;
    // both must work.
    child->cancel_output();
    reader.join();
    child->terminate();
    EXPECT_TRUE(child->wait_for(10s));
}

TEST(PosixSpawner, CancelledOutputStillPassesOnWhatThePipeHolds) {
    // A descendant that left the group holds the pipe open after the child has ended.
    PosixSpawner spawner;
    // The shell prints the id of the background sleep and exits at once. setsid puts that sleep in
    // a session of its own, where it keeps the inherited pipe open.
    auto child = spawner.spawn(Command{"/bin/sh", {"-c", "setsid sleep 30 & echo $!"}, true});
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->wait_for(10s));
    auto out = child->take_stdout();
    child->cancel_output();
    const std::string text = read_all(*out);
    const int held_by = std::atoi(text.c_str());
    // atoi gives 0 for text without a number, and kill with 0 would signal the test's own process
    // group. Stopping here also rules out process 1.
    ASSERT_GT(held_by, 1) << text;
    ::kill(held_by, SIGKILL);
}

TEST(PosixSpawner, MissingProgramCannotStart) {
    PosixSpawner spawner;
    // A program that cannot be run shows up as a null child from spawn itself, not as a child that
    // ends early.
    EXPECT_EQ(spawner.spawn(Command{"/nonexistent/orvel-frametool", {}, true}), nullptr);
}

}  // namespace
}  // namespace orvel
