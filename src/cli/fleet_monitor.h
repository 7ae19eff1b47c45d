#pragma once

#include "monitor_arguments.h"

namespace qova::net {
class CancelSignal;
}

namespace qova::cli {

// Polls many sites in one process; see `qova-cli monitor --help`. `stop` ends
// it; `reloadFd` (an eventfd, -1 for none) becomes readable when the sites
// file is to be read again. Returns the exit status.
int RunFleet(const MonitorArguments& args, const net::CancelSignal& stop, int reloadFd);

} // namespace qova::cli
