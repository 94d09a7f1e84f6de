// Scripted radios: a list of radios with their kinds, states and names, any of which may fail,
// and the access and change answers; what was asked is recorded.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "wireless/radios.hpp"

namespace orvel::fakes {

// Plays a radio service from values a test sets beforehand. Asking for the radios yields a list
// that reads the owner's scripts live, and fetching an element builds a new radio with its own
// copy of its script. Later edits to a script therefore reach the next fetch but not a radio
// already handed out. Lists and radios write back through a reference to the one FakeRadios, so it
// must outlive them.
struct RadioScript {
    wireless::Result<wireless::RadioKind> kind = wireless::RadioKind::WiFi;
    wireless::Result<std::int32_t> state = wireless::kRadioOn;
    wireless::Result<std::string> name = std::string("radio");
    bool element_fails = false;  // reading it from the list fails
    bool element_null = false;   // the list gives no object for it
};

class FakeRadios : public wireless::Radios {
public:
    std::optional<tasks::RuntimeFailure> list_failure;
    std::vector<RadioScript> radios;
    wireless::Result<wireless::RadioAccessStatus> access = wireless::RadioAccessStatus::Allowed;
    wireless::Result<wireless::RadioAccessStatus> change = wireless::RadioAccessStatus::Allowed;

    int lists = 0;
    int access_requests = 0;
    std::vector<std::pair<std::string, std::int32_t>> changes;  // radio name, state asked

    wireless::Result<std::unique_ptr<wireless::RadioList>> get_radios() override;
    // The operation is completed or failed before it is returned, so a caller never sees it
    // pending.
    tasks::Started<wireless::RadioAccessStatus> request_access() override {
        ++access_requests;
        auto operation = std::make_shared<tasks::AsyncOperation<wireless::RadioAccessStatus>>();
        if (auto* f = std::get_if<tasks::RuntimeFailure>(&access))
            operation->fail(*f);
        else
            operation->complete(std::get<0>(access));
        return operation;
    }
};

class FakeRadio : public wireless::Radio {
public:
    FakeRadio(FakeRadios& owner, const RadioScript& script) : owner_(owner), script_(script) {}
    wireless::Result<wireless::RadioKind> kind() override { return script_.kind; }
    wireless::Result<std::int32_t> state() override { return script_.state; }
    wireless::Result<std::string> name() override { return script_.name; }
    // Records the request even when the scripted answer is a failure. The radio's own state stays
    // as scripted, so state() gives the same answer after a change that was allowed.
    wireless::Result<wireless::RadioAccessStatus> set_state(std::int32_t state) override {
        // A radio whose name is scripted to fail is recorded under an empty name.
        const auto* name = std::get_if<std::string>(&script_.name);
        owner_.changes.emplace_back(name ? *name : "", state);
        return owner_.change;
    }

private:
    FakeRadios& owner_;
    RadioScript script_;
};

class FakeRadioList : public wireless::RadioList {
public:
    explicit FakeRadioList(FakeRadios& owner) : owner_(owner) {}
    wireless::Result<std::uint32_t> size() override { return static_cast<std::uint32_t>(owner_.radios.size()); }
    wireless::Result<std::unique_ptr<wireless::Radio>> get_at(std::uint32_t index) override {
        // An index past the end throws std::out_of_range instead of returning a failure.
        const auto& script = owner_.radios.at(index);
        if (script.element_fails)
            return tasks::RuntimeFailure{-1, tasks::ErrorObject{std::nullopt, "element " + std::to_string(index)}};
        // This is a successful result that holds a null pointer, distinct from the failure above,
        // which wins when both flags are set.
        if (script.element_null) return std::unique_ptr<wireless::Radio>{};
        return std::unique_ptr<wireless::Radio>(std::make_unique<FakeRadio>(owner_, script));
    }

private:
    FakeRadios& owner_;
};

inline wireless::Result<std::unique_ptr<wireless::RadioList>> FakeRadios::get_radios() {
    // Counted before the failure check, so refused requests count too.
    ++lists;
    if (list_failure) return *list_failure;
    return std::unique_ptr<wireless::RadioList>(std::make_unique<FakeRadioList>(*this));
}

}  // namespace orvel::fakes
