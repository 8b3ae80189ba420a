/*
 * Tests the update client: version numbers and comparisons, the receiver that rebuilds framed
 * replies from arbitrary chunks, single questions to the server, and VNCheckForNewExeFile against
 * a StandInServer whose plan answers by request keyword. UpdateFixture gives each test its own
 * registry folder, suite and start folders and short reply and fetch limits, and records every
 * dialog shown. The programs offered are this test binary or the probe, with the UTF-16 text 1.0.0
 * replaced by a version of equal length, then enciphered and framed as the server sends them.
 * Later tests restart a real probe process, check Ed25519-signed programs and the private restart
 * script files.
 */
#include "db/connectionsetup.h"
#include "dialogrecorder.h"
#include "platform/hivestore.h"
#include "standinserver.h"
#include "testrunner.h"
#include "toolkit/ansitext.h"
#include "toolkit/cipherkeys.h"
#include "toolkit/settings.h"
#include "toolkit/textcipher.h"
#include "update/failedattempts.h"
#include "update/programcheck.h"
#include "update/replacefile.h"
#include "update/restartscript.h"
#include "update/tfrmupdateprogram.h"
#include "update/updatecheck.h"
#include "update/updatereceiver.h"
#include "update/updatesignature.h"
#include "update/versionnumbers.h"
#include "widgets/versionrecord.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Chunk = StandInServer::Chunk;

namespace {

// An empty array stands for a file that cannot be opened, so a missing file compares equal to an
// empty one.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY here returns only from this helper, not from the calling test. The owner's execute bit
// is added so the written program can be started.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

// The same program with another version in its record (versions of the same length).
QByteArray withVersion(QByteArray program, const QString &version)
{
    // Versions are searched for as raw UTF-16 code units in host byte order.
    const auto utf16 = [](const QString &text) {
        return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    };
    // replace changes every occurrence; a version of another length would shift all later bytes,
    // which is why signedPrograms pads to five characters.
    return program.replace(utf16(u"1.0.0"_s), utf16(version));
}

QByteArray enciphered(const QByteArray &file)
{
    // The credential key enciphers every payload these tests frame as a file reply.
    return TextCipher(CredentialKey()).EncryptBytes(file);
}

QString keywordOf(const QString &request)
{
    // The text before the first colon without its first character: ¤GETNEWVERSION:tool: gives
    // GETNEWVERSION.
    return request.section(u':', 0, 0).mid(1);
}

// The publisher's key, and somebody else's.
const UpdateSecretSeed kPublisherSeed{1, 2, 3, 4};
// Signatures made from this seed must be refused wherever only the publisher's key is trusted.
const UpdateSecretSeed kStrangerSeed{9, 8, 7, 6};

QByteArray signedBy(const QByteArray &program, const UpdateSecretSeed &seed)
{
    // An accepted update is stored without what SignedFile adds, as signedPrograms compares.
    return SignedFile(program, SignUpdate(program, seed));
}

// The keys the installation trusts, in the machine hive; a null text leaves the value unset.
void trustUpdateKeys(const QString &value)
{
    // Nothing is written for a null text, so the rows without keys test a hive where the value was
    // never set, not one holding an empty text.
    if (!value.isNull())
        vn::platform::WriteHiveValue(vn::platform::Hive::LocalMachine, kCipherKeysPath,
                                     kUpdateKeysValue, value);
}

// The files and folders directly in `folder`.
QStringList entriesOf(const QString &folder)
{
    // Hidden and system entries are listed too, so leftovers with dot names still fail the
    // emptiness checks.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// A receiver's listener that keeps every file it is handed.
class CollectingListener final : public UpdateReceiverListener
{
public:
    QList<QByteArray> files;
    // Reports no waiting query and a waiting check, so the receiver is driven as during an update
    // check.
    bool QueryWaiting() const override { return false; }
    bool CheckWaiting() const override { return true; }
    void FileChunkArrived() override {}
    // Each payload is appended, so a test sees both how many files arrived and their bytes.
    void FileArrived(QByteArray payload) override { files.append(payload); }
    void ShowServerMessage(const QString &) override {}
};

// Settings, folders, recorded messages and the update form of one test, with the waits
// shortened.
struct UpdateFixture
{
    UpdateFixture()
    {
        // Settings go to a registry folder inside this test's temporary directory, so no two tests
        // share settings.
        qputenv("VN_REGISTRY_DIR", dir.filePath(u"registry"_s).toLocal8Bit());
        QDir().mkpath(suite());
        QDir().mkpath(start());
        Toolkit().SuiteFolder = suite();
        Toolkit().StartFolder = start();
        SetInstallationKey(u"updatetest"_s);
        // Reply and fetch limits of 300 and 600 ms keep the silence rows short; check widens the
        // fetch limit for its slow row.
        TfrmUpdateProgram::SetDurations(300ms, 600ms);
        // The code under test finds this form through SetUpdateProgram until the destructor clears
        // it.
        SetUpdateProgram(&form);
    }
    ~UpdateFixture()
    {
        // Cleared first, while the form still exists; the members, the form among them, are
        // destroyed only after this body.
        SetUpdateProgram(nullptr);
        // The real limits come back, so a later test without a fixture runs with them.
        TfrmUpdateProgram::SetDurations(TfrmUpdateProgram::kReplyTime,
                                        TfrmUpdateProgram::kFetchTime);
        qunsetenv("VN_REGISTRY_DIR");
    }
    QString suite() const { return dir.filePath(u"suite"_s) + u'/'; }
    QString start() const { return dir.filePath(u"start"_s) + u'/'; }
    // Without this call no server is configured, which serverVersion's last row and
    // handOverThatCannotStart rely on.
    void useServer(quint16 port)
    {
        WriteSetting(u"Uppdatering"_s, u"Server"_s, u"127.0.0.1"_s);
        WriteSetting(u"Uppdatering"_s, u"Port"_s, QString::number(port));
    }
    QStringList messages() const
    {
        QStringList texts;
        // Texts in the order the dialogs were shown.
        for (const auto &shown : dialogs.shown)
            texts.append(shown.text);
        return texts;
    }

    // Declared first, so the temporary folder exists before the constructor body points the
    // registry and both folders into it, and it is removed last.
    QTemporaryDir dir;
    DialogRecorder dialogs;
    TfrmUpdateProgram form;
};

enum class FileReply
{
    None,
    // The whole enciphered program in one chunk.
    Version2,
    // Chunks 200 ms apart that take longer in all than the fetch limit.
    Version2Slowly,
    // The first half of the program, enciphered and framed like a whole one.
    Truncated,
    // A frame around five bytes that are no enciphered payload.
    Undecipherable,
    // A file sent with the version answer, before anybody asked for one.
    SentUnasked
};

// Who signed the program a test server sends.
enum class Signer
{
    // The program bytes with nothing appended.
    Nobody,
    Publisher,
    Stranger,
    OpensslTool, // the openssl command-line tool, with a key of its own
    OtherBytes,  // the publisher, but over another program
};

// The seconds named stay 5 and 30 although UpdateFixture shortens the waits; check compares these
// by prefix.
const QString kNoContact5 =
    u"Det blev ingen kontakt med uppdateringsservern inom den inställda tiden (5s)."_s;
const QString kNoContact30 =
    u"Det blev ingen kontakt med uppdateringsservern inom den inställda tiden (30s)."_s;
// Follows each failure of the check; where the server gave an error text, check expects it after
// two carriage returns.
const QString kNotChecked = u"Det gick inte kontrollera senaste verionen av tool mot servern!"_s;

} // namespace

// Registered so the enum columns can be added with addColumn and read with QFETCH.
Q_DECLARE_METATYPE(FileReply)
Q_DECLARE_METATYPE(Signer)

// The client of the update server: receiving, single questions, the update check with both
// routes, and replacing and restarting a real program.
class TestUpdate : public QObject
{
    Q_OBJECT

private slots:
    // Each _data slot fills the rows its test slot runs with; slots without one run once.
    void versionNumbers_data();
    void versionNumbers();
    void receiving_data();
    void receiving();
    void unrequestedFiles_data();
    void unrequestedFiles();
    void manyStartMarkers_data();
    void manyStartMarkers();
    void oversizedReply();
    void unevenChunks();
    void serverVersion_data();
    void serverVersion();
    void check_data();
    void check();
    void signedPrograms_data();
    void signedPrograms();
    void unusableSuiteFolder_data();
    void unusableSuiteFolder();
    void wholeFileOrNothing();
    void handOverThatCannotStart();
    void restartParameters_data();
    void restartParameters();
    void batchFileByteForByte();
    void privateScriptFiles();
    void wholeExecutable();
    void newerVersions_data();
    void newerVersions();
    void replaceAndRestart_data();
    void replaceAndRestart();
};

void TestUpdate::versionNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("number"); // -1: not a number
    // Parts are joined as digits, so 1.11.8 gives 1118 and 3.98.0 gives 3980.
    QTest::newRow("three parts") << u"1.11.8"_s << qint64(1118);
    QTest::newRow("the socket route's threshold") << u"3.98.0"_s << qint64(3980);
    // Joining turns 1.12 into 112, below 1118, so a two-part version counts as older than a
    // three-part one.
    QTest::newRow("two parts: 1.12 is older than 1.11.8") << u"1.12"_s << qint64(112);
    // A null text and one with letters give no value, read as -1 through value_or.
    QTest::newRow("empty") << QString() << qint64(-1);
    QTest::newRow("letters") << u"v2"_s << qint64(-1);
}

