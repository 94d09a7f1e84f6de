// The Bluetooth listing (queries and their order, kept keys, blank names, connection states,
// failures, sort order), pairing and forgetting, and the device record's JSON.
#include <gtest/gtest.h>

#include "fakes/fake_bluetooth.hpp"
#include "fakes/fake_frame.hpp"
#include "fakes/fake_shell.hpp"
#include "wireless/bluetooth.hpp"

namespace orvel::wireless {
namespace {

using fakes::FakeBluetooth;
using fakes::FakeFrame;
using Records = std::vector<DeviceRecord>;
using Devices = std::vector<BluetoothDevice>;
// The transport is a plain bool in these tests. It is the first half of a fake answer's key, the
// le argument of the pairing job and the fourth member of an expected device, after paired and
// before connected.
constexpr bool kClassic = false, kLe = true;

// Runs one listing on a fresh frame and expects that frame to be left once, on success and on
// failure alike. A message outcome is recorded as a test failure with its text and becomes an
// empty list, so the caller's comparison still runs.
Devices listed(FakeBluetooth& fake, bool discover) {
    FakeFrame frame;
    auto outcome = bluetooth_list_job(frame, fake, discover);
    EXPECT_EQ(frame.left, 1);
    auto* devices = std::get_if<Devices>(&outcome);
    if (!devices) ADD_FAILURE() << std::get<tasks::Message>(outcome).text;
    return devices ? *devices : Devices{};
}

TEST(BluetoothList, FourQueriesWithoutDiscoveryAndSixWithIt) {
    FakeBluetooth fake;
    // No answers are set, and the job still returns a list: the fake treats an unset query as a
    // success without records. Later tests rely on this for the queries they leave out.
    listed(fake, false);
    EXPECT_EQ(fake.log, (std::vector<std::string>{"classic connected", "classic paired", "le connected", "le paired"}));
    fake.log.clear();
    listed(fake, true);
    EXPECT_EQ(fake.log, (std::vector<std::string>{"classic connected", "classic paired", "classic unpaired",
                                                  "le connected", "le paired", "le unpaired"}));
}

TEST(BluetoothList, AKeyIsKeptOnceFromTheFirstQueryThatNamesIt) {
    FakeBluetooth fake;
    // The connected query names /dev/a with an empty name. That marks the key as connected without
    // fixing its name, so the later paired answer supplies "Alpha" and the device is still
    // expected with connected true.
    fake.answers[{kClassic, DeviceQuery::Connected}] = Records{{"/dev/a", ""}};
    // The name of /dev/b is a space, a tab and a no-break space, which counts as blank. The record
    // is passed over, and the low energy answer then provides the same key as "Beta" with le true.
    fake.answers[{kClassic, DeviceQuery::Paired}] = Records{{"/dev/a", "Alpha"}, {"/dev/b", " \t\u00a0"}};
    fake.answers[{kLe, DeviceQuery::Paired}] = Records{{"/dev/a", "Alpha LE"}, {"/dev/b", "Beta"}};
    // /dev/c gets no usable name from any query and is left out. " Delta " keeps its outer spaces,
    // because the blank check decides whether a name is usable and does not trim it.
    fake.answers[{kLe, DeviceQuery::Unpaired}] = Records{{"/dev/c", ""}, {"/dev/d", " Delta "}};
    const Devices expected{
        {"/dev/a", "Alpha", true, false, true},
        {"/dev/b", "Beta", true, true, false},
        {"/dev/d", " Delta ", false, true, false},
    };
    EXPECT_EQ(listed(fake, true), expected);
}

TEST(BluetoothList, AFailedConnectedQueryLeavesOnlyItsTransportUnknown) {
    FakeBluetooth fake;
    // With this answer missing, a classic device can be neither confirmed nor ruled out as
    // connected, so /a gets nullopt. The low energy query worked, so /b is true and /c, absent
    // from its answer, is a definite false.
    fake.answers[{kClassic, DeviceQuery::Connected}] = fakes::failure("busy");
    fake.answers[{kClassic, DeviceQuery::Paired}] = Records{{"/a", "Mouse"}};
    fake.answers[{kLe, DeviceQuery::Connected}] = Records{{"/b", "Band"}};
    fake.answers[{kLe, DeviceQuery::Paired}] = Records{{"/b", "Band"}, {"/c", "Cup"}};
    const Devices expected{
        {"/b", "Band", true, true, true},
        {"/c", "Cup", true, true, false},
        {"/a", "Mouse", true, false, std::nullopt},
    };
    EXPECT_EQ(listed(fake, false), expected);
}

TEST(BluetoothList, FailedQueriesAreReportedOnlyWhenNoneSucceeded) {
    FakeBluetooth fake;
    fake.answers[{kClassic, DeviceQuery::Paired}] = fakes::failure("classic");
    fake.answers[{kLe, DeviceQuery::Paired}] = Records{{"/b", "Band"}};
    // One paired query that succeeds is enough for a list, and the classic failure is dropped
    // without a message.
    EXPECT_EQ(listed(fake, false), (Devices{{"/b", "Band", true, true, false}}));

    fake.answers[{kLe, DeviceQuery::Paired}] = fakes::failure("le paired");
    fake.answers[{kClassic, DeviceQuery::Unpaired}] = fakes::failure("classic unpaired");
    fake.answers[{kLe, DeviceQuery::Unpaired}] = fakes::failure("le unpaired");
    FakeFrame frame;
    // Both connected queries succeed here, yet the job fails: they report states and do not count
    // as a source of devices. Of several failures the last in query order is shown, "le paired"
    // here and "le unpaired" once discovery adds its two queries.
    EXPECT_EQ(bluetooth_list_job(frame, fake, false),
              (tasks::Outcome<Devices>{tasks::Message{"Windows reported le paired. Try Windows Settings."}}));
    EXPECT_EQ(bluetooth_list_job(frame, fake, true),
              (tasks::Outcome<Devices>{tasks::Message{"Windows reported le unpaired. Try Windows Settings."}}));
}

TEST(BluetoothList, ConnectedFirstThenPairedThenByLowerCasedBytes) {
    FakeBluetooth fake;
    fake.answers[{kClassic, DeviceQuery::Connected}] = Records{{"/z", "zed"}};
    // "zed" comes first in the result although it is last by name, because /z is connected. Among
    // the paired devices the order is fig, Grape, éclair: case is ignored, and the UTF-8 bytes of
    // "é" are above those of ASCII letters.
    fake.answers[{kClassic, DeviceQuery::Paired}] = Records{{"/e", "\u00c9clair"}, {"/z", "zed"}, {"/f", "fig"}};
    fake.answers[{kClassic, DeviceQuery::Unpaired}] = Records{{"/a", "apple"}, {"/B", "Banana"}, {"/b", "banana"}};
    // This makes the state of /g unknown. An unknown state ranks with not connected: Grape lands
    // between fig and éclair, which are both known to be disconnected.
    fake.answers[{kLe, DeviceQuery::Connected}] = fakes::failure("le");
    fake.answers[{kLe, DeviceQuery::Paired}] = Records{{"/g", "Grape"}};
    std::vector<std::string> order;
    // "Banana" and "banana" have equal order keys. The expected tie order, /B before /b, is both
    // the order of the answer and the byte order of the keys.
    for (const auto& device : listed(fake, true)) order.push_back(device.key);
    // "É" lower-cases to a two-byte letter, after every ASCII letter.
    EXPECT_EQ(order, (std::vector<std::string>{"/z", "/f", "/g", "/e", "/a", "/B", "/b"}));
}

TEST(BluetoothOrder, FullLowerCaseMapping) {
    EXPECT_EQ(order_key("ΟΔΟΣ ΣΑ"), "οδος σα");  // final sigma at a word's end only
    EXPECT_EQ(order_key("\u0130"), "i\u0307");   // one character becomes two
    EXPECT_EQ(order_key("ABC"), "abc");
    EXPECT_LT(order_key("ab"), order_key("abc"));
}

// Runs the pairing job inside a fake app's event loop and hands back its outcome. The frame must
// be left once, also when the device is not found or pairing fails.
tasks::Outcome<tasks::Nothing> pair_job(FakeBluetooth& fake, std::string key, bool le, bool pair) {
    fakes::FakeApp app;
    FakeFrame frame;
    auto outcome = fakes::run_with_event_loop(app, [&] { return bluetooth_pair_job(frame, fake, app, key, le, pair); });
    EXPECT_EQ(frame.left, 1);
    return outcome;
}

TEST(BluetoothPair, SearchesOnlyTheOppositeStateOfTheAskedTransport) {
    FakeBluetooth fake;
    fake.answers[{kClassic, DeviceQuery::Unpaired}] = Records{{"/new", "New"}};
    fake.answers[{kClassic, DeviceQuery::Paired}] = Records{{"/old", "Old"}};
    const tasks::Outcome<tasks::Nothing> gone{tasks::Message{"Device no longer available. Scan again."}};
    // Pairing looks through unpaired devices and unpairing through paired ones, so /old, which is
    // already paired, is not found here. The next two calls miss as well: one asks the wrong
    // transport, the other differs in letter case, and keys are compared exactly.
    EXPECT_EQ(pair_job(fake, "/old", kClassic, true), gone);
    EXPECT_EQ(pair_job(fake, "/new", kLe, true), gone);
    EXPECT_EQ(pair_job(fake, "/NEW", kClassic, true), gone);
    EXPECT_EQ(pair_job(fake, "/new", kClassic, true), tasks::Outcome<tasks::Nothing>{});
    EXPECT_EQ(pair_job(fake, "/old", kClassic, false), tasks::Outcome<tasks::Nothing>{});
    // The log spans all five calls. A count of one shows that the low energy attempt with the same
    // key ended at the search and never started a pairing.
    EXPECT_EQ(std::ranges::count(fake.log, std::string("pair /new")), 1);
    EXPECT_EQ(std::ranges::count(fake.log, std::string("unpair /old")), 1);
}

// Builds the script for a fake device. A failure in start overrides the pair status: the case
// below with kPaired and "In Progress" expects the failure, not success.
fakes::FakePairingScript answers(Result<std::int32_t> pair, Result<std::int32_t> unpair = kUnpaired,
                                 std::optional<tasks::RuntimeFailure> start = std::nullopt) {
    return fakes::FakePairingScript{std::move(pair), std::move(unpair), std::move(start)};
}

TEST(BluetoothPair, StatusesAndFailures) {
    using Outcome = tasks::Outcome<tasks::Nothing>;
    struct Case {
        fakes::FakePairingScript script;
        bool pair;
        Outcome expected;
    };
    // Already being in the wanted state counts as success in both directions. A bad status gets a
    // fixed sentence for its direction, while a runtime failure is quoted with its own text.
    const Case cases[] = {
        {answers(kAlreadyPaired), true, Outcome{}},
        {answers(kPairingCanceled), true,
         tasks::Message{"Pairing was not completed. Try Add device in Windows Settings."}},
        {answers(fakes::failure("Authentication Failed")), true,
         tasks::Message{"Windows reported Authentication Failed. Try Windows Settings."}},
        {answers(kPaired, kPaired, fakes::failure("In Progress")), true,
         tasks::Message{"Windows reported In Progress. Try Windows Settings."}},
        {answers(kPaired, kAlreadyUnpaired), false, Outcome{}},
        {answers(kPaired, kUnpairingFailed), false, tasks::Message{"Windows could not remove this device."}},
        {answers(kPaired, fakes::failure("Does Not Exist")), false,
         tasks::Message{"Windows reported Does Not Exist. Try Windows Settings."}},
    };
    for (const auto& c : cases) {
        FakeBluetooth fake;
        // The device is placed in the state opposite to the request, since the job searches there.
        // In the other list each case would end with the "no longer available" message.
        fake.answers[{kLe, c.pair ? DeviceQuery::Unpaired : DeviceQuery::Paired}] = Records{{"/d", "D"}};
        fake.pairing_script = c.script;
        EXPECT_EQ(pair_job(fake, "/d", kLe, c.pair), c.expected);
    }
}

TEST(BluetoothDeviceJson, KeysInOrderAndTextsEscaped) {
    // The JSON order is paired, connected, le, while the struct has le before connected. The
    // unknown state becomes null. The quote is escaped, but the angle brackets, U+200F and the
    // 0x7f byte pass through as they are. The expected text leaves the raw string for those two
    // characters because a raw string would keep their escapes as literal backslashes.
    EXPECT_EQ(
        serialize_bluetooth_devices({{"/org/bluez/hci0/dev_1", "<img src=x>\"\u200f\x7f", true, true, std::nullopt},
                                     {"k", "n", false, false, false}}),
        R"([{"key":"/org/bluez/hci0/dev_1","name":"<img src=x>\")"
        "\u200f\x7f"
        R"(","paired":true,"connected":null,"le":true},)"
        R"({"key":"k","name":"n","paired":false,"connected":false,"le":false}])");
}

}  // namespace
}  // namespace orvel::wireless
