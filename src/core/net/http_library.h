#pragma once

namespace qova::net {

// Sets libcurl up for the process, once, whichever thread asks first: the
// probe and the webhook both use it, from the engine or the poll threads.
void EnsureHttpLibrary();

} // namespace qova::net