void TestUpdate::versionNumbers()
{
    QFETCH(QString, text);
    QFETCH(qint64, number);
    QCOMPARE(VersionNumberOf(text).value_or(-1), number);
}

void TestUpdate::receiving_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<bool>("queryWaits"); // else the update check waits
    QTest::addColumn<QString>("reply");   // null: no reply
    QTest::addColumn<QByteArray>("file"); // null: no file
    QTest::addColumn<QString>("flags");   // F fetching, R ready, X refused
    QTest::addColumn<int>("messages");
    // Converts test text to the 8-bit bytes the server sends.
    const auto a = [](QStringView text) { return vn::ToAnsi(text); };
    QTest::newRow("server version while a query waits")
        << QList{a(u"¤RETSERVERVERSION:4.0.0:RETSERVERVERSION¤")} << true << u"4.0.0"_s
        << QByteArray() << QString() << 0;
    // With no query waiting, the server version is no reply: ReplyReady stays false.
    QTest::newRow("server version is taken only by a query")
        << QList{a(u"¤RETSERVERVERSION:4.0.0:RETSERVERVERSION¤")} << false << QString()
        << QByteArray() << QString() << 0;
    // Spaces around the version are trimmed, giving 2.1.0.
    QTest::newRow("file version while the check waits")
        << QList{a(u"¤RETNEWVERSION: 2.1.0 :RETNEWVERSION¤")} << false << u"2.1.0"_s << QByteArray()
        << QString() << 0;
    // The markers around a reply are optional and may be cut at any byte.
    QTest::newRow("framed reply with both markers split between chunks")
        << QList{a(u"#DATAST"), a(u"ART#¤RETNEWVERSION:2.1"), a(u".0:RETNEWVERSION¤#DATA"),
                 a(u"END#")}
        << false << u"2.1.0"_s << QByteArray() << QString() << 0;
    // The reply is the text 1.26.0, which VersionNumberOf joins to 1260.
    QTest::newRow("Invalid input! to a query counts as 1.26.0")
        << QList{a(u"Invalid input!")} << true << u"1.26.0"_s << QByteArray() << QString() << 0;
    QTest::newRow("2105 contains 210: fetching")
        << QList{a(u"ERROR: Fel 2105")} << false << QString() << QByteArray() << u"F"_s << 0;
    QTest::newRow("212: ready") << QList{a(u"ERROR: 212 klar")} << false << QString()
                                << QByteArray() << u"R"_s << 0;
    QTest::newRow("213: refused") << QList{a(u"ERROR: 213 avbrutet")} << false << QString()
                                  << QByteArray() << u"X"_s << 0;
    // A code other than 210, 212 and 213 shows one dialog and marks the server as refusing.
    QTest::newRow("unknown code: told, refused")
        << QList{a(u"ERROR: 999 okänt")} << false << QString() << QByteArray() << u"X"_s << 1;
    // The waiting query is still ended: its reply is empty but not null.
    QTest::newRow("an error ends a query with an empty answer")
        << QList{a(u"ERROR: 999 okänt")} << true << u""_s << QByteArray() << u"X"_s << 1;
    QTest::newRow("file in one chunk") << QList{StandInServer::fileReply("ABCDEFGH")} << false
                                       << QString() << QByteArray("ABCDEFGH") << QString() << 0;
    // Chunks of spaces or a line break belong to the payload while a file is being collected.
    QTest::newRow("blank chunks inside a transfer are kept")
        << QList{a(u"#DATASTART#¤RETNEWCLIENT:AB"), a(u"   "), a(u"\r\n"),
                 a(u"CD:RETNEWCLIENT¤#DATAEND#\r\n")}
        << false << QString() << QByteArray("AB   \r\nCD") << QString() << 0;
    QTest::newRow("keyword and end marker split between chunks")
        << QList{a(u"#DATASTART#¤RETNEW"), a(u"CLIENT:XYZ:RETNEWCLIENT¤#DAT"), a(u"AEND#")} << false
        << QString() << QByteArray("XYZ") << QString() << 0;
    // A second start marker drops the partial old payload and begins a new file.
    QTest::newRow("a new start while collecting starts again")
        << QList{a(u"#DATASTART#¤RETNEWCLIENT:old"),
                 a(u"#DATASTART#¤RETNEWCLIENT:new:RETNEWCLIENT¤#DATAEND#")}
        << false << QString() << QByteArray("new") << QString() << 0;
    // With nothing collected, blank input produces no reply, file or flag.
    QTest::newRow("a blank chunk outside a transfer is ignored")
        << QList{a(u" \r\n")} << true << QString() << QByteArray() << QString() << 0;
}

void TestUpdate::receiving()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(bool, queryWaits);
    QFETCH(QString, reply);
    QFETCH(QByteArray, file);
    QFETCH(QString, flags);
    QFETCH(int, messages);
    UpdateFixture fixture;
    QByteArray received;
    bool fileArrived = false;
    // The handler replaces the form's own handling of files, so arriving files are only recorded.
    fixture.form.SetFileHandler([&](TfrmUpdateProgram &, QByteArray payload) {
        received = payload;
        fileArrived = true;
    });
    (queryWaits ? fixture.form.SocketTimer : fixture.form.UpdateTimer)->start(60s);
    // Without FileRequested a file reply is dropped, as unrequestedFiles shows.
    fixture.form.State.FileRequested = true;
    // Each chunk goes to UpdateSocketRead in order, as if it had come from the socket.
    for (const QByteArray &chunk : chunks)
        fixture.form.UpdateSocketRead(chunk);

    const UpdateState &state = fixture.form.State;
    QCOMPARE(state.ReplyReady, !reply.isNull());
    if (!reply.isNull())
        QCOMPARE(state.ReplyText, reply);
    QCOMPARE(fileArrived, !file.isNull());
    QCOMPARE(received, file);
    QCOMPARE(state.ServerFetching, flags.contains(u'F'));
    QCOMPARE(state.ServerReady, flags.contains(u'R'));
    QCOMPARE(state.ServerRefused, flags.contains(u'X'));
    QCOMPARE(fixture.dialogs.shown.size(), messages);
    // After each row the receiver holds no half-read data.
    QVERIFY(!fixture.form.Receiver().DataNotReady());
}

void TestUpdate::serverVersion_data()
{
    QTest::addColumn<QString>("answer"); // null: silence; "closed": nobody listens
    QTest::addColumn<bool>("configured");
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("messages");
    QTest::newRow("a version") << u"4.0.0"_s << true << 400 << 0;
    QTest::newRow("Invalid input! counts as 1260") << u"Invalid input!"_s << true << 1260 << 0;
    QTest::newRow("silence: 0 for the session, no message") << QString() << true << 0 << 0;
    QTest::newRow("nobody listens: one message") << u"closed"_s << true << 0 << 1;
    QTest::newRow("no server configured: nobody asked") << u"4.0.0"_s << false << 0 << 0;
}

