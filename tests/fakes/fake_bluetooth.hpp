// Scripted Bluetooth queries: the records or the failure of each (transport, query), a pairing
// whose answers are set per test, and the queries asked, in order.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "wireless/devices.hpp"

namespace orvel::fakes {

// Left as it is, the script lets both pairing and unpairing succeed.
struct FakePairingScript {
    wireless::Result<std::int32_t> pair = wireless::kPaired;
    wireless::Result<std::int32_t> unpair = wireless::kUnpaired;
    std::optional<tasks::RuntimeFailure> start_failure;  // PairAsync itself fails
};

class FakePairing : public wireless::DevicePairing {
public:
    // The script is copied, so later changes to it do not reach this pairing. The log is only
    // referenced and must outlive the pairing.
    FakePairing(FakePairingScript script, std::vector<std::string>& log, std::string id)
        : script_(std::move(script)), log_(log), id_(std::move(id)) {}
    tasks::Started<std::int32_t> pair() override {
        log_.push_back("pair " + id_);
        // The call is logged even when it fails to start. This failure comes back in place of an
        // operation, while one set in `pair` arrives through the operation.
        if (script_.start_failure) return *script_.start_failure;
        auto operation = std::make_shared<tasks::AsyncOperation<std::int32_t>>();
        // The operation is finished before it is returned, so a test need not drive it.
        if (auto* f = std::get_if<tasks::RuntimeFailure>(&script_.pair))
            operation->fail(*f);
        else
            operation->complete(std::get<0>(script_.pair));
        return operation;
    }
    wireless::Result<std::int32_t> unpair() override {
        log_.push_back("unpair " + id_);
        return script_.unpair;
    }

private:
    FakePairingScript script_;
    std::vector<std::string>& log_;
    std::string id_;
};

// Every pairing it hands out writes to the same log, so queries and pairing calls appear in one
// order.
class FakeBluetooth : public wireless::BluetoothDevices {
public:
    using Answer = wireless::Result<std::vector<wireless::DeviceRecord>>;
    std::map<std::pair<bool, wireless::DeviceQuery>, Answer> answers;  // (le, query); absent: empty list
    FakePairingScript pairing_script;
    std::vector<std::string> log;  // "classic connected", ..., "pair <id>", "unpair <id>"

    Answer find_all(bool le, wireless::DeviceQuery query) override {
        // Indexed by the number of the DeviceQuery, so the order must match that enum: 1 logs
        // "paired".
        static constexpr const char* kQueries[] = {"connected", "paired", "unpaired"};
        log.push_back(std::string(le ? "le " : "classic ") + kQueries[static_cast<int>(query)]);
        auto it = answers.find({le, query});
        // The answer is copied out, so repeating a query gives the same one again.
        return it == answers.end() ? Answer{std::vector<wireless::DeviceRecord>{}} : it->second;
    }
    wireless::Result<std::shared_ptr<wireless::DevicePairing>> pairing(const wireless::DeviceRecord& device) override {
        return std::shared_ptr<wireless::DevicePairing>(std::make_shared<FakePairing>(pairing_script, log, device.id));
    }
};

}  // namespace orvel::fakes
