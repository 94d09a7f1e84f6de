// The sampler's services on Linux.
#include "sampler/drm.hpp"
#include "sampler/net_sysfs.hpp"
#include "sampler/sampler.hpp"
#include "sampler/system_procfs.hpp"
#include "sampler/wmi_linux.hpp"

namespace orvel {

// The cards are discovered once, and the pdh, dxgi and kmt services share that one list.
SamplerServices linux_sampler_services(std::string root) {
    SamplerServices s;
    auto cards = std::make_shared<std::vector<drm::Card>>(drm::discover_cards(root));
    s.reader = std::make_unique<ProcSystemReader>(root);
    auto net = std::make_unique<SysfsNetwork>(root);
    // The table keeps a reference to the network object, so it is made before the pointer is moved
    // away; the move leaves the object itself in place.
    s.iphlp = std::make_unique<SysfsInterfaceTable>(*net);
    s.network = std::move(net);
    s.pdh = std::make_unique<drm::Pdh>(root, cards);
    s.wmi = std::make_unique<LinuxWmi>(root);
    s.dxgi = std::make_unique<drm::Factory>(cards);
    s.kmt = std::make_unique<drm::Kmt>(cards);
    return s;
}

}  // namespace orvel
