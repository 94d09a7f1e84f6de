// Text properties in COMPOUND_TEXT, as Xt and Xaw programs set their titles, converted by libX11.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvel::tasks {

// The UTF-8 form of a COMPOUND_TEXT value (its first text when it holds a list); nothing when
// libX11 cannot convert it. `display` names the server ($DISPLAY when null).
std::optional<std::string> compound_text_to_utf8(std::string_view value, const char* display);

}  // namespace orvel::tasks
