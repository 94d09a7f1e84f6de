// What the radio and Bluetooth seams share: a call into the runtime gives its value or the
// runtime failure (result code and error object) that the job turns into its text.
#pragma once

#include <variant>

#include "tasks/job.hpp"
#include "tasks/runtime_frame.hpp"

namespace orvel::wireless {

template <class T>
using Result = std::variant<T, tasks::RuntimeFailure>;

// A call that reported success but gave no object: a failure with code 0 and no error object.
inline tasks::RuntimeFailure no_object() { return tasks::RuntimeFailure{0, std::nullopt}; }

// The job's answer for a failure: "Windows reported {}. Try Windows Settings.".
inline tasks::Message text_of(const tasks::RuntimeFailure& failure, tasks::SystemMessages& messages) {
    return tasks::Message{tasks::winrt_error_text(failure, messages)};
}

}  // namespace orvel::wireless
