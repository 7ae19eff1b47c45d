#pragma once

#include "mail/mailer.h"

#include <string>

namespace qova {

// Why a mail did not go, on one line: "no mail server is set" plainly, else
// "failed at STEP: REPLY DETAIL" with the server's reply without its line end.
std::string FailureText(const MailOutcome& outcome);

// The recipients the server refused, on one line:
// "bad@example.org (550 5.1.1 no such user)"; empty when it took them all.
std::string RefusedText(const MailOutcome& outcome);

} // namespace qova
