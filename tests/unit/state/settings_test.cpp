/*
 * Tests how settings are read from and written to disk. Loading turns a file into a Config, and a
 * file that fails a check gives the defaults as a whole, not a mix. Saving acts only while State's
 * dirty flag is set: it normally writes a temporary file and renames it over the target, keeps the
 * file's mode, follows symbolic links, and leaves dirty set on failure so that a later call tries
 * again. The tests work on real files in a TempDir, and some need a child process, a second thread
 * or inotify to see the effect.
 */
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

#include "state/settings.hpp"
#include "state/settings_file.hpp"
#include "fakes/temp_dir.hpp"

namespace orvel {
namespace {

using fakes::read_file;
using fakes::TempDir;
using fakes::write_file;

Config config(Ipv4 endpoint, std::optional<Position> position, bool pinned, std::uint16_t seconds) {
    return Config{endpoint, position, pinned, seconds};
}

// Differs from the defaults in position, pinned and seconds, so a load that fell back to them
// cannot pass for a success.
const Config kSample = config({{192, 0, 2, 7}}, Position{-20, 300}, false, 300);

// What load_settings makes of a file, as the loader's outcome: a Config, or the defaults.
struct FileCase {
    const char* name;
    // A std::string, not a C string, because one case holds a NUL byte that has to reach the file.
    std::string bytes;
    Config expected;
};

class SettingsFile : public testing::TestWithParam<FileCase> {};

TEST_P(SettingsFile, Loads) {
    TempDir dir;
    write_file(dir / "settings.json", GetParam().bytes);
    EXPECT_EQ(load_settings(dir / "settings.json"), GetParam().expected);
    // Loading never writes, whatever it made of the file.
    EXPECT_EQ(read_file(dir / "settings.json"), GetParam().bytes);
}

// nested(2) gives [[]]. The object around the unknown value is a level too, so nested(127) makes
// 128 levels and passes, while nested(128) makes 129 and fails.
std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

const Config kDefaults = default_config();
// The same settings as kSample. Other cases add bytes before or after this text, so it must stay
// valid and equal to kSample.
const std::string kValid = R"({"endpoint":"192.0.2.7","position":[-20,300],"pinned":false,"seconds":300})";

INSTANTIATE_TEST_SUITE_P(Table, SettingsFile, testing::Values(
    FileCase{"pretty", "{\n  \"endpoint\": \"192.0.2.7\",\n  \"position\": [\n    -20,\n    300\n  ],\n"
                       "  \"pinned\": false,\n  \"seconds\": 300\n}", kSample},
    FileCase{"compact", kValid, kSample},
    FileCase{"other_order", R"({"seconds":300,"pinned":false,"position":[-20,300],"endpoint":"192.0.2.7"})", kSample},
    FileCase{"unknown_keys_skipped",
             R"({"theme":{"a":[1,2.5e3,{"b":null}],"c":"\u00e9\"x"},"endpoint":"192.0.2.7","x":-0.0,)"
             R"("position":[-20,300],"pinned":false,"y":true,"seconds":300,"z":[]})", kSample},
    FileCase{"unknown_key_twice", R"({"x":1,"x":2,"endpoint":"192.0.2.7","pinned":false,"seconds":300})",
             config({{192, 0, 2, 7}}, std::nullopt, false, 300)},
    FileCase{"unknown_value_128_levels", R"({"x":)" + nested(127) + R"(,"endpoint":"192.0.2.7","pinned":true,"seconds":60})",
             config({{192, 0, 2, 7}}, std::nullopt, true, 60)},
    FileCase{"unknown_value_129_levels", R"({"x":)" + nested(128) + R"(,"endpoint":"192.0.2.7","pinned":true,"seconds":60})",
             kDefaults},
    FileCase{"no_position", R"({"endpoint":"192.0.2.7","pinned":false,"seconds":30})",
             config({{192, 0, 2, 7}}, std::nullopt, false, 30)},
    FileCase{"position_null", R"({"endpoint":"192.0.2.7","position":null,"pinned":false,"seconds":30})",
             config({{192, 0, 2, 7}}, std::nullopt, false, 30)},
    FileCase{"position_limits", R"({"endpoint":"192.0.2.7","position":[-2147483648,2147483647],"pinned":true,"seconds":60})",
             config({{192, 0, 2, 7}}, Position{INT32_MIN, INT32_MAX}, true, 60)},
    FileCase{"array_form", R"(["192.0.2.7",[-20,300],false,300])", kSample},
    FileCase{"array_form_no_position", R"([ "192.0.2.7" , null , true , 60 ])",
             config({{192, 0, 2, 7}}, std::nullopt, true, 60)},
    FileCase{"escaped_endpoint", R"({"endpoint":"\u0031\u0039\u0032.0.2.7","pinned":true,"seconds":60})",
             config({{192, 0, 2, 7}}, std::nullopt, true, 60)},
    FileCase{"escaped_key", R"({"\u0065ndpoint":"192.0.2.7","pinned":true,"seconds":60})",
             config({{192, 0, 2, 7}}, std::nullopt, true, 60)},
    FileCase{"trailing_white_space", kValid + " \t\r\n\n", kSample},
    FileCase{"leading_white_space", "\r\n\t " + kValid, kSample},
    // Every failure gives all four defaults.
    FileCase{"empty", "", kDefaults},
    FileCase{"only_space", "  \n", kDefaults},
    FileCase{"byte_order_mark", "\xef\xbb\xbf" + kValid, kDefaults},
    FileCase{"trailing_character", kValid + "x", kDefaults},
    FileCase{"second_value", kValid + "{}", kDefaults},
    FileCase{"trailing_nul", kValid + std::string(1, '\0'), kDefaults},
    FileCase{"form_feed_is_not_space", "\f" + kValid, kDefaults},
    FileCase{"duplicate_key", R"({"endpoint":"192.0.2.7","pinned":false,"pinned":false,"seconds":300})", kDefaults},
    FileCase{"duplicate_null_position", R"({"endpoint":"192.0.2.7","position":null,"position":null,"pinned":true,"seconds":60})", kDefaults},
    FileCase{"missing_endpoint", R"({"position":[-20,300],"pinned":false,"seconds":300})", kDefaults},
    FileCase{"missing_pinned", R"({"endpoint":"192.0.2.7","position":[-20,300],"seconds":300})", kDefaults},
    FileCase{"missing_seconds", R"({"endpoint":"192.0.2.7","position":[-20,300],"pinned":false})", kDefaults},
    FileCase{"key_case", R"({"Endpoint":"192.0.2.7","pinned":false,"seconds":300})", kDefaults},
    FileCase{"seconds_45", R"({"endpoint":"192.0.2.7","position":[-20,300],"pinned":false,"seconds":45})", kDefaults},
    FileCase{"seconds_0", R"({"endpoint":"192.0.2.7","pinned":false,"seconds":0})", kDefaults},
    FileCase{"seconds_65536", R"({"endpoint":"192.0.2.7","pinned":false,"seconds":65536})", kDefaults},
    FileCase{"seconds_negative", R"({"endpoint":"192.0.2.7","pinned":false,"seconds":-60})", kDefaults},
    FileCase{"seconds_fraction", R"({"endpoint":"192.0.2.7","pinned":false,"seconds":60.0})", kDefaults},
    FileCase{"seconds_exponent", R"({"endpoint":"192.0.2.7","pinned":false,"seconds":6e1})", kDefaults},
    FileCase{"seconds_leading_zero", R"({"endpoint":"192.0.2.7","pinned":false,"seconds":060})", kDefaults},
    FileCase{"seconds_text", R"({"endpoint":"192.0.2.7","pinned":false,"seconds":"60"})", kDefaults},
    FileCase{"seconds_huge", R"({"endpoint":"192.0.2.7","pinned":false,"seconds":184467440737095516160})", kDefaults},
    FileCase{"endpoint_loopback", R"({"endpoint":"127.0.0.1","position":[-20,300],"pinned":false,"seconds":300})", kDefaults},
    FileCase{"endpoint_unspecified", R"({"endpoint":"0.0.0.0","pinned":false,"seconds":300})", kDefaults},
    FileCase{"endpoint_multicast", R"({"endpoint":"224.0.0.1","pinned":false,"seconds":300})", kDefaults},
    FileCase{"endpoint_broadcast", R"({"endpoint":"255.255.255.255","pinned":false,"seconds":300})", kDefaults},
    FileCase{"endpoint_padded", R"({"endpoint":" 192.0.2.7","pinned":false,"seconds":300})", kDefaults},
    FileCase{"endpoint_padded_escape", R"({"endpoint":"192.0.2.7\n","pinned":false,"seconds":300})", kDefaults},
    FileCase{"endpoint_leading_zero", R"({"endpoint":"192.0.2.07","pinned":false,"seconds":300})", kDefaults},
    FileCase{"endpoint_number", R"({"endpoint":3221225991,"pinned":false,"seconds":300})", kDefaults},
    FileCase{"endpoint_array", R"({"endpoint":[192,0,2,7],"pinned":false,"seconds":300})", kDefaults},
    FileCase{"position_three", R"({"endpoint":"192.0.2.7","position":[1,2,3],"pinned":false,"seconds":300})", kDefaults},
    FileCase{"position_one", R"({"endpoint":"192.0.2.7","position":[1],"pinned":false,"seconds":300})", kDefaults},
    FileCase{"position_fraction", R"({"endpoint":"192.0.2.7","position":[1.5,2],"pinned":false,"seconds":300})", kDefaults},
    FileCase{"position_exponent", R"({"endpoint":"192.0.2.7","position":[1e2,2],"pinned":false,"seconds":300})", kDefaults},
    FileCase{"position_negative_zero", R"({"endpoint":"192.0.2.7","position":[-0,2],"pinned":false,"seconds":300})", kDefaults},
    FileCase{"position_out_of_range", R"({"endpoint":"192.0.2.7","position":[2147483648,0],"pinned":false,"seconds":300})", kDefaults},
    FileCase{"position_below_range", R"({"endpoint":"192.0.2.7","position":[-2147483649,0],"pinned":false,"seconds":300})", kDefaults},
    FileCase{"position_object", R"({"endpoint":"192.0.2.7","position":{"x":1,"y":2},"pinned":false,"seconds":300})", kDefaults},
    FileCase{"pinned_number", R"({"endpoint":"192.0.2.7","pinned":1,"seconds":300})", kDefaults},
    FileCase{"pinned_null", R"({"endpoint":"192.0.2.7","pinned":null,"seconds":300})", kDefaults},
    FileCase{"pinned_text", R"({"endpoint":"192.0.2.7","pinned":"true","seconds":300})", kDefaults},
    FileCase{"array_three", R"(["192.0.2.7",false,300])", kDefaults},
    FileCase{"array_five", R"(["192.0.2.7",null,false,300,1])", kDefaults},
    FileCase{"array_empty", "[]", kDefaults},
    FileCase{"object_empty", "{}", kDefaults},
    FileCase{"trailing_comma", R"({"endpoint":"192.0.2.7","pinned":false,"seconds":300,})", kDefaults},
    FileCase{"unknown_bad_number", R"({"x":01,"endpoint":"192.0.2.7","pinned":false,"seconds":300})", kDefaults},
    FileCase{"unknown_unclosed", R"({"x":[1,"endpoint":"192.0.2.7","pinned":false,"seconds":300})", kDefaults},
    FileCase{"control_character_in_string", "{\"x\":\"a\tb\",\"endpoint\":\"192.0.2.7\",\"pinned\":false,\"seconds\":300}", kDefaults},
    FileCase{"lone_surrogate", R"({"x":"\ud800","endpoint":"192.0.2.7","pinned":false,"seconds":300})", kDefaults},
    FileCase{"invalid_utf8", "{\"x\":\"\xc3\x28\",\"endpoint\":\"192.0.2.7\",\"pinned\":false,\"seconds\":300}", kDefaults},
    FileCase{"top_level_string", R"("192.0.2.7")", kDefaults},
    FileCase{"top_level_null", "null", kDefaults}),
    [](const auto& info) { return std::string(info.param.name); });

