/*
 * Closes the registered database connections before a sleep and reopens them after a wake,
 * following each through the id it got at registration. HandleSuspend closes every open one and
 * tags it. HandleResume waits, then reconnectTagged reopens each tagged connection and asks the
 * user through AskYesNo whether to retry when an attempt throws. The outcome either shows a notice
 * and runs the after-reconnect function, or lists the failures and calls the terminate function
 * with 1. The registry, the wait, both replaceable functions and the resume state are
 * function-local statics shared by all these calls.
 */
#include "toolkit/powerhandling.h"

#include "toolkit/dialogs.h"
#include "toolkit/pause.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Ids come from a counter that only grows, so an id removed from the registry never names a later
// connection.
struct Registered
{
    int id;
    PowerConnection connection;
};

std::vector<Registered> &registry()
{
    static std::vector<Registered> connections;
    return connections;
}

std::chrono::milliseconds &resumeWait()
{
    static std::chrono::milliseconds wait = kResumeWait;
    return wait;
}

// QCoreApplication::exit only asks the event loop to return. std::_Exit runs no atexit handlers or
// static destructors, so buffered C output is flushed by hand first.
void terminateProcess(int exitCode)
{
    QCoreApplication::exit(exitCode);
    std::fflush(nullptr);
    // At once: nothing of the program may run on with its connections gone.
    std::_Exit(exitCode);
}

TerminateFunction &terminateFunction()
{
    static TerminateFunction terminate = terminateProcess;
    return terminate;
}

// The pointer is into the vector and is good only until the registry next changes, so callers look
// again after any step that may let events run.
const PowerConnection *find(int id)
{
    const auto &connections = registry();
    const auto it = std::find_if(connections.begin(), connections.end(),
                                 [id](const Registered &r) { return r.id == id; });
    return it == connections.end() ? nullptr : &it->connection;
}

// Owners may unregister while a dialog of the wake handling is open, so connections are
// followed by id and every call looks its connection up afresh. The function is copied before
// the call: the registry may change during it.
template <typename Result, typename... Args>
Result call(int id, std::function<Result(Args...)> PowerConnection::*member, Args... args)
{
    // An unregistered id or an unset member gives Result(): false for isOpen, 0 for tag, an empty
    // string for connectionString, and nothing for void members.
    const PowerConnection *connection = find(id);
    if (!connection || !(connection->*member))
        return Result();
    const std::function<Result(Args...)> function = connection->*member;
    return function(args...);
}

// A snapshot of the ids, so that registrations and removals made while a dialog is open do not
// disturb the loops over it.
std::vector<int> registeredIds()
{
    std::vector<int> ids;
    for (const Registered &r : registry())
        ids.push_back(r.id);
    return ids;
}

// Nothing on success, else the failure's message.
std::optional<QString> attempt(int id, bool closeFirst)
{
    // Only std::exception is caught here; anything else propagates out through HandleResume.
    try {
        if (closeFirst)
            call(id, &PowerConnection::close);
        call(id, &PowerConnection::openAndBeginTransaction);
        return std::nullopt;
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
}

struct ReconnectOutcome
{
    bool allReconnected = true;
    int count = 0;
    QString failures;
};

ReconnectOutcome reconnectTagged()
{
    ReconnectOutcome outcome;
    for (const int id : registeredIds()) {
        // A connection whose tag is not kClosedForSleepTag is skipped; that includes one that was
        // never closed for a sleep and one whose tag member is unset, which reads as 0.
        if (!find(id) || call(id, &PowerConnection::tag) != kClosedForSleepTag)
            continue;
        const std::optional<QString> error = attempt(id, true);
        if (!error) {
            ++outcome.count;
            continue;
        }
        // The failure's own message sits between "\r\r" separators, which TranslateKioskText can
        // translate line by line.
        const int answer = AskYesNo(
            QStringLiteral("Databasanslutningen har avbrutits på ett felaktigt sätt!\rOch det "
                           "automatiska återanslutningsförsöket resulterade i följande fel:") +
            QStringLiteral("\r\r") + *error + QStringLiteral("\r\r") +
            QStringLiteral("Försöka ansluta igen?"));
        if (!find(id))
            continue; // its owner went away meanwhile
        if (answer != mrYes) {
            // A failed attempt may have left it open without a transaction.
            call(id, &PowerConnection::close);
            continue;
        }
        // A retry that throws again is recorded as a failure, and the connection is closed.
        if (!attempt(id, false))
            continue;
        const PowerConnection *connection = find(id);
        outcome.failures += QStringLiteral("Det gick inte att återansluta") + u' ' +
                            connection->ownerName + u'.' + connection->connectionName + u'!' +
                            u'\r' + QStringLiteral("ConnectionString = ") +
                            call(id, &PowerConnection::connectionString) + QStringLiteral("\r\r");
        // One failed connection is enough to end the program after the loop.
        outcome.allReconnected = false;
        call(id, &PowerConnection::close);
    }
    return outcome;
}

AfterReconnectFunction &afterReconnect()
{
    static AfterReconnectFunction function;
    return function;
}

// running makes a wake that arrives during the handling only set again instead of starting a
// second handling.
struct ResumeState
{
    bool running = false;
    bool again = false; // another wake came while one was handled
};

ResumeState &resumeState()
{
    static ResumeState state;
    return state;
}

} // namespace

