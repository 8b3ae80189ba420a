#include "db/connectionsetup.h"
#include "db/openquery.h"
#include "db/vnadoquery.h"
#include "db/vnconnection.h"
#include "dialogrecorder.h"
#include "platform/windowmessages.h"
#include "progress/progressapp.h"
#include "progress/progresswindow.h"
#include "progress/tfrmprogress.h"
#include "standinserver.h"
#include "testrunner.h"
#include "toolkit/ansitext.h"
#include "toolkit/cipherkeys.h"
#include "toolkit/settings.h"
#include "toolkit/textcipher.h"
#include "toolkit/vennictools.h"
#include "update/tfrmupdateprogram.h"
#include "widgets/prepareform.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Chunk = StandInServer::Chunk;

namespace {

QString standIn(const QString &version)
{
    return version == u"4.1.0.6"_s ? QStringLiteral(VN_PROGRESSAPP_4106)
                                   : QStringLiteral(VN_PROGRESSAPP_4105);
}

// A file that is absent or unreadable reads as empty, which callers check with isEmpty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One workstation for a test: its folders, settings and update form, the toolkit running, the
// message windows and the stand-in's log in a folder of the test's own, the stand-in progress
// applications ended afterwards.
struct AppFixture
{
    AppFixture()
    {
        qputenv("VN_REGISTRY_DIR", dir.filePath(u"registry"_s).toLocal8Bit());
        qputenv("VN_MESSAGE_WINDOW_DIR", dir.path().toLocal8Bit());
        qputenv("VN_PROGRESSAPP_LOG", logPath().toLocal8Bit());
        QDir().mkpath(suite());
        QDir().mkpath(start());
        Toolkit().SuiteFolder = suite();
        Toolkit().StartFolder = start();
        SetInstallationKey(u"progressapptest"_s);
        StartToolkit();
        previousStyle = ActiveVisualStyleName();
        SetActiveVisualStyleName(u"Onyx Blue"_s);
        // Short reply and fetch times keep the update test quick; the destructor puts the defaults
        // back.
        TfrmUpdateProgram::SetDurations(300ms, 600ms);
        SetUpdateProgram(&form);
        ResetProgressApp({});
    }
    ~AppFixture()
    {
        for (const QString &windowClass : {kProgressAppMainForm, kProgressAppMessageWindow}) {
            vn::platform::PostQuitTo(vn::platform::FindWindowByClass(windowClass));
            if (!QTest::qWaitFor([&] { return !vn::platform::FindWindowByClass(windowClass); }))
                qWarning("The stand-in progress application did not end");
        }
        CloseProgressWindow();
        ResetProgressApp({});
        SetSharedQuery(nullptr);
        SetUpdateProgram(nullptr);
        TfrmUpdateProgram::SetDurations(TfrmUpdateProgram::kReplyTime,
                                        TfrmUpdateProgram::kFetchTime);
        TfrmVennicTools::SetStartProgressAppTime(TfrmVennicTools::kStartProgressAppTime);
        SetActiveVisualStyleName(previousStyle);
        EndToolkit();
        qunsetenv("VN_PROGRESSAPP_LOG");
        qunsetenv("VN_MESSAGE_WINDOW_DIR");
        qunsetenv("VN_REGISTRY_DIR");
    }
    QString suite() const { return dir.filePath(u"suite"_s) + u'/'; }
    QString start() const { return dir.filePath(u"start"_s) + u'/'; }
    QString logPath() const { return dir.filePath(u"progressapp.log"_s); }

    // The stand-in of `version` as the progress application in `folder`.
    QString place(const QString &folder, const QString &version) const
    {
        QDir().mkpath(folder);
        // suite() and start() end in a slash, so the file name is appended directly.
        const QString path = folder + kProgressAppFile;
        // An earlier copy is removed first because QFile::copy does not overwrite an existing
        // file.
        QFile::remove(path);
        if (!QFile::copy(standIn(version), path))
            return {};
        // The owner-execute bit is added so the copy can be started as a program.
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
        return path;
    }

