#include "tasks/runtime_frame.hpp"

#include "util/utf8.hpp"

namespace orvel::tasks {

namespace {

bool has_text(const std::optional<std::string>& text) { return text && !text->empty(); }

// The error object's own words: the restricted description when there is one, else the
// description of the detailed form, else the plain description. May be empty.
std::string object_message(const ErrorObject& error) {
    if (error.details) {
        if (has_text(error.details->restricted_description)) return *error.details->restricted_description;
        if (has_text(error.details->description)) return *error.details->description;
    }
    return error.description.value_or("");
}

std::string system_message(std::int32_t code, SystemMessages& messages) {
    auto id = static_cast<std::uint32_t>(code);
    const bool kernel_status = (id & kKernelStatusFlag) != 0;
    return messages.system_text(id & ~kKernelStatusFlag, kernel_status);
}

// Only the end is cut, and only tabs, line breaks, vertical tabs, form feeds and spaces.
std::string_view cut_trailing_space(std::string_view text) {
    const auto end = text.find_last_not_of("\t\n\v\f\r ");
    return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

}  // namespace

std::string winrt_error_text(const RuntimeFailure& failure, SystemMessages& messages) {
    const std::string raw = failure.error ? object_message(*failure.error) : system_message(failure.code, messages);
    return "Windows reported " + valid_utf8(cut_trailing_space(raw)) + ". Try Windows Settings.";
}

}  // namespace orvel::tasks