// What stands at the settings path, and what loading it gives. None of them may block or read
// without end: each is read as the defaults, or the file's Config where it is one.
struct PathCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture; all they get is the
    // path.
    void (*make)(const std::filesystem::path& path);
    Config expected;
};

class SettingsPath : public testing::TestWithParam<PathCase> {};

// No time limit is set here: a load that blocked on the FIFO or read on from /dev/zero would hang
// the test rather than fail it.
TEST_P(SettingsPath, Loads) {
    TempDir dir;
    GetParam().make(dir / "settings.json");
    EXPECT_EQ(load_settings(dir / "settings.json"), GetParam().expected);
}

// The valid file padded with trailing white space (which the reader accepts) to `size` bytes.
std::string padded(std::size_t size) { return kValid + std::string(size - kValid.size(), '\n'); }

// Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero never ends. The
// two size cases differ by one newline: a file of kMaxSettingsBytes is still accepted, one byte
// more is not, though its JSON is just as valid.
INSTANTIATE_TEST_SUITE_P(Table, SettingsPath, testing::Values(
    PathCase{"missing", [](const std::filesystem::path&) {}, kDefaults},
    PathCase{"folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }, kDefaults},
    PathCase{"fifo", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, kDefaults},
    PathCase{"link_to_dev_zero",
             [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); }, kDefaults},
    PathCase{"link_to_a_file",
             [](const std::filesystem::path& p) {
                 write_file(p.parent_path() / "real.json", kValid);
                 std::filesystem::create_symlink("real.json", p);
             },
             kSample},
    PathCase{"at_the_size_limit", [](const std::filesystem::path& p) { write_file(p, padded(kMaxSettingsBytes)); },
             kSample},
    PathCase{"over_the_size_limit",
             [](const std::filesystem::path& p) { write_file(p, padded(kMaxSettingsBytes + 1)); }, kDefaults}),
    [](const auto& info) { return std::string(info.param.name); });