void SetResumeWait(std::chrono::milliseconds wait)
{
    resumeWait() = wait;
}

std::chrono::milliseconds ResumeWait()
{
    return resumeWait();
}

// The counter starts at 0 and is pre-incremented, so the first id is 1.
int RegisterPowerConnection(PowerConnection connection)
{
    static int lastId = 0;
    const int id = ++lastId;
    registry().push_back({id, std::move(connection)});
    return id;
}

// An id that is not registered removes nothing.
void UnregisterPowerConnection(int id)
{
    auto &connections = registry();
    connections.erase(std::remove_if(connections.begin(), connections.end(),
                                     [id](const Registered &r) { return r.id == id; }),
                      connections.end());
}

TerminateFunction SetTerminateFunction(TerminateFunction terminate)
{
    TerminateFunction previous = std::move(terminateFunction());
    // A null argument puts terminateProcess back, so the call at the end of HandleResume always
    // has a function to call.
    terminateFunction() = terminate ? std::move(terminate) : TerminateFunction(terminateProcess);
    return previous;
}

AfterReconnectFunction SetAfterReconnect(AfterReconnectFunction function)
{
    // std::exchange stores the new function and returns the one it replaces.
    return std::exchange(afterReconnect(), std::move(function));
}

void HandleSuspend()
{
    for (const int id : registeredIds()) {
        // A connection that is already closed keeps whatever tag it had, so an earlier
        // kClosedForSleepTag still gets it reopened.
        if (!call(id, &PowerConnection::isOpen))
            continue;
        call(id, &PowerConnection::close);
        call(id, &PowerConnection::setTag, kClosedForSleepTag);
    }
}

void HandleResume()
{
    ResumeState &state = resumeState();
    // The wait and the dialogs let events in, among them the next sleep and wake; that wake
    // restarts the handling under way rather than reconnecting alongside it.
    if (state.running) {
        state.again = true;
        return;
    }
    state.running = true;
    ReconnectOutcome outcome;
    try {
        // Each pass waits the full ResumeWait again and reconnects every tagged connection. Only
        // the last pass's outcome is reported.
        do {
            state.again = false;
            WaitWithoutUserInput(resumeWait());
            outcome = reconnectTagged();
        } while (state.again);
    } catch (...) {
        state.running = false;
        throw;
    }
    state.running = false;

    if (outcome.allReconnected) {
        // Example: three connections reopened give "Programmet har återanslutit 3 anslutningar
        // till databasen. …".
        ShowNotice(QStringLiteral("Programmet har återanslutit") + u' ' +
                   QString::number(outcome.count) + u' ' +
                   QStringLiteral("anslutningar till databasen. Kontrollera att ingen data "
                                  "förlorats."));
        // Copied: the function may replace itself.
        if (const AfterReconnectFunction reopen = afterReconnect())
            reopen();
        return;
    }
    ShowNotice(QStringLiteral("Det gick inte att ansluta till databasen igen. Programmet "
                              "avslutas.") +
               QStringLiteral("\r\r") + outcome.failures);
    // The default never returns. A replacement that returns simply lets HandleResume end.
    terminateFunction()(1);
}
