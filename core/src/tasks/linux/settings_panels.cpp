#include "tasks/linux/settings_panels.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <cstdlib>
#include <thread>

#include "util/linux/spawn_options.hpp"

extern char** environ;

namespace orvel::tasks {

namespace {

// One argument list per panel and desktop: the program and at most one argument. Only panels
// each program is known to have; the rows with no desktop serve any desktop.
struct PanelCommand {
    std::string_view desktop;  // as XDG_CURRENT_DESKTOP names it
    std::string_view address;
    std::string_view program;
    std::string_view argument;
};

constexpr std::array<PanelCommand, 24> kPanelCommands{{
    {"GNOME", "ms-settings:network-wifi", "gnome-control-center", "wifi"},
    {"GNOME", "ms-settings:appsfeatures", "gnome-control-center", "applications"},
    {"GNOME", "ms-settings:powersleep", "gnome-control-center", "power"},
    {"GNOME", "ms-settings:sound", "gnome-control-center", "sound"},
    {"GNOME", "ms-settings:apps-volume", "gnome-control-center", "sound"},
    {"GNOME", "ms-settings:display", "gnome-control-center", "display"},
    {"GNOME", "ms-availablenetworks:", "gnome-control-center", "wifi"},
    {"GNOME", "ms-settings:bluetooth", "gnome-control-center", "bluetooth"},
    {"KDE", "ms-settings:network-wifi", "systemsettings", "kcm_networkmanagement"},
    {"KDE", "ms-settings:powersleep", "systemsettings", "kcm_powerdevilprofilesconfig"},
    {"KDE", "ms-settings:sound", "systemsettings", "kcm_pulseaudio"},
    {"KDE", "ms-settings:apps-volume", "systemsettings", "kcm_pulseaudio"},
    {"KDE", "ms-settings:display", "systemsettings", "kcm_kscreen"},
    {"KDE", "ms-availablenetworks:", "systemsettings", "kcm_networkmanagement"},
    {"KDE", "ms-settings:bluetooth", "systemsettings", "kcm_bluetooth"},
    {"XFCE", "ms-settings:powersleep", "xfce4-power-manager-settings", ""},
    {"XFCE", "ms-settings:display", "xfce4-display-settings", ""},
    {"XFCE", "ms-settings:sound", "pavucontrol", ""},
    {"XFCE", "ms-settings:apps-volume", "pavucontrol", ""},
    {"", "ms-settings:network-wifi", "nm-connection-editor", ""},
    {"", "ms-availablenetworks:", "nm-connection-editor", ""},
    {"", "ms-settings:sound", "pavucontrol", ""},
    {"", "ms-settings:apps-volume", "pavucontrol", ""},
    {"", "ms-settings:bluetooth", "blueman-manager", ""},
}};

std::vector<std::string> argv_of(const PanelCommand& command) {
    std::vector<std::string> argv{std::string(command.program)};
    if (!command.argument.empty()) argv.emplace_back(command.argument);
    return argv;
}

// Waits for the child on a detached thread of its own, so it never lingers as a zombie.
void reap(pid_t pid) {
    try {
        std::thread([pid] {
            pthread_setname_np(pthread_self(), "orvel-reaper");
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread: the child stays a zombie until Orvel ends, which is harmless.
    }
}

int spawn(const std::string& path, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    spawn::FileActions files;
    posix_spawn_file_actions_addopen(&files.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const spawn::Attributes attributes;
    pid_t pid = 0;
    const int error = posix_spawn(&pid, path.c_str(), &files.actions, &attributes.attr, argv.data(), environ);
    if (error == 0) reap(pid);
    return error;
}

// Starts `argv` from the first of `copies` that starts; a failure that is no fault of the copy
// ends the search.
bool start_first_copy(const std::vector<std::string>& copies, const std::vector<std::string>& argv,
                      Programs& programs) {
    for (const auto& path : copies) {
        const int error = programs.start(path, argv);
        if (error == 0) return true;
        if (!next_copy_may_start(error)) return false;
    }
    return false;
}

}  // namespace

bool start_panel_program(std::string_view address, std::string_view current_desktop, Programs& programs) {
    const auto own = current_desktop.substr(0, current_desktop.find(':'));
    std::vector<const PanelCommand*> tried;
    const auto tried_before = [&tried](const PanelCommand& command) {
        return std::ranges::any_of(tried, [&command](const PanelCommand* t) {
            return t->program == command.program && t->argument == command.argument;
        });
    };
    // The running desktop's own rows first, then every row in the table's order.
    for (const bool own_pass : {true, false}) {
        for (const auto& command : kPanelCommands) {
            if (own_pass && (own.empty() || command.desktop != own)) continue;
            if (command.address != address || tried_before(command)) continue;
            tried.push_back(&command);
            if (start_first_copy(programs.find(command.program), argv_of(command), programs)) return true;
        }
    }
    return false;
}

bool next_copy_may_start(int error) {
    switch (error) {
        case ENOENT:
        case EACCES:
        case ENOEXEC:
        case ENOTDIR:
        case ESTALE:
        case ENODEV:
        case ETIMEDOUT:
            return true;
        default:
            return false;
    }
}

std::vector<std::string> find_program_copies(std::string_view program, std::string_view search_path) {
    std::vector<std::string> copies;
    std::string_view dirs = search_path;
    while (!dirs.empty()) {
        const auto colon = dirs.find(':');
        const auto dir = dirs.substr(0, colon);
        dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
        if (dir.empty() || dir.front() != '/') continue;  // only absolute folders: no search of the working folder
        std::string candidate = std::string(dir) + "/" + std::string(program);
        struct stat st {};
        // access() says yes to a searchable folder too; only a file can be started.
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            copies.push_back(std::move(candidate));
    }
    return copies;
}

namespace {

class SystemPrograms final : public Programs {
public:
    std::vector<std::string> find(std::string_view program) override {
        const char* path = std::getenv("PATH");
        return find_program_copies(program, path ? path : "");
    }
    int start(const std::string& path, const std::vector<std::string>& argv) override { return spawn(path, argv); }
};

}  // namespace

bool DesktopPanels::open(std::string_view address) {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    SystemPrograms programs;
    return start_panel_program(address, desktop ? desktop : "", programs);
}

}  // namespace orvel::tasks
