/*
 * Renders an address as dotted decimal, octets in stored order, such as 1.1.1.1.
 */
#include "state/state.hpp"

namespace orvel {

std::string Ipv4::to_string() const {
    std::string out;
    for (std::size_t i = 0; i < octets.size(); ++i) {
        if (i) out.push_back('.');
        out.append(std::to_string(octets[i]));
    }
    return out;
}

}  // namespace orvel