    // The log lines: "START" with the class and the program's path, "ARG" with each
    // parameter, then each message by name and text.
    QStringList log() const
    {
        // Each line ends in a newline, which leaves an empty last piece after the split; that
        // piece is dropped here.
        QStringList lines = QString::fromUtf8(readFile(logPath())).split(u'\n');
        lines.removeAll(QString());
        return lines;
    }
    // The messages alone.
    QStringList messages() const
    {
        QStringList lines = log();
        lines.removeIf([](const QString &line) {
            return line.startsWith(u"START\t"_s) || line.startsWith(u"ARG\t"_s);
        });
        return lines;
    }
    // Each launch writes exactly one START line, so this count is the number of launches.
    QStringList starts() const { return log().filter(QRegularExpression(u"^START\t"_s)); }

    QTemporaryDir dir;
    DialogRecorder dialogs;
    TfrmUpdateProgram form;
    QString previousStyle;
};

QString handleText(quintptr handle)
{
    return QString::number(handle);
}

// The messages of one activation, as the application receives them.
QStringList activation(const QString &caption, const QString &status)
{
    // The activation names the sender by the window id of frmVennicTools, while VN_SET_ACTIVE_HWND
    // carries MasterWindowHandle.
    const QString self = handleText(static_cast<quintptr>(frmVennicTools()->winId()));
    // Five messages in a fixed order: style, caption, status, client handle, and last the
    // activation itself.
    return {u"VN_SET_ACTIVE_TEMA\tOnyx Blue"_s, u"VN_SET_ACTIVE_CAPTION\t"_s + caption,
            u"VN_SET_ACTIVE_STATUS\t"_s + status,
            u"VN_SET_ACTIVE_HWND\t"_s + handleText(MasterWindowHandle()),
            u"VN_ACTIVATE_PROGRESSAPP\t"_s + self};
}

QString inactivate()
{
    return u"VN_INACTIVATE_PROGRESSAPP\t"_s +
           handleText(static_cast<quintptr>(frmVennicTools()->winId()));
}

QString hideNow()
{
    return u"VN_HIDENOW_PROGRESSAPP\t"_s +
           handleText(static_cast<quintptr>(frmVennicTools()->winId()));
}

QString keywordOf(const QString &request)
{
    // Drops the request's first character and keeps the text up to the first colon, so
    // "xGETNEWVERSION:1" gives "GETNEWVERSION".
    return request.section(u':', 0, 0).mid(1);
}

} // namespace

// The suite's progress application: finding, updating and starting it, the messages that
// activate and hide it, and the in-process window where it is missing. The application is a
// real process, the stand-in built beside this test.
class TestProgressApp : public QObject
{
    Q_OBJECT

private slots:
    void commandLine();
    void activationsAndHides_data();
    void activationsAndHides();
    void startedLessThanTwoSecondsAgo();
    void missingFile_data();
    void missingFile();
    void updateBeforeFirstUse_data();
    void updateBeforeFirstUse();
    void longTextsAreCut();
};

void TestProgressApp::commandLine()
{
    // Each value is quoted as given, with the inner quotes of the status kept as they are, and the
    // client handle follows as a bare number.
    QCOMPARE(ProgressAppCommandLine(u"/opt/suite/VN_ProgressApp.exe"_s, u"Uppdaterar"_s,
                                    u"Onyx Blue"_s, u"Hämtar \"data\""_s, 4242),
             u"\"/opt/suite/VN_ProgressApp.exe\" CAPTION=\"Uppdaterar\" STYLE=\"Onyx Blue\" "
             "STATUS=\"Hämtar \"data\"\" CLIENTHWND=4242"_s);
}

void TestProgressApp::activationsAndHides_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("windowClass");
    QTest::newRow("4.1.0.5: the main form") << u"4.1.0.5"_s << kProgressAppMainForm;
    QTest::newRow("4.1.0.6: the message window") << u"4.1.0.6"_s << kProgressAppMessageWindow;
}

