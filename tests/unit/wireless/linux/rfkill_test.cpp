// rfkill radios on a fixture tree: index order, kinds, states from the blocks, the change written
// to the device (a plain file here), and the access answer.
#include <gtest/gtest.h>
#include <linux/rfkill.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "fakes/temp_dir.hpp"
#include "wireless/linux/rfkill.hpp"
#include "wireless/linux/services.hpp"
#include "wireless/radio.hpp"

namespace orvel::wireless {
namespace {

using fakes::TempDir;
using fakes::write_file;

// The text of one switch's files in the fixture tree. A null index means that the index file is
// not created; the other members must not be null.
struct Switch {
    const char* folder;
    const char* index;
    const char* type;
    const char* name;
    const char* soft;
    const char* hard;
};

void add_switch(const TempDir& root, const Switch& s) {
    const auto dir = root.path() / "sys/class/rfkill" / s.folder;
    std::filesystem::create_directories(dir);
    if (s.index) write_file(dir / "index", std::string(s.index) + "\n");
    write_file(dir / "type", std::string(s.type) + "\n");
    write_file(dir / "name", std::string(s.name) + "\n");
    write_file(dir / "soft", std::string(s.soft) + "\n");
    write_file(dir / "hard", std::string(s.hard) + "\n");
}

// Unwraps a Result. A failure is recorded with its code and a default T is returned, so the test
// continues after it and T must be default constructible.
template <class T>
T value(Result<T> result) {
    if (auto* failure = std::get_if<tasks::RuntimeFailure>(&result)) {
        ADD_FAILURE() << "failed: " << failure->code;
        return T{};
    }
    return std::move(std::get<0>(result));
}

struct Read {
    RadioKind kind;
    std::int32_t state;
    std::string name;
    bool operator==(const Read&) const = default;
};

// Reads the whole list through the same interface the radio jobs use, in the order the list gives,
// so a comparison checks order and content together.
std::vector<Read> read_all(RfkillRadios& radios) {
    std::vector<Read> out;
    auto list = value(radios.get_radios());
    const auto n = value(list->size());
    for (std::uint32_t i = 0; i < n; ++i) {
        auto radio = value(list->get_at(i));
        out.push_back({value(radio->kind()), value(radio->state()), value(radio->name())});
    }
    return out;
}

TEST(Rfkill, SwitchesInIndexOrderWithKindAndStateFromTheBlocks) {
    TempDir root;
    // Index 10 must come after 2 and 4. Sorting the folder names as text would put "rfkill10"
    // before "rfkill2".
    add_switch(root, {"rfkill10", "10", "bluetooth", "hci0", "1", "0"});
    add_switch(root, {"rfkill2", "2", "wlan", "phy0", "0", "0"});
    // Without an index file the switch still takes its place between 2 and 4, matching the number
    // in its folder name. Its hard block gives the disabled state even though soft is 0.
    add_switch(root, {"rfkill3", nullptr, "wlan", "phy1", "0", "1"});
    // A soft value of 2 is neither blocked nor unblocked, so the state is unknown rather than a
    // guess. A type other than wlan or bluetooth maps to Other.
    add_switch(root, {"rfkill4", "4", "nfc", "nfc0", "2", "0"});
    RfkillRadios radios(root.path());
    const std::vector<Read> expected{
        {RadioKind::WiFi, kRadioOn, "phy0"},
        {RadioKind::WiFi, kRadioDisabled, "phy1"},
        {RadioKind::Other, kRadioUnknown, "nfc0"},
        {RadioKind::Bluetooth, kRadioOff, "hci0"},
    };
    EXPECT_EQ(read_all(radios), expected);
}

TEST(Rfkill, NoRfkillClassIsAnEmptyListAndAVanishedSwitchFails) {
    TempDir root;
    RfkillRadios radios(root.path());
    EXPECT_TRUE(read_all(radios).empty());

    add_switch(root, {"rfkill0", "0", "wlan", "phy0", "0", "0"});
    auto list = value(radios.get_radios());
    // The list was taken while the switch existed. Removing the folder afterwards must make get_at
    // fail instead of returning a radio with old data.
    std::filesystem::remove_all(root.path() / "sys/class/rfkill/rfkill0");
    EXPECT_TRUE(std::holds_alternative<tasks::RuntimeFailure>(list->get_at(0)));
}

// Reads back the last change. The size check also shows that a second write replaces the first
// one, since an appended event would double the file. The copy is bounded by both sizes, so a
// missing or short file leaves the remaining fields zero.
rfkill_event written(const TempDir& root) {
    rfkill_event event{};
    const auto bytes = fakes::read_file(root.path() / "dev/rfkill").value_or("");
    EXPECT_EQ(bytes.size(), std::size_t{RFKILL_EVENT_SIZE_V1});
    std::memcpy(&event, bytes.data(), std::min(bytes.size(), sizeof event));
    return event;
}

TEST(Rfkill, AChangeIsWrittenToTheDeviceAndAHardBlockRefusesOn) {
    TempDir root;
    add_switch(root, {"rfkill7", "7", "wlan", "phy0", "0", "0"});
    add_switch(root, {"rfkill8", "8", "bluetooth", "hci0", "0", "1"});
    std::filesystem::create_directories(root.path() / "dev");
    RfkillRadios radios(root.path());
    auto list = value(radios.get_radios());

    auto radio = value(list->get_at(0));
    EXPECT_TRUE(std::holds_alternative<tasks::RuntimeFailure>(radio->set_state(kRadioOff)));  // no device yet

    write_file(root.path() / "dev/rfkill", "");
    // Turning the radio off is a soft block, so the event is expected to carry soft 1 for index 7.
    // Turning it on writes soft 0.
    EXPECT_EQ(value(radio->set_state(kRadioOff)), RadioAccessStatus::Allowed);
    auto event = written(root);
    EXPECT_EQ(event.idx, 7u);
    EXPECT_EQ(event.op, RFKILL_OP_CHANGE);
    EXPECT_EQ(event.soft, 1);

    auto blocked = value(list->get_at(1));
    // The hard block keeps the radio off, so the answer is a denial, but the soft block is still
    // cleared: the event for index 8 is written with soft 0. Turning it off is allowed, as a hard
    // block does not stand in the way.
    EXPECT_EQ(value(blocked->set_state(kRadioOn)), RadioAccessStatus::DeniedBySystem);
    event = written(root);
    EXPECT_EQ(event.idx, 8u);
    EXPECT_EQ(event.soft, 0);
    EXPECT_EQ(value(blocked->set_state(kRadioOff)), RadioAccessStatus::Allowed);
}

TEST(Rfkill, AccessIsAllowedOnlyWhenTheDeviceCanBeWritten) {
    TempDir root;
    RfkillRadios radios(root.path());
    // Starts the access request and waits for its answer. The started result stays in scope
    // because the operation is used by reference during the wait.
    auto status = [&] {
        auto started = radios.request_access();
        auto& operation = *std::get<0>(started);
        return std::get<0>(tasks::await_operation(operation));
    };
    // The same radios object is asked before and after the device file appears, so the answer has
    // to be worked out on each request and not remembered.
    EXPECT_EQ(status(), RadioAccessStatus::DeniedBySystem);
    std::filesystem::create_directories(root.path() / "dev");
    write_file(root.path() / "dev/rfkill", "");
    EXPECT_EQ(status(), RadioAccessStatus::Allowed);
}

TEST(Rfkill, TheRadioJobsNeedNoBus) {
    TempDir root;
    add_switch(root, {"rfkill0", "0", "wlan", "phy0", "1", "0"});
    // The system bus address points to a socket that does not exist and is set before the services
    // are created. The job can then succeed only if reading radios does not depend on a bus
    // connection. The variable stays set for the rest of the process.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/orvel-test-bus", 1);
    const auto services = linux_wireless_services(root.path());
    auto session = services->radios();
    EXPECT_EQ(radio_info_job(*session.frame, *session.radios, "wifi"),
              (tasks::Outcome<RadioInfo>{RadioInfo{"phy0", "off"}}));
}

}  // namespace
}  // namespace orvel::wireless
