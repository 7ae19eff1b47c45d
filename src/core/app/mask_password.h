#pragma once

#include <string>
#include <string_view>

namespace qova {

// The address with the password of its user part hidden: "user:pass@host"
// becomes "user:***@host". Only the part before the path counts, so an "@" in
// a path or query is left alone. An address without a password comes back as is.
std::string MaskPassword(std::string_view address);

} // namespace qova