void TestUpdate::serverVersion()
{
    QFETCH(QString, answer);
    QFETCH(bool, configured);
    QFETCH(int, version);
    QFETCH(int, messages);
    UpdateFixture fixture;
    // 4.0.0 goes out framed as RETSERVERVERSION, other answers raw, and a null answer sends
    // nothing, so the client waits out its reply limit.
    StandInServer server([&answer](const QString &) {
        return answer.isNull()
                   ? QList<Chunk>{}
                   : QList<Chunk>{{vn::ToAnsi(answer == u"4.0.0"_s
                                                  ? u"¤RETSERVERVERSION:4.0.0:RETSERVERVERSION¤"_s
                                                  : answer)}};
    });
    quint16 port = server.port();
    // The second server listens only inside this block; once destroyed, its port refuses
    // connections, and the client's message then contains Felet är: 10061.
    if (answer == u"closed"_s) {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        port = closed.serverPort();
    }
    if (configured)
        fixture.useServer(port);

    // 4.0.0 joins to 400; Invalid input! counts as 1.26.0, that is 1260.
    QCOMPARE(fixture.form.GetUpdateServerVersion(), version);
    QCOMPARE(fixture.dialogs.shown.size(), messages);
    if (messages > 0) {
        const QString text = fixture.dialogs.shown.first().text;
        QVERIFY2(text.contains(u"Felet är: 10061"_s), qPrintable(text));
        QVERIFY(text.endsWith(u"Kontrollera inställningarna i Systemregistret!"_s));
    }
    // Asked once per run.
    const qsizetype asked = server.requests.size();
    // A refused connection records no request, and without a configured server nothing is asked.
    QCOMPARE(asked, configured && answer != u"closed"_s ? 1 : 0);
    if (asked)
        QCOMPARE(keywordOf(server.requests.first()), u"GETSERVERVERSION"_s);
    // A second call gives the same value without contacting the server, the 0 after silence
    // included.
    QCOMPARE(fixture.form.GetUpdateServerVersion(), version);
    QCOMPARE(server.requests.size(), asked);
}

void TestUpdate::check_data()
{
    QTest::addColumn<QString>("serverVersion");
    QTest::addColumn<QList<QByteArray>>("firstAnswer"); // to the first version request
    QTest::addColumn<FileReply>("fileReply");
    QTest::addColumn<qint64>("attempted");
    QTest::addColumn<int>("failures"); // of the attempted version
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QStringList>("messages"); // their beginnings
    QTest::addColumn<bool>("storedVersion2");

    const auto a = [](QStringView text) { return vn::ToAnsi(text); };
    const QByteArray offers2 = a(u"¤RETNEWVERSION:2.0.0:RETNEWVERSION¤");
    // asked: the check stopped after the version question; fetched: it also asked for the file.
    const QStringList asked{u"GETSERVERVERSION"_s, u"GETNEWVERSION"_s};
    const QStringList fetched{u"GETSERVERVERSION"_s, u"GETNEWVERSION"_s, u"GETNEWCLIENT"_s};
    // The first answer reports fetching, a later one ready, so the version is asked twice before
    // the file.
    const QStringList fetchedAfterWaiting{u"GETSERVERVERSION"_s, u"GETNEWVERSION"_s,
                                          u"GETNEWVERSION"_s, u"GETNEWCLIENT"_s};
    const QStringList onlyServer{u"GETSERVERVERSION"_s};

    // 3.97.9 joins to 3979, below the 3980 of 3.98.0, so only the server version is asked.
    QTest::newRow("3.97.9: the suite folder alone decides")
        << u"3.97.9"_s << QList<QByteArray>{} << FileReply::None << qint64(0) << 0 << 3
        << onlyServer << QStringList{} << false;
    // 5.0.0 joins to 500, below 3980 though newer, so the joined number, not release order,
    // decides the route.
    QTest::newRow("5.0.0 is 500: the suite folder alone decides")
        << u"5.0.0"_s << QList<QByteArray>{} << FileReply::None << qint64(0) << 0 << 3 << onlyServer
        << QStringList{} << false;
    // 1.0.0 matches the installed program, so no file is requested.
    QTest::newRow("the same version: current")
        << u"3.98.0"_s << QList{a(u"¤RETNEWVERSION:1.0.0:RETNEWVERSION¤")} << FileReply::None
        << qint64(0) << 0 << 3 << asked << QStringList{} << false;
    // An empty version gives no number and ends the check as current.
    QTest::newRow("a version that is no number: current")
        << u"3.98.0"_s << QList{a(u"¤RETNEWVERSION::RETNEWVERSION¤")} << FileReply::None
        << qint64(0) << 0 << 3 << asked << QStringList{} << false;
    // Result 3 with no message and version 2 in the suite folder.
    QTest::newRow("newer: stored in the suite folder")
        << u"3.98.0"_s << QList{offers2} << FileReply::Version2 << qint64(0) << 0 << 3 << fetched
        << QStringList{} << true;
    // The fetch limit counts from the last chunk, not from the request.
    QTest::newRow("a slow transfer: every chunk starts the limit again")
        << u"3.98.0"_s << QList{offers2} << FileReply::Version2Slowly << qint64(0) << 0 << 3
        << fetched << QStringList{} << true;
    // 209 makes the client wait, 212 makes it ask again, and then the file is fetched.
    QTest::newRow("the server fetches the version first")
        << u"3.98.0"_s << QList{a(u"ERROR: 209 hämtar"), a(u"ERROR: 212 klar")}
        << FileReply::Version2 << qint64(0) << 0 << 3 << fetchedAfterWaiting << QStringList{}
        << true;
    // The half program is refused after fetching: result 2 and one message.
    QTest::newRow("a truncated file is never stored")
        << u"3.98.0"_s << QList{offers2} << FileReply::Truncated << qint64(0) << 0 << 2 << fetched
        << QStringList{u"Det fanns en ny version av tool tillgänglig."_s} << false;
    // attempted 200 is 2.0.0 joined; one to three earlier failures of it still lead to a fetch,
    // four stop it.
    QTest::newRow("a version that failed before is tried again")
        << u"3.98.0"_s << QList{offers2} << FileReply::Version2 << qint64(200) << 1 << 3 << fetched
        << QStringList{} << true;
    QTest::newRow("a version that failed three times is tried once more")
        << u"3.98.0"_s << QList{offers2} << FileReply::Version2 << qint64(200) << 3 << 3 << fetched
        << QStringList{} << true;
    QTest::newRow("a version that failed four times is not fetched again")
        << u"3.98.0"_s << QList{offers2} << FileReply::Version2 << qint64(200) << 4 << 3 << asked
        << QStringList{} << false;
    // Four failures of 150, another version, do not block 2.0.0.
    QTest::newRow("another version failed before: fetched")
        << u"3.98.0"_s << QList{offers2} << FileReply::Version2 << qint64(150) << 4 << 3 << fetched
        << QStringList{} << true;
    // The file arrives before any GETNEWCLIENT; with FileRequested unset it is dropped, and the
    // 1.0.0 that follows ends the check as current.
    QTest::newRow("a file sent before it was asked for is dropped")
        << u"3.98.0"_s << QList{a(u"¤RETNEWVERSION:1.0.0:RETNEWVERSION¤")} << FileReply::SentUnasked
        << qint64(0) << 0 << 3 << asked << QStringList{} << false;
    // No version answer: the reply limit passes and the no-contact message names 5s.
    QTest::newRow("silence after the question: (5s)")
        << u"3.98.0"_s << QList<QByteArray>{} << FileReply::None << qint64(0) << 0 << 3 << asked
        << QStringList{kNoContact5, kNotChecked} << false;
    // After 210 the client waits under the fetch limit and adds the server's words to the report
    // when it passes.
    QTest::newRow("silence while the server fetches: (30s)")
        << u"3.98.0"_s << QList{a(u"ERROR: 210 hämtar")} << FileReply::None << qint64(0) << 0 << 3
        << asked << QStringList{kNoContact30, kNotChecked + u"\r\rFelet är: 210 hämtar\r"_s}
        << false;
    // The file is requested but never sent, so the fetch limit passes.
    QTest::newRow("silence during the transfer: (30s)")
        << u"3.98.0"_s << QList{offers2} << FileReply::None << qint64(0) << 0 << 3 << fetched
        << QStringList{kNoContact30, kNotChecked} << false;
    // 213 ends the check at once, with the server's text in the report.
    QTest::newRow("213: the report gives the server's words")
        << u"3.98.0"_s << QList{a(u"ERROR: 213 ingen fil")} << FileReply::None << qint64(0) << 0
        << 3 << asked << QStringList{kNotChecked + u"\r\rFelet är: 213 ingen fil\r"_s} << false;
    // Two messages: the server's text on its own, then the unchecked notice.
    QTest::newRow("an unknown code is shown")
        << u"3.98.0"_s << QList{a(u"ERROR: 999 trasig")} << FileReply::None << qint64(0) << 0 << 3
        << asked
        << QStringList{u"Uppdateringsservern svarade med följande meddelande: 999 trasig"_s,
                       kNotChecked}
        << false;
    // ABCDE cannot be deciphered; the error shows at once instead of after the fetch limit.
    QTest::newRow("a payload that cannot be deciphered ends the wait at once")
        << u"3.98.0"_s << QList{offers2} << FileReply::Undecipherable << qint64(0) << 0 << 3
        << fetched << QStringList{u"Error in UpdateSocketRead!"_s, kNotChecked} << false;
}

