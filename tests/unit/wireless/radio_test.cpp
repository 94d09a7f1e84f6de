// Radios: exact kinds, the first radio of a kind, the search over failing elements, the state
// texts, and the switch with its access request on the event loop.
#include <gtest/gtest.h>

#include "fakes/fake_frame.hpp"
#include "fakes/fake_radios.hpp"
#include "fakes/fake_shell.hpp"
#include "wireless/radio.hpp"

namespace orvel::wireless {
namespace {

using fakes::FakeFrame;
using fakes::FakeRadios;
using fakes::RadioScript;

// Scripts a radio whose kind, state and name can all be read. Failing parts are scripted directly
// as RadioScript in the tests that need them.
RadioScript radio(RadioKind kind, std::string name, std::int32_t state = kRadioOn) {
    return RadioScript{kind, state, std::move(name)};
}

tasks::Outcome<RadioInfo> info_of(FakeRadios& radios, std::string_view kind, FakeFrame& frame) {
    return radio_info_job(frame, radios, kind);
}

TEST(RadioInfo, OnlyTheExactKindsAreKnownAndNothingIsAskedOtherwise) {
    // Each entry is close to a valid kind but differs in case, spacing, a line break or a hyphen,
    // or is empty. None may be normalised into a match.
    for (const char* kind : {"Bluetooth", "WIFI", " wifi", "wifi ", "bluetooth\n", "", "wi-fi", "Wifi"}) {
        FakeRadios radios;
        radios.radios = {radio(RadioKind::WiFi, "w"), radio(RadioKind::Bluetooth, "b")};
        FakeFrame frame;
        EXPECT_EQ(info_of(radios, kind, frame), (tasks::Outcome<RadioInfo>{tasks::Message{"Unknown radio."}})) << kind;
        // The kind is rejected before the radio list is requested. The frame check compares left
        // with entered, so it holds whether or not the job entered the frame before rejecting.
        EXPECT_EQ(radios.lists, 0) << kind;
        EXPECT_EQ(frame.left, frame.entered);
    }
}

TEST(RadioInfo, TheFirstRadioOfTheKindInTheSystemsOrder) {
    FakeRadios radios;
    // hci0 is off and hci1 is on, yet hci0 is reported: the first match wins and its state plays
    // no part in the choice.
    radios.radios = {radio(RadioKind::WiFi, "phy0"), radio(RadioKind::Bluetooth, "hci0", kRadioOff),
                     radio(RadioKind::Bluetooth, "hci1")};
    FakeFrame frame;
    EXPECT_EQ(info_of(radios, "bluetooth", frame), (tasks::Outcome<RadioInfo>{RadioInfo{"hci0", "off"}}));
    EXPECT_EQ(info_of(radios, "wifi", frame), (tasks::Outcome<RadioInfo>{RadioInfo{"phy0", "on"}}));
    EXPECT_EQ(frame.entered, 2);
    EXPECT_EQ(frame.left, 2);
}

// Separates two kinds of trouble. A radio whose kind cannot be read is skipped, but an element
// that cannot be fetched ends the search with its failure.
TEST(RadioInfo, TheSearchSkipsUnreadableKindsAndStopsAtAFailedElement) {
    const auto unreadable = RadioScript{fakes::failure("no kind"), kRadioOn, std::string("x")};
    RadioScript failing;
    failing.element_fails = true;
    RadioScript null;
    null.element_null = true;
    struct Case {
        std::vector<RadioScript> list;
        tasks::Outcome<RadioInfo> expected;
    };
    // Position decides the result. A failing element at index 1 hides a match at index 2, but does
    // no harm when the match is at index 0, because the search has already stopped. A null element
    // also ends the search, as a failure with empty text, hence the bare "reported .".
    const Case cases[] = {
        {{unreadable, radio(RadioKind::WiFi, "later")}, RadioInfo{"later", "on"}},
        {{radio(RadioKind::Bluetooth, "b"), failing, radio(RadioKind::WiFi, "after")},
         tasks::Message{"Windows reported element 1. Try Windows Settings."}},
        {{radio(RadioKind::WiFi, "before"), failing}, RadioInfo{"before", "on"}},
        {{null, radio(RadioKind::WiFi, "after")}, tasks::Message{"Windows reported . Try Windows Settings."}},
        {{}, tasks::Message{"No compatible radio detected."}},
        {{radio(RadioKind::Bluetooth, "b"), radio(RadioKind::FM, "f")},
         tasks::Message{"No compatible radio detected."}},
    };
    for (const auto& c : cases) {
        FakeRadios radios;
        radios.radios = c.list;
        FakeFrame frame;
        EXPECT_EQ(info_of(radios, "wifi", frame), c.expected);
        EXPECT_EQ(frame.left, 1);
    }
}

TEST(RadioInfo, StateTextsAndTheNameAsTheSystemGivesIt) {
    // The values 1, 2 and 3 have their own texts. Anything else, including 0, a value past the
    // range and a negative one, reads as unknown.
    const std::pair<std::int32_t, const char*> states[] = {{0, "unknown"},  {1, "on"},      {2, "off"},
                                                           {3, "disabled"}, {4, "unknown"}, {-1, "unknown"}};
    for (const auto& [state, text] : states) {
        FakeRadios radios;
        // The leading space and the markup stay in the name. The byte 0xff is not valid UTF-8 and
        // is replaced by U+FFFD, the bytes ef bf bd in the expected name.
        radios.radios = {radio(RadioKind::WiFi, " phy0 \xff<b>", state)};
        FakeFrame frame;
        EXPECT_EQ(info_of(radios, "wifi", frame),
                  (tasks::Outcome<RadioInfo>{RadioInfo{" phy0 \xef\xbf\xbd<b>", text}}));
    }
    EXPECT_EQ(radio_info_json(RadioInfo{"a\"<b>\x01", "on"}), R"({"name":"a\"<b>\u0001","state":"on"})");
}

TEST(RadioInfo, FailuresReadingTheRadioOrEnteringTheFrame) {
    FakeRadios radios;
    // The kind matches, so a failing state is reported and not skipped as an unreadable kind would
    // be. The trailing line break is removed from the failure text before it goes into the
    // sentence.
    radios.radios = {RadioScript{RadioKind::WiFi, fakes::failure("state gone\r\n"), std::string("n")}};
    FakeFrame frame;
    EXPECT_EQ(info_of(radios, "wifi", frame),
              (tasks::Outcome<RadioInfo>{tasks::Message{"Windows reported state gone. Try Windows Settings."}}));

    radios.list_failure = fakes::failure("The name org.bluez was not provided.");
    // The two periods are expected: the failure text keeps its own, and the sentence adds another.
    EXPECT_EQ(info_of(radios, "wifi", frame),
              (tasks::Outcome<RadioInfo>{
                  tasks::Message{"Windows reported The name org.bluez was not provided.. Try Windows Settings."}}));

    FakeFrame refusing;
    refusing.enter_failure = fakes::failure("no bus");
    EXPECT_EQ(info_of(radios, "wifi", refusing),
              (tasks::Outcome<RadioInfo>{tasks::Message{"Windows reported no bus. Try Windows Settings."}}));
    // A frame that could not be entered must not be left, or the enter and leave calls would no
    // longer pair up.
    EXPECT_EQ(refusing.left, 0);
}

// Runs the switch job with an event loop, which its access request needs. Comparing left with
// entered, not with 1, also covers a job that ends before entering the frame.
tasks::Outcome<tasks::Nothing> set_radio(fakes::FakeApp& app, std::shared_ptr<FakeRadios> radios, std::string kind,
                                         bool on) {
    FakeFrame frame;
    auto outcome = fakes::run_with_event_loop(app, [&] { return radio_set_job(frame, radios, app, kind, on); });
    EXPECT_EQ(frame.left, frame.entered);
    return outcome;
}

TEST(RadioSet, AsksAccessOnTheEventLoopThenSwitchesTheFirstRadio) {
    fakes::FakeApp app;
    auto radios = std::make_shared<FakeRadios>();
    radios->radios = {radio(RadioKind::Bluetooth, "hci0"), radio(RadioKind::Bluetooth, "hci1")};
    EXPECT_EQ(set_radio(app, radios, "bluetooth", false), (tasks::Outcome<tasks::Nothing>{tasks::Nothing{}}));
    EXPECT_EQ(set_radio(app, radios, "bluetooth", true), (tasks::Outcome<tasks::Nothing>{tasks::Nothing{}}));
    // Two switches make two requests, so an earlier grant is not reused. Both changes go to hci0,
    // and hci1 is not touched.
    EXPECT_EQ(radios->access_requests, 2);
    const std::vector<std::pair<std::string, std::int32_t>> expected{{"hci0", kRadioOff}, {"hci0", kRadioOn}};
    EXPECT_EQ(radios->changes, expected);
}

TEST(RadioSet, RefusedAccessOrChange) {
    fakes::FakeApp app;
    // Every status here other than Allowed gives the same message, and the empty change list shows
    // that the radio is not switched without access.
    for (const auto denied :
         {RadioAccessStatus::DeniedByUser, RadioAccessStatus::DeniedBySystem, RadioAccessStatus::Unspecified}) {
        auto radios = std::make_shared<FakeRadios>();
        radios->radios = {radio(RadioKind::WiFi, "phy0")};
        radios->access = denied;
        EXPECT_EQ(set_radio(app, radios, "wifi", true),
                  (tasks::Outcome<tasks::Nothing>{
                      tasks::Message{"Windows controls this radio. Open Settings to change it."}}));
        EXPECT_TRUE(radios->changes.empty());
    }
    auto radios = std::make_shared<FakeRadios>();
    radios->radios = {radio(RadioKind::WiFi, "phy0")};
    // Access is granted this time and the change itself is refused. That has its own message, so
    // the user can tell it from refused access; a runtime failure of the change is quoted instead.
    radios->change = RadioAccessStatus::DeniedBySystem;
    EXPECT_EQ(set_radio(app, radios, "wifi", true),
              (tasks::Outcome<tasks::Nothing>{tasks::Message{"Windows did not allow the change."}}));
    radios->change = fakes::failure("Operation not permitted");
    EXPECT_EQ(set_radio(app, radios, "wifi", true),
              (tasks::Outcome<tasks::Nothing>{
                  tasks::Message{"Windows reported Operation not permitted. Try Windows Settings."}}));

    // The change is still scripted to fail, yet the loop's error is what comes back, so the job
    // stops when the access request cannot be posted. The text is passed on as it is, without the
    // "Windows reported" wording.
    app.post_error = "The event loop is gone.";
    EXPECT_EQ(set_radio(app, radios, "wifi", true),
              (tasks::Outcome<tasks::Nothing>{tasks::Message{"The event loop is gone."}}));
    // The loop is still refusing posts, so this result shows that the kind is checked before
    // anything is posted.
    EXPECT_EQ(set_radio(app, radios, "Wifi", true), (tasks::Outcome<tasks::Nothing>{tasks::Message{"Unknown radio."}}));
}

}  // namespace
}  // namespace orvel::wireless
