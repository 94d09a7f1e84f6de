#include "util/named_thread.hpp"

#include <pthread.h>

#include <system_error>
#include <utility>

namespace orvel {

std::optional<std::thread> start_named_thread(const char* name, std::function<void()> body,
                                              std::string* error) {
    try {
        // The thread names itself before its body runs, so it is never seen unnamed.
        return std::thread([name, body = std::move(body)] {
            pthread_setname_np(pthread_self(), name);
            body();
        });
    } catch (const std::system_error& e) {
        if (error) *error = e.code().message();
        return std::nullopt;
    }
}

}  // namespace orvel
