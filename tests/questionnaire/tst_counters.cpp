/*
 * Tests the counter functions NextSequenceNumber, NextDeclarationNumber and ReadCounterValue
 * against scratch journals of every backend, and draws from many processes at once. Each test
 * makes a scratch database, may rebuild FIELDCOUNTERS with blank-padded CHAR names, seeds counter
 * rows, and opens a Workstation. It then calls one function on the workstation's queries and
 * checks the result, the attempts, the counter rows as counterRows reads them, that the counter
 * connection holds no open transaction, and the dialogs the DialogRecorder caught. init and
 * cleanup shorten the retry pause around each test. manyWorkstationsAtOnce starts the
 * VN_COUNTERDRAW program several times, waits until each prints ready, releases them together, and
 * checks the numbers they print.
 */
#include "db/vnadoquery.h"
#include "db/vnconnection.h"
#include "dbtestutil.h"
#include "dialogrecorder.h"
#include "questionnaire/counters.h"
#include "questionnaire/journalqueries.h"
#include "testrunner.h"

#include <QProcess>
#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using dbtest::Backend;

namespace {

// The two connections and the queries of one workstation on a scratch journal.
struct Workstation
{
    // queries is initialised before this body runs, so it is built over the two connections before
    // Open is called on them; an Open failure throws out of the test.
    explicit Workstation(const QString &initString)
    {
        database1.Open(initString);
        lopnrDatabase.Open(initString);
    }
    TVNConnection database1;
    TVNConnection lopnrDatabase;
    JournalQueries queries{&database1, &lopnrDatabase};
};

// The counter table as journals store it: with VARCHAR names, or with blank-padded CHAR names.
// SQLite keeps no padding of its own, so there the names get it written out and compare with
// RTRIM, ignoring trailing blanks as the servers do with CHAR columns.
enum class NameColumns
{
    Varchar,
    BlankPaddedChar
};

void createCounterTable(dbtest::ScratchDatabase &db, NameColumns names)
{
    // The journal schema comes first; only the padded layout then replaces FIELDCOUNTERS, with
    // CHAR(40) and CHAR(255) names, and on SQLite adds COLLATE RTRIM to both through the one %1.
    db.createJournalSchema();
    if (names == NameColumns::Varchar)
        return;
    db.exec(u"DROP TABLE FIELDCOUNTERS"_s);
    const QString rtrim = db.backend() == Backend::Sqlite ? u" COLLATE RTRIM"_s : QString();
    db.exec(u"CREATE TABLE FIELDCOUNTERS (TABLENAME CHAR(40)%1, FIELDNAME CHAR(255)%1, "
            "COUNTER INTEGER)"_s.arg(rtrim));
}

void insertCounters(dbtest::ScratchDatabase &db, NameColumns names, const QString &values)
{
    // An empty values string seeds no row, which is how a test asks for a journal without a
    // counter row.
    if (values.isEmpty())
        return;
    db.exec(u"INSERT INTO FIELDCOUNTERS VALUES "_s + values);
    // printf left-justifies to the column width, so 'PATHALSODEK' gains 29 blanks and 'LOPNR'
    // gains 250.
    if (names == NameColumns::BlankPaddedChar && db.backend() == Backend::Sqlite)
        db.exec(u"UPDATE FIELDCOUNTERS SET TABLENAME = printf('%-40s', TABLENAME), "
                "FIELDNAME = printf('%-255s', FIELDNAME)"_s);
}

// Every counter row, trailing blanks dropped, in a fixed order: "TABLENAME.FIELDNAME=COUNTER".
QStringList counterRows(dbtest::ScratchDatabase &db)
{
    // Only trailing blanks are dropped, matching how the CHAR columns pad.
    const auto trimmed = [](const QVariant &value) {
        QString text = value.toString();
        while (text.endsWith(u' '))
            text.chop(1);
        return text;
    };
    QStringList rows;
    for (const QVariantList &row :
         db.rows(u"SELECT TABLENAME, FIELDNAME, COUNTER FROM FIELDCOUNTERS"_s))
        rows.append(trimmed(row.at(0)) + u'.' + trimmed(row.at(1)) + u'=' +
                    (row.at(2).isNull() ? u"NULL"_s : row.at(2).toString()));
    rows.sort();
    return rows;
}

} // namespace