void TestProgressApp::activationsAndHides()
{
    QFETCH(QString, version);
    QFETCH(QString, windowClass);
    AppFixture fixture;
    const QString path = fixture.place(fixture.start(), version);
    QVERIFY(!path.isEmpty());
    // A 1 ms start guard runs out almost at once, so the second call is not held back by it.
    TfrmVennicTools::SetStartProgressAppTime(1ms);

    ShowProgress(u"Uppdaterar"_s, u"Hämtar data från servern"_s);
    QCOMPARE(ProgressApp().path, path);
    QCOMPARE(ProgressApp().activations, 1);
    QVERIFY(!ProgressWindow());
    QVERIFY(QGuiApplication::overrideCursor());
    // The second call waits until the guard timer has stopped.
    QTRY_VERIFY(!frmVennicTools()->StartProgressAppTimer->isActive());
    // Known and searched: the known-only call reaches it too.
    ShowProgress(u"Sparar"_s, u"Sparar svaren\rVänta"_s, true);
    QCOMPARE(ProgressApp().activations, 2);

    // Each ShowProgress adds an activation and each HideProgress(false) removes one; the cursor is
    // restored only when the count reaches 0.
    HideProgress(false);
    QCOMPARE(ProgressApp().activations, 1);
    HideProgress(false);
    QCOMPARE(ProgressApp().activations, 0);
    QVERIFY(!QGuiApplication::overrideCursor());

    const QStringList log = fixture.log();
    // There is a single START because the second call reuses the running application.
    QCOMPARE(fixture.starts(), QStringList{u"START\t"_s + windowClass + u' ' + path});
    // The parameters arrive without the command line's quotes, one ARG line each.
    QCOMPARE(log.filter(QRegularExpression(u"^ARG\t"_s)),
             (QStringList{u"ARG\tCAPTION=Uppdaterar"_s, u"ARG\tSTYLE=Onyx Blue"_s,
                          u"ARG\tSTATUS=Hämtar data från servern"_s,
                          u"ARG\tCLIENTHWND="_s + handleText(MasterWindowHandle())}));
    // HideProgress waits until each message is handled, and all travel in order.
    const QStringList expected = activation(u"Uppdaterar"_s, u"Hämtar data från servern"_s) +
                                 activation(u"Sparar"_s, u"Sparar svaren\\rVänta"_s) +
                                 QStringList{inactivate(), inactivate(), hideNow()};
    QCOMPARE(fixture.messages(), expected);
}

void TestProgressApp::startedLessThanTwoSecondsAgo()
{
    AppFixture fixture;
    QVERIFY(!fixture.place(fixture.start(), u"4.1.0.6"_s).isEmpty());
    // An hour-long guard stays active until it is shortened later in this test.
    TfrmVennicTools::SetStartProgressAppTime(1h);

    ShowProgress(u"Uppdaterar"_s, u"Första"_s);
    ShowProgress(u"Uppdaterar"_s, u"Andra"_s);
    // While the guard runs, the second call changes nothing: the count stays at 1 and only the
    // first activation reaches the log.
    QCOMPARE(ProgressApp().activations, 1);

    // Gone while the guard runs: not started again, and no window stands in.
    vn::platform::PostQuitTo(vn::platform::FindWindowByClass(kProgressAppMessageWindow));
    QTRY_VERIFY(!vn::platform::FindWindowByClass(kProgressAppMessageWindow));
    ShowProgress(u"Uppdaterar"_s, u"Tredje"_s);
    QVERIFY(!ProgressWindow());
    QCOMPARE(fixture.starts().size(), 1);

    // Once the shortened guard has stopped, the fourth call starts a new application, which makes
    // a second START line.
    TfrmVennicTools::SetStartProgressAppTime(1ms);
    QTRY_VERIFY(!frmVennicTools()->StartProgressAppTimer->isActive());
    ShowProgress(u"Uppdaterar"_s, u"Fjärde"_s);
    QCOMPARE(fixture.starts().size(), 2);
    HideProgress(true);
    const QStringList expected =
        activation(u"Uppdaterar"_s, u"Första"_s) + QStringList{u"WM_QUIT\t"_s} +
        activation(u"Uppdaterar"_s, u"Fjärde"_s) + QStringList{inactivate(), hideNow()};
    QCOMPARE(fixture.messages(), expected);
}

