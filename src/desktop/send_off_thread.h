#pragma once

#include <functional>

class QObject;

namespace qova::desktop {

// Runs SEND on a thread of its own, then DONE on the thread of RECEIVER; a
// receiver gone meanwhile never hears of it. A send may take as long as its
// time limits allow, and the window keeps answering all the while.
void SendOffThread(QObject* receiver, std::function<void()> send, std::function<void()> done);

} // namespace qova::desktop