// NameColumns must be a registered metatype for addColumn and QFETCH to carry it.
Q_DECLARE_METATYPE(NameColumns)

class TestCounters : public QObject
{
    Q_OBJECT

private slots:
    // The pause is cut to 1 ms per test so the give-up and retry cases run quickly, then restored
    // to the production constant.
    void init() { SetCounterRetryPause(1ms); }
    void cleanup() { SetCounterRetryPause(kCounterRetryPause); }
    void nextSequenceNumber_data();
    void nextSequenceNumber();
    void nextSequenceNumberGivesUp();
    void declarationNumberInUse_data();
    void declarationNumberInUse();
    void readCounterValue_data();
    void readCounterValue();
    void readCounterValueFailure();
    void manyWorkstationsAtOnce_data();
    void manyWorkstationsAtOnce();
};

void TestCounters::nextSequenceNumber_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<NameColumns>("names");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QStringList>("rowsAfter");
    // Every case runs once per backend; the row lambda only names the row for that backend.
    for (const Backend backend : dbtest::kAllBackends) {
        const auto row = [backend](const char *name) -> QTestData & {
            return dbtest::NewBackendRow(name, backend);
        };
        const NameColumns varchar = NameColumns::Varchar;
        const NameColumns padded = NameColumns::BlankPaddedChar;
        // Without a row, the draw gives 1 and makes a row holding 1.
        row("no row: 1, and the row is made")
            << varchar << QString() << 1 << QStringList{u"PATHALSODEK.LOPNR=1"_s};
        row("one row: its counter plus one") << varchar << u"('PATHALSODEK', 'LOPNR', 41)"_s << 42
                                             << QStringList{u"PATHALSODEK.LOPNR=42"_s};
        // The duplicates stay for the journal system's own tools; only the largest moves on.
        row("two rows: the larger plus one, in its row")
            << varchar << u"('PATHALSODEK', 'LOPNR', 5), ('PATHALSODEK', 'LOPNR', 9)"_s << 10
            << QStringList{u"PATHALSODEK.LOPNR=10"_s, u"PATHALSODEK.LOPNR=5"_s};
        row("two rows, the larger first")
            << varchar << u"('PATHALSODEK', 'LOPNR', 9), ('PATHALSODEK', 'LOPNR', 5)"_s << 10
            << QStringList{u"PATHALSODEK.LOPNR=10"_s, u"PATHALSODEK.LOPNR=5"_s};
        // Rows alike in every column cannot be told apart: both move on together.
        row("two equal rows: both move on")
            << varchar << u"('PATHALSODEK', 'LOPNR', 7), ('PATHALSODEK', 'LOPNR', 7)"_s << 8
            << QStringList{u"PATHALSODEK.LOPNR=8"_s, u"PATHALSODEK.LOPNR=8"_s};
        // The NULL counter is passed over: the largest, 12, becomes 13, and the other rows stay as
        // they were.
        row("three rows, one without a counter")
            << varchar
            << u"('PATHALSODEK', 'LOPNR', NULL), ('PATHALSODEK', 'LOPNR', 12), "
               "('PATHALSODEK', 'LOPNR', 3)"_s
            << 13
            << QStringList{u"PATHALSODEK.LOPNR=13"_s, u"PATHALSODEK.LOPNR=3"_s,
                           u"PATHALSODEK.LOPNR=NULL"_s};
        // Rows for other tables or fields are not matched, so the draw starts at 1 and adds its
        // own row.
        row("other counters are no match")
            << varchar << u"('PATHALSODEK', 'GRUPP', 5), ('KUNDER', 'LOPNR', 9)"_s << 1
            << QStringList{u"KUNDER.LOPNR=9"_s, u"PATHALSODEK.GRUPP=5"_s, u"PATHALSODEK.LOPNR=1"_s};
        // The padded cases check that names with trailing blanks still match.
        row("padded names, one row") << padded << u"('PATHALSODEK', 'LOPNR', 41)"_s << 42
                                     << QStringList{u"PATHALSODEK.LOPNR=42"_s};
        row("padded names, two rows")
            << padded << u"('PATHALSODEK', 'LOPNR', 5), ('PATHALSODEK', 'LOPNR', 9)"_s << 10
            << QStringList{u"PATHALSODEK.LOPNR=10"_s, u"PATHALSODEK.LOPNR=5"_s};
    }
}

