/*
 * Builds the services the sampler loop reads from and runs that loop on the calling thread. The
 * graphics cards are discovered once, and the counter, adapter and kernel-query services share
 * that one vector.
 */
#include "sampler/linux/services.hpp"

#include <pthread.h>
#include <thread>

#include "sampler/linux/drm.hpp"
#include "sampler/linux/hwmon.hpp"
#include "sampler/linux/procfs.hpp"
#include "sampler/linux/sysfs_net.hpp"
#include "sampler/linux/wmi.hpp"

namespace orvel {

SamplerServices linux_sampler_services(std::string root) {
    SamplerServices s;
    auto cards = std::make_shared<std::vector<drm::Card>>(drm::discover_cards(root));
    s.reader = std::make_unique<ProcSystemReader>(root);
    auto net = std::make_unique<SysfsNetwork>(root);
    // Built while net still owns the object, since *net would dereference null after the move;
    // moving the pointer leaves the object at its address.
    s.iphlp = std::make_unique<SysfsInterfaceTable>(*net);
    s.network = std::move(net);
    s.pdh = std::make_unique<drm::Pdh>(root, cards);
    s.wmi = std::make_unique<LinuxWmi>(root);
    s.temperatures = hwmon_temperatures(root);
    s.dxgi = std::make_unique<drm::Factory>(cards);
    s.kmt = std::make_unique<drm::Kmt>(cards);
    return s;
}

void sampler_thread_entry(std::shared_ptr<shell::Emitter> app, std::shared_ptr<State> state) {
    if (!app || !state) return;
    // Linux allows 15 characters in a thread name and refuses longer ones; this one has 13.
    pthread_setname_np(pthread_self(), "orvel-sampler");
    sampler_loop(*app, *state, linux_sampler_services(),
                 [](SteadyClock::time_point t) { std::this_thread::sleep_until(t); });
}

}  // namespace orvel
