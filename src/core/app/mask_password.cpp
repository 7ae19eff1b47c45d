/*
 * Hides the password in an address's user part by cutting between the first colon after the scheme
 * and the last "@" before the path.
 */
#include "app/mask_password.h"

namespace qova {

std::string MaskPassword(std::string_view address) {
    size_t authority = 0;
    // Without "://", the search starts at index 0. "u:p@host" still masks to "u:***@host".
    if (size_t scheme = address.find("://"); scheme != std::string_view::npos) {
        authority = scheme + 3;
    }
    size_t end = address.find_first_of("/?#", authority);
    if (end == std::string_view::npos) {
        end = address.size();
    }
    // The last "@" ends the user part: a password may itself hold an "@".
    size_t at = address.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string_view::npos || at < authority) {
        return std::string(address);
    }
    size_t colon = address.find(':', authority);
    if (colon == std::string_view::npos || colon > at) {
        return std::string(address);
    }
    std::string masked(address.substr(0, colon + 1));
    masked += "***";
    masked += address.substr(at);
    return masked;
}

} // namespace qova