void TestUpdate::check()
{
    QFETCH(QString, serverVersion);
    QFETCH(QList<QByteArray>, firstAnswer);
    QFETCH(FileReply, fileReply);
    QFETCH(qint64, attempted);
    QFETCH(int, failures);
    QFETCH(int, result);
    QFETCH(QStringList, requests);
    QFETCH(QStringList, messages);
    QFETCH(bool, storedVersion2);
    UpdateFixture fixture;
    // This test binary is the installed program, version 1.0.0 in its record.
    const QByteArray version1 = readFile(QCoreApplication::applicationFilePath());
    const QByteArray version2 = withVersion(version1, u"2.0.0"_s);
    // Fails if the binary lacks the UTF-16 text 1.0.0, since then no version 2 could be made.
    QVERIFY(version2 != version1);
    const QString target = fixture.start() + u"tool"_s;
    writeFile(target, version1);
    // The failure rows record attempts before the check runs.
    for (int i = 0; i < failures; ++i)
        RecordFailedAttempt(u"tool"_s, attempted);

    // Enciphered before the server answers: a slow machine must not eat the client's limit.
    const QByteArray version2Reply = StandInServer::fileReply(enciphered(version2));
    // Half of version 2, enciphered and framed, for the Truncated row.
    const QByteArray truncatedReply =
        StandInServer::fileReply(enciphered(version2.left(version2.size() / 2)));
    int versionQuestions = 0;
    // Each request is answered by keyword; anything but the two version questions is taken as the
    // file request.
    StandInServer server([&](const QString &request) -> QList<Chunk> {
        const QString keyword = keywordOf(request);
        if (keyword == u"GETSERVERVERSION"_s)
            return {{StandInServer::frame(u"RETSERVERVERSION"_s, serverVersion)}};
        if (keyword == u"GETNEWVERSION"_s) {
            // Only the first version question gets firstAnswer; versionQuestions counts across the
            // run.
            if (versionQuestions++ == 0) {
                QList<Chunk> chunks;
                if (fileReply == FileReply::SentUnasked)
                    chunks.append({StandInServer::fileReply(enciphered("not asked for"))});
                for (const QByteArray &bytes : firstAnswer)
                    chunks.append({bytes, 50});
                return chunks;
            }
            // Later questions, after the server said ready, get 2.0.0 at once.
            return {{vn::ToAnsi(u"¤RETNEWVERSION:2.0.0:RETNEWVERSION¤")}};
        }
        switch (fileReply) {
        case FileReply::None:
        case FileReply::SentUnasked:
            return {};
        case FileReply::Version2:
            return {{version2Reply}};
        // With a reply near the program's size, about 15 chunks at 200 ms make some 3000 ms, twice
        // the 1500 ms limit, and 200 ms stays under 1500 / 7, about 214 ms.
        case FileReply::Version2Slowly:
            // Twice the limit in all, never silent for more than a seventh of it.
            return StandInServer::chunked(version2Reply, version2.size() / 15 + 1, 200);
        case FileReply::Truncated:
            return {{truncatedReply}};
        case FileReply::Undecipherable:
            return {{StandInServer::fileReply("ABCDE")}};
        }
        return {};
    });
    fixture.useServer(server.port());
    // The 1500 ms fetch limit is what the slow row's numbers are measured against.
    if (fileReply == FileReply::Version2Slowly)
        TfrmUpdateProgram::SetDurations(300ms, 1500ms);

    QString path = target;
    // path is passed by reference and must come back unchanged.
    const int checked = VNCheckForNewExeFile(path);
    QVERIFY2(checked == result,
             qPrintable(QString::number(checked) + u": "_s + fixture.messages().join(u" | "_s)));
    QCOMPARE(path, target);
    QStringList keywords;
    for (const QString &request : std::as_const(server.requests))
        keywords.append(keywordOf(request));
    QCOMPARE(keywords, requests);
    // The second request names tool, the file in use.
    if (keywords.contains(u"GETNEWVERSION"_s))
        QVERIFY(server.requests.at(1).startsWith(u"¤GETNEWVERSION:tool:"_s));
    const QStringList shown = fixture.messages();
    QVERIFY2(shown.size() == messages.size(), qPrintable(shown.join(u" | "_s)));
    for (int i = 0; i < messages.size(); ++i)
        QVERIFY2(shown.at(i).startsWith(messages.at(i)), qPrintable(shown.at(i)));
    const QString suiteCopy = fixture.suite() + u"tool"_s;
    QCOMPARE(QFile::exists(suiteCopy), storedVersion2);
    if (storedVersion2)
        QCOMPARE(readFile(suiteCopy), version2);
    // The file in use is never touched.
    QCOMPARE(readFile(target), version1);
    // Nothing the server sends later can reach the kiosk.
    QVERIFY(!fixture.form.Connected());
}

void TestUpdate::restartParameters_data()
{
    QTest::addColumn<QStringList>("parameters");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected"); // %1, %2: the enciphered user and password
    QTest::newRow("no parameters")
        << QStringList{} << QString() << QString() << u" \"RESTARTING=1\""_s;
    QTest::newRow("parameters in order, quoted")
        << QStringList{u"Journal.udl"_s, u"NOLOGIN=1"_s} << QString() << QString()
        << u" \"Journal.udl\" \"NOLOGIN=1\" \"RESTARTING=1\""_s;
    QTest::newRow("a restarted copy passes RESTARTING=1 on once")
        << QStringList{u"RESTARTING=1"_s} << QString() << QString() << u" \"RESTARTING=1\""_s;
    QTest::newRow("RESTARTING=1 in any letter case is not added again")
        << QStringList{u"Journal.udl"_s, u"restarting=1"_s} << QString() << QString()
        << u" \"Journal.udl\" \"restarting=1\""_s;
    QTest::newRow("a parameter with a double quote is left out")
        << QStringList{u"a\" & calc & \"b"_s, u"Journal.udl"_s} << QString() << QString()
        << u" \"Journal.udl\" \"RESTARTING=1\""_s;
    QTest::newRow("a parameter with a line break is left out")
        << QStringList{u"a\r\ncalc"_s} << QString() << QString() << u" \"RESTARTING=1\""_s;
    QTest::newRow("the login, enciphered") << QStringList{} << u"anna"_s << u"hemligt"_s
                                           << u" \"RESTARTING=1\" \"ENCRYPTEDUSNAME=%1\" "
                                              u"\"ENCRYPTEDPWORD=%2\""_s;
    QTest::newRow("a name passed on is not added again")
        << QStringList{u"encryptedusname=abc"_s} << u"anna"_s << QString()
        << u" \"encryptedusname=abc\" \"RESTARTING=1\""_s;
}

void TestUpdate::restartParameters()
{
    QFETCH(QStringList, parameters);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, expected);
    const TextCipher cipher(CredentialKey());
    // Rows with a login expect the enciphered user and password in place of %1 and %2, read as
    // Latin-1 text.
    if (expected.contains(u"%1"_s))
        expected = expected.arg(QString::fromLatin1(cipher.EncryptString(vn::ToAnsi(user))),
                                QString::fromLatin1(cipher.EncryptString(vn::ToAnsi(password))));
    // The function gets the same cipher, so its output can match these values.
    QCOMPARE(BuildRestartParameters(parameters, user, password, cipher), expected);
}

