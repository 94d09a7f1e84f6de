/*
 * Makes a process name fit an unquoted CSV field: UTF-8 is repaired first, so the byte-wise
 * replacement touches only whole ASCII characters.
 */
#include "app_name.hpp"

#include "util/utf8.hpp"

namespace orvel::frametool {

std::string application_column(std::string_view comm) {
    std::string name = valid_utf8(without_cut_character(comm));
    for (char& ch : name) {
        if (ch == ',' || ch == '"' || static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = '_';
    }
    return name.empty() ? "unknown" : name;
}

}  // namespace orvel::frametool
