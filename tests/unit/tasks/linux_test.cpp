// The Linux readers on fixture trees made by the test: power supplies, processes, and the
// choice of a settings program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

#include "fakes/temp_dir.hpp"
#include "tasks/linux/power_supply.hpp"
#include "tasks/linux/procfs.hpp"
#include "tasks/linux/settings_panels.hpp"

namespace orvel::tasks {
namespace {

namespace fs = std::filesystem;
using fakes::TempDir;
using fakes::write_file;

// A supply folder with the given attribute files.
void supply(const fs::path& root, const char* name, std::initializer_list<std::pair<const char*, const char*>> files) {
    // Each tree lives under the test's own temporary root, so the reader is pointed at it through
    // its constructor and never sees the machine's real supplies.
    const auto dir = root / "sys/class/power_supply" / name;
    fs::create_directories(dir);
    // Only the listed attributes get a file. Leaving one out is how a test poses an attribute that
    // cannot be read.
    for (const auto& [file, text] : files) write_file(dir / file, text);
}

// Reads the status where success is expected. A failed read is recorded by EXPECT_TRUE and the
// test goes on with a default-built status, since ASSERT_TRUE cannot be used in a function that
// returns a value.
SystemPowerStatus read(const fs::path& root) {
    auto status = SysfsPower(root).system_power_status();
    EXPECT_TRUE(status);
    return status.value_or(SystemPowerStatus{});
}

// A missing class folder gives an empty optional, while a folder that exists but is empty gives a
// full status: mains on (1) and the no-battery bit (0x80). The two steps share one tree, so the
// failing read has to come before the folder is created.
TEST(SysfsPower, NoFolderIsAFailureAndNoSuppliesIsADesktopOnMains) {
    TempDir dir;
    EXPECT_FALSE(SysfsPower(dir.path()).system_power_status());
    fs::create_directories(dir / "sys/class/power_supply");
    const auto status = read(dir.path());
    EXPECT_EQ(status.ac_line_status, 1);
    EXPECT_EQ(status.battery_flag, 0x80);
}

TEST(SysfsPower, ALaptopOnBatteryWithTheLowPowerProfile) {
    TempDir dir;
    // The mains supply alone settles ac_line_status here: online 0 becomes 0.
    supply(dir.path(), "AC", {{"type", "Mains\n"}, {"online", "0\n"}});
    // The capacity file and the energy figures disagree on purpose. 20000000 * 100 / 50000000 is
    // 40 while capacity says 41, so the expected 40 shows that energy is preferred when both are
    // there.
    supply(dir.path(), "BAT0", {{"type", "Battery\n"}, {"status", "Discharging\n"}, {"capacity", "41\n"},
                                {"energy_now", "20000000\n"}, {"energy_full", "50000000\n"}});
    // A mouse's battery does not count.
    supply(dir.path(), "hidpp_battery_0", {{"type", "Battery\n"}, {"scope", "Device\n"}, {"capacity", "5\n"}});
    // The profile lies outside the power_supply tree, so its folder has to be made separately. The
    // text low-power is what turns system_status_flag to 1.
    fs::create_directories(dir / "sys/firmware/acpi");
    write_file(dir / "sys/firmware/acpi/platform_profile", "low-power\n");
    const auto status = read(dir.path());
    EXPECT_EQ(status.ac_line_status, 0);
    EXPECT_EQ(status.battery_life_percent, 40);  // by energy
    // A discharging battery at 40 percent sets neither the high bit (1) nor the charging bit (8),
    // so the flag is plain 0.
    EXPECT_EQ(status.battery_flag, 0);
    EXPECT_EQ(status.system_status_flag, 1);
}

// Unknown is reported as 255, not as a failed read. The online text is no number, so the mains
// state is unknown; the battery has neither capacity nor energy files, so its percentage is
// unknown, and the whole flag becomes 255 although the Charging status can be read. With no
// platform_profile file the saver flag stays 0.
TEST(SysfsPower, UnreadableChargeAndUnknownMains) {
    TempDir dir;
    supply(dir.path(), "AC", {{"type", "Mains\n"}, {"online", "?\n"}});
    supply(dir.path(), "BAT1", {{"type", "Battery\n"}, {"status", "Charging\n"}});
    const auto status = read(dir.path());
    EXPECT_EQ(status.ac_line_status, 255);
    EXPECT_EQ(status.battery_life_percent, 255);
    EXPECT_EQ(status.battery_flag, 255);
    EXPECT_EQ(status.system_status_flag, 0);
}

TEST(SysfsPower, OnlyADevicesBatteryIsNoSystemBatteryAndBatteriesTellMainsWithoutASupply) {
    TempDir dir;
    supply(dir.path(), "hid", {{"type", "Battery\n"}, {"scope", "Device\n"}, {"capacity", "50\n"}});
    // The only battery has the Device scope, so the answer is the same no-battery bit as for an
    // empty folder.
    EXPECT_EQ(read(dir.path()).battery_flag, 0x80);
    // Added to the same tree, so the second read sees both batteries. The result of 90 shows that
    // the device's 50 is still left out; a mean of the two would be 70.
    supply(dir.path(), "BAT0", {{"type", "Battery\n"}, {"status", "Charging\n"}, {"capacity", "90\n"}});
    const auto status = read(dir.path());
    // There is no Mains supply in this tree, so the 1 can only come from the battery's Charging
    // status.
    EXPECT_EQ(status.ac_line_status, 1);
    EXPECT_EQ(status.battery_life_percent, 90);
    EXPECT_EQ(status.battery_flag, 1 | 8);  // high, charging
}

// Figures no battery has are unknown rather than summed: two full charges that wrap 64 bits
// once divided by zero on the event-loop thread.
TEST(SysfsPower, FiguresPastAnyBatteryAreUnknown) {
    // Two batteries are read in each case. Their capacities are fixed at 60 and 80 below, so 70,
    // their mean, marks a fall back to capacity, and another percentage marks a result by energy.
    struct Case {
        const char* now0;
        const char* full0;
        const char* now1;
        const char* full1;
        std::uint8_t percent;
    };
    // The fourth case would give about 80 by energy, but 400000000000000000 * 100 is 4 * 10^19,
    // past the 64-bit limit of about 1.8 * 10^19. The third stays in range: 500000000000 * 100 /
    // 2000000000000 is 25, not 70.
    const Case cases[] = {
        // The wrap: the sum of fulls is 0 modulo 2^64; the capacities tell instead.
        {"1", "18446744073709551615", "1", "1", 70},
        {"18446744073709551615", "18446744073709551615", "0", "10", 70},
        // Large but plausible figures (a big external pack) still count by energy.
        {"500000000000", "1000000000000", "0", "1000000000000", 25},
        // now * 100 past 64 bits.
        {"400000000000000000", "500000000000000000", "1", "2", 70},
    };
    for (const auto& c : cases) {
        TempDir dir;
        supply(dir.path(), "BAT0", {{"type", "Battery\n"}, {"capacity", "60\n"}, {"energy_now", c.now0}, {"energy_full", c.full0}});
        supply(dir.path(), "BAT1", {{"type", "Battery\n"}, {"capacity", "80\n"}, {"energy_now", c.now1}, {"energy_full", c.full1}});
        // The message prints the first battery's full figure, which differs in every case and so
        // names the one that failed.
        EXPECT_EQ(read(dir.path()).battery_life_percent, c.percent) << c.full0;
    }
}

// Compares with the real clock, so the root is the real one. CLOCK_BOOTTIME also counts time spent
// suspended, which CLOCK_MONOTONIC leaves out on Linux.
TEST(SysfsPower, UptimeFollowsTheBootTimeClock) {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const auto ms = SysfsPower("/").tick_count_ms();
    // The clock was sampled before the call, so the reader's whole seconds cannot be lower. The
    // upper bound allows five seconds for a slow machine.
    EXPECT_GE(ms / 1000, static_cast<std::uint64_t>(now.tv_sec));
    EXPECT_LE(ms / 1000, static_cast<std::uint64_t>(now.tv_sec) + 5);
}

TEST(ProcFs, ReadsPathStartTimeAndResidentSet) {
    TempDir dir;
    const auto proc = dir / "proc";
    fs::create_directories(proc / "42");
    // The target does not have to exist: the path is taken from the link's own text, space
    // included.
    fs::create_symlink("/usr/bin/my editor", proc / "42/exe");
    // A command name with spaces and a parenthesis does not shift the fields.
    write_file(proc / "42/stat", "42 (we(i)rd name) S 1 42 42 0 -1 4194304 1 0 0 0 3 4 0 0 20 0 1 0 987654 1000 25\n");
    // The second number, 25, is the resident set in pages. The reader multiplies it by the page
    // size, so with pages of 4096 bytes the answer is 102400.
    write_file(proc / "42/statm", "1000 25 10 1 0 100 0\n");
    fs::create_directories(proc / "43");  // exe unreadable: no path, so no time
    write_file(proc / "43/stat", "43 (x) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 5 1 1\n");

    ProcFs procfs(dir.path());
    // The start time is field 22 of stat, counted with the parenthesised name as field 2. The name
    // here holds a space and an inner pair of parentheses, so splitting on spaces or stopping at
    // the first closing parenthesis would pick the wrong number instead of 987654.
    const auto facts = procfs.query(42);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->image_path, "/usr/bin/my editor");
    EXPECT_EQ(facts->creation_time, 987654u);
    EXPECT_EQ(facts->working_set, 25u * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)));
    // Process 43 has a folder, so the query succeeds but every fact is empty, even though its stat
    // file holds a start time of 5. Process 44 has no folder, and there the query itself gives
    // nothing. Callers have to tell these two results apart.
    const auto other = procfs.query(43);
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->image_path);
    EXPECT_FALSE(other->creation_time);
    EXPECT_FALSE(other->working_set);
    EXPECT_FALSE(procfs.query(44));
}