// The tables compare against whatever default_config returns, so this test is what pins the
// default position, pinned and seconds themselves.
TEST(DefaultConfig, PassesTheChecks) {
    const Config d = default_config();
    EXPECT_TRUE(std::holds_alternative<Ipv4>(validate_endpoint(d.endpoint.to_string())));
    EXPECT_EQ(d.position, std::nullopt);
    EXPECT_TRUE(d.pinned);
    EXPECT_EQ(d.seconds, 60);
}

struct LayoutCase {
    const char* name;
    Config config;
    std::string bytes;
};

class SettingsLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(SettingsLayout, WritesThePrettyForm) {
    std::string out;
    serialize_settings(GetParam().config, out);
    EXPECT_EQ(out, GetParam().bytes);
    // What is written reads back the same.
    EXPECT_EQ(deserialize_config(out), GetParam().config);
}

// A position is an array spread over four lines and a missing one is null on a single line, which
// gives nine lines against six. No newline follows the closing brace. The extremes check that
// INT32_MIN keeps its sign and all ten digits.
INSTANTIATE_TEST_SUITE_P(Table, SettingsLayout, testing::Values(
    LayoutCase{"nine_lines", kSample,
               "{\n  \"endpoint\": \"192.0.2.7\",\n  \"position\": [\n    -20,\n    300\n  ],\n"
               "  \"pinned\": false,\n  \"seconds\": 300\n}"},
    LayoutCase{"six_lines", config({{1, 1, 1, 1}}, std::nullopt, true, 60),
               "{\n  \"endpoint\": \"1.1.1.1\",\n  \"position\": null,\n  \"pinned\": true,\n  \"seconds\": 60\n}"},
    LayoutCase{"extremes", config({{255, 255, 255, 254}}, Position{INT32_MIN, INT32_MAX}, true, 30),
               "{\n  \"endpoint\": \"255.255.255.254\",\n  \"position\": [\n    -2147483648,\n    2147483647\n  ],\n"
               "  \"pinned\": true,\n  \"seconds\": 30\n}"}),
    [](const auto& info) { return std::string(info.param.name); });

