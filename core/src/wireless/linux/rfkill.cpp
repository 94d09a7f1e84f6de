/*
 * Lists the kernel's rfkill switches as radios and flips their soft block. get_radios walks the
 * class folder into pairs of index and path, SwitchList opens a switch's folder once that switch
 * is asked for, and RfkillSwitch reads its attributes through the open folder. State is read from
 * sysfs, but a change goes as an event to the one rfkill device, which tells the switches apart by
 * index alone.
 */
#include "wireless/linux/rfkill.hpp"

#include "tasks/linux/local_frame.hpp"

#include <fcntl.h>
#include <linux/rfkill.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace orvel::wireless {

namespace {

// Both paths lack a leading slash on purpose: joining an absolute path with `/` would drop the
// root. A root of "/tmp/t" gives "/tmp/t/sys/class/rfkill".
constexpr std::string_view kSwitches = "sys/class/rfkill";
constexpr std::string_view kDevice = "dev/rfkill";

using tasks::failure_from_errno;

// Sole owner of a descriptor. A moved-from Fd holds -1, so the number is closed once.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// The attribute `name` of a switch's folder, without the line break sysfs ends it with.
Result<std::string> read_attribute(int dir, const char* name) {
    Fd fd(::openat(dir, name, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return failure_from_errno(errno);
    std::string text;
    char buffer[512];
    for (;;) {
        const auto n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            // The failure is built from errno before `fd` closes, so the close cannot change the
            // code.
            return failure_from_errno(errno);
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        // The check follows the append, so full reads of 512 bytes stop after the ninth, at 4608
        // bytes.
        if (text.size() > 4096) break;  // attributes are short; a longer one is cut, not read on
    }
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The whole text must be a decimal number that fits: "12" gives 12, while "", "12x", "-1" and
// "4294967296" give none.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

RadioKind kind_of_type(std::string_view type) {
    if (type == "wlan") return RadioKind::WiFi;
    if (type == "bluetooth") return RadioKind::Bluetooth;
    if (type == "wwan") return RadioKind::MobileBroadband;
    if (type == "fm") return RadioKind::FM;
    return RadioKind::Other;
}

class RfkillSwitch final : public Radio {
public:
    RfkillSwitch(Fd dir, std::uint32_t index, std::filesystem::path device)
        : dir_(std::move(dir)), index_(index), device_(std::move(device)) {}

    Result<RadioKind> kind() override {
        auto type = read_attribute(dir_.get(), "type");
        if (auto* failure = std::get_if<tasks::RuntimeFailure>(&type)) return *failure;
        return kind_of_type(std::get<0>(type));
    }

    // A hard block is the system's (a switch or the firmware): disabled; a soft block is off.
    Result<std::int32_t> state() override {
        auto hard = blocked("hard");
        if (auto* failure = std::get_if<tasks::RuntimeFailure>(&hard)) return *failure;
        auto soft = blocked("soft");
        if (auto* failure = std::get_if<tasks::RuntimeFailure>(&soft)) return *failure;
        const auto h = std::get<0>(hard), s = std::get<0>(soft);
        if (!h || !s) return kRadioUnknown;
        // The hard block is looked at first, so a switch with both blocks set reads as disabled,
        // not off.
        if (*h) return kRadioDisabled;
        return *s ? kRadioOff : kRadioOn;
    }

    Result<std::string> name() override { return read_attribute(dir_.get(), "name"); }

    // Writes the soft block; a radio that stays hard-blocked did not change.
    Result<RadioAccessStatus> set_state(std::int32_t state) override {
        Fd fd(::open(device_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
        if (fd.get() < 0) return failure_from_errno(errno);
        rfkill_event event{};
        event.idx = index_;
        event.op = RFKILL_OP_CHANGE;
        // Any state but kRadioOff clears the soft block.
        event.soft = state == kRadioOff ? 1 : 0;
        ssize_t n;
        // Only the first-version part of the event is sent, as newer kernel headers may declare a
        // longer struct. An interrupted write is repeated, and a short one becomes EIO below.
        do n = ::write(fd.get(), &event, RFKILL_EVENT_SIZE_V1);
        while (n < 0 && errno == EINTR);
        if (n < 0) return failure_from_errno(errno);
        if (n != RFKILL_EVENT_SIZE_V1) return failure_from_errno(EIO);
        if (state == kRadioOn) {
            const auto hard = blocked("hard");
            // Clearing the soft block succeeds even under a hard block, so the hard one is read
            // again. A failed read or an unclear text also counts as denied.
            if (const auto* h = std::get_if<0>(&hard); !h || !*h || **h) return RadioAccessStatus::DeniedBySystem;
        }
        return RadioAccessStatus::Allowed;
    }

private:
    // "0" or "1" as false or true; another text as none.
    Result<std::optional<bool>> blocked(const char* attribute) {
        auto text = read_attribute(dir_.get(), attribute);
        if (auto* failure = std::get_if<tasks::RuntimeFailure>(&text)) return *failure;
        const auto value = parse_u32(std::get<0>(text));
        if (!value || *value > 1) return std::optional<bool>{};
        return std::optional<bool>{*value == 1};
    }

    Fd dir_;
    std::uint32_t index_;
    std::filesystem::path device_;
};

// Holds a path rather than an open folder, so a listed switch costs no descriptor until get_at.
struct Entry {
    std::uint32_t index;
    std::filesystem::path dir;
};

class SwitchList final : public RadioList {
public:
    SwitchList(std::vector<Entry> entries, std::filesystem::path device)
        : entries_(std::move(entries)), device_(std::move(device)) {}

    Result<std::uint32_t> size() override { return static_cast<std::uint32_t>(entries_.size()); }

    // A switch that went away since the list was read fails here.
    Result<std::unique_ptr<Radio>> get_at(std::uint32_t index) override {
        if (index >= entries_.size()) return failure_from_errno(ERANGE);
        const auto& entry = entries_[index];
        // The new radio takes over this descriptor, and its later reads are relative to it instead
        // of looking the path up again.
        Fd dir(::open(entry.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.get() < 0) return failure_from_errno(errno);
        return std::unique_ptr<Radio>(std::make_unique<RfkillSwitch>(std::move(dir), entry.index, device_));
    }

private:
    std::vector<Entry> entries_;
    std::filesystem::path device_;
};

// The switch's index: its `index` attribute, else the number in its folder's name.
std::optional<std::uint32_t> index_of(const std::filesystem::path& dir) {
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) {
        const auto text = read_attribute(fd.get(), "index");
        if (const auto* t = std::get_if<std::string>(&text)) {
            // An attribute that is missing or no number falls through to the folder's name.
            if (const auto value = parse_u32(*t)) return value;
        }
    }
    const auto name = dir.filename().string();
    // The name must start with "rfkill", which get_radios checks first; substr throws on a name
    // shorter than the prefix. "rfkill3" gives 3, and a bare "rfkill" gives none.
    return parse_u32(std::string_view(name).substr(std::string_view("rfkill").size()));
}

}  // namespace

RfkillRadios::RfkillRadios(std::filesystem::path root) : root_(std::move(root)) {}

Result<std::unique_ptr<RadioList>> RfkillRadios::get_radios() {
    std::vector<Entry> entries;
    std::error_code ec;
    std::filesystem::directory_iterator it(root_ / kSwitches, ec), end;
    // No rfkill class at all is a machine without radios, not a failure.
    if (ec && ec != std::errc::no_such_file_or_directory) return failure_from_errno(ec.value());
    // A failed increment sets `ec` and ends the loop, so the check is repeated after it. If the
    // folder vanishes midway, the switches found so far are still answered.
    for (; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        if (!name.starts_with("rfkill")) continue;
        if (const auto index = index_of(it->path())) entries.push_back({*index, it->path()});
    }
    if (ec && ec != std::errc::no_such_file_or_directory) return failure_from_errno(ec.value());
    // Directory order is unspecified, and find_radio takes the first match. Sorting by number puts
    // 2 before 10, which sorting by name would not.
    std::ranges::sort(entries, {}, &Entry::index);
    return std::unique_ptr<RadioList>(std::make_unique<SwitchList>(std::move(entries), root_ / kDevice));
}

tasks::Started<RadioAccessStatus> RfkillRadios::request_access() {
    auto operation = std::make_shared<tasks::AsyncOperation<RadioAccessStatus>>();
    const auto device = root_ / kDevice;
    // AT_EACCESS tests the effective user and group, the ones a later open is judged by. A missing
    // device also counts as denied.
    const bool writable = ::faccessat(AT_FDCWD, device.c_str(), W_OK, AT_EACCESS) == 0;
    operation->complete(writable ? RadioAccessStatus::Allowed : RadioAccessStatus::DeniedBySystem);
    return operation;
}

}  // namespace orvel::wireless