TEST(ProcFs, ReadsThisProcess) {
    // The default constructor reads the real /proc, which checks the parser against the running
    // kernel's format and not just the fixture's.
    const auto facts = ProcFs().query(static_cast<std::uint32_t>(getpid()));
    ASSERT_TRUE(facts && facts->image_path && facts->creation_time && facts->working_set);
    EXPECT_EQ(*facts->image_path, fs::read_symlink("/proc/self/exe").string());
}

// Programs that are installed where `installed` says, and start unless `fails` says otherwise;
// every start asked for is kept.
class FakePrograms final : public Programs {
public:
    // Plain function pointers are enough because the lambdas in the test capture nothing and
    // convert to them.
    FakePrograms(bool (*installed)(std::string_view), bool (*fails)(std::string_view))
        : installed_(installed), fails_(fails) {}
    // Gives at most one path per program, so a failed start moves on to another program. Several
    // copies of one program are covered by CopiesOnPath.
    std::vector<std::string> find(std::string_view program) override {
        if (!installed_(program)) return {};
        return {"/usr/bin/" + std::string(program)};
    }
    int start(const std::string& path, const std::vector<std::string>& argv) override {
        // Ties the two arguments together: the path has to be the one find returned for the
        // program named in argv[0].
        EXPECT_EQ(path, "/usr/bin/" + argv.front());
        std::string line;
        for (const auto& a : argv) line += (line.empty() ? "" : " ") + a;
        // Recorded before the outcome is decided, so failed starts show up in the list too and
        // their order can be checked.
        started.push_back(line);
        // The result follows errno: 0 means started, anything else is the reason it did not.
        return fails_(argv.front()) ? EAGAIN : 0;
    }
    std::vector<std::string> started;

private:
    bool (*installed_)(std::string_view);
    bool (*fails_)(std::string_view);
};