void TestCounters::nextSequenceNumber()
{
    QFETCH(Backend, backend);
    QFETCH(NameColumns, names);
    QFETCH(QString, rows);
    DBTEST_SCRATCH(db, backend);
    createCounterTable(db, names);
    insertCounters(db, names, rows);
    Workstation ws(db.initString());
    DialogRecorder dialogs;

    int attempts = 0;
    QTEST(NextSequenceNumber(*ws.queries.lopnrQuery, u"PATHALSODEK"_s, u"LOPNR"_s, &attempts),
          "expected");
    // Every case here succeeds on the first attempt.
    QCOMPARE(attempts, 1);
    // After returning, the draw must have left no transaction open on the counter connection.
    QVERIFY(!ws.lopnrDatabase.InTransaction());
    QTEST(counterRows(db), "rowsAfter");
    QVERIFY(dialogs.shown.isEmpty());
}

// Three failed attempts, each followed by the pause, then -1; no message.
void TestCounters::nextSequenceNumberGivesUp()
{
    // A bare SQLite scratch database has no FIELDCOUNTERS table, so every attempt fails.
    DBTEST_SCRATCH(db, Backend::Sqlite); // no FIELDCOUNTERS table
    Workstation ws(db.initString());
    DialogRecorder dialogs;
    int attempts = 0;
    QCOMPARE(NextSequenceNumber(*ws.queries.lopnrQuery, u"PATHALSODEK"_s, u"LOPNR"_s, &attempts),
             -1);
    // The draw gives up after exactly kCounterAttempts attempts and shows no message, unlike
    // ReadCounterValue's failure below.
    QCOMPARE(attempts, kCounterAttempts);
    QVERIFY(!ws.lopnrDatabase.InTransaction());
    QVERIFY(dialogs.shown.isEmpty());
}

void TestCounters::declarationNumberInUse_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QList<int>>("declarations");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<int>("counterAfter");
    // The counter stands at 7.
    for (const Backend backend : dbtest::kAllBackends) {
        const auto row = [backend](const char *name) -> QTestData & {
            return dbtest::NewBackendRow(name, backend);
        };
        // With the counter at 7 and {8} in use, the first draw gives 8, which is taken, so a
        // second draw gives 9: two attempts, and the counter ends at 9.
        row("free at once") << QList<int>{3, 7} << 8 << 1 << 8;
        row("next one in use: drawn again") << QList<int>{8} << 9 << 2 << 9;
        row("two in use: the third attempt") << QList<int>{8, 9} << 10 << 3 << 10;
        // Each attempt still advances the counter, so three refused draws leave it at 10 even
        // though -1 is returned.
        row("every attempt in use: -1") << QList<int>{8, 9, 10} << -1 << 3 << 10;
    }
}

// A number a declaration already carries (written past the counter by another program) would
// make two declarations share their answers: it is drawn again, within the attempts.
void TestCounters::declarationNumberInUse()
{
    QFETCH(Backend, backend);
    QFETCH(QList<int>, declarations);
    DBTEST_SCRATCH(db, backend);
    db.createJournalSchema();
    db.exec(u"INSERT INTO FIELDCOUNTERS VALUES ('PATHALSODEK', 'LOPNR', 7)"_s);
    for (const int lopnr : std::as_const(declarations))
        db.exec(u"INSERT INTO PATHALSODEK (LOPNR, PATIENTNR) VALUES (%1, 1)"_s.arg(lopnr));
    Workstation ws(db.initString());
    DialogRecorder dialogs;

    int attempts = 0;
    QTEST(NextDeclarationNumber(*ws.queries.lopnrQuery, &attempts), "expected");
    QTEST(attempts, "attempts");
    QTEST(db.scalar(u"SELECT COUNTER FROM FIELDCOUNTERS"_s).toInt(), "counterAfter");
    // The draw only reads PATHALSODEK; no declaration row is added.
    QCOMPARE(db.scalar(u"SELECT COUNT(*) FROM PATHALSODEK"_s).toInt(), declarations.size());
    QVERIFY(!ws.lopnrDatabase.InTransaction());
    QVERIFY(dialogs.shown.isEmpty());
}

