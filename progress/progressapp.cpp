#include "progress/progressapp.h"

#include "db/connectionsetup.h"
#include "db/openquery.h"
#include "db/vnadoquery.h"
#include "platform/windowmessages.h"
#include "progress/progresswindow.h"
#include "toolkit/vennictools.h"
#include "update/updatecheck.h"
#include "widgets/prepareform.h"
#include "widgets/versionrecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QTimer>

namespace {

namespace platform = vn::platform;

ProgressAppState &app()
{
    static ProgressAppState known = [] {
        ProgressAppState state;
        state.startedFromSuite = StartedFromSuite(QCoreApplication::arguments());
        return state;
    }();
    return known;
}

bool isFile(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// The suite folder, then the start folder; the suite folder again when neither has the file.
QString candidatePath()
{
    const QString inSuite = Toolkit().SuiteFolder + kProgressAppFile;
    if (isFile(inSuite))
        return inSuite;
    const QString inStart = Toolkit().StartFolder + kProgressAppFile;
    if (isFile(inStart))
        return inStart;
    return inSuite;
}

int readVersion(const QString &path)
{
    const std::optional<VersionRecord> record = ReadVersionRecord(path);
    return record ? ProgressAppVersionNumber(record->value(QStringLiteral("FileVersion"))) : 0;
}

// The window the application knows this program by: the toolkit's hidden form, which lives for
// the whole run.
quintptr applicationWindow()
{
    TfrmVennicTools *form = frmVennicTools();
    return form ? static_cast<quintptr>(form->winId()) : 0;
}

QTimer *startGuard()
{
    TfrmVennicTools *form = frmVennicTools();
    return form ? form->StartProgressAppTimer : nullptr;
}

// Cut rather than left out: the beginning of a long status text still tells the user something.
QString atomText(const QString &text)
{
    if (text.size() <= kAtomTextLimit)
        return text;
    qsizetype length = kAtomTextLimit;
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

void sendText(quintptr window, unsigned message, const QString &text)
{
    if (message != 0)
        platform::SendTextMessage(window, message, atomText(text), kShowProgressSendMs);
}

void sendValue(quintptr window, unsigned message, quintptr value, int timeoutMs)
{
    if (message != 0)
        platform::SendValueMessage(window, message, value, timeoutMs);
}

void showBusyCursor()
{
    if (!QGuiApplication::overrideCursor())
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

bool connectionOpen(const TVNAdoQuery *query)
{
    return query->Connection() && query->Connection()->Connected();
}

// Finds the application and, once per run unless the suite keeps it current, brings it up to
// date through the update check. Leaves the path empty when there is no file to use.
void searchAndUpdate()
{
    ProgressAppState &known = app();
    const TVNAdoQuery *query = SharedQuery();
    const QString candidate = candidatePath();
    if (!query)
        known.path = candidate;
    if (!query || connectionOpen(query)) {
        if (known.searched) {
            known.path = candidate;
            return;
        }
        known.searched = true;
        // An application of the old kind holds its file open while it runs.
        platform::PostQuitTo(platform::FindWindowByClass(kProgressAppMainForm));
        ShowProgressWindow(QStringLiteral("Uppdaterar"),
                           QStringLiteral("Laddar ner ny version av ") + kProgressAppFile +
                               QStringLiteral(", vänta..."));
        const QString suiteCopy = Toolkit().SuiteFolder + kProgressAppFile;
        const bool suiteHadCopy = isFile(suiteCopy);
        QString path = candidate;
        const int result = VNCheckForNewExeFile(path);
        // The check stores a newer version in the suite folder but hands back the file it
        // checked; the new copy is the current one, and the one the next search finds first.
        if (result == kCheckCurrent && !suiteHadCopy && isFile(suiteCopy))
            path = suiteCopy;
        if (result == kCheckCurrent || isFile(path))
            known.path = path;
        CloseProgressWindow();
    } else if (isFile(candidate)) {
        // Without the database nothing can be updated; the next call tries again.
        known.path = candidate;
    }
}

} // namespace

int ProgressAppVersionNumber(const QString &fileVersion)
{
    QString digits = fileVersion;
    digits.remove(u'.');
    bool ok = false;
    const int number = digits.toInt(&ok);
    return ok ? number : 0;
}

QString ProgressAppWindowClass(int versionNumber)
{
    return versionNumber >= kProgressAppMessageWindowVersion ? kProgressAppMessageWindow
                                                             : kProgressAppMainForm;
}

QString ProgressAppCommandLine(const QString &path, const QString &caption, const QString &style,
                               const QString &status, quintptr masterWindow)
{
    const QChar quote = u'"';
    return quote + QDir::toNativeSeparators(path) + quote + QStringLiteral(" CAPTION=") + quote +
           caption + quote + QStringLiteral(" STYLE=") + quote + style + quote +
           QStringLiteral(" STATUS=") + quote + status + quote + QStringLiteral(" CLIENTHWND=") +
           QString::number(masterWindow);
}

bool StartedFromSuite(const QStringList &arguments)
{
    return std::any_of(arguments.cbegin(), arguments.cend(), [](const QString &argument) {
        return argument.contains(QStringLiteral("STARTEDFROMSUITE=1"), Qt::CaseInsensitive);
    });
}

const ProgressAppState &ProgressApp()
{
    return app();
}

void ResetProgressApp(const QStringList &arguments)
{
    app() = ProgressAppState();
    app().startedFromSuite = StartedFromSuite(arguments);
}

void ShowProgress(const QString &caption, const QString &status, bool knownOnly)
{
    ProgressAppState &known = app();
    // A call from an event pumped while one runs (the update waits) would start over.
    if (known.busy)
        return;
    known.busy = true;
    const auto notBusy = qScopeGuard([&known] { known.busy = false; });

    if (!SharedQuery())
        known.searched = true; // nothing can be updated
    if (!known.searched)
        known.searched = known.startedFromSuite;
    if (!isFile(known.path) || !known.searched) {
        if (knownOnly)
            return;
        searchAndUpdate();
    }
    // After the update check, whose end restores the normal cursor.
    showBusyCursor();

    const quintptr master = MasterWindowHandle();
    if (!isFile(known.path)) {
        ShowProgressWindow(caption, status);
        return;
    }
    if (known.version == 0)
        known.version = readVersion(known.path);
    const QString windowClass = ProgressAppWindowClass(known.version);
    quintptr window = platform::FindWindowByClass(windowClass);
    // Started less than two seconds ago: it is still coming up.
    QTimer *guard = startGuard();
    if (guard && guard->isActive())
        return;
    if (!window) {
        if (guard)
            guard->start();
        const QString commandLine =
            ProgressAppCommandLine(known.path, caption, ActiveVisualStyleName(), status, master);
        if (!platform::StartProcessAndWaitIdle(commandLine, windowClass))
            return;
        window = platform::FindWindowByClass(windowClass);
    }
    if (!window)
        return;
    const TProgressAppMessages &messages = ProgressAppMessages();
    sendText(window, messages.VN_SET_ACTIVE_TEMA, ActiveVisualStyleName());
    sendText(window, messages.VN_SET_ACTIVE_CAPTION, caption);
    sendText(window, messages.VN_SET_ACTIVE_STATUS, status);
    sendValue(window, messages.VN_SET_ACTIVE_HWND, master, kShowProgressSendMs);
    ++known.activations;
    sendValue(window, messages.VN_ACTIVATE_PROGRESSAPP, applicationWindow(), kShowProgressSendMs);
}

void HideProgress(bool force)
{
    ProgressAppState &known = app();
    const quintptr window = platform::FindWindowByClass(ProgressAppWindowClass(known.version));
    if (window) {
        known.activations = std::max(0, known.activations - 1);
        const TProgressAppMessages &messages = ProgressAppMessages();
        sendValue(window, messages.VN_INACTIVATE_PROGRESSAPP, applicationWindow(),
                  platform::kNoTimeLimit);
        if (force || known.activations == 0)
            sendValue(window, messages.VN_HIDENOW_PROGRESSAPP, applicationWindow(),
                      platform::kNoTimeLimit);
    }
    CloseProgressWindow();
}