// The desktop decides which program is tried first; the others follow as fallbacks. With sound on
// GNOME and a failing gnome-control-center, systemsettings is passed over because it is not
// installed, and pavucontrol starts. An address without a known panel starts nothing even when
// everything is installed.
TEST(PanelCommand, TheRunningDesktopFirstThenWhatIsInstalledAndStarts) {
    struct Case {
        const char* address;
        const char* desktop;
        bool (*installed)(std::string_view);
        bool (*fails)(std::string_view);
        const char* started;  // every start asked for, "none" when none started
    };
    // With an empty desktop and every program installed, the first case shows the default order,
    // which begins with gnome-control-center.
    auto all = [](std::string_view) { return true; };
    auto none = [](std::string_view) { return false; };
    auto kde = [](std::string_view p) { return p == "systemsettings"; };
    auto pavucontrol = [](std::string_view p) { return p == "pavucontrol"; };
    auto gnome = [](std::string_view p) { return p == "gnome-control-center"; };
    auto not_kde = [](std::string_view p) { return p != "systemsettings"; };
    const Case cases[] = {
        {"ms-settings:display", "", all, none, "gnome-control-center display"},
        {"ms-settings:display", "KDE", all, none, "systemsettings kcm_kscreen"},
        {"ms-settings:display", "ubuntu:GNOME", all, none, "gnome-control-center display"},
        {"ms-settings:powersleep", "XFCE", all, none, "xfce4-power-manager-settings"},
        {"ms-settings:apps-volume", "GNOME", pavucontrol, none, "pavucontrol"},
        {"ms-settings:appsfeatures", "KDE", kde, none, "none"},
        {"ms-settings:bluetooth", "KDE", kde, none, "systemsettings kcm_bluetooth"},
        {"ms-settings:display", "GNOME", none, none, "none"},
        {"ms-settings:nothing", "GNOME", all, none, "none"},
        // A program that does not start hands over to the next one, and each is asked once.
        {"ms-settings:sound", "GNOME", not_kde, gnome, "gnome-control-center sound | pavucontrol"},
        {"ms-settings:sound", "XFCE", all, pavucontrol, "pavucontrol | gnome-control-center sound"},
        {"ms-settings:bluetooth", "GNOME", all, all,
         "gnome-control-center bluetooth | systemsettings kcm_bluetooth | blueman-manager | none"},
    };
    for (const auto& c : cases) {
        FakePrograms programs(c.installed, c.fails);
        const bool ok = start_panel_program(c.address, c.desktop, programs);
        std::string started;
        for (const auto& s : programs.started) started += (started.empty() ? "" : " | ") + s;
        // A false result adds "none" after the attempts. When all three bluetooth programs fail,
        // the text lists the three starts and then "none"; when nothing was tried it is "none"
        // alone.
        if (!ok) started += started.empty() ? "none" : " | none";
        EXPECT_EQ(started, c.started) << c.address << " " << c.desktop;
    }
}

