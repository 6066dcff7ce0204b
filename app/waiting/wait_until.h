#pragma once

#include <QDeadlineTimer>
#include <QEventLoop>
#include <functional>

// The one place of the program that lets pending events run. Every handler that waits for
// something (a decode, a write on a thread, the folder scan, a first paint) waits here, so
// the handlers that may run nested inside one another are found from one function.
namespace waiting {

// Runs events, sleeping while none are pending, until condition() is true or the deadline
// has passed; condition() is asked before the first turn and after each. True when the
// condition came true. flags narrow the events that run (ExcludeUserInputEvents keeps what
// the user types or clicks waiting until the wait has ended).
bool waitUntil(const std::function<bool()>& condition,
               QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever),
               QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);

// Runs the events that are pending now, and returns without waiting for more.
void runPendingEvents();

} // namespace waiting