void TestCounters::readCounterValue_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<NameColumns>("names");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("expected");
    for (const Backend backend : dbtest::kAllBackends) {
        const auto row = [backend](const char *name) -> QTestData & {
            return dbtest::NewBackendRow(name, backend);
        };
        // Each case runs for both name layouts, and the layout is named in the row title and
        // appended to the row's data.
        for (const NameColumns names : {NameColumns::Varchar, NameColumns::BlankPaddedChar}) {
            const auto named = [&row, names](const char *name) -> QTestData & {
                const QByteArray full =
                    QByteArray(name) +
                    (names == NameColumns::Varchar ? ", varchar names" : ", blank-padded names");
                return row(full.constData()) << names;
            };
            named("standard questionnaire") << u"HALSODEKLARATION"_s << u"STANDARDPP"_s << 100;
            named("format code") << u"Personnummer"_s << u"Mask"_s << 1;
            // A pair with no row gives -1.
            named("absent signing age") << u"SIGNHALSO"_s << u"FROMOCHMED"_s << -1;
        }
    }
}

void TestCounters::readCounterValue()
{
    QFETCH(Backend, backend);
    QFETCH(NameColumns, names);
    QFETCH(QString, table);
    QFETCH(QString, field);
    DBTEST_SCRATCH(db, backend);
    createCounterTable(db, names);
    insertCounters(db, names,
                   u"('HALSODEKLARATION', 'STANDARDPP', 100), ('Personnummer', 'Mask', 1), "
                   "('PATHALSODEK', 'LOPNR', 7)"_s);
    Workstation ws(db.initString());
    DialogRecorder dialogs;

    // ReadCounterValue goes through the IniData query; the unchanged counterRows check below shows
    // that reading does not advance any counter.
    QTEST(ReadCounterValue(*ws.queries.IniData, table, field), "expected");
    QVERIFY(!ws.lopnrDatabase.InTransaction());
    QVERIFY(dialogs.shown.isEmpty());
    QCOMPARE(counterRows(db), QStringList({u"HALSODEKLARATION.STANDARDPP=100"_s,
                                           u"PATHALSODEK.LOPNR=7"_s, u"Personnummer.Mask=1"_s}));
}

void TestCounters::readCounterValueFailure()
{
    DBTEST_SCRATCH(db, Backend::Sqlite); // no FIELDCOUNTERS table
    Workstation ws(db.initString());
    DialogRecorder dialogs;
    QCOMPARE(ReadCounterValue(*ws.queries.IniData, u"Personnummer"_s, u"Mask"_s), -1);
    // Unlike a failed draw, a failed read shows exactly one error dialog, and its text names the
    // missing table.
    QCOMPARE(dialogs.shown.size(), 1);
    QCOMPARE(dialogs.shown.at(0).kind, DialogKind::Error);
    QVERIFY2(dialogs.shown.at(0).text.startsWith(u"Det gick inte att hämta värdet!\r\r"_s),
             qPrintable(dialogs.shown.at(0).text));
    QVERIFY(dialogs.shown.at(0).text.contains(u"FIELDCOUNTERS"_s, Qt::CaseInsensitive));
    QVERIFY(!ws.lopnrDatabase.InTransaction());
}

void TestCounters::manyWorkstationsAtOnce_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<int>("processes");
    QTest::addColumn<int>("draws");
    QTest::addColumn<QString>("seed"); // empty: no counter row
    QTest::addColumn<QStringList>("untouched");
    for (const Backend backend : dbtest::kAllBackends) {
        // Six processes times 50 draws give 300 numbers, so the counter seeded at 0 must end at
        // 300.
        dbtest::NewBackendRow("one counter row", backend)
            << 6 << 50 << u"('PATHALSODEK', 'LOPNR', 0)"_s << QStringList();
        // The -3 row is the smaller duplicate: it stays as it is while the larger row takes every
        // draw.
        dbtest::NewBackendRow("duplicate counter rows", backend)
            << 6 << 50 << u"('PATHALSODEK', 'LOPNR', -3), ('PATHALSODEK', 'LOPNR', 0)"_s
            << QStringList{u"PATHALSODEK.LOPNR=-3"_s};
        // Twenty draw at the same moment, again and again, with the production pause between
        // attempts: none may be refused its number.
        dbtest::NewBackendRow("twenty at the same moment", backend)
            << 20 << 10 << u"('PATHALSODEK', 'LOPNR', 0)"_s << QStringList();
        // The first draws of a journal without the row: one row is made, and one 1 handed out.
        dbtest::NewBackendRow("twenty at the same moment, no counter row", backend)
            << 20 << 1 << QString() << QStringList();
    }
}