void TestUpdate::batchFileByteForByte()
{
    // The script is compared byte for byte, each line ending in CR LF.
    const QByteArray batch =
        RestartBatchFile(u"C:\\Users\\Åsa\\AppData\\Roaming\\Vennic\\Vennic Suite\\"_s,
                         u"C:\\Program Files (x86)\\Vennic\\"_s, u"halsodeklaration.exe"_s,
                         u" \"Journal.udl\" \"RESTARTING=1\""_s);
    const QByteArray expected =
        "@echo off\r\n"
        "PING 10.0.0.0 -n 1 -w 3000 >NUL\r\n"
        "C:\r\n"
        "cd \"C:\\Users\\\x8Fsa\\AppData\\Roaming\\Vennic\\Vennic Suite\\\"\r\n"
        "erase halsodeklaration.exe\r\n"
        "ren new_halsodeklaration.exe halsodeklaration.exe\r\n"
        "start /D \"C:\\Program Files (x86)\\Vennic\\\" halsodeklaration.exe  \"Journal.udl\" "
        "\"RESTARTING=1\"\r\n"
        "(goto) 2>NUL & rd /s /q \"%~dp0\"\r\n";
    QCOMPARE(batch, expected);
    // "%" would expand in the interpreter: parameters and folders stay literal.
    const QByteArray percent =
        RestartBatchFile(u"C:\\Users\\50%\\"_s, u"C:\\Kiosk\\"_s, u"halsodeklaration.exe"_s,
                         u" \"%PATH%\" \"RESTARTING=1\""_s);
    // A single % in a folder or a parameter appears doubled in the script.
    QVERIFY2(percent.contains("cd \"C:\\Users\\50%%\\\"\r\n"), percent.constData());
    QVERIFY2(percent.contains("halsodeklaration.exe  \"%%PATH%%\" \"RESTARTING=1\"\r\n"),
             percent.constData());
    // ConvertToOem is checked on its own against fixed bytes for these seven letters.
    QCOMPARE(ConvertToOem(vn::ToAnsi(u"åäöÅÄÖé"_s)), QByteArray("\x86\x84\x94\x8F\x8E\x99\x82"));
}

void TestUpdate::wholeExecutable()
{
    const QByteArray program = readFile(QCoreApplication::applicationFilePath());
    // 100 is 1.0.0 joined, the version in this binary's record; 200 fails for it and holds once
    // the record says 2.0.0.
    QVERIFY(IsWholeExecutable(program, 100));
    QVERIFY(!IsWholeExecutable(program, 200));
    QVERIFY(IsWholeExecutable(withVersion(program, u"2.0.0"_s), 200));
    // One byte missing is enough to reject a program.
    QVERIFY(!IsWholeExecutable(program.left(program.size() - 1), 100));
    QVERIFY(!IsWholeExecutable(program.left(program.size() / 2), 100));
    // 4 KiB of filler and an empty array are no executables.
    QVERIFY(!IsWholeExecutable(QByteArray(4096, 'x'), 100));
    QVERIFY(!IsWholeExecutable(QByteArray(), 100));
}

void TestUpdate::replaceAndRestart_data()
{
    QTest::addColumn<bool>("fromSuite"); // the script way; else the direct way
    QTest::addColumn<QString>("what");   // "", "truncated", "new file blocked", "signed"
    QTest::newRow("running suite copy: replaced by a script after it ends") << true << QString();
    QTest::newRow("running elsewhere: the suite copy is written and started") << false << QString();
    QTest::newRow("a truncated download leaves the old program") << true << u"truncated"_s;
    QTest::newRow("the new file cannot be written: no restart of the same program")
        << true << u"new file blocked"_s;
    QTest::newRow("a signed program, keys required: replaced without its signature")
        << true << u"signed"_s;
}

void TestUpdate::replaceAndRestart()
{
    QFETCH(bool, fromSuite);
    QFETCH(QString, what);
    const bool truncated = what == u"truncated"_s;
    const bool blocked = what == u"new file blocked"_s;
    // Everything lives in one temporary folder: start, data with the suite under it, registry,
    // log, tmp and runtime.
    QTemporaryDir dir;
    const QString start = dir.filePath(u"start"_s);
    const QString data = dir.filePath(u"data"_s);
    const QString suite = data + u"/Vennic/Vennic Suite/"_s;
    const QString registry = dir.filePath(u"registry"_s);
    const QString log = dir.filePath(u"probe.log"_s);
    const QString tmp = dir.filePath(u"tmp"_s);
    const QString runtime = dir.filePath(u"runtime"_s);
    QDir().mkpath(runtime);
    // Owner-only permissions, as Qt expects of XDG_RUNTIME_DIR.
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir().mkpath(start);
    QDir().mkpath(suite);
    QDir().mkpath(tmp);

    // The probe program is read from the path compiled in as VN_UPDATE_PROBE.
    const QByteArray version1 = readFile(QStringLiteral(VN_UPDATE_PROBE));
    QVERIFY(!version1.isEmpty());
    const QByteArray version2 = withVersion(version1, u"2.0.0"_s);
    const QString name = u"update_probe"_s;
    // fromSuite runs the program from the suite folder itself, else from the start folder.
    const QString program = (fromSuite ? suite : start + u'/') + name;
    writeFile(program, version1);
    // A folder at the new_ name makes writing the new program fail.
    if (blocked)
        QVERIFY(QDir().mkpath(suite + u"new_"_s + name + u"/in the way"_s));

    // Three quarters of version 2 stand for the interrupted download.
    QByteArray file = truncated ? version2.left(version2.size() * 3 / 4) : version2;
    if (what == u"signed"_s)
        file = signedBy(file, kPublisherSeed);
    const QByteArray fileReply = StandInServer::fileReply(enciphered(file));
    StandInServer server([&](const QString &request) -> QList<Chunk> {
        const QString keyword = keywordOf(request);
        if (keyword == u"GETSERVERVERSION"_s)
            return {{StandInServer::frame(u"RETSERVERVERSION"_s, u"3.98.0"_s)}};
        if (keyword == u"GETNEWVERSION"_s)
            return {{StandInServer::frame(u"RETNEWVERSION"_s, u"2.0.0"_s)}};
        // The file goes out in 1 MiB chunks with no delay.
        return StandInServer::chunked(fileReply, 1 << 20, 0);
    });
    // The probe's settings belong to its start folder, as the kiosk's do.
    qputenv("VN_REGISTRY_DIR", registry.toLocal8Bit());
    // Settings are written to the probe's registry folder under the key derived from its start
    // folder; the variable is unset afterwards so the test process stops using that registry.
    SetInstallationKey(
        InstallationKeyFromFolder(QDir::toNativeSeparators(start) + QDir::separator()));
    WriteSetting(u"Uppdatering"_s, u"Server"_s, u"127.0.0.1"_s);
    WriteSetting(u"Uppdatering"_s, u"Port"_s, QString::number(server.port()));
    if (what == u"signed"_s)
        trustUpdateKeys(HexKey(PublicKeyOf(kPublisherSeed)));
    qunsetenv("VN_REGISTRY_DIR");

    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The probe gets the same registry, the data folder its suite folder lies under, its own temp
    // and runtime folders and the log it writes lines to.
    environment.insert(u"VN_REGISTRY_DIR"_s, registry);
    environment.insert(u"XDG_DATA_HOME"_s, data);
    environment.insert(u"TMPDIR"_s, tmp);
    environment.insert(u"XDG_RUNTIME_DIR"_s, runtime);
    environment.insert(u"VN_PROBE_LOG"_s, log);
    // No display is needed for the probe's form.
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    // Leak reports are turned off for the sanitizer.
    environment.insert(u"ASAN_OPTIONS"_s, u"detect_leaks=0"_s);
    probe.setProcessEnvironment(environment);
    probe.setWorkingDirectory(start);
    // Files, not pipes: the restarted copy writes to what it inherits after the first has ended.
    probe.setStandardOutputFile(dir.filePath(u"stdout.txt"_s));
    probe.setStandardErrorFile(dir.filePath(u"stderr.txt"_s));
    // A copy that was itself started by an update, in the case that once looped.
    probe.start(program, blocked ? QStringList{u"Journal.udl"_s, u"RESTARTING=1"_s}
                                 : QStringList{u"Journal.udl"_s});
    // Nothing is checked until the probe writes its log.
    QVERIFY(probe.waitForStarted());

    const auto logText = [&log] { return QString::fromUtf8(readFile(log)); };
    // A failed download: the probe logs one result and exits without restarting.
    if (truncated || blocked) {
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains(u"result="_s), 30000);
        QTRY_VERIFY(probe.state() == QProcess::NotRunning);
        const QString text = logText();
        QVERIFY2(text.contains(u"message=Det fanns en ny version av update_probe"_s),
                 qPrintable(text));
        QVERIFY2(text.contains(u"result=2"_s), qPrintable(text));
        // One run: nothing was started again.
        QCOMPARE(text.count(u"version="_s), 1);
        QCOMPARE(readFile(program), version1);
        // The new_ path may remain only where a folder was put in its place.
        QVERIFY(!QFile::exists(suite + u"new_"_s + name) || blocked);
        // Nothing of a restart script is left behind.
        QCOMPARE(entriesOf(tmp).join(u','), QString());
        // Failed attempts are read from the probe's registry: version 200, counted once.
        qputenv("VN_REGISTRY_DIR", registry.toLocal8Bit());
        const FailedAttempts failed = ReadFailedAttempts(name);
        qunsetenv("VN_REGISTRY_DIR");
        QCOMPARE(failed.version, qint64(200));
        QCOMPARE(failed.count, 1);
        return;
    }
    // The new version runs with the old one's parameters and RESTARTING=1, finds itself current
    // and ends.
    QTRY_VERIFY2_WITH_TIMEOUT(
        logText().section(u"version=2.0.0"_s, 1).contains(u"result="_s),
        qPrintable(logText() + QString::fromUtf8(readFile(dir.filePath(u"stderr.txt"_s)))), 30000);
    // The wait above ends when a result line follows the 2.0.0 start line; on timeout the log and
    // the probe's stderr are printed.
    const QString text = logText();
    // Arguments are logged joined by |; the new copy got RESTARTING=1 added to the old one's.
    QVERIFY2(text.contains(u"version=1.0.0 arguments=Journal.udl\n"_s), qPrintable(text));
    QVERIFY2(text.contains(u"version=2.0.0 arguments=Journal.udl|RESTARTING=1\n"_s),
             qPrintable(text));
    // result=3 last and no message: the new version found itself current.
    QVERIFY2(text.trimmed().endsWith(u"result=3"_s), qPrintable(text));
    QVERIFY2(!text.contains(u"message="_s), qPrintable(text));
    // The suite copy is now version 2, executable, with no new_ file left; in the direct way the
    // start folder keeps version 1.
    QCOMPARE(readFile(suite + name), version2);
    QVERIFY(!QFile::exists(suite + u"new_"_s + name));
    QVERIFY(QFileInfo(suite + name).isExecutable());
    if (!fromSuite)
        QCOMPARE(readFile(program), version1);
    QTRY_VERIFY(probe.state() == QProcess::NotRunning);
    // The old process handed over: 0 after the script took over, 1 after starting the copy.
    QCOMPARE(probe.exitCode(), fromSuite ? 0 : 1);
    // The script, which carried the login, removed itself and its folder once it had run.
    QTRY_COMPARE(entriesOf(tmp).join(u','), QString());
    // The version that took is not remembered as a failure.
    qputenv("VN_REGISTRY_DIR", registry.toLocal8Bit());
    QCOMPARE(ReadFailedAttempts(name).version, qint64(0));
    qunsetenv("VN_REGISTRY_DIR");
}