// Saving.

class SaveSettings : public testing::Test {
protected:
    // Must stay first: path and state are initialised from it, and members are initialised in
    // declaration order.
    TempDir dir;
    std::filesystem::path path = dir / "settings.json";
    // Starts clean, so a test has to set dirty before a save writes anything.
    State state{path, kSample};

    std::string expected() const {
        std::string out;
        serialize_settings(kSample, out);
        return out;
    }
};

TEST_F(SaveSettings, WritesOnlyWhenDirty) {
    save_settings_if_dirty(state);
    EXPECT_FALSE(std::filesystem::exists(path));

    state.dirty = true;
    save_settings_if_dirty(state);
    EXPECT_FALSE(state.dirty);
    EXPECT_EQ(read_file(path), expected());
    // Nothing but the file is left in the folder: the temporary file was renamed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(SaveSettings, ReplacesALongerFileWhole) {
    // Much longer than the new text, so an old tail left behind would show as trailing x
    // characters.
    write_file(path, std::string(4096, 'x'));
    state.dirty = true;
    save_settings_if_dirty(state);
    EXPECT_EQ(read_file(path), expected());
}

TEST_F(SaveSettings, ReplacesTheFileRatherThanWritingIntoIt) {
    // A reader that holds the old file open still sees the old bytes: the new ones are a new file.
    write_file(path, "old");
    // Opened before the save, so the stream stays tied to the old file even after a rename puts a
    // new one under the same name. Writing in place would change what it reads below.
    std::ifstream held(path, std::ios::binary);
    state.dirty = true;
    save_settings_if_dirty(state);
    std::string seen((std::istreambuf_iterator<char>(held)), {});
    EXPECT_EQ(seen, "old");
    EXPECT_EQ(read_file(path), expected());
}

