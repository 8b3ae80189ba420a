/*
 * Checks that a message dialog first takes down the progress display, whether that is a separate
 * progress application copied into the suite folder or the progress window used in its place.
 * SnapshotPresenter stands in as dialog presenter and, at the moment the dialog would show, reads
 * the progress application's log, the override cursor and ProgressWindow(), so the assertions see
 * the state the dialog met. Environment variables point the message window and log into a
 * temporary dir; the end of the test puts the presenter, start time and environment back and stops
 * the application.
 */
#include "app/startuphooks.h"
#include "db/connectionsetup.h"
#include "platform/windowmessages.h"
#include "progress/progressapp.h"
#include "progress/progresswindow.h"
#include "testrunner.h"
#include "toolkit/dialogs.h"
#include "toolkit/vennictools.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Notes, at the moment a dialog shows, what the stand-in progress application has been told and
// whether any busy display is left.
class SnapshotPresenter final : public DialogPresenter
{
public:
    explicit SnapshotPresenter(QString logPath) : m_logPath(std::move(logPath)) {}

    // Keeps only log lines starting with VN_, each cut at its first tab; a missing log leaves
    // messages empty. Returning mrOk lets the caller go on as if confirmed.
    int showMessage(DialogKind, const QString &, const QString &) override
    {
        QFile log(m_logPath);
        messages.clear();
        if (log.open(QIODevice::ReadOnly)) {
            for (const QString &line : QString::fromUtf8(log.readAll()).split(u'\n')) {
                if (line.startsWith(u"VN_"_s))
                    messages.append(line.section(u'\t', 0, 0));
            }
        }
        busyCursor = QGuiApplication::overrideCursor() != nullptr;
        progressWindow = ProgressWindow() != nullptr;
        ++shown;
        return mrOk;
    }
    void showBalloonHint(const QString &, const QString &, QWidget *) override {}

    QStringList messages;
    // Both start true, so a presenter never called fails the checks that they are false.
    bool busyCursor = true;
    bool progressWindow = true;
    int shown = 0;

private:
    QString m_logPath;
};

} // namespace

// Every message dialog ends the progress display first, as the program wires it at start.
class TestProgressDisplay : public QObject
{
    Q_OBJECT

private slots:
    void dialogHidesItFirst_data();
    void dialogHidesItFirst();
};

void TestProgressDisplay::dialogHidesItFirst_data()
{
    QTest::addColumn<bool>("applicationFile");
    QTest::newRow("the progress application") << true;
    QTest::newRow("the progress window in its place") << false;
}

void TestProgressDisplay::dialogHidesItFirst()
{
    QFETCH(bool, applicationFile);
    QTemporaryDir dir;
    const QString logPath = dir.filePath(u"progressapp.log"_s);
    qputenv("VN_MESSAGE_WINDOW_DIR", dir.path().toLocal8Bit());
    qputenv("VN_PROGRESSAPP_LOG", logPath.toLocal8Bit());
    const QString suite = dir.filePath(u"suite"_s) + u'/';
    QDir().mkpath(suite);
    Toolkit().SuiteFolder = suite;
    Toolkit().StartFolder = dir.filePath(u"start"_s) + u'/';
    if (applicationFile)
        QVERIFY(QFile::copy(QStringLiteral(VN_PROGRESSAPP_4106), suite + kProgressAppFile));
    StartToolkitLifecycle();
    // A 1 ms start time lets the progress application start within the QTRY wait.
    TfrmVennicTools::SetStartProgressAppTime(1ms);
    ResetProgressApp({});
    // Ownership passes to SetDialogPresenter; the raw pointer stays valid until previous is put
    // back.
    auto *presenter = new SnapshotPresenter(logPath);
    auto previous = SetDialogPresenter(std::unique_ptr<DialogPresenter>(presenter));

    // Two activations: a hide without force would leave it shown.
    ShowProgress(u"Uppdaterar"_s, u"Hämtar data"_s);
    QTRY_VERIFY(!frmVennicTools()->StartProgressAppTimer->isActive());
    ShowProgress(u"Uppdaterar"_s, u"Sparar"_s);
    // Only without the application file does the progress window stand in.
    QCOMPARE(ProgressWindow() != nullptr, !applicationFile);
    ShowInfo(u"Något gick fel."_s);

    QCOMPARE(presenter->shown, 1);
    QVERIFY(!presenter->busyCursor);
    QVERIFY(!presenter->progressWindow);
    if (applicationFile) {
        // The last two messages are inactivate then hide-now, and each of the two ShowProgress
        // calls sent one activate.
        QCOMPARE(presenter->messages.mid(presenter->messages.size() - 2),
                 (QStringList{u"VN_INACTIVATE_PROGRESSAPP"_s, u"VN_HIDENOW_PROGRESSAPP"_s}));
        QCOMPARE(presenter->messages.count(u"VN_ACTIVATE_PROGRESSAPP"_s), 2);
    } else {
        QVERIFY(presenter->messages.isEmpty());
    }

    SetDialogPresenter(std::move(previous));
    // Quitting the message window and waiting until it is gone keeps a running progress
    // application out of the next test.
    vn::platform::PostQuitTo(vn::platform::FindWindowByClass(kProgressAppMessageWindow));
    QTRY_VERIFY(!vn::platform::FindWindowByClass(kProgressAppMessageWindow));
    ResetProgressApp({});
    TfrmVennicTools::SetStartProgressAppTime(TfrmVennicTools::kStartProgressAppTime);
    EndToolkitLifecycle();
    qunsetenv("VN_PROGRESSAPP_LOG");
    qunsetenv("VN_MESSAGE_WINDOW_DIR");
}

VN_REGISTER_TEST(TestProgressDisplay)
#include "tst_progressdisplay.moc"