void TestProgressApp::missingFile_data()
{
    QTest::addColumn<bool>("knownOnly");
    QTest::newRow("the progress window stands in") << false;
    QTest::newRow("known only: nothing at all") << true;
}

void TestProgressApp::missingFile()
{
    QFETCH(bool, knownOnly);
    AppFixture fixture;

    ShowProgress(u"Uppdaterar"_s, u"Hämtar data"_s, knownOnly);
    if (knownOnly) {
        QVERIFY(!ProgressWindow());
        QVERIFY(!QGuiApplication::overrideCursor());
    } else {
        QVERIFY(ProgressWindow() && ProgressWindow()->isVisible());
        QCOMPARE(ProgressWindow()->windowTitle(), u"Uppdaterar"_s);
        QCOMPARE(ProgressWindow()->Label1->text(), u"Hämtar data"_s);
        QVERIFY(QGuiApplication::overrideCursor());
    }
    QCOMPARE(ProgressApp().activations, 0);

    HideProgress(false);
    QVERIFY(!ProgressWindow());
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(!QFile::exists(fixture.logPath()));
}

void TestProgressApp::updateBeforeFirstUse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("databaseOpen");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QString>("started"); // the folder the started application lies in
    QTest::addColumn<QString>("windowClass");

    QTest::newRow("started from the suite: used as it is")
        << QStringList{u"prog"_s, u"startedfromsuite=1"_s} << true << QStringList{} << u"start"_s
        << kProgressAppMainForm;
    QTest::newRow("database closed: used as it is")
        << QStringList{u"prog"_s} << false << QStringList{} << u"start"_s << kProgressAppMainForm;
    QTest::newRow("a newer version is fetched into the suite folder and used")
        << QStringList{u"prog"_s} << true
        << QStringList{u"GETSERVERVERSION"_s, u"GETNEWVERSION"_s, u"GETNEWCLIENT"_s} << u"suite"_s
        << kProgressAppMessageWindow;
}

