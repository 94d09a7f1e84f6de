/*
 * Finds a radio by the name of its kind, reports its name and state, and switches it on or off.
 * Both jobs run their work inside the runtime frame and begin with find_radio, which gives either
 * the radio or the text to answer. Switching then needs two consents in turn: the access request,
 * started on the main thread, and the radio's own answer to the change.
 */
#include "wireless/radio.hpp"

#include "tasks/main_thread_request.hpp"
#include "util/json_writer.hpp"
#include "util/utf8.hpp"

namespace orvel::wireless {

std::optional<RadioKind> radio_kind_of(std::string_view kind) {
    if (kind == "bluetooth") return RadioKind::Bluetooth;
    if (kind == "wifi") return RadioKind::WiFi;
    return std::nullopt;
}

std::string_view radio_state_text(std::int32_t state) {
    switch (state) {
        case kRadioOn:
            return "on";
        case kRadioOff:
            return "off";
        case kRadioDisabled:
            return "disabled";
        default:
            // Takes in kRadioUnknown as well as numbers outside the known states, such as 7.
            return "unknown";
    }
}

std::variant<std::unique_ptr<Radio>, tasks::Message> find_radio(Radios& radios, std::string_view kind,
                                                                tasks::SystemMessages& messages) {
    const auto wanted = radio_kind_of(kind);
    // An unknown kind is answered before the system is asked for its radios.
    if (!wanted) return tasks::Message{std::string(kUnknownRadio)};

    auto listed = radios.get_radios();
    if (auto* failure = std::get_if<tasks::RuntimeFailure>(&listed)) return text_of(*failure, messages);
    auto& list = std::get<0>(listed);
    // A null list, like a null radio below, came with a reported success, so no_object stands in
    // for the failure.
    if (!list) return text_of(no_object(), messages);

    const auto size = list->size();
    if (auto* failure = std::get_if<tasks::RuntimeFailure>(&size)) return text_of(*failure, messages);
    for (std::uint32_t index = 0; index < std::get<0>(size); ++index) {
        auto element = list->get_at(index);
        // A radio that cannot be fetched ends the search, even if a later one would match; only an
        // unreadable kind is skipped.
        if (auto* failure = std::get_if<tasks::RuntimeFailure>(&element)) return text_of(*failure, messages);
        auto& radio = std::get<0>(element);
        if (!radio) return text_of(no_object(), messages);
        // A radio whose kind cannot be read is passed over, not a failure.
        const auto radio_kind = radio->kind();
        // `radio` is a reference into `element`, so ownership has to be moved out explicitly.
        if (const auto* k = std::get_if<RadioKind>(&radio_kind); k && *k == *wanted) return std::move(radio);
    }
    return tasks::Message{std::string(kNoRadio)};
}

tasks::Outcome<RadioInfo> radio_info_of(Radio& radio, tasks::SystemMessages& messages) {
    const auto state = radio.state();
    if (auto* failure = std::get_if<tasks::RuntimeFailure>(&state)) return text_of(*failure, messages);
    const auto name = radio.name();
    if (auto* failure = std::get_if<tasks::RuntimeFailure>(&name)) return text_of(*failure, messages);
    // The name comes as the system's raw bytes, so it goes through valid_utf8 before it can reach
    // the JSON.
    return RadioInfo{valid_utf8(std::get<0>(name)), std::string(radio_state_text(std::get<0>(state)))};
}

tasks::Outcome<RadioInfo> radio_info_job(tasks::RuntimeFrame& frame, Radios& radios, std::string_view kind) {
    return tasks::with_runtime_frame<RadioInfo>(frame, [&]() -> tasks::Outcome<RadioInfo> {
        auto found = find_radio(radios, kind, frame);
        if (auto* message = std::get_if<tasks::Message>(&found)) return std::move(*message);
        return radio_info_of(*std::get<0>(found), frame);
    });
}

namespace {

// The lambda copies the shared pointer, so the radios stay alive on the main thread even if this
// job gives up waiting.
tasks::Outcome<tasks::Nothing> switch_radio(tasks::RuntimeFrame& frame, const std::shared_ptr<Radios>& radios,
                                            shell::App& app, Radio& radio, bool on) {
    auto started = tasks::request_on_main_thread<RadioAccessStatus>(
        app, [radios] { return radios->request_access(); }, frame);
    if (auto* message = std::get_if<tasks::Message>(&started)) return std::move(*message);
    const auto access = tasks::await_operation(*std::get<0>(started));
    if (auto* failure = std::get_if<tasks::RuntimeFailure>(&access)) return text_of(*failure, frame);
    // Anything but Allowed, Unspecified included, stops here, before the radio is touched.
    if (std::get<0>(access) != RadioAccessStatus::Allowed) return tasks::Message{std::string(kRadioControlled)};

    const auto changed = radio.set_state(on ? kRadioOn : kRadioOff);
    if (auto* failure = std::get_if<tasks::RuntimeFailure>(&changed)) return text_of(*failure, frame);
    // Access alone does not settle it: a radio may still refuse, as the rfkill one does when a
    // hard block remains after switching on.
    if (std::get<0>(changed) != RadioAccessStatus::Allowed) return tasks::Message{std::string(kChangeRefused)};
    return tasks::Nothing{};
}

}  // namespace

tasks::Outcome<tasks::Nothing> radio_set_job(tasks::RuntimeFrame& frame, std::shared_ptr<Radios> radios,
                                             shell::App& app, std::string_view kind, bool on) {
    return tasks::with_runtime_frame<tasks::Nothing>(frame, [&]() -> tasks::Outcome<tasks::Nothing> {
        // The radio is looked up first, so a wrong or absent kind is answered without an access
        // request.
        auto found = find_radio(*radios, kind, frame);
        if (auto* message = std::get_if<tasks::Message>(&found)) return std::move(*message);
        return switch_radio(frame, radios, app, *std::get<0>(found), on);
    });
}

std::string radio_info_json(const RadioInfo& info) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.field("name", info.name);
    w.field("state", info.state);
    w.end_object();
    return out;
}

}  // namespace orvel::wireless
