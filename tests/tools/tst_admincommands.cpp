/*
 * Runs the administration tool in-process through RunAdminCommand and checks its exit code and the
 * text it writes to its two streams. Before every test, init points VN_REGISTRY_DIR at a fresh
 * temporary folder, so machine-hive values a test writes stay within that test; cleanup restores
 * the built-in cipher keys. In these tests, 0 means success, 2 a usage error, 1 a failure of
 * input, files, keys or connections, and 3 a declaration changed after signing. Scratch SQLite or
 * PostgreSQL databases and a local TCP server stand in for the journal database and the update
 * server.
 */
#include "testrunner.h"

#include "db/connectionsetup.h"
#include "db/datalinkfile.h"
#include "questionnaire/questionnairetranslations.h"
#include "db/providermapping.h"
#include "dbtestutil.h"
#include "platform/hivestore.h"
#include "toolkit/ansitext.h"
#include "toolkit/cipherkeys.h"
#include "toolkit/exitpassword.h"
#include "toolkit/richtextblob.h"
#include "toolkit/settings.h"
#include "toolkit/textcipher.h"
#include "questionnaire/declarationdocument.h"
#include "tools/admincommands.h"
#include "update/failedattempts.h"
#include "update/programcheck.h"
#include "update/updatesignature.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSemaphore>
#include <QStandardPaths>
#include <QSqlDatabase>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <thread>

namespace {

// One run's exit code and everything it wrote to the output and error streams.
struct Run
{
    int code;
    QString out;
    QString err;
};

// Each stream writes into a local QString. Both are flushed before the strings are returned,
// because QTextStream buffers and the strings could otherwise still be incomplete.
Run runAdmin(const QStringList &args)
{
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    const int code = RunAdminCommand(args, outStream, errStream);
    outStream.flush();
    errStream.flush();
    return {code, out, err};
}

} // namespace

class TstAdminCommands : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_registry;