// Workstations, each a process with its own connections, draw numbers at the same time: no
// number is handed out twice, none is refused, and the counter ends at the number of numbers
// handed out.
void TestCounters::manyWorkstationsAtOnce()
{
    QFETCH(Backend, backend);
    QFETCH(int, processes);
    QFETCH(int, draws);
    QFETCH(QString, seed);
    QFETCH(QStringList, untouched);
    DBTEST_SCRATCH(db, backend);
    db.createJournalSchema();
    if (!seed.isEmpty())
        db.exec(u"INSERT INTO FIELDCOUNTERS VALUES "_s + seed);

    std::vector<std::unique_ptr<QProcess>> workstations;
    for (int p = 0; p < processes; ++p) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::SeparateChannels);
        // Only the init string and the draw count are passed, so the program draws from
        // PATHALSODEK.LOPNR.
        process->start(QStringLiteral(VN_COUNTERDRAW), {db.initString(), QString::number(draws)});
        workstations.push_back(std::move(process));
    }
    // Connected, every one of them; then all are let go at once.
    for (auto &process : workstations) {
        // Waits in 1 s steps for the ready line; a process that has exited fails the test with its
        // error output.
        while (!process->canReadLine()) {
            QVERIFY2(process->state() != QProcess::NotRunning,
                     process->readAllStandardError().constData());
            process->waitForReadyRead(1000);
        }
        QCOMPARE(process->readLine().trimmed(), QByteArray("ready"));
    }
    // Written out at once: QProcess would otherwise hold each line until it waits for that
    // process, and the workstations would draw one after the other.
    for (auto &process : workstations)
        process->write("go\n");
    // Each write may take up to 10 s to reach its process.
    for (auto &process : workstations)
        QVERIFY(process->waitForBytesWritten(10000));

    QList<int> numbers;
    int retries = 0;
    int failures = 0;
    for (auto &process : workstations) {
        // Each process gets up to 240 s to finish its draws.
        QVERIFY(process->waitForFinished(240000));
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QVERIFY2(process->exitCode() == 0, process->readAllStandardError().constData());
        const QList<QByteArray> lines = process->readAllStandardOutput().split('\n');
        int drawn = 0;
        for (const QByteArray &line : lines) {
            const QList<QByteArray> parts = line.trimmed().split(' ');
            // Only "number attempts" lines count; empty trailing pieces are skipped. A line of "17
            // 3" adds two retries.
            if (parts.size() != 2)
                continue;
            ++drawn;
            const int number = parts.at(0).toInt();
            retries += parts.at(1).toInt() - 1;
            if (number == -1)
                ++failures;
            else
                numbers.append(number);
        }
        // Each process must report exactly its draws, including any -1 results.
        QCOMPARE(drawn, draws);
    }
    const QSet<int> unique(numbers.cbegin(), numbers.cend());
    qInfo("%d processes x %d draws: %lld numbers, %d retries, %d results of -1", processes, draws,
          static_cast<long long>(numbers.size()), retries, failures);
    QCOMPARE(failures, 0);
    // Equal sizes of the set and the list mean no number was handed out twice.
    QCOMPARE(unique.size(), numbers.size());
    QCOMPARE(counterRows(db),
             untouched + QStringList{u"PATHALSODEK.LOPNR=%1"_s.arg(numbers.size())});
    // Together with uniqueness, a largest number equal to the count means none was handed out
    // above the count.
    QCOMPARE(*std::max_element(numbers.cbegin(), numbers.cend()), numbers.size());
}

VN_REGISTER_TEST(TestCounters)
#include "tst_counters.moc"
