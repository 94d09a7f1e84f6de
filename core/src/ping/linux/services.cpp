/*
 * Names the calling thread, then runs the probe loop over a socket service that lives as long as
 * the loop.
 */
#include "ping/linux/services.hpp"

#include <pthread.h>

#include "ping/linux/icmp_socket.hpp"
#include "ping/ping.hpp"

namespace orvel {

void ping_thread_entry(std::shared_ptr<State> state) {
    if (!state) return;
    pthread_setname_np(pthread_self(), "orvel-ping");
    icmp::SocketApi api;
    ping_loop(*state, api);
}

}  // namespace orvel