private slots:
    // The test framework calls init before every test function, so each test starts with an empty
    // hive folder.
    void init()
    {
        // The machine hive of the test, so that no workstation's own keys take part.
        m_registry = std::make_unique<QTemporaryDir>();
        qputenv("VN_REGISTRY_DIR", QFile::encodeName(m_registry->path()));
    }
    // Called after every test. Restoring the built-in keys means that whatever keys were in force
    // at the end of one test, the next starts from the defaults. The hive folder is deleted only
    // after the variable pointing at it is gone.
    void cleanup()
    {
        SetCipherKeys(BuiltInCredentialKey(), BuiltInRichTextKey());
        qunsetenv("VN_REGISTRY_DIR");
        m_registry.reset();
    }

    // A null expected output leaves the output unchecked. An empty errContains requires the error
    // stream to stay empty.
    void commandLines_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("errContains");
        QTest::newRow("no command") << QStringList() << 2 << QString() << "Användning";
        QTest::newRow("unknown command") << QStringList{u"frobnicate"_qs} << 2 << QString()
                                         << "Okänt kommando";
        QTest::newRow("missing argument") << QStringList{u"encrypt-login"_qs, u"sa"_qs} << 2
                                          << QString() << "encrypt-login ANVÄNDARE LÖSENORD";
        QTest::newRow("too many arguments") << QStringList{u"decrypt"_qs, u"a"_qs, u"b"_qs} << 2
                                            << QString() << "decrypt TEXT";
        QTest::newRow("not in windows-1252")
            << QStringList{u"encrypt-login"_qs, u"sa"_qs, u"пароль"_qs} << 1 << QString()
            << "Windows-1252";
        QTest::newRow("invalid base64") << QStringList{u"decrypt"_qs, u"@@@@@@@@@@@@"_qs} << 1
                                        << QString() << "Invalid file format";
        QTest::newRow("block count 0") << QStringList{u"decrypt"_qs, u"AAAA"_qs} << 1 << QString()
                                       << "Invalid file format";
        QTest::newRow("unreadable file")
            << QStringList{u"blob-decode"_qs, u"/nonexistent/blob"_qs, u"out.rtf"_qs} << 1
            << QString() << "Kan inte läsa filen /nonexistent/blob";
        // mask-test prints the mask's state on one line and the resulting text on the next; here
        // three characters become ABC and the state is complete.
        QTest::newRow("mask complete") << QStringList{u"mask-test"_qs, u"&&&"_qs, u"abc"_qs} << 0
                                       << "complete\nABC\n" << QString();
        // With autofill, six digits complete the mask and the literal dash that follows is added.
        QTest::newRow("mask autofill")
            << QStringList{u"mask-test"_qs, u"#[#][#][#][#][#]-[#][#][#][#]"_qs, u"121212"_qs} << 0
            << "complete\n121212-\n" << QString();
        QTest::newRow("mask without autofill")
            << QStringList{u"mask-test"_qs, u"{Ja,Nej}"_qs, u"j"_qs, u"--no-autofill"_qs} << 0
            << "incomplete\nJ\n" << QString();
        QTest::newRow("mask syntax") << QStringList{u"mask-test"_qs, u"[#"_qs, u"1"_qs} << 0
                                     << "syntax\n1\n" << QString();
    }
    // A data-driven test: each row runs the tool once and checks the code, optionally the exact
    // output, and either a fragment of the error text or an empty error stream.
    void commandLines()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, out);
        QFETCH(QString, errContains);
        const Run run = runAdmin(args);
        QCOMPARE(run.code, code);
        if (!out.isNull())
            QCOMPARE(run.out, out);
        if (!errContains.isEmpty())
            QVERIFY2(run.err.contains(errContains), qPrintable(run.err));
        else
            QCOMPARE(run.err, QString());
    }

    // --write stores only a hash in the hive, which ReadConfiguredExitPassword reads back without
    // error.
    void exitPassword()
    {
        // What the kiosk reads back from the machine hive opens it; the hive holds no password.
        const Run written = runAdmin({u"exit-password"_qs, u"Klinik2026"_qs, u"--write"_qs});
        QCOMPARE(written.code, 0);
        const ConfiguredExitPassword configured = ReadConfiguredExitPassword();
        QVERIFY(configured.error.isEmpty());
        // The stored value must not contain the password in clear.
        QVERIFY(!configured.hash.contains(u"Klinik2026"_qs));
        QVERIFY(ExitPasswordCheck(configured.hash).Matches(u"Klinik2026"_qs));
        // Once a password is configured, the default exit password no longer matches.
        QVERIFY(!ExitPasswordCheck(configured.hash).Matches(kDefaultExitPassword));
        // Salted: the same password twice gives two values.
        const Run printed = runAdmin({u"exit-password"_qs, u"Klinik2026"_qs});
        QCOMPARE(printed.code, 0);
        // Without --write the tool prints a registry-file line whose value starts with the
        // pbkdf2-sha256 scheme.
        QVERIFY(printed.out.startsWith(u"\"ExitPassword\"=\"pbkdf2-sha256$"_qs));
        QVERIFY(!printed.out.contains(configured.hash));
        // This 11-character password is refused with code 1.
        QCOMPARE(runAdmin({u"exit-password"_qs, u"elva-tecken"_qs}).code, 1);
        // A hand-edited value that is no hash stops the kiosk rather than letting anyone out.
        vn::platform::WriteHiveValue(vn::platform::Hive::LocalMachine, kCipherKeysPath,
                                     kExitPasswordValue, u"felmanta"_qs);
        QVERIFY(!ReadConfiguredExitPassword().error.isEmpty());
    }

    // Each command listed here answers --help with code 0 and a usage line that names it; the
    // general help mentions blob-encode.
    void everyCommandHasHelp()
    {
        for (const char *command :
             {"encrypt-login", "decrypt", "exit-password", "blob-decode", "blob-encode", "rtf-text", "mask-test", "datalink",
              "declaration-check", "demo-journal", "translations-template"}) {
            const Run run = runAdmin({QString::fromLatin1(command), u"--help"_qs});
            QCOMPARE(run.code, 0);
            QVERIFY(run.out.startsWith(u"Användning: vnadmin "_qs + QString::fromLatin1(command)));
        }
        QVERIFY(runAdmin({u"--help"_qs}).out.contains(u"blob-encode IN UT"_qs));
    }

    // encrypt-login prints two name=value lines, one enciphered value each, which decrypt turns
    // back into the original user and password.
    void loginRoundTrip()
    {
        const Run encrypted = runAdmin({u"encrypt-login"_qs, u"Åsa"_qs, u"lösen"_qs});
        QCOMPARE(encrypted.code, 0);
        const QStringList lines = encrypted.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].startsWith(u"VNUSERNAME="_qs));
        // mid(11) drops an 11-character prefix from each line; only the first line's prefix is
        // actually checked.
        QCOMPARE(runAdmin({u"decrypt"_qs, lines[0].mid(11)}).out, u"Åsa\n"_qs);
        QCOMPARE(runAdmin({u"decrypt"_qs, lines[1].mid(11)}).out, u"lösen\n"_qs);
    }

    // The clinic's own keys: the installation's, or the ones given on the command line.
    void clinicKeys()
    {
        // 32 hexadecimal digits make a 16-byte key.
        const QString clinicHex = u"00112233445566778899aabbccddeeff"_qs;
        const TextCipher::Key clinicKey = *ParseCipherKey(clinicHex);
        const QString stored = QString::fromLatin1(TextCipher(clinicKey).EncryptString("journal"));
        const auto setMachineKey = [](const QString &name, const QString &value) {
            QVERIFY(vn::platform::WriteHiveValue(vn::platform::Hive::LocalMachine, kCipherKeysPath,
                                                 name, value)
                        .written);
        };

        // With no clinic key given or installed, the built-in key does not decipher the stored
        // text.
        QVERIFY(runAdmin({u"decrypt"_qs, stored}).out != u"journal\n"_qs);
        QCOMPARE(runAdmin({u"decrypt"_qs, u"--credential-key"_qs, clinicHex, stored}).out,
                 u"journal\n"_qs);

        // A key in the machine hive is used without any option, and upper-case hexadecimal is
        // accepted.
        setMachineKey(kCredentialKeyValue, clinicHex.toUpper());
        QCOMPARE(runAdmin({u"decrypt"_qs, stored}).out, u"journal\n"_qs);

        // A hive value too short to be a key stops the command with code 1, an error naming the
        // value and no output.
        setMachineKey(kCredentialKeyValue, u"0011"_qs);
        const Run refused = runAdmin({u"decrypt"_qs, stored});
        QCOMPARE(refused.code, 1);
        QVERIFY2(refused.err.contains(kCredentialKeyValue), qPrintable(refused.err));
        QCOMPARE(refused.out, QString());
        // The option stands in for the broken value; commands without keys are not stopped.
        QCOMPARE(runAdmin({u"decrypt"_qs, stored, u"--credential-key"_qs, clinicHex}).out,
                 u"journal\n"_qs);
        QCOMPARE(runAdmin({u"mask-test"_qs, u"###"_qs, u"123"_qs}).code, 0);

        // A key of the wrong length is an input error (1); an option with no value at all is a
        // usage error (2).
        QCOMPARE(runAdmin({u"decrypt"_qs, stored, u"--credential-key"_qs, u"00112233"_qs}).code, 1);
        QCOMPARE(runAdmin({u"decrypt"_qs, stored, u"--credential-key"_qs}).code, 2);

        // The document key likewise, for the stored documents.
        QTemporaryDir dir;
        const QString rtf = dir.filePath(u"in.rtf"_qs);
        const QString blob = dir.filePath(u"blob.bin"_qs);
        QFile file(rtf);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\\rtf1 Signerad\\par}");
        file.close();
        const QStringList keys{u"--credential-key"_qs, clinicHex, u"--richtext-key"_qs, clinicHex};
        // blob-encode takes the rich-text key from --richtext-key, separately from the credential
        // key.
        QCOMPARE(runAdmin(QStringList{u"blob-encode"_qs, rtf, blob} + keys).code, 0);
        QFile written(blob);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The short document deciphers to the plain level-9 zlib stream of the RTF.
        QCOMPARE(TextCipher(clinicKey).DecryptString(written.readAll()).value_or(""),
                 ZlibCompress("{\\rtf1 Signerad\\par}", 9));
        // Without key options, blob-decode cannot read the blob and exits with code 1; the hive
        // still holds the short credential value set above.
        QCOMPARE(runAdmin(QStringList{u"blob-decode"_qs, blob, dir.filePath(u"x.rtf"_qs)}).code, 1);
    }

    // IT reads a declaration's document without a word processor.
    void documentAsText()
    {
        QTemporaryDir dir;
        const QString rtf = dir.filePath(u"signatur.rtf"_qs);
        const QString blob = dir.filePath(u"signatur.bin"_qs);
        const QString text = dir.filePath(u"signatur.txt"_qs);
        QFile file(rtf);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A 1x1 picture as the signing inserts it, Windows-1252 and \\u escapes, two paragraphs.
        file.write("{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}}"
                   "\\pard H\\'e4lsodeklaration f\\u246?r {\\b \\u8222?Anna\\u8221?}\\par "
                   "Signatur: {\\pict\\picw1\\pich1\\dibitmap0 "
                   "28000000010000000100000001001800000000000400000000000000000000000000000000000000"
                   "FA000000}\\line Digital signatur\\par}");
        file.close();
        const QString expected =
            u"Hälsodeklaration för \u201EAnna\u201D\nSignatur: [bild 1x1]\nDigital signatur\n"_qs;

        // rtf-text prints the plain text: escapes become characters, the picture becomes a
        // bracketed size, and paragraphs and line breaks become newlines.
        const Run direct = runAdmin({u"rtf-text"_qs, rtf});
        QCOMPARE(direct.code, 0);
        QCOMPARE(direct.out, expected);

        QCOMPARE(runAdmin({u"blob-encode"_qs, rtf, blob}).code, 0);
        // --text makes blob-decode write the same plain text, as UTF-8, instead of the RTF.
        const Run decoded = runAdmin({u"blob-decode"_qs, blob, text, u"--text"_qs});
        QCOMPARE(decoded.code, 0);
        QFile written(text);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(written.readAll()), expected);

        // rtf-text does not accept a stored blob, only RTF.
        QCOMPARE(runAdmin({u"rtf-text"_qs, blob}).code, 1);
        // A misspelled option is a usage error.
        QCOMPARE(runAdmin({u"blob-decode"_qs, blob, text, u"--txt"_qs}).code, 2);
    }

    void blobRoundTripAndRefusals()
    {
        QTemporaryDir dir;
        const QString rtf = dir.filePath(u"in.rtf"_qs);
        const QString blob = dir.filePath(u"blob.bin"_qs);
        const QString back = dir.filePath(u"back.rtf"_qs);
        QFile file(rtf);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\\rtf1\\ansi H\\'e4lsodeklaration\\par}");
        file.close();
        // Encoding and then decoding must give back the exact bytes of the file.
        QCOMPARE(runAdmin({u"blob-encode"_qs, rtf, blob}).code, 0);
        QCOMPARE(runAdmin({u"blob-decode"_qs, blob, back}).code, 0);
        QFile result(back);
        QVERIFY(result.open(QIODevice::ReadOnly));
        QCOMPARE(result.readAll(), QByteArray("{\\rtf1\\ansi H\\'e4lsodeklaration\\par}"));
        // A document kept as plain RTF is written out unchanged, and said so.
        const Run plain = runAdmin({u"blob-decode"_qs, rtf, back});
        QCOMPARE(plain.code, 0);
        QVERIFY(plain.out.contains(u"RTF"_qs));
        // Not RTF: nothing to encode.
        QCOMPARE(runAdmin({u"blob-encode"_qs, blob, back}).code, 1);
        // An output path in a folder that does not exist fails with code 1.
        QCOMPARE(runAdmin({u"blob-encode"_qs, rtf, dir.filePath(u"no/such/folder/x"_qs)}).code, 1);
    }

    // What the tool writes is what the connection set-up reads.
    void datalinkReadByTheConnectionSetup_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("connectionString");
        // The connection string the set-up builds lists provider, password, persist flag, user,
        // catalog and data source in that order.
        QTest::newRow("sql server login")
            << QStringList{u"--provider"_qs, u"SQLOLEDB.1"_qs, u"--server"_qs, u"SRV\\SQLEXPRESS"_qs,
                           u"--database"_qs, u"Journal"_qs, u"--user"_qs, u"sa"_qs, u"--password"_qs, u"hemligt"_qs}
            << u"Provider=SQLOLEDB.1;Password=hemligt;Persist Security Info=True;User ID=sa;"
               "Initial Catalog=Journal;Data Source=SRV\\SQLEXPRESS"_qs;
        // With --integrated, SSPI replaces user and password, and Persist Security Info becomes
        // False.
        QTest::newRow("integrated")
            << QStringList{u"--provider"_qs, u"MSOLEDBSQL"_qs, u"--server"_qs, u"srv,1433"_qs,
                           u"--database"_qs, u"Journal"_qs, u"--integrated"_qs}
            << u"Provider=MSOLEDBSQL;Integrated Security=SSPI;Persist Security Info=False;"
               "Initial Catalog=Journal;Data Source=srv,1433"_qs;
    }
    void datalinkReadByTheConnectionSetup()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, connectionString);
        QTemporaryDir dir;
        const QString file = dir.filePath(u"journal.udl"_qs);
        // The options follow the file path.
        const Run run = runAdmin(QStringList{u"datalink"_qs, u"write"_qs, file} + options);
        QCOMPARE(run.code, 0);
        // The variable is redirected to the temporary folder only around the setting write and the
        // load, so the DataProvider setting lands in, and is read from, that folder.
        qputenv("VN_REGISTRY_DIR", QFile::encodeName(dir.path()));
        WriteSetting(u"DataProvider"_qs, u"DefaultDataProvider"_qs, file);
        LoadDefaultDataProvider();
        qunsetenv("VN_REGISTRY_DIR");
        // The connection string the set-up derived from the file written above.
        QCOMPARE(Toolkit().ConnectionString, connectionString);
    }

    // "datalink test" connects through the file as the kiosk does.
    // declaration-check recomputes the check sum of a signed declaration from its stored rows and
    // names the question whose stored answer no longer is what the document shows.
    void declarationCheckFindsTheChangedQuestion()
    {
        dbtest::ScratchDatabase db(dbtest::Backend::Sqlite);
        db.loadDemoJournal(dbtest::DemoContent::WithData);
        // Each row holds group, value, first column and second column, matching the four columns
        // inserted further down.
        const QList<DeclarationAnswerRow> rows{{1, 101, u"Ja"_qs, u"Pollen"_qs},
                                               {1, 102, u"Nej"_qs, QString()}};
        // Declaration 90 is signed and its document carries the check sum of exactly the rows
        // inserted after it. The rows must therefore stay equal to the list passed to
        // DeclarationCheckSum for the check to report it unchanged.
        db.exec(u"INSERT INTO PATHALSODEK (LOPNR, PATIENTNR, DATUM, HALSONR, SIGNERAD, "
                "PATDIGISIGN, PATDIGISIGNATUR) VALUES (90, 10001, '2026-02-03 10:00:00', 1, 'F', "
                "'T', '%1')"_qs.arg(QString::fromLatin1(CopyRichEdittoBlob(
                    [&] {
                        TDeclarationDocument document(u"Anna Lindqvist"_qs, u"19780412-2385"_qs,
                                                      QDate(2026, 2, 3));
                        document.AddGroup(u"Allmänt hälsotillstånd"_qs);
                        document.AddAnswer(u"Anser du dig vara frisk?"_qs,
                                           DocumentAnswerText(u"Ja"_qs, u"Pollen"_qs, true), false);
                        document.AddAnswer(u"Är du under läkarbehandling just nu?"_qs,
                                           DocumentAnswerText(u"Nej"_qs, QString(), true), false);
                        return document.Finish(u"[signatur]"_qs,
                                               DeclarationCheckSum(90, 10001, rows));
                    }(),
                    true))));
        // The same rows are stored as declaration 90's answers, so the recomputed sum matches the
        // one in the document.
        for (const DeclarationAnswerRow &row : rows)
            db.exec(u"INSERT INTO PATHALSODEKVALUES (PATHALSODEKLOPNR, GRUPPLOPNR, VALUELOPNR, "
                    "COL1VALUE, COL2VALUE) VALUES (90, %1, %2, '%3', '%4')"_qs.arg(row.grupp)
                        .arg(row.value)
                        .arg(row.col1, row.col2));
        // Signed before the check sums: a document of the signature alone.
        db.exec(u"INSERT INTO PATHALSODEK (LOPNR, PATIENTNR, DATUM, HALSONR, SIGNERAD, "
                "PATDIGISIGN, PATDIGISIGNATUR) VALUES (91, 10001, '2020-02-03 10:00:00', 1, 'F', "
                "'T', '%1')"_qs.arg(QString::fromLatin1(
                    CopyRichEdittoBlob("{\\rtf1\\ansi signerad\\par}", true))));
        // The data link file lives in the test's temporary hive folder and points at the scratch
        // database.
        const QString file = m_registry->filePath(u"journal.udl"_qs);
        QVERIFY(WriteDataLinkFile(file, db.initString()));
        const QStringList check{u"declaration-check"_qs, u"--datalink"_qs, file};

        // A single declaration selected by number is reported unchanged, with code 0.
        Run run = runAdmin(check + QStringList{u"--declaration"_qs, u"90"_qs});
        QCOMPARE(run.code, 0);
        QCOMPARE(run.out, u"90\t19780412-2385\t2026-02-03\toförändrad\n"_qs);
        // Listing all declarations reports 91 as having no check sum without making the code
        // non-zero.
        run = runAdmin(check + QStringList{u"--all"_qs});
        QCOMPARE(run.code, 0);
        QVERIFY2(run.out.contains(u"91\t19780412-2385\t2020-02-03\tsaknar kontrollsumma\n"_qs),
                 qPrintable(run.out));

        // Changing one stored answer after signing gives code 3, and the report names the question
        // that row belongs to.
        db.exec(u"UPDATE PATHALSODEKVALUES SET COL2VALUE = 'Nötter' WHERE PATHALSODEKLOPNR = 90 "
                "AND VALUELOPNR = 101"_qs);
        run = runAdmin(check + QStringList{u"--patient"_qs, u"19780412-2385"_qs});
        QCOMPARE(run.code, 3);
        QVERIFY2(run.out.contains(
                     u"90\t19780412-2385\t2026-02-03\tÄNDRAD EFTER SIGNERING: Anser du dig vara frisk?\n"_qs),
                 qPrintable(run.out));
        // --since leaves out declaration 91, which is dated before the given day.
        run = runAdmin(check + QStringList{u"--all"_qs, u"--since"_qs, u"2026-01-01"_qs});
        QCOMPARE(run.code, 3);
        QVERIFY(!run.out.contains(u"91\t"_qs));

        // Input and connection errors.
        QCOMPARE(runAdmin(check).code, 1);
        // Declaration numbers that are not numeric or do not exist, and a data link file that does
        // not exist, all give code 1.
        QCOMPARE(runAdmin(check + QStringList{u"--declaration"_qs, u"x"_qs}).code, 1);
        QCOMPARE(runAdmin(check + QStringList{u"--declaration"_qs, u"12345"_qs}).code, 1);
        QCOMPARE(runAdmin({u"declaration-check"_qs, u"--datalink"_qs, file + u".saknas"_qs,
                           u"--all"_qs})
                     .code,
                 1);
    }
    void datalinkTestConnects_data()
    {
        // One row for each database backend the test utilities offer; rows whose backend is not
        // available are skipped.
        QTest::addColumn<dbtest::Backend>("backend");
        dbtest::AddBackendRows();
    }
    void datalinkTestConnects()
    {
        QFETCH(dbtest::Backend, backend);
        dbtest::ScratchDatabase db(backend);
        if (!db.unavailable().isEmpty())
            QSKIP(qPrintable(db.unavailable()));
        QString initString = db.initString();
        // A file without a password takes the login from VENNICUSER; this one carries its own.
        if (!initString.contains(u"Password="_qs))
            initString += u";Password=hemligt"_qs;
        const QString file = m_registry->filePath(u"journal.udl"_qs);
        QVERIFY(WriteDataLinkFile(file, initString));

        const Run run = runAdmin({u"datalink"_qs, u"test"_qs, file});
        QCOMPARE(run.code, 0);
        // The first line of the report must name the server type and its version; on failure the
        // message shows both streams.
        QVERIFY2(run.out.contains(u"Ansluten. Serverns version: "_qs
                                  + (backend == dbtest::Backend::Sqlite ? u"SQLite 3"_qs
                                                                        : u"PostgreSQL "_qs)),
                 qPrintable(run.out + run.err));
        switch (backend) {
        case dbtest::Backend::Sqlite:
            QVERIFY(run.out.contains(u"Drivrutin: QSQLITE"_qs));
            break;
        case dbtest::Backend::Postgres:
            QVERIFY(run.out.contains(u"Drivrutin: QPSQL"_qs));
            // The password is shown only as asterisks in the connection summary, in each driver's
            // own syntax.
            QVERIFY(run.out.contains(u"password=****"_qs));
            break;
        case dbtest::Backend::PostgresOdbc:
            QVERIFY2(run.out.contains(u"Drivrutin: QODBC med ODBC-drivrutinen "_qs +
                                      qEnvironmentVariable("VN_TEST_PG_ODBC")),
                     qPrintable(run.out));
            QVERIFY(run.out.contains(u"PWD=****"_qs));
            break;
        }
        // The password itself never appears in the output.
        QVERIFY(!run.out.contains(u"hemligt"_qs));
    }

    // The translation template holds every Swedish text of the demo's questionnaire, keeping
    // what a translator wrote.
    void translationsTemplate_data()
    {
        QTest::addColumn<dbtest::Backend>("backend");
        dbtest::AddBackendRows();
    }
    void translationsTemplate()
    {
        QFETCH(dbtest::Backend, backend);
        dbtest::ScratchDatabase db(backend);
        if (!db.unavailable().isEmpty())
            QSKIP(qPrintable(db.unavailable()));
        // The questionnaire comes from the demo journal, whose texts are compared below with the
        // demo's own translation file.
        db.loadDemoJournal();
        QString initString = db.initString();
        if (!initString.contains(u"Password="_qs))
            initString += u";Password=hemligt"_qs;
        const QString file = m_registry->filePath(u"journal.udl"_qs);
        QVERIFY(WriteDataLinkFile(file, initString));
        const QString merge = m_registry->filePath(u"gammal.tsv"_qs);
        {
            QFile old(merge);
            QVERIFY(old.open(QIODevice::WriteOnly));
            // The merge file has sv, en and so columns. One of its Swedish texts has both
            // translations; the other has only English and is not in the demo.
            old.write("sv\ten\tso\nDiabetes\tDiabetes (EN)\tSonkorow\nGammal fråga\tOld\n");
        }
        const QString out = m_registry->filePath(u"mall.tsv"_qs);

        const Run run = runAdmin({u"translations-template"_qs, out, file, u"--merge"_qs, merge});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        QuestionnaireTranslations written;
        QString error;
        QVERIFY2(written.Load(out, &error), qPrintable(error));
        // The output's languages are sv, en, ar, fi and so, in that order.
        QCOMPARE(written.Languages(),
                 QStringList({u"sv"_qs, u"en"_qs, u"ar"_qs, u"fi"_qs, u"so"_qs}));
        const QStringList texts = written.SwedishTexts();
        // Headings, column headings, questions, answers of active lists; not what is retired.
        for (const QString &text : {u"Allmänt hälsotillstånd"_qs, u"Kommentar"_qs,
                                    u"Anser du dig vara frisk?"_qs, u"Ja"_qs, u"Ja, dagligen"_qs,
                                    u"Nickel eller andra metaller"_qs})
            QVERIFY2(texts.contains(text), qPrintable(text));
        // Texts only found in retired lists are left out.
        QVERIFY(!texts.contains(u"Vet ej"_qs));
        QVERIFY(!texts.contains(u"Rädd"_qs));
        // A text that occurs in several lists is written once.
        QCOMPARE(texts.count(u"Ja"_qs), 1);
        // Translations from the merge file are carried over.
        QCOMPARE(written.Lookup(u"Diabetes"_qs, u"en"_qs), u"Diabetes (EN)"_qs);
        QCOMPARE(written.Lookup(u"Diabetes"_qs, u"so"_qs), u"Sonkorow"_qs);
        // A text the merge file does not cover gets no translation.
        QCOMPARE(written.Lookup(u"Har du diabetes?"_qs, u"en"_qs), QString());
        // A merge-file text unknown to the questionnaire is kept and placed after all the
        // questionnaire's texts.
        QCOMPARE(texts.last(), u"Gammal fråga"_qs);
        // Every text of the demo's own translation file is one of them.
        QFile demo(u":/demo/questionnaire-translations.tsv"_qs);
        QVERIFY(demo.open(QIODevice::ReadOnly));
        QuestionnaireTranslations shipped;
        QVERIFY(shipped.Parse(demo.readAll(), nullptr));
        for (const QString &text : shipped.SwedishTexts())
            QVERIFY2(texts.contains(text), qPrintable(text));
        // The template holds exactly the demo's shipped texts plus the one kept from the merge
        // file.
        QCOMPARE(texts.size(), shipped.SwedishTexts().size() + 1);

        // A merge file that is not one leaves the output alone.
        QFile::remove(out);
        const QString broken = m_registry->filePath(u"trasig.tsv"_qs);
        {
            QFile bad(broken);
            QVERIFY(bad.open(QIODevice::WriteOnly));
            // A header that does not start with sv makes the merge file invalid.
            bad.write("en\tsv\n");
        }
        const Run refused =
            runAdmin({u"translations-template"_qs, out, file, u"--merge"_qs, broken});
        QCOMPARE(refused.code, 1);
        QVERIFY(!QFileInfo::exists(out));
        // Leaving out the data link file is a usage error.
        QCOMPARE(runAdmin({u"translations-template"_qs, out}).code, 2);
    }

    void datalinkTestReadsTheStoredLogin()
    {
        dbtest::ScratchDatabase db(dbtest::Backend::Sqlite);
        const QString clinicHex = u"00112233445566778899aabbccddeeff"_qs;
        const TextCipher cipher(*ParseCipherKey(clinicHex));
        // The user and password are stored enciphered under the clinic key; the user name is
        // encoded as Windows-1252 first.
        db.exec(u"CREATE TABLE VENNICUSER (VNUSERNAME VARCHAR(100), VNPASSWORD VARCHAR(100))"_qs);
        db.exec(u"INSERT INTO VENNICUSER VALUES ('%1', '%2')"_qs.arg(
            QString::fromLatin1(cipher.EncryptString(vn::ToAnsi(u"journalläsare"_qs))),
            QString::fromLatin1(cipher.EncryptString("lösen"))));
        const QString file = m_registry->filePath(u"journal.udl"_qs);
        // The file names a user but has no password, so the tool has to take the login from the
        // table.
        QVERIFY(WriteDataLinkFile(file, db.initString() + u";User ID=kiosk"_qs));

        // With the right key, the report names the user read from the table.
        const Run run =
            runAdmin({u"datalink"_qs, u"test"_qs, file, u"--credential-key"_qs, clinicHex});
        QCOMPARE(run.code, 0);
        QVERIFY2(run.out.contains(u"Inloggning: användaren journalläsare ur VENNICUSER"_qs),
                 qPrintable(run.out));
        // With the wrong key the kiosk would take its fallback login; the tool says so.
        const Run wrongKey = runAdmin({u"datalink"_qs, u"test"_qs, file});
        QVERIFY2(wrongKey.out.contains(u"reservinloggningen kalvin"_qs), qPrintable(wrongKey.out));
    }

    // Rows cover a closed PostgreSQL port, an OLE DB provider mapped to the default ODBC driver,
    // and a provider that maps to no driver. Each row names the text the report must show.
    void datalinkTestFailures_data()
    {
        QTest::addColumn<QString>("initString");
        QTest::addColumn<QString>("shown");
        QTest::newRow("postgresql, nothing listens")
            << u"Provider=PostgreSQL;Data Source=127.0.0.1:1;Initial Catalog=j;User ID=u;"
               "Password=hemligt"_qs
            << u"Anslutning: host=127.0.0.1 port=1 dbname=j user=u password=****"_qs;
        // The password is quoted because it contains a semicolon; the masking check below covers
        // both forms.
        QTest::newRow("sql server through the default ODBC driver, nothing listens")
            << u"Provider=SQLOLEDB.1;Password=\"hem;ligt\";Persist Security Info=True;User ID=sa;"
               "Initial Catalog=Journal;Data Source=127.0.0.1,1"_qs
            << u"Drivrutin: QODBC med ODBC-drivrutinen "_qs + kDefaultOdbcDriver;
        // The empty expected text is contained in any output, so this row checks only the refusal
        // and the masking.
        QTest::newRow("unknown provider")
            << u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x.mdb;User ID=u;Password=hemligt"_qs
            << QString();
    }
    void datalinkTestFailures()
    {
        QFETCH(QString, initString);
        QFETCH(QString, shown);
        // Rows that need the ODBC driver are skipped when Qt lacks it.
        if (initString.contains(u"SQLOLEDB"_qs) && !QSqlDatabase::isDriverAvailable(u"QODBC"_qs))
            QSKIP("the Qt ODBC driver is not installed");
        const QString file = m_registry->filePath(u"journal.udl"_qs);
        QVERIFY(WriteDataLinkFile(file, initString));
        const Run run = runAdmin({u"datalink"_qs, u"test"_qs, file});
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.startsWith(u"Det gick inte att ansluta: "_qs), qPrintable(run.err));
        // The prefix checked above is 27 characters, so more than 30 means at least a few
        // characters of the driver's message follow it.
        QVERIFY(run.err.size() > 30); // the driver's own message follows
        QVERIFY2(run.out.contains(shown), qPrintable(run.out));
        QVERIFY(!QString(run.out + run.err).contains(u"hemligt"_qs));
        QVERIFY(!QString(run.out + run.err).contains(u"hem;ligt"_qs));

        // A data link file that does not exist gives code 1.
        QCOMPARE(runAdmin({u"datalink"_qs, u"test"_qs, file + u".saknas"_qs}).code, 1);
    }

    void datalinkRefusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        // Missing required options, conflicting options, unknown options and subcommands other
        // than write or test are usage errors (2). A value containing a semicolon is rejected as
        // bad input (1).
        QTest::newRow("no server") << QStringList{u"datalink"_qs, u"write"_qs, u"x.udl"_qs, u"--provider"_qs, u"SQLite"_qs} << 2;
        QTest::newRow("integrated with password")
            << QStringList{u"datalink"_qs, u"write"_qs, u"x.udl"_qs, u"--provider"_qs, u"P"_qs, u"--server"_qs,
                           u"S"_qs, u"--integrated"_qs, u"--password"_qs, u"p"_qs} << 2;
        QTest::newRow("semicolon in a value")
            << QStringList{u"datalink"_qs, u"write"_qs, u"x.udl"_qs, u"--provider"_qs, u"P"_qs, u"--server"_qs,
                           u"S;Password=x"_qs} << 1;
        QTest::newRow("unknown option") << QStringList{u"datalink"_qs, u"write"_qs, u"x.udl"_qs, u"--port"_qs, u"1"_qs} << 2;
        QTest::newRow("not write") << QStringList{u"datalink"_qs, u"read"_qs, u"x.udl"_qs} << 2;
    }
    void datalinkRefusals()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        const Run run = runAdmin(args);
        QCOMPARE(run.code, code);
        QVERIFY(!run.err.isEmpty());
        // The relative file name must never be created in the working folder by a refused run.
        QVERIFY(!QFile::exists(u"x.udl"_qs));
    }

    void updatePayloadDeciphersToTheFile()
    {
        QTemporaryDir dir;
        // The literal is split after \x7f because a hex escape would otherwise swallow the
        // following E, which is a hex digit.
        const QByteArray program("\x7f" "ELF and the rest of a program, not a multiple of 8");
        QFile in(dir.filePath(u"prog"_qs));
        QVERIFY(in.open(QIODevice::WriteOnly));
        in.write(program);
        in.close();
        const Run run =
            runAdmin({u"update-payload"_qs, in.fileName(), dir.filePath(u"payload"_qs)});
        QCOMPARE(run.code, 0);
        QFile payload(dir.filePath(u"payload"_qs));
        QVERIFY(payload.open(QIODevice::ReadOnly));
        const QByteArray bytes = payload.readAll();
        // The payload is padded to whole 8-byte blocks, and deciphering with the credential key
        // gives back the program exactly, without the padding.
        QCOMPARE(bytes.size() % 8, 0);
        QCOMPARE(TextCipher(CredentialKey()).DecryptBytes(bytes), std::optional(program));
    }

    void updateAsk_data()
    {
        // The server answers each request with the next reply in the list; when the list runs out,
        // the client's further requests go unanswered.
        QTest::addColumn<QStringList>("replies"); // to each request in turn; none: silence
        QTest::addColumn<bool>("withFile");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("errContains");
        const QString server = u"¤RETSERVERVERSION:4.1.0:RETSERVERVERSION¤"_qs;
        QTest::newRow("server version") << QStringList{server} << false << 0
                                        << u"Serverns version: 4.1.0\n"_qs << QString();
        QTest::newRow("and a file's")
            << QStringList{server, u"#DATASTART#¤RETNEWVERSION:2.0.0:RETNEWVERSION¤#DATAEND#"_qs}
            << true << 0
            << u"Serverns version: 4.1.0\nSenaste version av halsodeklaration: 2.0.0\n"_qs
            << QString();
        // An ERROR reply gives code 1, keeps the version already printed, and passes the message
        // on to the error stream.
        QTest::newRow("an error reply") << QStringList{server, u"ERROR: 213 finns inte"_qs} << true
                                        << 1 << u"Serverns version: 4.1.0\n"_qs << u"213 finns inte"_qs;
    }
    void updateAsk()
    {
        QFETCH(QStringList, replies);
        QFETCH(bool, withFile);
        QFETCH(int, code);
        QFETCH(QString, out);
        QFETCH(QString, errContains);
        // vnadmin waits on its socket, so the server answers from a thread of its own.
        QTcpServer listening;
        // Listening and closing again picks a free local port for the server thread to bind.
        QVERIFY(listening.listen(QHostAddress::LocalHost));
        const quint16 port = listening.serverPort();
        listening.close();
        QStringList requests;
        // The semaphore holds the tool back until the thread has begun listening, so its
        // connection cannot arrive too early.
        QSemaphore listens;
        std::thread server([&] {
            QTcpServer tcp;
            tcp.listen(QHostAddress::LocalHost, port);
            listens.release();
            if (!tcp.waitForNewConnection(10000))
                return;
            QTcpSocket *socket = tcp.nextPendingConnection();
            // Each request is read and recorded before its reply is sent, with a 10-second limit
            // on every wait.
            for (const QString &reply : std::as_const(replies)) {
                if (!socket->waitForReadyRead(10000))
                    return;
                requests.append(vn::FromAnsi(socket->readAll()));
                socket->write(vn::ToAnsi(reply));
                socket->waitForBytesWritten(10000);
            }
            socket->waitForDisconnected(10000);
        });
        listens.acquire();
        QStringList args{u"update-ask"_qs, u"127.0.0.1:"_qs + QString::number(port)};
        if (withFile)
            args.append(u"halsodeklaration"_qs);
        const Run run = runAdmin(args);
        // Joining before the checks means the thread no longer touches requests while they are
        // read.
        server.join();
        QCOMPARE(run.code, code);
        QCOMPARE(run.out, out);
        QVERIFY2(run.err.contains(errContains), qPrintable(run.err));
        // The first request asks for the server version; a second one, when made, asks for the
        // newest version of the named file.
        if (!requests.isEmpty())
            QVERIFY(requests.first().startsWith(u"¤GETSERVERVERSION:"_qs));
        if (requests.size() > 1)
            QVERIFY(requests.at(1).startsWith(u"¤GETNEWVERSION:halsodeklaration:"_qs));
    }

    void updateKeysSignAndVerify()
    {
        QTemporaryDir dir;
        const QString secret = dir.filePath(u"utgivare.key"_qs);
        const Run made = runAdmin({u"update-keygen"_qs, secret});
        QCOMPARE(made.code, 0);
        // The secret key: 64 hexadecimal digits for its owner alone.
        QFile secretFile(secret);
        QVERIFY(secretFile.open(QIODevice::ReadOnly));
        // 64 hexadecimal digits make a 32-byte seed.
        const QByteArray seedText = secretFile.readAll().trimmed();
        QCOMPARE(seedText.size(), 64);
        // No group or other permission bits may be set on the key file.
        QCOMPARE(QFile::permissions(secret) &
                     (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                      QFileDevice::WriteOther | QFileDevice::ExeOther),
                 QFileDevice::Permissions());
        const std::optional<UpdateSecretSeed> seed = ParseHexKey(QString::fromLatin1(seedText));
        QVERIFY(seed);
        const QString publicKey = HexKey(PublicKeyOf(*seed));
        // The tool prints the public key derived from the seed.
        QVERIFY2(made.out.contains(u"Publik nyckel: "_qs + publicKey), qPrintable(made.out));
        // An existing key is never overwritten.
        QCOMPARE(runAdmin({u"update-keygen"_qs, secret}).code, 1);

        const QByteArray program("\x7f" "ELF and the rest of a program");
        QFile in(dir.filePath(u"prog"_qs));
        QVERIFY(in.open(QIODevice::WriteOnly));
        in.write(program);
        in.close();
        const QString signedPath = dir.filePath(u"prog.signed"_qs);
        QCOMPARE(runAdmin({u"update-sign"_qs, in.fileName(), signedPath, u"--secret"_qs, secret})
                     .code,
                 0);
        QFile signedFile(signedPath);
        QVERIFY(signedFile.open(QIODevice::ReadOnly));
        const QByteArray bytes = signedFile.readAll();
        QCOMPARE(bytes.left(program.size()), program);
        // Signing appends 80 bytes: a 64-byte Ed25519 signature and the 16-character marker that
        // ends the file.
        QCOMPARE(bytes.size(), program.size() + 80);
        QVERIFY(bytes.endsWith("~VN-ED25519-SIG~"));
        // A signed file is not signed again.
        QCOMPARE(runAdmin({u"update-sign"_qs, signedPath, dir.filePath(u"twice"_qs),
                           u"--secret"_qs, secret})
                     .code,
                 1);

        const Run verified = runAdmin({u"update-verify"_qs, signedPath, u"--key"_qs, publicKey});
        QCOMPARE(verified.code, 0);
        QVERIFY2(verified.out.contains(publicKey), qPrintable(verified.out));
        // A different seed gives a public key that must not verify the signature.
        const QString other = HexKey(PublicKeyOf(UpdateSecretSeed{5}));
        QCOMPARE(runAdmin({u"update-verify"_qs, signedPath, u"--key"_qs, other}).code, 1);
        // The unsigned program has no signature trailer and is refused.
        QCOMPARE(runAdmin({u"update-verify"_qs, in.fileName(), u"--key"_qs, publicKey}).code, 1);
        // Without --key: the installation's keys, the same the kiosk trusts.
        QCOMPARE(runAdmin({u"update-verify"_qs, signedPath}).code, 1);
        // The hive value lists keys separated by ';'; the file is accepted once any listed key
        // matches, even when it is not the first.
        vn::platform::WriteHiveValue(vn::platform::Hive::LocalMachine, kCipherKeysPath,
                                     kUpdateKeysValue, other + u';' + publicKey);
        QCOMPARE(runAdmin({u"update-verify"_qs, signedPath}).code, 0);
    }

    void updateVerifyOpensslSignature()
    {
        const QString openssl = QStandardPaths::findExecutable(u"openssl"_qs);
        if (openssl.isEmpty())
            QSKIP("the openssl command-line tool is not installed");
        QTemporaryDir dir;
        const QString key = dir.filePath(u"key.pem"_qs);
        const QString program = dir.filePath(u"prog"_qs);
        const QString signature = dir.filePath(u"sig"_qs);
        QFile in(program);
        QVERIFY(in.open(QIODevice::WriteOnly));
        in.write(QByteArray(100000, 'p'));
        in.close();
        // Returns the tool's standard output only when it finishes within 60 seconds with exit
        // code 0, otherwise an empty array.
        const auto run = [&openssl](const QStringList &arguments) {
            QProcess tool;
            tool.start(openssl, arguments);
            return tool.waitForFinished(60000) && tool.exitCode() == 0
                       ? tool.readAllStandardOutput()
                       : QByteArray();
        };
        run({u"genpkey"_qs, u"-algorithm"_qs, u"ed25519"_qs, u"-out"_qs, key});
        // The signature is made over the raw file, then appended with the marker, giving the same
        // trailer layout update-sign writes.
        run({u"pkeyutl"_qs, u"-sign"_qs, u"-rawin"_qs, u"-inkey"_qs, key, u"-in"_qs, program,
             u"-out"_qs, signature});
        const QByteArray der =
            run({u"pkey"_qs, u"-in"_qs, key, u"-pubout"_qs, u"-outform"_qs, u"DER"_qs});
        // The DER form of an Ed25519 public key ends with the 32 raw key bytes, which is all that
        // --key takes.
        QVERIFY(der.size() > 32);
        QFile signatureFile(signature);
        QVERIFY(signatureFile.open(QIODevice::ReadOnly));
        QVERIFY(in.open(QIODevice::Append));
        in.write(signatureFile.readAll() + "~VN-ED25519-SIG~");
        in.close();
        const Run verified = runAdmin(
            {u"update-verify"_qs, program, u"--key"_qs, QString::fromLatin1(der.right(32).toHex())});
        QCOMPARE(verified.code, 0);
    }

    void updateForget()
    {
        QTemporaryDir kiosk;
        // The failure records are kept under the key derived from the kiosk folder; four failures
        // for version 200 keep that version from being tried.
        SetInstallationKey(InstallationKeyFromFolder(kiosk.path() + u'/'));
        for (int i = 0; i < 4; ++i)
            RecordFailedAttempt(u"halsodeklaration"_qs, 200);
        QVERIFY(!MayTryVersion(u"halsodeklaration"_qs, 200));
        // Switching to another key shows that update-forget finds the records through --folder
        // rather than the key currently in force.
        SetInstallationKey(u"somewhere else"_qs);
        const Run run =
            runAdmin({u"update-forget"_qs, u"halsodeklaration"_qs, u"--folder"_qs, kiosk.path()});
        QCOMPARE(run.code, 0);
        // The report mentions the four recorded failures.
        QVERIFY2(run.out.contains(u"4"_qs), qPrintable(run.out));
        SetInstallationKey(InstallationKeyFromFolder(kiosk.path() + u'/'));
        // After forgetting, no failed version is recorded and version 200 may be tried again.
        QCOMPARE(ReadFailedAttempts(u"halsodeklaration"_qs).version, qint64(0));
        QVERIFY(MayTryVersion(u"halsodeklaration"_qs, 200));
    }

    void updateAskClosedPort()
    {
        // Binding and then closing gives a local port on which nothing is listening, so the
        // connection is refused and the tool exits with code 1.
        QTcpServer listening;
        QVERIFY(listening.listen(QHostAddress::LocalHost));
        const quint16 port = listening.serverPort();
        listening.close();
        const Run run = runAdmin({u"update-ask"_qs, u"127.0.0.1:"_qs + QString::number(port)});
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains(u"Kunde inte ansluta"_qs), qPrintable(run.err));
    }
};

VN_REGISTER_TEST(TstAdminCommands)
#include "tst_admincommands.moc"