// Copies of gnome-control-center on PATH, each starting or failing with its error number, and
// one working pavucontrol; every path started is kept.
class CopiesOnPath final : public Programs {
public:
    // The order of the pairs is the order of PATH, and each number is what start returns for that
    // path.
    explicit CopiesOnPath(std::vector<std::pair<std::string, int>> copies) : copies_(std::move(copies)) {}
    std::vector<std::string> find(std::string_view program) override {
        if (program == "pavucontrol") return {"/usr/bin/pavucontrol"};
        // Programs other than the two known here count as not installed, so after
        // gnome-control-center the only candidate left for sound is pavucontrol.
        if (program != "gnome-control-center") return {};
        std::vector<std::string> paths;
        for (const auto& copy : copies_) paths.push_back(copy.first);
        return paths;
    }
    int start(const std::string& path, const std::vector<std::string>&) override {
        started.push_back(path);
        // A path that is not among the copies, which here means pavucontrol, falls through to 0
        // and starts.
        for (const auto& [copy, error] : copies_)
            if (copy == path) return error;
        return 0;
    }
    std::vector<std::string> started;

private:
    std::vector<std::pair<std::string, int>> copies_;
};

// Errors that concern one file (ENOENT, ENOEXEC, EACCES) lead to the next copy of the same
// program. ENOMEM concerns the whole machine, so the remaining copies are skipped.
TEST(PanelCommand, ACopyThatCannotStartHandsOverToTheNextOnPath) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, int>> copies;
        const char* started;
    };
    const Case cases[] = {
        {"a missing interpreter", {{"/a/g", ENOENT}, {"/b/g", 0}}, "/a/g | /b/g"},
        {"no executable format, then no permission", {{"/a/g", ENOEXEC}, {"/b/g", EACCES}, {"/c/g", 0}},
         "/a/g | /b/g | /c/g"},
        {"every copy broken: the next program", {{"/a/g", ENOEXEC}, {"/b/g", ENOENT}},
         "/a/g | /b/g | /usr/bin/pavucontrol"},
        // No copy could start without memory: the search ends there, and the next program's turn comes.
        {"no memory", {{"/a/g", ENOMEM}, {"/b/g", 0}}, "/a/g | /usr/bin/pavucontrol"},
        {"the first copy starts", {{"/a/g", 0}, {"/b/g", 0}}, "/a/g"},
    };
    for (const auto& c : cases) {
        CopiesOnPath programs(c.copies);
        // Every case succeeds because pavucontrol can always start. What sets the cases apart is
        // the list of paths tried, compared below.
        EXPECT_TRUE(start_panel_program("ms-settings:sound", "GNOME", programs)) << c.what;
        std::string started;
        for (const auto& s : programs.started) started += (started.empty() ? "" : " | ") + s;
        EXPECT_EQ(started, c.started) << c.what;
    }
}