void TestUpdate::unrequestedFiles_data()
{
    QTest::addColumn<QString>("waiting"); // "query", "check" or "" for nothing
    QTest::newRow("while a question waits for its answer") << u"query"_s;
    QTest::newRow("while the check waits for a version answer") << u"check"_s;
    QTest::newRow("after the check, nothing waiting") << QString();
}

void TestUpdate::unrequestedFiles()
{
    QFETCH(QString, waiting);
    UpdateFixture fixture;
    bool placed = false;
    fixture.form.SetFileHandler([&](TfrmUpdateProgram &, QByteArray) { placed = true; });
    // waiting picks which timer runs, or none.
    if (waiting == u"query"_s)
        fixture.form.SocketTimer->start(60s);
    else if (waiting == u"check"_s)
        fixture.form.UpdateTimer->start(60s);
    // Without FileRequested the file is dropped whatever waits, and the receiver ends outside the
    // transfer.
    fixture.form.UpdateSocketRead(StandInServer::fileReply("ABCDEFGH"));
    QVERIFY(!placed);
    QVERIFY(!fixture.form.Receiver().DataNotReady());
    // The one the check asks for is taken, once.
    fixture.form.State.FileRequested = true;
    fixture.form.UpdateSocketRead(StandInServer::fileReply("ABCDEFGH"));
    QVERIFY(placed);
    placed = false;
    // The third reply is not placed, so taking one file ends the request.
    fixture.form.UpdateSocketRead(StandInServer::fileReply("ABCDEFGH"));
    QVERIFY(!placed);
}

void TestUpdate::manyStartMarkers_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    // 131072 / 11 gives 11915 copies, about 128 KiB for an 11-byte marker such as #DATASTART#.
    const QByteArray markers = UpdateReceiver::kDataStart.repeated((128 << 10) / 11);
    const QByteArray file = vn::ToAnsi(u"¤RETNEWCLIENT:ABC:RETNEWCLIENT¤#DATAEND#"_s);
    QTest::newRow("128 KiB of start markers in one chunk") << QList<QByteArray>{markers + file};
    // The markers also arrive between the start and the end of a file being collected.
    QTest::newRow("while a file is collected")
        << QList<QByteArray>{vn::ToAnsi(u"#DATASTART#¤RETNEWCLIENT:old"_s), markers, file};
}

void TestUpdate::manyStartMarkers()
{
    QFETCH(QList<QByteArray>, chunks);
    UpdateState state;
    CollectingListener listener;
    UpdateReceiver receiver(state, listener);
    // The stack of a Windows program's main thread.
    QThread *receiving = QThread::create([&] {
        for (const QByteArray &chunk : std::as_const(chunks))
            receiver.Receive(chunk);
    });
    // 1 MiB of stack, within which Receive must handle 11915 markers in a row.
    receiving->setStackSize(1 << 20);
    receiving->start();
    // The thread must finish within 60 s.
    QVERIFY(receiving->wait(60000));
    delete receiving;
    // Only the last framed file, ABC, comes out.
    QCOMPARE(listener.files, QList<QByteArray>{"ABC"});
    QVERIFY(!receiver.DataNotReady());
}

// A file reply cut anywhere, in tiny and in large pieces, arrives whole.
void TestUpdate::unevenChunks()
{
    // Every byte value occurs in the payload, the bytes of the frame characters included.
    QByteArray file(300000, Qt::Uninitialized);
    for (qsizetype i = 0; i < file.size(); ++i)
        file[i] = char((i * 7919) >> 3);
    const QByteArray reply = StandInServer::fileReply(file);
    for (int seed = 0; seed < 300; ++seed) {
        UpdateState state;
        CollectingListener listener;
        UpdateReceiver receiver(state, listener);
        // Each seed starts its own pseudo-random sequence, so a failure can be repeated from its
        // seed.
        quint32 r = seed * 2654435761u + 1;
        qsizetype at = 0;
        while (at < reply.size()) {
            r = r * 1103515245u + 12345u;
            // Seeds divisible by 3 cut pieces of 1 to 40 bytes, the others 1 to 70000, from the
            // upper bits of r.
            const qsizetype size = 1 + (r >> 8) % (seed % 3 == 0 ? 40 : 70000);
            // The last piece is shortened to what remains of the reply.
            receiver.Receive(QByteArrayView(reply).sliced(at, qMin(size, reply.size() - at)));
            at += size;
        }
        // Exactly one file, equal to the original; on failure the seed, the file count and the
        // first file's size are printed.
        QVERIFY2(listener.files.size() == 1 && listener.files.first() == file,
                 qPrintable(QString::number(seed) + u" "_s +
                            QString::number(listener.files.size()) + u" "_s +
                            QString::number(listener.files.value(0).size())));
    }
}

void TestUpdate::oversizedReply()
{
    UpdateFixture fixture;
    bool placed = false;
    fixture.form.SetFileHandler([&](TfrmUpdateProgram &, QByteArray) { placed = true; });
    // The check waits and the file was asked for, so only the size can stop the reply.
    fixture.form.UpdateTimer->start(60s);
    fixture.form.State.FileRequested = true;
    fixture.form.UpdateSocketRead(vn::ToAnsi(u"#DATASTART#¤RETNEWCLIENT:"_s));
    const QByteArray mebibyte(1 << 20, 'x');
    // i from 0 to 256 sends 257 MiB after the start, past the 256 MiB the message names.
    for (int i = 0; i <= 256; ++i)
        fixture.form.UpdateSocketRead(mebibyte);
    // An error code follows the end marker; the single message and unset ServerRefused show it is
    // not read as a reply.
    fixture.form.UpdateSocketRead(vn::ToAnsi(u":RETNEWCLIENT¤#DATAEND#ERROR: 999"_s));
    QVERIFY(!placed);
    QVERIFY(fixture.form.State.DownloadFailed);
    QVERIFY(!fixture.form.Receiver().DataNotReady());
    // One clear message; the rest of the oversized reply is not read as replies.
    QCOMPARE(fixture.messages().size(), 1);
    QVERIFY2(fixture.messages().first().contains(u"256 MiB"_s),
             qPrintable(fixture.messages().first()));
    QVERIFY(!fixture.form.State.ServerRefused);
}

