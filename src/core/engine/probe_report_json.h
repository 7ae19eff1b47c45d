#pragma once

#include "engine/probe_result.h"
#include "engine/verdict.h"

#include <string>
#include <string_view>

namespace qova {

// One probe as the JSON object of `qova-cli probe --json`.
std::string ProbeJson(const std::string& shownAddress, Verdict verdict, const ProbeResult& result);

} // namespace qova
