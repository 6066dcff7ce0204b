#include "app/waiting/wait_until.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>

namespace waiting {

namespace {

// A wait wakes at least this often to ask its condition again, so that a condition that
// comes true without an event of its own is seen soon, and a wait never spins.
constexpr qint64 kWakeMs = 20;

void runEvents(QEventLoop::ProcessEventsFlags flags) {
    QCoreApplication::processEvents(flags);
}

} // namespace

bool waitUntil(const std::function<bool()>& condition, QDeadlineTimer deadline,
               QEventLoop::ProcessEventsFlags flags) {
    QTimer wake;
    wake.setSingleShot(true);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        const qint64 left = deadline.isForever() ? kWakeMs : deadline.remainingTime();
        wake.start(int(std::clamp<qint64>(left, 0, kWakeMs)));
        runEvents(flags | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void runPendingEvents() {
    runEvents(QEventLoop::AllEvents);
}

} // namespace waiting
