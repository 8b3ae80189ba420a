/*
 * Checks one program file against the update server. VNCheckForNewExeFile determines the local
 * version, then takes either a fallback that looks only at the suite folder (when the server's
 * version is below kSocketRouteVersion, including no answer) or the SocketRoute. SocketRoute
 * connects and asks which version is on offer, waiting through a server-side fetch when the server
 * announces one. It then compares that version with the local file and the suite copy, and
 * requests the file until DownloadResult or DownloadFailed is set. All waits run on the form and
 * end on State flags set by its receiver and timers. finalReport turns a failure into a message,
 * and into kCheckCurrent when the target file exists.
 */
#include "update/updatecheck.h"

#include "db/connectionsetup.h"
#include "progress/progresswindow.h"
#include "toolkit/dialogs.h"
#include "update/failedattempts.h"
#include "update/replacefile.h"
#include "update/tfrmupdateprogram.h"
#include "update/versionnumbers.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <exception>

namespace {

using namespace std::chrono_literals;

// The suite copy of `name`; empty without a suite folder, so that a bare name never finds a
// file in the working folder.
QString suiteCopyOf(const QString &name)
{
    return Toolkit().SuiteFolder.isEmpty() ? QString() : Toolkit().SuiteFolder + name;
}

// Hands over to the suite copy of the running program: kCheckHandedOver; kCheckFailed when it
// may not take over (it would be this program again); kCheckNotStored, after telling the user,
// when it could not be started.
int handOver(const QString &name)
{
    switch (HandOverToSuiteCopy(BuildRestartParameters())) {
    case HandOver::Started:
        return kCheckHandedOver;
    case HandOver::NotAllowed:
        return kCheckFailed;
    case HandOver::Failed:
        // Only a failed start falls through to the message; a refused hand-over returns
        // kCheckFailed so the caller can try downloading.
        break;
    }
    TellNotStored(name, Translate(QStringLiteral("Den nya versionen gick inte att starta.")));
    return kCheckNotStored;
}

void tellNoContact(const QString &limit)
{
    ShowInfo(Translate(QStringLiteral("Det blev ingen kontakt med uppdateringsservern inom den "
                                      "inställda tiden ")) +
             limit + u'.');
}

// One run of the socket route for a single target; it keeps references to the form and its State
// only for the duration of Run.
class SocketRoute
{
public:
    SocketRoute(TfrmUpdateProgram &form, qint64 localVersion, bool targetIsRunning)
        : m_form(form), m_state(form.State), m_local(localVersion),
          m_targetIsRunning(targetIsRunning), m_name(QFileInfo(form.State.TargetFile).fileName())
    {}

    int Run()
    {
        ShowProgressWindow(QStringLiteral("Uppdaterar"), downloadText());
        if (!connect())
            return kCheckFailed;
        if (!askVersion())
            return kCheckFailed;
        return compareAndFetch();
    }

private:
    QString downloadText() const
    {
        return QStringLiteral("Laddar ner ny version av ") + m_name + QStringLiteral(", vänta...");
    }

    // Waits for a reply; false, after telling about a time-out, when the limit or a refusal
    // came first.
    bool waitFor(const std::function<bool()> &done, const QString &limit)
    {
        // ServerRefused ends every wait at once; the receiver sets it for an error reply with 213
        // or for any unrecognised error text, after which no answer follows.
        m_form.WaitUntil([&] { return m_state.TimedOut || m_state.ServerRefused || done(); });
        if (!m_state.TimedOut && !m_state.ServerRefused)
            return true;
        // Stopped only on failure; on success the next step restarts the timer with its own limit.
        m_form.UpdateTimer->stop();
        // A refusal has already been recorded in ServerErrorText or shown by the receiver, so only
        // a time-out is reported here.
        if (m_state.TimedOut)
            tellNoContact(limit);
        return false;
    }

    bool connect()
    {
        // Every check begins on a new connection made from the current settings, and OpenSocket
        // also resets the receiver.
        if (m_form.Connected())
            m_form.CloseSocket();
        m_form.ConfigureUpdateSocket();
        // Every flag that a later wait reads is cleared before OpenSocket, so none of them carries
        // over from an earlier check.
        m_state.ServerFetching = false;
        m_state.SocketFailed = false;
        m_state.ServerRefused = false;
        m_state.TimedOut = false;
        m_state.ServerReady = false;
        m_state.DownloadFailed = false;
        m_state.ServerErrorText.clear();
        m_form.RestartUpdateTimer(TfrmUpdateProgram::ReplyTime());
        m_state.DownloadResult = 0;
        m_form.OpenSocket();
        m_form.WaitUntil(
            [this] { return m_state.TimedOut || m_form.Connected() || m_state.SocketFailed; });
        if (m_state.SocketFailed) {
            // Pending events are delivered once before the failed socket is disconnected and
            // replaced.
            QCoreApplication::processEvents();
            m_form.ReplaceUpdateSocket();
        }
        if (m_state.TimedOut) {
            m_form.UpdateTimer->stop();
            tellNoContact(QStringLiteral("(5s)"));
            return false;
        }
        // After an error without a time-out, this returns false without a message of its own;
        // finalReport decides what the user sees.
        return m_form.Connected();
    }