void TestProgressApp::updateBeforeFirstUse()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, databaseOpen);
    QFETCH(QStringList, requests);
    QFETCH(QString, started);
    QFETCH(QString, windowClass);
    AppFixture fixture;
    ResetProgressApp(arguments);
    TfrmVennicTools::SetStartProgressAppTime(1ms);
    QVERIFY(!fixture.place(fixture.start(), u"4.1.0.5"_s).isEmpty());
    const QByteArray newer = readFile(standIn(u"4.1.0.6"_s));
    QVERIFY(!newer.isEmpty());

    StandInServer server([&newer](const QString &request) -> QList<Chunk> {
        const QString keyword = keywordOf(request);
        if (keyword == u"GETSERVERVERSION"_s)
            return {{StandInServer::frame(u"RETSERVERVERSION"_s, u"3.98.0"_s)}};
        if (keyword == u"GETNEWVERSION"_s)
            return {{vn::ToAnsi(u"¤RETNEWVERSION:4.1.0.6:RETNEWVERSION¤")}};
        return {{StandInServer::fileReply(TextCipher(CredentialKey()).EncryptBytes(newer))}};
    });
    // These settings point the update at the local server on its chosen port.
    WriteSetting(u"Uppdatering"_s, u"Server"_s, u"127.0.0.1"_s);
    WriteSetting(u"Uppdatering"_s, u"Port"_s, QString::number(server.port()));

    TVNConnection connection;
    if (databaseOpen) {
        const QString journal = fixture.dir.filePath(u"journal.sqlite"_s);
        QFile(journal).open(QIODevice::WriteOnly);
        connection.Open(u"Provider=SQLite;Data Source="_s + journal);
    }
    TVNAdoQuery query;
    query.SetConnection(&connection);
    SetSharedQuery(&query);

    const bool updates = !requests.isEmpty();
    bool calledMeanwhile = false;
    if (updates) {
        // An application of the old kind already runs; the update asks it to end.
        const QString running = fixture.place(fixture.dir.filePath(u"old/"_s), u"4.1.0.5"_s);
        // The old application runs on its own, and the test waits until its main-form window
        // exists.
        QVERIFY(QProcess::startDetached(running, {}));
        QTRY_VERIFY(vn::platform::FindWindowByClass(kProgressAppMainForm));
        // The update lets events run: a call they make meanwhile does nothing.
        QTimer::singleShot(0, &fixture.form, [&calledMeanwhile] {
            calledMeanwhile = ProgressApp().busy;
            ShowProgress(u"Inne"_s, u"Ska inte synas"_s);
        });
    }

    ShowProgress(u"Uppdaterar"_s, u"Hämtar data"_s);
    QStringList keywords;
    // The keywords keep the order in which the requests arrived, so the comparison checks order as
    // well as content.
    for (const QString &request : std::as_const(server.requests))
        keywords.append(keywordOf(request));
    QCOMPARE(keywords, requests);
    QVERIFY(fixture.dialogs.shown.isEmpty());
    const QString folder = started == u"suite"_s ? fixture.suite() : fixture.start();
    QCOMPARE(ProgressApp().path, folder + kProgressAppFile);
    QCOMPARE(ProgressApp().searched, databaseOpen);
    HideProgress(true);

    const QStringList starts = fixture.starts();
    QCOMPARE(starts.last(), u"START\t"_s + windowClass + u' ' + folder + kProgressAppFile);
    // An update means two launches: the old application placed here, then the fetched one.
    QCOMPARE(starts.size(), updates ? 2 : 1);
    QCOMPARE(calledMeanwhile, updates);
    QCOMPARE(QFile::exists(fixture.suite() + kProgressAppFile), updates);
    QStringList messages = fixture.messages();
    if (updates) {
        QCOMPARE(readFile(fixture.suite() + kProgressAppFile), newer);
        // The old application reads its quit request on its own time.
        QTRY_VERIFY(fixture.messages().contains(u"WM_QUIT\t"_s));
        messages = fixture.messages();
        messages.removeAll(u"WM_QUIT\t"_s);
    }
    const QStringList expected =
        activation(u"Uppdaterar"_s, u"Hämtar data"_s) + QStringList{inactivate(), hideNow()};
    QCOMPARE(messages, expected);
}

void TestProgressApp::longTextsAreCut()
{
    AppFixture fixture;
    QVERIFY(!fixture.place(fixture.suite(), u"4.1.0.6"_s).isEmpty());
    // The emoji takes two UTF-16 units right after 254 x's, so a cut falling inside it must drop
    // the whole character along with the "yyy" after it.
    const QString longStatus = QString(254, u'x') + u"😀"_s + u"yyy"_s;
    // The caption is empty, so no caption message is sent at all.
    ShowProgress(QString(), longStatus);
    HideProgress(false);
    // An empty text has no atom; the status keeps its beginning, not half a character.
    const QStringList messages = fixture.messages();
    QVERIFY(!messages.filter(QRegularExpression(u"^VN_SET_ACTIVE_CAPTION"_s)).size());
    QCOMPARE(messages.filter(QRegularExpression(u"^VN_SET_ACTIVE_STATUS"_s)),
             QStringList{u"VN_SET_ACTIVE_STATUS\t"_s + QString(254, u'x')});
}

VN_REGISTER_TEST(TestProgressApp)
#include "tst_progressapp.moc"