TEST_F(SaveSettings, FailedWriteSetsDirtyAgainAndNeverCreatesTheFolder) {
    State gone(dir / "removed" / "settings.json", kSample);
    for (int attempt = 0; attempt < 3; ++attempt) {
        gone.dirty = true;
        save_settings_if_dirty(gone);
        // The flag has to survive the failure, or the change would be lost to later saves.
        EXPECT_TRUE(gone.dirty);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "removed"));
}

TEST_F(SaveSettings, FolderRemovedWhileRunningThenBack) {
    const auto folder = dir / "io.orvel.app";
    std::filesystem::create_directory(folder);
    State s(folder / "settings.json", kSample);
    std::filesystem::remove(folder);
    s.dirty = true;
    save_settings_if_dirty(s);
    EXPECT_TRUE(s.dirty);
    EXPECT_FALSE(std::filesystem::exists(folder));
    // The next call after the folder is back writes the change.
    std::filesystem::create_directory(folder);
    // dirty is not set again here: the flag left by the failed save drives this write.
    save_settings_if_dirty(s);
    EXPECT_FALSE(s.dirty);
    EXPECT_EQ(read_file(folder / "settings.json"), expected());
}

TEST_F(SaveSettings, FailedRenameLeavesTheOldFileAndNoTemporary) {
    // A folder in the file's place makes the rename fail after the temporary was written.
    std::filesystem::create_directory(path);
    std::filesystem::create_directory(path / "inside");
    state.dirty = true;
    save_settings_if_dirty(state);
    EXPECT_TRUE(state.dirty);
    EXPECT_TRUE(std::filesystem::is_directory(path / "inside"));
    // The temporary sits beside the target under the same name plus .tmp, and the failed save has
    // to delete it.
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.json.tmp"));
}

TEST_F(SaveSettings, KeepsTheFilesMode) {
    // 0600 is tighter than the mode a new file usually gets, and 0664 is looser than the common
    // umask 022 allows, so neither comes out right unless the save gives the new file the old
    // one's mode explicitly.
    for (const auto mode : {0600, 0664}) {
        write_file(path, "old");
        std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
        state.dirty = true;
        save_settings_if_dirty(state);
        EXPECT_EQ(read_file(path), expected());
        EXPECT_EQ(static_cast<int>(std::filesystem::status(path).permissions()), mode);
    }
}