    bool askVersion()
    {
        m_form.RestartUpdateTimer(TfrmUpdateProgram::ReplyTime());
        m_state.ReplyReady = false;
        m_form.Send(TfrmUpdateProgram::NewVersionRequest(m_name));
        // The first answer is either the version (ReplyReady) or a fetch notice (ServerFetching,
        // set by error text containing 209 or 210).
        if (!waitFor([this] { return m_state.ServerFetching || m_state.ReplyReady; },
                     QStringLiteral("(5s)")))
            return false;
        // A version reply takes precedence over a fetch notice; only a bare fetch notice leads to
        // the longer wait.
        if (!m_state.ServerFetching || m_state.ReplyReady)
            return true;
        // The server fetches the version first; it tells when it has it.
        ShowProgressWindow(QStringLiteral("Uppdaterar"),
                           QStringLiteral("Servern laddar ner ny version av ") + m_name +
                               QStringLiteral(", vänta..."));
        // ServerReady is set by error text containing 212; the version is then asked for again,
        // with the short limit.
        m_form.RestartUpdateTimer(TfrmUpdateProgram::FetchTime());
        if (!waitFor([this] { return m_state.ServerReady; }, QStringLiteral("(30s)")))
            return false;
        m_form.RestartUpdateTimer(TfrmUpdateProgram::ReplyTime());
        m_state.ReplyReady = false;
        m_form.Send(TfrmUpdateProgram::NewVersionRequest(m_name));
        return waitFor([this] { return m_state.ReplyReady; }, QStringLiteral("(5s)"));
    }

    int compareAndFetch()
    {
        if (!m_state.ReplyReady)
            return kCheckFailed;
        m_form.UpdateTimer->stop();
        // A reply that VersionNumberOf cannot read counts as the local version, so it ends as
        // kCheckCurrent instead of a download.
        const qint64 offered = VersionNumberOf(m_state.ReplyText).value_or(m_local);
        if (offered <= m_local) {
            // A version that is in place did not fail after all (the script way counts its
            // attempt before the process ends).
            if (const FailedAttempts failed = ReadFailedAttempts(m_name);
                failed.version != 0 && failed.version <= m_local)
                ForgetFailedAttempts(m_name);
            return kCheckCurrent;
        }
        const QString suiteCopy = suiteCopyOf(m_name);
        // For a running target, a suite copy is handed over only when its version is exactly the
        // offered one. For example, with local 3980 and offered 3990, a suite copy of 3990 is
        // started. If the hand-over is not allowed, the download follows. For a target that is not
        // running, a suite copy of the offered version counts as current.
        if (QFileInfo::exists(suiteCopy) && m_targetIsRunning) {
            if (PlainVersionNumber(suiteCopy) == offered) {
                const int result = handOver(m_name);
                if (result != kCheckFailed)
                    return result;
            }
        } else if (QFileInfo::exists(suiteCopy) && FileVersionNumber(suiteCopy) == offered) {
            return kCheckCurrent;
        }
        // A replacement with this version failed several times: not again until another
        // version comes or staff clear the memory.
        if (!MayTryVersion(m_name, offered))
            return kCheckCurrent;
        return download(offered);
    }

    int download(qint64 offered)
    {
        ShowProgressWindow(QStringLiteral("Uppdaterar"), downloadText());
        m_state.OfferedVersion = offered;
        m_state.DownloadResult = 0;
        m_state.DownloadFailed = false;
        // Only now is a file frame taken; any other is dropped.
        m_state.FileRequested = true;
        m_form.Send(TfrmUpdateProgram::NewClientRequest(m_name));
        m_form.RestartUpdateTimer(TfrmUpdateProgram::FetchTime());
        // FetchTime applies to silence, not to the whole transfer, because FileChunkArrived
        // restarts UpdateTimer on each chunk. An oversized reply sets DownloadFailed and ends the
        // wait at once.
        const bool arrived =
            waitFor([this] { return m_state.DownloadResult != 0 || m_state.DownloadFailed; },
                    QStringLiteral("(30s)"));
        // Cleared whatever the outcome, so a file frame that arrives late is not placed.
        m_state.FileRequested = false;
        if (!arrived)
            return kCheckFailed;
        m_form.UpdateTimer->stop();
        return m_state.DownloadFailed ? kCheckFailed : m_state.DownloadResult;
    }