TEST(FindProgram, OnlyARegularExecutableFileCounts) {
    TempDir dir;
    for (const char* sub : {"folder", "plain", "real", "linked"}) fs::create_directories(dir / sub);
    fs::create_directories(dir / "folder/prog");  // a folder is searchable, so access(X_OK) says yes
    write_file(dir / "plain/prog", "#!/bin/sh\n");  // no execute permission
    write_file(dir / "real/prog", "#!/bin/sh\n");
    fs::permissions(dir / "real/prog", fs::perms::owner_all);
    // The link has another name, so that the searches for prog are not affected by it until
    // linked/prog is added further down.
    fs::create_symlink(dir / "real/prog", dir / "linked/other");
    // Builds a PATH value: plain names are placed under the temporary folder, while absolute and
    // empty entries pass unchanged.
    const auto in = [&dir](std::initializer_list<const char*> subs) {
        std::string path;
        for (const char* s : subs) path += (path.empty() ? "" : ":") + (s[0] == '/' || s[0] == '\0' ? std::string(s) : (dir / s).string());
        return path;
    };
    using Copies = std::vector<std::string>;
    // The folder and the file without execute permission come first in PATH, so finding only
    // real/prog shows that both were passed over rather than ending the search.
    EXPECT_EQ(find_program_copies("prog", in({"folder", "plain", "real"})), Copies{(dir / "real/prog").string()});
    EXPECT_EQ(find_program_copies("prog", in({"folder", "plain"})), Copies{});
    // A link to an executable counts, and the answer is the link's own path, not its target.
    EXPECT_EQ(find_program_copies("other", in({"folder", "linked"})), Copies{(dir / "linked/other").string()});
    // Every copy, in the order of PATH.
    fs::create_symlink(dir / "real/prog", dir / "linked/prog");
    // Both entries lead to the same file and both are listed: copies are told apart by path, not
    // by the file behind them.
    EXPECT_EQ(find_program_copies("prog", in({"linked", "plain", "real"})),
              (Copies{(dir / "linked/prog").string(), (dir / "real/prog").string()}));
    // Empty and relative entries are never searched.
    EXPECT_EQ(find_program_copies("prog", ":real:" + in({"folder"})), Copies{});
    // An empty PATH gives no result; it does not fall back to the current folder or to a default
    // list.
    EXPECT_EQ(find_program_copies("prog", ""), Copies{});
}

}  // namespace
}  // namespace orvel::tasks
