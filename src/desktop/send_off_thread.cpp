#include "send_off_thread.h"

#include <QThread>
#include <signal.h>
#include <utility>

namespace qova::desktop {

void SendOffThread(QObject* receiver, std::function<void()> send, std::function<void()> done) {
    QThread* worker = QThread::create([send = std::move(send)] {
        // A server that hangs up while TLS writes must fail the send, not end
        // the program; the signal is blocked for this thread alone.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        send();
    });
    QObject::connect(worker, &QThread::finished, receiver, std::move(done));
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

} // namespace qova::desktop