TEST_F(SaveSettings, WritesThroughASymbolicLinkToItsTarget) {
    std::filesystem::create_directory(dir / "real");
    write_file(dir / "real" / "settings.json", "old");
    // A relative target counts from the link's folder, not from the working directory, and the
    // save has to resolve it the same way.
    std::filesystem::create_symlink("real/settings.json", path);
    state.dirty = true;
    save_settings_if_dirty(state);
    // Renaming over path itself would replace the link with a regular file and leave the target
    // old.
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(read_file(dir / "real" / "settings.json"), expected());
    EXPECT_FALSE(std::filesystem::exists(dir / "real" / "settings.json.tmp"));
}

TEST_F(SaveSettings, DanglingSymbolicLinkGetsItsTargetCreated) {
    std::filesystem::create_symlink(dir / "elsewhere.json", path);
    state.dirty = true;
    save_settings_if_dirty(state);
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(read_file(dir / "elsewhere.json"), expected());
}

// A link to a device or a FIFO is not the settings file: the save fails as an unwritable file
// does, and the node stays what it was.
TEST_F(SaveSettings, NeverReplacesANodeThatIsNoRegularFile) {
    struct Case {
        const char* name;
        bool linked;
        mode_t kind;
    };
    const Case cases[] = {{"fifo", false, S_IFIFO}, {"link to a fifo", true, S_IFIFO},
                          {"link to a character device", true, S_IFCHR}};
    for (const auto& c : cases) {
        TempDir here;
        const auto node = here / "node";
        // The same numbers as /dev/null; only root may make a device, so others test the FIFOs.
        if (::mknod(node.c_str(), c.kind | 0600, c.kind == S_IFCHR ? makedev(1, 3) : 0) != 0) {
            // EPERM is the only accepted reason to skip a case; another mknod error fails the
            // test.
            EXPECT_EQ(errno, EPERM) << c.name;
            continue;
        }
        const auto file = c.linked ? here / "settings.json" : node;
        if (c.linked) std::filesystem::create_symlink(node, file);
        State s(file, kSample);
        s.dirty = true;
        save_settings_if_dirty(s);
        EXPECT_TRUE(s.dirty) << c.name;
        struct stat st;
        // lstat looks at the node itself. Had the save renamed its temporary over it, the type
        // would now be S_IFREG.
        ASSERT_EQ(::lstat(node.c_str(), &st), 0) << c.name;
        EXPECT_EQ(st.st_mode & S_IFMT, c.kind) << c.name;
        EXPECT_EQ(std::filesystem::is_symlink(file), c.linked) << c.name;
        // Through a link the temporary would lie beside the target, so the name to look for is
        // node.tmp in both forms.
        EXPECT_FALSE(std::filesystem::exists(here / "node.tmp")) << c.name;
    }
}