void TestUpdate::signedPrograms_data()
{
    QTest::addColumn<Signer>("signer");
    // Each letter adds one key to the trusted list, in order; any other letter adds a text that is
    // no key.
    QTest::addColumn<QString>("trusted"); // P publisher, S stranger, O openssl tool; null: unset
    QTest::addColumn<QString>("offered");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("reason");  // in the message; null: no message
    QTest::addColumn<bool>("remembered"); // as a failed attempt

    QTest::newRow("signed by the publisher: stored without its signature")
        << Signer::Publisher << u"P"_s << u"2.0.0"_s << 3 << QString() << false;
    QTest::newRow("signed by the openssl tool with a trusted key")
        << Signer::OpensslTool << u"O"_s << u"2.0.0"_s << 3 << QString() << false;
    // The openssl key comes first, then the publisher's, and the publisher's verifies.
    QTest::newRow("signed with the second of two keys (a key rolled)")
        << Signer::Publisher << u"OP"_s << u"2.0.0"_s << 3 << QString() << false;
    QTest::newRow("signed by somebody else: refused, not remembered")
        << Signer::Stranger << u"P"_s << u"2.0.0"_s << 2
        << u"Filen tool är inte signerad av utgivaren."_s << false;
    QTest::newRow("unsigned where keys are required")
        << Signer::Nobody << u"P"_s << u"2.0.0"_s << 2
        << u"Filen tool är inte signerad av utgivaren."_s << false;
    QTest::newRow("the publisher's signature of another program")
        << Signer::OtherBytes << u"P"_s << u"2.0.0"_s << 2
        << u"Filen tool är inte signerad av utgivaren."_s << false;
    // X adds a text that is no key, so nothing verifies and the message names UpdateKeys.
    QTest::newRow("keys that are no keys: nothing verifies")
        << Signer::Publisher << u"X"_s << u"2.0.0"_s << 2 << u"UpdateKeys"_s << false;
    // 0.999 keeps five characters for withVersion; the client compares versions itself.
    QTest::newRow("a signed old version is no update, whatever the server says")
        << Signer::Publisher << u"P"_s << u"0.999"_s << 2
        << u"Versionen 0.999 av tool är inte nyare än den installerade 1.0.0."_s << false;
    // With no UpdateKeys value, unsigned and stranger-signed programs are both stored, with any
    // signature removed.
    QTest::newRow("no keys set: an unsigned program is taken as before")
        << Signer::Nobody << QString() << u"2.0.0"_s << 3 << QString() << false;
    QTest::newRow("no keys set: the signature is taken off all the same")
        << Signer::Stranger << QString() << u"2.0.0"_s << 3 << QString() << false;
}

void TestUpdate::signedPrograms()
{
    QFETCH(Signer, signer);
    QFETCH(QString, trusted);
    QFETCH(QString, offered);
    QFETCH(int, result);
    QFETCH(QString, reason);
    QFETCH(bool, remembered);
    UpdateFixture fixture;
    const QByteArray version1 = readFile(QCoreApplication::applicationFilePath());
    // leftJustified pads a shorter offered version with dots to five characters.
    const QByteArray program = withVersion(version1, offered.leftJustified(5, u'.'));
    const QString target = fixture.start() + u"tool"_s;
    writeFile(target, version1);

    // The openssl tool as an independent signer: its own key, its own Ed25519.
    UpdatePublicKey opensslKey{};
    QByteArray opensslSignature;
    // openssl is needed too when its key is only trusted, not the signer.
    if (signer == Signer::OpensslTool || trusted.contains(u'O')) {
        const QString openssl = QStandardPaths::findExecutable(u"openssl"_s);
        if (openssl.isEmpty())
            QSKIP("the openssl command-line tool is not installed");
        const QString key = fixture.dir.filePath(u"key.pem"_s);
        const QString in = fixture.dir.filePath(u"program"_s);
        const QString signature = fixture.dir.filePath(u"signature"_s);
        const QString publicKey = fixture.dir.filePath(u"public.der"_s);
        writeFile(in, program);
        const auto run = [&openssl](const QStringList &arguments) {
            QProcess tool;
            tool.start(openssl, arguments);
            return tool.waitForFinished(60000) && tool.exitCode() == 0;
        };
        QVERIFY(run({u"genpkey"_s, u"-algorithm"_s, u"ed25519"_s, u"-out"_s, key}));
        QVERIFY(run({u"pkeyutl"_s, u"-sign"_s, u"-rawin"_s, u"-inkey"_s, key, u"-in"_s, in,
                     u"-out"_s, signature}));
        QVERIFY(run({u"pkey"_s, u"-in"_s, key, u"-pubout"_s, u"-outform"_s, u"DER"_s, u"-out"_s,
                     publicKey}));
        // The raw key is the last 32 bytes of its DER form.
        const QByteArray der = readFile(publicKey);
        QVERIFY(der.size() > 32);
        // The raw public key becomes one of the trusted keys for the O code.
        std::memcpy(opensslKey.data(), der.right(32).constData(), opensslKey.size());
        opensslSignature = readFile(signature);
        // An Ed25519 signature is 64 bytes.
        QCOMPARE(opensslSignature.size(), 64);
    }

    QByteArray file = program;
    switch (signer) {
    case Signer::Nobody:
        break;
    case Signer::Publisher:
        file = signedBy(program, kPublisherSeed);
        break;
    case Signer::Stranger:
        file = signedBy(program, kStrangerSeed);
        break;
    case Signer::OpensslTool:
        // The openssl signature is appended, followed by kSignatureMark.
        file = program + opensslSignature + QByteArray(kSignatureMark);
        break;
    case Signer::OtherBytes:
        // The last 80 bytes of the publisher's signed version 1 are appended to this program, a
        // real signature over other bytes.
        file = program + SignedFile(version1, SignUpdate(version1, kPublisherSeed)).right(80);
        break;
    }
    QStringList keys;
    // Keys become hex texts, later joined by semicolons, in the order of the codes.
    for (const QChar code : std::as_const(trusted)) {
        if (code == u'P')
            keys.append(HexKey(PublicKeyOf(kPublisherSeed)));
        else if (code == u'S')
            keys.append(HexKey(PublicKeyOf(kStrangerSeed)));
        else if (code == u'O')
            keys.append(HexKey(opensslKey));
        else
            keys.append(u"not a key"_s);
    }
    trustUpdateKeys(trusted.isNull() ? QString() : keys.join(u';'));

    const QByteArray fileReply = StandInServer::fileReply(enciphered(file));
    StandInServer server([&](const QString &request) -> QList<Chunk> {
        const QString keyword = keywordOf(request);
        if (keyword == u"GETSERVERVERSION"_s)
            return {{StandInServer::frame(u"RETSERVERVERSION"_s, u"3.98.0"_s)}};
        if (keyword == u"GETNEWVERSION"_s)
            return {{StandInServer::frame(u"RETNEWVERSION"_s, offered)}};
        return {{fileReply}};
    });
    fixture.useServer(server.port());

    QString path = target;
    QCOMPARE(VNCheckForNewExeFile(path), result);
    const QStringList shown = fixture.messages();
    QCOMPARE(shown.size(), reason.isNull() ? 0 : 1);
    const QString suiteCopy = fixture.suite() + u"tool"_s;
    // Accepted rows show no message; refused ones one message naming the reason.
    if (reason.isNull()) {
        // What is placed is exactly the program, without the signature.
        QCOMPARE(readFile(suiteCopy), program);
    } else {
        QVERIFY2(shown.first().startsWith(u"Det fanns en ny version av tool tillgänglig."_s),
                 qPrintable(shown.first()));
        QVERIFY2(shown.first().contains(reason), qPrintable(shown.first()));
        // A refused program leaves nothing at all in the suite folder.
        QCOMPARE(entriesOf(fixture.suite()), QStringList());
    }
    // Every row expects false: refusals are not counted as failed attempts.
    QCOMPARE(ReadFailedAttempts(u"tool"_s).version != 0, remembered);
    QCOMPARE(readFile(target), version1);
}

