#pragma once

#include "net/resolver.h"

#include <string>

namespace qova {

// This machine's name for HELO/EHLO and Message-Id: fully qualified where the
// system knows it, else the plain host name, else "localhost". Only letters,
// digits, "." and "-" survive, so it is always a safe word on the wire. Looked
// up once per process; the lookup is bounded so a dead name server cannot
// hold the first mail.
const std::string& LocalHostName();

// The name for HELO/EHLO: the host's fully qualified name, or, when it has
// none (no dot), the address literal of the connection's own end ("[192.0.2.10]",
// "[IPv6:2001:db8::1]"), as RFC 5321 asks; many servers refuse a bare "vm".
// `local` is null when the local address is unknown.
std::string HeloName(const std::string& hostName, const net::SocketAddress* local);

// The same cleaning for a name from elsewhere; empty when nothing survives.
std::string CleanHostName(const std::string& name);

} // namespace qova
