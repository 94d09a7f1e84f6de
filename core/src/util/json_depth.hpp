// How deeply a JSON text nests, checked before anything builds a tree of it: a tree deep enough
// to exhaust the stack must never be built, copied or written out again.
#pragma once

#include <string_view>

namespace orvel {

// The deepest nesting any reader of outside JSON accepts: arrays and objects, the outermost one
// included.
inline constexpr int kMaxJsonDepth = 128;

// False when arrays and objects in `text` nest deeper than `limit`. Brackets inside strings do not
// count; the text is not otherwise checked.
bool json_depth_within(std::string_view text, int limit = kMaxJsonDepth);

}  // namespace orvel