void TestUpdate::unusableSuiteFolder_data()
{
    QTest::addColumn<QString>("suiteFolder"); // "none", or "file": a file where it should be
    QTest::newRow("no suite folder") << u"none"_s;
    QTest::newRow("a file in its place") << u"file"_s;
}

void TestUpdate::unusableSuiteFolder()
{
    QFETCH(QString, suiteFolder);
    UpdateFixture fixture;
    const QByteArray version1 = readFile(QCoreApplication::applicationFilePath());
    const QByteArray version2 = withVersion(version1, u"2.0.0"_s);
    const QString target = fixture.start() + u"tool"_s;
    writeFile(target, version1);
    // An empty suite folder, or a path ending in a slash after a regular file.
    if (suiteFolder == u"none"_s) {
        Toolkit().SuiteFolder.clear();
    } else {
        writeFile(fixture.dir.filePath(u"notafolder"_s), "x");
        Toolkit().SuiteFolder = fixture.dir.filePath(u"notafolder"_s) + u'/';
    }
    const QByteArray fileReply = StandInServer::fileReply(enciphered(version2));
    StandInServer server([&](const QString &request) -> QList<Chunk> {
        const QString keyword = keywordOf(request);
        if (keyword == u"GETSERVERVERSION"_s)
            return {{StandInServer::frame(u"RETSERVERVERSION"_s, u"3.98.0"_s)}};
        if (keyword == u"GETNEWVERSION"_s)
            return {{StandInServer::frame(u"RETNEWVERSION"_s, u"2.0.0"_s)}};
        return {{fileReply}};
    });
    fixture.useServer(server.port());
    // The running program's folder is the working folder, where bare names would land.
    const QString working = QDir::currentPath();
    QDir::setCurrent(fixture.start());
    QString path = target;
    const int result = VNCheckForNewExeFile(path);
    // Restored before any comparison, since a failed QCOMPARE returns at once.
    QDir::setCurrent(working);
    QCOMPARE(result, 2);
    QCOMPARE(fixture.messages().size(), 1);
    QVERIFY2(fixture.messages().first().startsWith(
                 u"Det fanns en ny version av tool tillgänglig. Den gick dock inte att spara ner "
                 u"i katalogen \r"_s),
             qPrintable(fixture.messages().first()));
    QCOMPARE(readFile(target), version1);
    // Only tool is in start: no new program landed in the working folder.
    QCOMPARE(entriesOf(fixture.start()), QStringList{u"tool"_s});
}

void TestUpdate::wholeFileOrNothing()
{
    UpdateFixture fixture;
    const QByteArray version1 = readFile(QCoreApplication::applicationFilePath());
    const QByteArray version2 = withVersion(version1, u"2.0.0"_s);
    const QString target = fixture.start() + u"tool"_s;
    writeFile(target, version1);
    const QByteArray fileReply = StandInServer::fileReply(enciphered(version2));
    StandInServer server([&](const QString &request) -> QList<Chunk> {
        const QString keyword = keywordOf(request);
        if (keyword == u"GETSERVERVERSION"_s)
            return {{StandInServer::frame(u"RETSERVERVERSION"_s, u"3.98.0"_s)}};
        if (keyword == u"GETNEWVERSION"_s)
            return {{StandInServer::frame(u"RETNEWVERSION"_s, u"2.0.0"_s)}};
        return {{fileReply}};
    });
    fixture.useServer(server.port());

    // A disk that fills up halfway through the program: writes past the limit fail.
    rlimit before{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
    // SIGXFSZ is ignored so a write past the limit fails with an error instead of ending the test
    // process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = before;
    // Each file may grow only to half of version 2.
    limited.rlim_cur = rlim_t(version2.size() / 2);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    QString path = target;
    const int result = VNCheckForNewExeFile(path);
    // Limit and handler are restored before the comparisons, which return early on failure.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previousHandler);

    QCOMPARE(result, 2);
    QCOMPARE(fixture.messages().size(), 1);
    QVERIFY(fixture.messages().first().startsWith(u"Det fanns en ny version av tool"_s));
    // No half program, under its own name or another.
    QCOMPARE(entriesOf(fixture.suite()), QStringList());
    QCOMPARE(readFile(target), version1);
}

void TestUpdate::handOverThatCannotStart()
{
    UpdateFixture fixture;
    // A newer suite copy of this very program, which cannot be run.
    const QString running = QCoreApplication::applicationFilePath();
    // The copy takes the running program's file name in the suite folder.
    const QString copy = fixture.suite() + QFileInfo(running).fileName();
    {
        QFile file(copy);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(withVersion(readFile(running), u"2.0.0"_s));
        file.close();
        // Read and write only, with no execute bit, so starting the copy fails.
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }
    // No server: the suite folder alone decides.
    QString path;
    // An empty path and no server in the settings: only the suite copy decides, and result 2
    // follows.
    QCOMPARE(VNCheckForNewExeFile(path), 2);
    QCOMPARE(fixture.messages().size(), 1);
    QVERIFY2(fixture.messages().first().contains(u"gick inte att starta"_s),
             qPrintable(fixture.messages().first()));
}

void TestUpdate::privateScriptFiles()
{
    QTemporaryDir dir;
    const QString folder = MakePrivateFolder(dir.path());
    QVERIFY(!folder.isEmpty());
    QVERIFY(QFileInfo(folder).isDir());
    // The new folder sits directly in the given parent.
    QVERIFY(QFileInfo(folder).absolutePath() == QFileInfo(dir.path()).absoluteFilePath());
    constexpr QFileDevice::Permissions ownerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const auto permissions = [](const QString &path) {
        // The user's and the owner's bits say the same here.
        return QFile::permissions(path) &
               ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    };
    QCOMPARE(permissions(folder), ownerOnly);
    // Each call makes a new folder.
    QVERIFY(MakePrivateFolder(dir.path()) != folder);

    const QString script = folder + u"/VN_Restart_x.sh"_s;
    QVERIFY(WritePrivateFile(script, "echo 1\n"));
    QCOMPARE(readFile(script), QByteArray("echo 1\n"));
    QCOMPARE(permissions(script), ownerOnly);
    // Never over an existing file, never through a link planted under the name.
    QVERIFY(!WritePrivateFile(script, "echo 2\n"));
    QCOMPARE(readFile(script), QByteArray("echo 1\n"));
    const QString elsewhere = dir.filePath(u"elsewhere"_s);
    writeFile(elsewhere, "kept");
    const QString link = folder + u"/VN_Restart_y.sh"_s;
    // A symbolic link to a file outside; writing through it must fail and leave that file as it
    // was.
    QVERIFY(QFile::link(elsewhere, link));
    QVERIFY(!WritePrivateFile(link, "echo 3\n"));
    QCOMPARE(readFile(elsewhere), QByteArray("kept"));
}

void TestUpdate::newerVersions_data()
{
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<QString>("installed");
    QTest::addColumn<bool>("newer");
    QTest::newRow("a later part") << u"1.0.10"_s << u"1.0.9"_s << true;
    // Compared part by part: the third parts 0 and 9 decide, though the joined digits would give
    // 1005 over 109.
    QTest::newRow("1.0.0.5 is not after 1.0.9, though 1005 > 109")
        << u"1.0.0.5"_s << u"1.0.9"_s << false;
    QTest::newRow("the same") << u"1.0.0"_s << u"1.0.0"_s << false;
    QTest::newRow("the same with a zero more") << u"1.0.0.0"_s << u"1.0.0"_s << false;
    QTest::newRow("older") << u"0.999"_s << u"1.0.0"_s << false;
    // With nothing installed, any version counts as newer.
    QTest::newRow("nothing installed to compare") << u"2.0.0"_s << QString() << true;
    QTest::newRow("a candidate that is no version") << u"2.x"_s << u"1.0.0"_s << false;
}

void TestUpdate::newerVersions()
{
    QFETCH(QString, candidate);
    QFETCH(QString, installed);
    QFETCH(bool, newer);
    // Unlike VersionNumberOf, IsNewerVersion compares the parts themselves.
    QCOMPARE(IsNewerVersion(candidate, installed), newer);
}

VN_REGISTER_TEST(TestUpdate)
#include "tst_update.moc"