TEST_F(SaveSettings, TemporaryLeftByAKilledSaveIsRemovedAndLendsNothing) {
    write_file(path, "old");
    std::filesystem::permissions(path, static_cast<std::filesystem::perms>(0640));
    write_file(dir / "settings.json.tmp", "half a sett");
    // Read-only for its owner: opening this file again for writing would fail for an ordinary
    // user, and reusing it could carry mode 0400 over. The result must have 0640 from the old
    // settings file.
    std::filesystem::permissions(dir / "settings.json.tmp", std::filesystem::perms::owner_read);
    state.dirty = true;
    save_settings_if_dirty(state);
    EXPECT_FALSE(state.dirty);
    EXPECT_EQ(read_file(path), expected());
    EXPECT_EQ(static_cast<int>(std::filesystem::status(path).permissions()), 0640);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// Runs `save` in a child process that may not create files in a folder of mode 0555 (as root it
// takes the nobody user's ids, for whom only a mode denies anything); its exit code says whether
// the save succeeded.
int saved_in_child(const std::function<bool()>& save) {
    // The child works on a copy of the memory, so flags changed by save are lost to the parent and
    // the exit code has to carry the result.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first, because after setuid the process is no longer root and could not
        // change it. Code 2 tells a failed change of ids from a failed save, which gives 1. _exit
        // skips the exit handlers and unflushed output inherited from the parent.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        ::_exit(save() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Gives -1 for a child that a signal ended, so a crash cannot read as success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SaveSettings, ReadOnlyFolderWithAWritableFileIsWrittenInPlace) {
    // The child may run as another user, who has to pass through this folder to reach locked.
    std::filesystem::permissions(dir.path(), static_cast<std::filesystem::perms>(0755));
    const auto folder = dir / "locked";
    std::filesystem::create_directory(folder);
    State locked(folder / "settings.json", kSample);
    // 300 bytes are more than the new text needs, so writing in place has to shorten the file as
    // well.
    write_file(locked.settings_path, std::string(300, 'x'));
    std::filesystem::permissions(locked.settings_path, static_cast<std::filesystem::perms>(0666));
    // Comes last, because an ordinary user could not create the file in a folder without write
    // permission. It also stops the child from making a temporary, which leaves writing in place
    // as the way to save.
    std::filesystem::permissions(folder, static_cast<std::filesystem::perms>(0555));

    // Only the child's copy of locked changes, so dirty is tested inside the function, while the
    // file is checked out here.
    EXPECT_EQ(saved_in_child([&] {
                  locked.dirty = true;
                  save_settings_if_dirty(locked);
                  return !locked.dirty;
              }),
              0);
    EXPECT_EQ(read_file(locked.settings_path), expected());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
    // Deleting a file needs write permission on its folder, so 0555 would keep an ordinary user
    // from removing what is inside.
    std::filesystem::permissions(folder, static_cast<std::filesystem::perms>(0755));
}

// The number of times a file was renamed into the folder since the watch began.
class RenameCounter {
public:
    // Events queue up from construction on. IN_NONBLOCK matters for count(), whose read has to
    // fail once the queue is empty instead of waiting for another event.
    explicit RenameCounter(const std::filesystem::path& folder)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        // IN_MOVED_TO reports a name that arrives by rename, so creating or writing the temporary
        // adds nothing.
        inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO);
    }
    ~RenameCounter() { ::close(fd_); }
    int count() {
        alignas(inotify_event) char buf[4096];
        for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;) {
            // Records vary in length: a fixed header, then len bytes of name and padding. A step
            // of the header size alone would land inside a name.
            for (char* p = buf; p < buf + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len) {
                ++renames_;
            }
        }
        return renames_;
    }

private:
    int fd_;
    int renames_ = 0;
};

TEST_F(SaveSettings, TwoSavesAtOnceWriteOnceForOneChange) {
    // Which thread gets there first varies, so the race is repeated; each round has its own
    // counter, which starts at zero.
    for (int round = 0; round < 20; ++round) {
        RenameCounter renames(dir.path());
        state.dirty = true;
        std::thread sampler([&] { save_settings_if_dirty(state); });
        // Runs alongside the other thread's save. Whichever call takes the change writes it, and
        // the other must find nothing left to write.
        save_settings_if_dirty(state);
        // Joined before counting, or a rename still under way could be missed.
        sampler.join();
        EXPECT_EQ(renames.count(), 1);
        EXPECT_FALSE(state.dirty);
        EXPECT_EQ(read_file(path), expected());
    }
}

TEST_F(SaveSettings, ChangeMadeDuringAWriteIsWrittenByTheNextSave) {
    state.dirty = true;
    save_settings_if_dirty(state);
    {
        // The lock is held until the closing brace, so the new value and the flag change together,
        // and it is free again before the save.
        auto settings = state.settings.lock();
        // kSample has 300, so a 30 in the file can only come from the second save.
        settings->seconds = 30;
        state.dirty = true;
    }
    save_settings_if_dirty(state);
    EXPECT_EQ(load_settings(path).seconds, 30);
}

}  // namespace
}  // namespace orvel