    TfrmUpdateProgram &m_form;
    UpdateState &m_state;
    const qint64 m_local;
    const bool m_targetIsRunning;
    const QString m_name;
};

// Only kCheckFailed is changed. When the target file exists, the failure is reported and becomes
// kCheckCurrent so the caller uses the file it has; otherwise a message appears only when the
// server sent error text.
int finalReport(int result, const UpdateState &state)
{
    CloseProgressWindow();
    if (result != kCheckFailed)
        return result;
    const QString name = QFileInfo(state.TargetFile).fileName();
    const QString errors = state.ServerErrorText.isEmpty()
                               ? QString()
                               : QStringLiteral("\r\r") + Translate(QStringLiteral("Felet är:")) +
                                     u' ' + state.ServerErrorText;
    if (QFileInfo::exists(state.TargetFile)) {
        ShowInfo(Translate(QStringLiteral("Det gick inte kontrollera senaste verionen av")) + u' ' +
                 name + Translate(QStringLiteral(" mot servern!")) + errors);
        return kCheckCurrent;
    }
    if (!state.ServerErrorText.isEmpty())
        ShowInfo(Translate(QStringLiteral("Det gick inte att ladda ner senaste versionen av")) +
                 u' ' + name + u'!' + errors);
    return result;
}

// Decides from the suite copy alone. For a running target, it hands over when the suite copy's
// plain version is higher, for example local 3980 and suite 3990; an equal or older copy fails.
// For a target that is not running, the result is current unless the suite copy is older than the
// local file.
int fallbackRoute(const QString &path, qint64 localVersion, bool targetIsRunning,
                  const QString &name)
{
    const QString suiteCopy = suiteCopyOf(name);
    if (QFileInfo::exists(suiteCopy) && targetIsRunning) {
        if (PlainVersionNumber(suiteCopy) <= localVersion)
            return kCheckFailed;
        return handOver(name);
    }
    if (QFileInfo::exists(suiteCopy))
        return FileVersionNumber(suiteCopy) < localVersion ? kCheckFailed : kCheckCurrent;
    return QFileInfo::exists(path) ? kCheckCurrent : kCheckFailed;
}

} // namespace

int VNCheckForNewExeFile(QString &path)
{
    if (path.isEmpty())
        path = RunningProgramPath();
    TfrmUpdateProgram *form = UpdateProgram();
    // Without a registered form there is no socket; the result rests only on whether the file
    // exists.
    if (!form)
        return QFileInfo::exists(path) ? kCheckCurrent : kCheckFailed;
    UpdateState &state = form->State;
    state.TargetFile = path;
    const QString name = QFileInfo(path).fileName();
    // Stays 0 when neither the target nor a copy in the start folder exists, so any offered
    // version counts as newer.
    qint64 local = 0;
    if (QFileInfo::exists(state.TargetFile)) {
        local = FileVersionNumber(state.TargetFile);
    } else if (const QString inStart = Toolkit().StartFolder + name; QFileInfo::exists(inStart)) {
        path = inStart;
        local = FileVersionNumber(inStart);
    }
    // Compares State.TargetFile, the path before any switch to the start folder, with the running
    // program.
    const bool targetIsRunning = state.TargetFile == RunningProgramPath();

    // A server that is not configured or gives no answer yields 0 and so takes the fallback; the
    // socket opened by the version question is closed first.
    if (form->GetUpdateServerVersion() < kSocketRouteVersion) {
        form->CloseSocket();
        return fallbackRoute(path, local, targetIsRunning, name);
    }

    int result = kCheckFailed;
    QString failure;
    try {
        // The exception is caught so that the cleanup below always runs; its text is shown after
        // finalReport's message.
        result = SocketRoute(*form, local, targetIsRunning).Run();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    // Nothing the server sends after the check can reach the kiosk.
    state.FileRequested = false;
    // The timer is stopped and the socket closed, so no time-out or late reply changes State after
    // the check.
    form->UpdateTimer->stop();
    form->CloseSocket();
    result = finalReport(result, state);
    if (!failure.isEmpty())
        ShowInfo(Translate(QStringLiteral("Error in VNCheckForNewExeFile!\r\r") + failure));
    return result;
}
