/*
 * Runs TVNAdoQuery against a scratch database on each backend. Each case has the same shape: a
 * per-backend row from the data function, then DBTEST_SCRATCH, fillJournal, a TVNConnection opened
 * with the scratch database's init string, and a query that gets SetConnection and SetSQL before
 * Open. Each case drives parameters, navigation, Locate, master-detail links and edits through the
 * query. It then checks the outcome through db.scalar, a path apart from the query, so stored rows
 * are seen as the server holds them. Data functions add a Backend column, so each check runs once
 * per backend.
 */
#include "db/databaseerror.h"
#include "db/vnadoquery.h"
#include "db/vnconnection.h"
#include "dbtestutil.h"
#include "dialogrecorder.h"
#include "testrunner.h"
#include "toolkit/dialogs.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using dbtest::Backend;

namespace {

// A scratch journal with three patients, declarations of two of them, and a counter row.
void fillJournal(dbtest::ScratchDatabase &db)
{
    // The schema must exist before the inserts, which write into KUNDER, PATHALSODEK and
    // FIELDCOUNTERS.
    db.createJournalSchema();
    db.exec(u"INSERT INTO KUNDER (PERSONNR, PATIENTNR, F_RNAMN, EFTERNAMN) VALUES "
            "('19800101-1234', 1, 'Anna', 'Ek'), ('19900202-2345', 2, 'Bo', 'Al'), "
            "('20000303-3456', 3, 'Cecilia', 'Gran')"_s);
    // Patient 1 gets two declarations (10 and 11) and patient 2 one (20). Patient 3 gets none,
    // which masterDetail relies on when it expects an empty detail.
    db.exec(u"INSERT INTO PATHALSODEK (LOPNR, PATIENTNR, REGNR, HALSONR, SIGNERAD) VALUES "
            "(10, 1, 1, 100, 'F'), (11, 1, 1, 100, 'T'), (20, 2, 2, 100, 'F')"_s);
    // The insert has no column list, so it depends on the schema ordering the columns as table
    // name, field name, counter. Sorted by COUNTER descending, the PATHALSODEK row (20) is record
    // 1 and the Personnummer row (1) is record 2, which locate's expected record numbers rely on.
    db.exec(u"INSERT INTO FIELDCOUNTERS VALUES ('PATHALSODEK', 'LOPNR', 20), "
            "('Personnummer', 'Mask', 1)"_s);
}

// Given as two lines for SetSQL's list form. The PATIENTNR order puts Anna, Bo and Cecilia at
// record numbers 1, 2 and 3.
QStringList kunder()
{
    return {u"SELECT * FROM KUNDER"_s, u"ORDER BY PATIENTNR"_s};
}

} // namespace

// Qt Test runs each private slot as a test function. A slot named X_data fills the table that X
// reads with QFETCH and QTEST.
class TestVNAdoQuery : public QObject
{
    Q_OBJECT

private slots:
    void parameters_data();
    void parameters();
    void parameterValuesSurviveStatementChanges();
    void sqlChangeClosesQuery_data();
    void sqlChangeClosesQuery();
    void navigation_data();
    void navigation();
    void locate_data();
    void locate();
    void masterDetail_data();
    void masterDetail();
    void fieldValuesRoundTrip_data();
    void fieldValuesRoundTrip();
    void insertEditCancel_data();
    void insertEditCancel();
    void optimisticUpdate_data();
    void optimisticUpdate();
    // One row per backend, so the test body runs against each of them.
    void nullTextEditedAgain_data()
    {
        QTest::addColumn<Backend>("backend");
        dbtest::AddBackendRows();
    }
    void nullTextEditedAgain();
    void insertedRowEditedAgain_data();
    void insertedRowEditedAgain();
    void readOnlyRefusesEdits();
    void fieldDataSize_data();
    void fieldDataSize();
    void execSqlAndFailures_data();
    void execSqlAndFailures();
    void repeatedWritesAcrossTransactions_data()
    {
        QTest::addColumn<Backend>("backend");
        dbtest::AddBackendRows();
    }
    void repeatedWritesAcrossTransactions();
    void batchedInserts_data()
    {
        QTest::addColumn<Backend>("backend");
        dbtest::AddBackendRows();
    }
    void batchedInserts();
    void keptSelects_data()
    {
        QTest::addColumn<Backend>("backend");
        dbtest::AddBackendRows();
    }
    void keptSelects();
};

// Each row gives a statement and the names ParamNames should return, in the order they first
// appear.
void TestVNAdoQuery::parameters_data()
{
    QTest::addColumn<QStringList>("sql");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("directly after =")
        << QStringList{u"where PATIENTNR =:PATIENTNR"_s} << QStringList{u"PATIENTNR"_s};
    QTest::newRow("several, over lines")
        << QStringList{u"SELECT * FROM F"_s, u"WHERE A =:tablename"_s, u"AND B = :fieldname"_s}
        << QStringList{u"tablename"_s, u"fieldname"_s};
    // Names match without regard to case, so ":x" and ":X" make one parameter, kept under the
    // spelling seen first.
    QTest::newRow("a name twice is one parameter")
        << QStringList{u"WHERE A = :x OR B = :X"_s} << QStringList{u"x"_s};
    // Colons inside string literals, double-quoted and bracketed identifiers, line comments and
    // block comments are not parameters. Only ":h" counts here.
    QTest::newRow("not in literals, identifiers or comments")
        << QStringList{u"SELECT ':a', \"b:c\", [d:e] FROM T -- :f"_s, u"/* :g */ WHERE T = :h"_s}
        << QStringList{u"h"_s};
    // After "::" (a cast), "int" must not be read as a parameter name.
    QTest::newRow("a cast is no parameter")
        << QStringList{u"SELECT x::int WHERE y = :z"_s} << QStringList{u"z"_s};
    QTest::newRow("a lone colon is no parameter")
        << QStringList{u"SELECT 'a' : b"_s} << QStringList{};
}

void TestVNAdoQuery::parameters()
{
    QFETCH(QStringList, sql);
    TVNAdoQuery query;
    query.SetSQL(sql);
    QTEST(query.ParamNames(), "names");
    // An unknown name throws DatabaseError rather than handing back an empty parameter.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, query.ParamByName(u"nonesuch"_s));
}

void TestVNAdoQuery::parameterValuesSurviveStatementChanges()
{
    TVNAdoQuery query;
    query.SetSQL({u"SELECT * FROM F WHERE TABLENAME =:tablename"_s});
    // The lookup ignores case, so "TABLENAME" reaches the parameter written ":tablename".
    query.ParamByName(u"TABLENAME"_s).SetValue(u"PATHALSODEK"_s);
    query.SQLAdd(u"AND FIELDNAME =:fieldname"_s);
    // A parameter whose name is still in the text keeps its value through SQLAdd. A parameter new
    // to the text starts null.
    QCOMPARE(query.ParamByName(u"tablename"_s).AsString(), u"PATHALSODEK"_s);
    QVERIFY(query.ParamByName(u"fieldname"_s).Value().isNull());
    // The lines are joined with "\n", and a "\n" also follows the last line.
    QCOMPARE(query.CommandText(),
             u"SELECT * FROM F WHERE TABLENAME =:tablename\nAND FIELDNAME =:fieldname\n"_s);
}

void TestVNAdoQuery::sqlChangeClosesQuery_data()
{
    QTest::addColumn<Backend>("backend");
    dbtest::AddBackendRows();
}

void TestVNAdoQuery::sqlChangeClosesQuery()
{
    QFETCH(Backend, backend);
    DBTEST_SCRATCH(db, backend);
    fillJournal(db);
    TVNConnection connection;
    connection.Open(db.initString());
    TVNAdoQuery query;
    query.SetConnection(&connection);
    // The spy is attached before the first Open, so it counts every close that follows.
    QSignalSpy closed(&query, &TVNAdoQuery::afterClose);

    query.SetSQL({u"SELECT * FROM KUNDER"_s});
    query.Open();
    QCOMPARE(query.RecordCount(), 3);
    query.SQLAdd(u"WHERE PATIENTNR = 2"_s);
    // SQLAdd closes the open query. The next Open runs the longer statement, which keeps only
    // patient 2.
    QVERIFY(!query.Active());
    query.Open();
    QCOMPARE(query.RecordCount(), 1);
    QCOMPARE(query.FieldByName(u"F_RNAMN"_s).AsString(), u"Bo"_s);

    query.SQLClear();
    QVERIFY(!query.Active());
    // The query is already closed here, so this SetSQL adds no afterClose. That is why three
    // closes are expected: from SQLAdd, SQLClear and the SetSQL that follows.
    query.SetSQL({u"SELECT * FROM PATHALSODEK"_s});
    query.Open();
    query.SetSQL(query.SQL()); // the same text still closes, as any change does
    QVERIFY(!query.Active());
    QCOMPARE(closed.count(), 3);
}

void TestVNAdoQuery::navigation_data()
{
    QTest::addColumn<Backend>("backend");
    dbtest::AddBackendRows();
}

void TestVNAdoQuery::navigation()
{
    QFETCH(Backend, backend);
    DBTEST_SCRATCH(db, backend);
    fillJournal(db);
    TVNConnection connection;
    connection.Open(db.initString());
    TVNAdoQuery query;
    query.SetConnection(&connection);
    query.SetSQL(kunder());
    // Moving a query that has not been opened throws DatabaseError.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, query.Next());
    query.Open();

    // After Open the cursor is on the first row with Bof set, and RecNo counts from 1.
    QVERIFY(query.Bof());
    QVERIFY(!query.Eof());
    QCOMPARE(query.RecNo(), 1);
    QStringList names;
    while (!query.Eof()) {
        // Field names are matched without regard to case.
        names.append(query.FieldByName(u"f_rnamn"_s).AsString());
        query.Next();
    }
    QCOMPARE(names, (QStringList{u"Anna"_s, u"Bo"_s, u"Cecilia"_s}));
    // A Next on the last row sets Eof but leaves the cursor there, so RecNo stays 3 rather than
    // becoming 4.
    QCOMPARE(query.RecNo(), 3); // Next past the end stays on the last row
    query.Prior();
    QCOMPARE(query.RecNo(), 2);
    QVERIFY(!query.Eof() && !query.Bof());
    query.First();
    // A Prior on the first row sets Bof and stays on record 1.
    query.Prior();
    QVERIFY(query.Bof());
    QCOMPARE(query.RecNo(), 1);
    // Last sets Eof at once, with no Next past the end needed.
    query.Last();
    QVERIFY(query.Eof());
    QCOMPARE(query.FieldByName(u"PATIENTNR"_s).AsInteger(), 3);
    QCOMPARE(query.RecordCount(), 3);
    QVERIFY(!query.IsEmpty());

    // The added comment line is thrown away, because SetSQL replaces the whole text.
    query.SQLAdd(u"-- nothing matches"_s);
    query.SetSQL({u"SELECT * FROM KUNDER WHERE PATIENTNR < 0"_s});
    query.Open();
    QVERIFY(query.IsEmpty());
    // An empty result has Bof and Eof both set and RecNo 0. A field then reads as null, and
    // AsString gives an empty string.
    QVERIFY(query.Bof() && query.Eof());
    QCOMPARE(query.RecNo(), 0);
    QVERIFY(query.FieldByName(u"PERSONNR"_s).IsNull());
    QCOMPARE(query.FieldByName(u"PERSONNR"_s).AsString(), QString());
}

void TestVNAdoQuery::locate_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("fields");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<bool>("caseInsensitive");
    // Fields are separated by ";" and paired with the values by position.
    QTest::addColumn<int>("foundRecNo"); // 0: not found, position kept

    for (const Backend backend : dbtest::kAllBackends) {
        const auto row = [backend](const char *name) -> QTestData & {
            return dbtest::NewBackendRow(name, backend);
        };
        row("exact text") << u"TABLENAME;FIELDNAME"_s << QVariantList{u"Personnummer"_s, u"Mask"_s}
                          << false << 2;
        row("other case, insensitive")
            << u"TABLENAME;FIELDNAME"_s << QVariantList{u"PERSONNUMMER"_s, u"mask"_s} << true << 2;
        row("other case, sensitive")
            << u"TABLENAME;FIELDNAME"_s << QVariantList{u"PERSONNUMMER"_s, u"mask"_s} << false << 0;
        // COUNTER 20 belongs to the PATHALSODEK row, which is record 1 in descending counter
        // order.
        row("integer column") << u"COUNTER"_s << QVariantList{20} << false << 1;
        // As a blank-padded CHAR column gives its texts back.
        row("trailing blanks do not count")
            << u"TABLENAME;FIELDNAME"_s << QVariantList{u"Personnummer  "_s, u"Mask "_s} << false
            << 2;
        // Leading blanks are compared as given, so " Personnummer" matches no row.
        row("leading blanks count") << u"TABLENAME;FIELDNAME"_s
                                    << QVariantList{u" Personnummer"_s, u"Mask"_s} << false << 0;
        // Every listed field must match. FIELDNAME alone matching the Mask row is not enough.
        row("one field of two differs")
            << u"TABLENAME;FIELDNAME"_s << QVariantList{u"PATHALSODEK"_s, u"Mask"_s} << true << 0;
    }
}

void TestVNAdoQuery::locate()
{
    QFETCH(Backend, backend);
    QFETCH(QString, fields);
    QFETCH(QVariantList, values);
    QFETCH(bool, caseInsensitive);
    QFETCH(int, foundRecNo);
    DBTEST_SCRATCH(db, backend);
    fillJournal(db);
    TVNConnection connection;
    connection.Open(db.initString());
    TVNAdoQuery query;
    query.SetConnection(&connection);
    query.SetSQL({u"SELECT * FROM FIELDCOUNTERS ORDER BY COUNTER DESC"_s});
    query.Open();
    // The cursor starts on record 2, so a failed Locate can be seen leaving it there.
    query.Last();
    QSignalSpy scrolled(&query, &TVNAdoQuery::afterScroll);

    const LocateOptions options =
        caseInsensitive ? LocateOptions(LocateOption::CaseInsensitive) : LocateOptions();
    QCOMPARE(query.Locate(fields, values, options), foundRecNo > 0);
    QCOMPARE(query.RecNo(), foundRecNo > 0 ? foundRecNo : 2);
    // afterScroll fires only when Locate moves the cursor. A match on the current record 2 emits
    // nothing, and so does no match.
    QCOMPARE(scrolled.count(), foundRecNo > 0 && foundRecNo != 2 ? 1 : 0);
}

void TestVNAdoQuery::masterDetail_data()
{
    QTest::addColumn<Backend>("backend");
    dbtest::AddBackendRows();
}

void TestVNAdoQuery::masterDetail()
{
    QFETCH(Backend, backend);
    DBTEST_SCRATCH(db, backend);
    fillJournal(db);
    TVNConnection connection;
    connection.Open(db.initString());
    TVNAdoQuery patients;
    patients.SetConnection(&connection);
    patients.SetSQL({u"SELECT * FROM KUNDER WHERE PERSONNR LIKE :personnr ORDER BY PATIENTNR"_s});
    patients.ParamByName(u"personnr"_s).SetValue(u"19%"_s);
    TVNAdoQuery declarations;
    declarations.SetConnection(&connection);
    declarations.SetSQL(
        {u"SELECT * FROM PATHALSODEK"_s, u"WHERE PATIENTNR=:PATIENTNR"_s, u"ORDER BY LOPNR"_s});
    // The results show the detail's :PATIENTNR taking the master's current PATIENTNR value.
    declarations.SetMaster(&patients);
    // A loop is refused: the master cannot take its own detail as its master.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, patients.SetMaster(&declarations));

    patients.Open();
    // Opening the master does not open a detail that is closed.
    QVERIFY(!declarations.Active()); // a closed detail stays closed
    declarations.Open();
    // Patient 1 has declarations 10 and 11, in LOPNR order.
    QCOMPARE(declarations.RecordCount(), 2);
    QCOMPARE(declarations.FieldByName(u"LOPNR"_s).AsInteger(), 10);

    QSignalSpy detailOpened(&declarations, &TVNAdoQuery::afterOpen);
    patients.Next();
    // Moving the master re-opens an open detail exactly once.
    QCOMPARE(detailOpened.count(), 1);
    QCOMPARE(declarations.RecordCount(), 1);
    QCOMPARE(declarations.FieldByName(u"LOPNR"_s).AsInteger(), 20);

    // Re-opening the master on another patient re-reads the detail.
    patients.Close();
    patients.ParamByName(u"personnr"_s).SetValue(u"20%"_s);
    patients.Open();
    // Only patient 3's PERSONNR starts with "20", and patient 3 has no declarations.
    QVERIFY(declarations.Active());
    QVERIFY(declarations.IsEmpty());

    // No patient at all: the detail reads with a null parameter and finds nothing.
    patients.Close();
    // No PERSONNR matches "none", so the master is empty.
    patients.ParamByName(u"personnr"_s).SetValue(u"none"_s);
    patients.Open();
    QVERIFY(declarations.IsEmpty());

    // A locate on the master moves the detail too.
    patients.Close();
    patients.ParamByName(u"personnr"_s).SetValue(u"%"_s);
    patients.Open();
    // Patient 2 is found, and the detail follows to patient 2's only declaration, LOPNR 20.
    QVERIFY(patients.Locate(u"PATIENTNR"_s, 2));
    QCOMPARE(declarations.FieldByName(u"LOPNR"_s).AsInteger(), 20);

    // A master post that leaves the linking column alone keeps the detail where it is; a
    // pending edit of the detail is saved, not dropped, when the master moves.
    patients.First();
    // The master is back on patient 1, and the detail moves to LOPNR 11, record 2.
    declarations.Next();
    patients.Edit();
    patients.FieldByName(u"F_RNAMN"_s).SetAsString(u"Annika"_s);
    patients.Post();
    // The master's post changed F_RNAMN, not PATIENTNR, so the detail keeps record 2.
    QCOMPARE(declarations.RecNo(), 2);
    declarations.Edit();
    declarations.FieldByName(u"HALSONR"_s).SetAsInteger(300);
    // The detail is in Edit when the master moves. Its change is posted, as the HALSONR of 300 on
    // row 11 shows.
    patients.Next();
    QCOMPARE(declarations.State(), DataSetState::Browse);
    QCOMPARE(db.scalar(u"SELECT HALSONR FROM PATHALSODEK WHERE LOPNR = 11"_s).toInt(), 300);
}

void TestVNAdoQuery::fieldValuesRoundTrip_data()
{
    QTest::addColumn<Backend>("backend");
    dbtest::AddBackendRows();
}

void TestVNAdoQuery::fieldValuesRoundTrip()
{
    QFETCH(Backend, backend);
    DBTEST_SCRATCH(db, backend);
    fillJournal(db);
    TVNConnection connection;
    connection.Open(db.initString());
    TVNAdoQuery query;
    query.SetConnection(&connection);
    query.SetSQL({u"SELECT * FROM PATHALSODEK WHERE LOPNR = :LOPNR"_s});
    // LOPNR 30 is unused, so the query opens empty and Append starts its only row.
    query.ParamByName(u"LOPNR"_s).SetAsInteger(30);
    query.Open();
    QVERIFY(query.IsEmpty());

    const QDateTime when(QDate(2024, 2, 29), QTime(13, 45, 7));
    // The literal has eleven characters with a NUL in the middle. A length of 12 also takes in the
    // literal's closing NUL, so the value holds zero bytes both inside and at the end.
    QByteArray blob("{\\rtf1 \0\x01\xff}", 12);
    query.Append();
    query.FieldByName(u"lopnr"_s).SetAsInteger(30);
    // The text "3" is written to an integer column and comes back from AsInteger as 3. The
    // mixed-case names show again that case is ignored.
    query.FieldByName(u"PatientNr"_s).SetAsString(u"3"_s);
    query.FieldByName(u"DATUM"_s).SetAsDateTime(when);
    query.FieldByName(u"PATDIGISIGN"_s).SetAsString(u"T"_s);
    query.FieldByName(u"PATDIGISIGNATUR"_s).SetAsBytes(blob);
    query.Post();
    QCOMPARE(query.State(), DataSetState::Browse);

    query.Close();
    query.Open();
    QCOMPARE(query.RecordCount(), 1);
    QCOMPARE(query.FieldByName(u"PATIENTNR"_s).AsInteger(), 3);
    QCOMPARE(query.FieldByName(u"DATUM"_s).AsDateTime(), when);
    // AsString gives the time in "yyyy-MM-dd hh:mm:ss" form, with no milliseconds or zone.
    QCOMPARE(query.FieldByName(u"DATUM"_s).AsString(), u"2024-02-29 13:45:07"_s);
    if (backend == Backend::Sqlite) {
        // Stored in the journal's own text form, so it sorts among dates written by others.
        QCOMPARE(db.scalar(u"SELECT DATUM FROM PATHALSODEK WHERE LOPNR = 30"_s).toString(),
                 u"2024-02-29 13:45:07"_s);
    }
    QCOMPARE(query.FieldByName(u"PATDIGISIGN"_s).AsString(), u"T"_s);
    QCOMPARE(query.FieldByName(u"PATDIGISIGNATUR"_s).AsBytes(), blob);
    // SIGNERAD was never set. It reads as null, and its AsDateTime gives an invalid QDateTime.
    QVERIFY(query.FieldByName(u"SIGNERAD"_s).IsNull());
    // REGNR was never set either, and AsInteger reads it as 0.
    QCOMPARE(query.FieldByName(u"REGNR"_s).AsInteger(), 0);
    QVERIFY(!query.FieldByName(u"SIGNERAD"_s).AsDateTime().isValid());
    QVERIFY_THROWS_EXCEPTION(DatabaseError, query.FieldByName(u"NOSUCH"_s));
    // The query is back in Browse after Post, so setting a field without Edit throws
    // DatabaseError.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, query.FieldByName(u"REGNR"_s).SetAsInteger(1));
}

void TestVNAdoQuery::insertEditCancel_data()
{
    QTest::addColumn<Backend>("backend");
    dbtest::AddBackendRows();
}

void TestVNAdoQuery::insertEditCancel()
{
    QFETCH(Backend, backend);
    DBTEST_SCRATCH(db, backend);
    fillJournal(db);
    TVNConnection connection;
    connection.Open(db.initString());
    TVNAdoQuery query;
    query.SetConnection(&connection);
    query.SetSQL(kunder());
    query.Open();
    query.Next();

    // Insert counts the new row in RecordCount at once. Cancel takes it out again and returns to
    // Bo, the row that was current.
    query.Insert();
    QCOMPARE(query.State(), DataSetState::Insert);
    QCOMPARE(query.RecordCount(), 4);
    query.FieldByName(u"PATIENTNR"_s).SetAsInteger(9);
    query.Cancel();
    QCOMPARE(query.RecordCount(), 3);
    QCOMPARE(query.FieldByName(u"F_RNAMN"_s).AsString(), u"Bo"_s);

    // Cancelling an Edit restores the value the field held before.
    query.Edit();
    query.FieldByName(u"F_RNAMN"_s).SetAsString(u"Bertil"_s);
    query.Cancel();
    QCOMPARE(query.FieldByName(u"F_RNAMN"_s).AsString(), u"Bo"_s);

    // Moving away posts a pending edit, as the dataset always did.
    query.Edit();
    query.FieldByName(u"F_RNAMN"_s).SetAsString(u"Bertil"_s);
    // Next posts the pending edit. The check on EFTERNAMN shows the columns left untouched keep
    // their stored values.
    query.Next();
    QCOMPARE(query.State(), DataSetState::Browse);
    QCOMPARE(db.scalar(u"SELECT F_RNAMN FROM KUNDER WHERE PATIENTNR = 2"_s).toString(),
             u"Bertil"_s);
    QCOMPARE(db.scalar(u"SELECT EFTERNAMN FROM KUNDER WHERE PATIENTNR = 2"_s).toString(), u"Al"_s);

    // Edit on an empty result inserts.
    query.SetSQL({u"SELECT * FROM KUNDER WHERE PATIENTNR = 99"_s});
    query.Open();
    // The result is empty, so Edit has no row to change and starts an insert instead.
    query.Edit();
    QCOMPARE(query.State(), DataSetState::Insert);
    query.FieldByName(u"PATIENTNR"_s).SetAsInteger(99);
    query.FieldByName(u"PERSONNR"_s).SetAsString(u"20100101-0000"_s);
    query.Post();
    QCOMPARE(db.scalar(u"SELECT PERSONNR FROM KUNDER WHERE PATIENTNR = 99"_s).toString(),
             u"20100101-0000"_s);
}

void TestVNAdoQuery::optimisticUpdate_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("firstColumn");
    QTest::addColumn<QString>("secondColumn");
    // conflict tells whether the second workstation's save must fail. The keyless rows expect a
    // conflict even when the other column changed. The keyed rows expect one only when the same
    // column changed.
    QTest::addColumn<bool>("conflict");
    for (const Backend backend : dbtest::kAllBackends) {
        const auto row = [backend](const char *name) -> QTestData & {
            return dbtest::NewBackendRow(name, backend);
        };
        row("keyless table, same column")
            << u"SELECT * FROM FIELDCOUNTERS WHERE TABLENAME = 'PATHALSODEK'"_s << u"COUNTER"_s
            << u"COUNTER"_s << true;
        row("keyless table, other column")
            << u"SELECT * FROM FIELDCOUNTERS WHERE TABLENAME = 'PATHALSODEK'"_s << u"FIELDNAME"_s
            << u"COUNTER"_s << true;
        row("keyed table, same column") << u"SELECT * FROM PATHALSODEK WHERE LOPNR = 10"_s
                                        << u"HALSONR"_s << u"HALSONR"_s << true;
        row("keyed table, other column") << u"SELECT * FROM PATHALSODEK WHERE LOPNR = 10"_s
                                         << u"HALSONR"_s << u"REGNR"_s << false;
    }
}

// A text emptied to a null string is stored as NULL; the next edit of the row must still find it.
void TestVNAdoQuery::nullTextEditedAgain()
{
    QFETCH(Backend, backend);
    DBTEST_SCRATCH(db, backend);
    fillJournal(db);
    TVNConnection connection;
    connection.Open(db.initString());
    TVNAdoQuery query;
    query.SetConnection(&connection);
    query.SetSQL({u"SELECT * FROM PATHALSODEK WHERE LOPNR = 10"_s});
    query.Open();

    query.Edit();
    // A null QString is stored as NULL, not as an empty text.
    query.FieldByName(u"PATDIGISIGN"_s).SetAsString(QString());
    query.Post();
    QVERIFY(query.FieldByName(u"PATDIGISIGN"_s).IsNull());
    QVERIFY(db.scalar(u"SELECT PATDIGISIGN FROM PATHALSODEK WHERE LOPNR = 10"_s).isNull());

    query.Edit();
    query.FieldByName(u"PATDIGISIGN"_s).SetAsString(u"T"_s);
    // The second post must still find and update row 10 after its PATDIGISIGN became NULL.
    query.Post();
    QCOMPARE(db.scalar(u"SELECT PATDIGISIGN FROM PATHALSODEK WHERE LOPNR = 10"_s).toString(),
             u"T"_s);
}

// Two workstations read the same row; the first saves; the second's save must not overwrite it.
void TestVNAdoQuery::optimisticUpdate()
{
    QFETCH(Backend, backend);
    QFETCH(QString, sql);
    QFETCH(QString, firstColumn);
    QFETCH(QString, secondColumn);
    QFETCH(bool, conflict);
    DBTEST_SCRATCH(db, backend);
    fillJournal(db);
    // Two connections stand for the two workstations. Both queries read the row before either one
    // writes.
    TVNConnection first;
    TVNConnection second;
    first.Open(db.initString());
    second.Open(db.initString());
    TVNAdoQuery mine;
    TVNAdoQuery theirs;
    mine.SetConnection(&first);
    theirs.SetConnection(&second);
    mine.SetSQL({sql});
    theirs.SetSQL({sql});
    mine.Open();
    theirs.Open();

    mine.Edit();
    if (firstColumn == u"FIELDNAME")
        mine.FieldByName(firstColumn).SetAsString(u"LOPNR2"_s);
    else
        mine.FieldByName(firstColumn).SetAsInteger(500);
    // The first save is posted outside any explicit transaction.
    mine.Post();

    // The second save runs inside a transaction, so a refused write can be rolled back.
    second.BeginTrans();
    theirs.Edit();
    theirs.FieldByName(secondColumn).SetAsInteger(700);
    // With no conflict both changes survive: REGNR 700 from the second save and HALSONR 500 from
    // the first.
    if (!conflict) {
        theirs.Post();
        second.CommitTrans();
        QCOMPARE(db.scalar(u"SELECT REGNR FROM PATHALSODEK WHERE LOPNR = 10"_s).toInt(), 700);
        QCOMPARE(db.scalar(u"SELECT HALSONR FROM PATHALSODEK WHERE LOPNR = 10"_s).toInt(), 500);
        return;
    }
    // The recorder collects into its shown list the dialog that ShowError raises.
    DialogRecorder dialogs;
    try {
        theirs.Post();
        QFAIL("the second save overwrote the first");
    } catch (const DatabaseError &error) {
        QCOMPARE(error.message(), kRowConflictMessage);
        second.RollbackTrans();
        ShowError(u"Det gick inte att spara!\r\r"_s + error.message());
    }
    // The failed Post leaves theirs in Edit, so the user's values are not lost.
    QCOMPARE(theirs.State(), DataSetState::Edit);
    QCOMPARE(dialogs.shown.size(), 1);
    QCOMPARE(dialogs.shown.at(0).kind, DialogKind::Error);
    QVERIFY2(
        dialogs.shown.at(0).text.contains(u"Uppgifterna kan ha ändrats av en annan användare"_s),
        qPrintable(dialogs.shown.at(0).text));
    // The dialog gives its own Swedish wording and leaves out kRowConflictMessage itself.
    QVERIFY(!dialogs.shown.at(0).text.contains(kRowConflictMessage));
    const QString check = sql.startsWith(u"SELECT * FROM FIELDCOUNTERS")
                              ? u"SELECT COUNT(*) FROM FIELDCOUNTERS WHERE COUNTER = 700"_s
                              : u"SELECT COUNT(*) FROM PATHALSODEK WHERE HALSONR = 700"_s;
    // No row holds 700, so the first save was not overwritten.
    QCOMPARE(db.scalar(check).toInt(), 0);
}

// Answers tables of journals other than the demo's: the columns the program writes, and what
// the server fills in itself. "%1" is where the backends differ.
struct AnswerTable
{
    // The data row's tag.
    const char *name;
    // The column list inside CREATE TABLE SVAR (...), used when the backend is SQLite.
    QString sqlite;
    // The same column list for every other backend.
    QString postgres;
    QString serverColumn; // a column the server fills in, checked in the snapshot
};

QList<AnswerTable> answerTables()
{
    // The five columns that write() fills. They come first, except in the table whose key follows
    // them.
    const QString columns = u"PATHALSODEKLOPNR INTEGER NOT NULL, GRUPPLOPNR INTEGER NOT NULL, "
                            "VALUELOPNR INTEGER NOT NULL, COL1VALUE VARCHAR(255), "
                            "COL2VALUE VARCHAR(100)"_s;
    // The key kinds differ: an identity key, a serial key placed after the written columns, no
    // key, and a three-column key the program writes. Some tables add server defaults, a nullable
    // column left unset, or a timestamp the program writes with milliseconds.
    return {
        {"identity key", u"ID INTEGER PRIMARY KEY AUTOINCREMENT, "_s + columns,
         u"ID INTEGER GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "_s + columns, u"ID"_s},
        {"serial key, written columns last", columns + u", ID INTEGER PRIMARY KEY"_s,
         columns + u", ID SERIAL PRIMARY KEY"_s, u"ID"_s},
        {"no key, server defaults",
         columns +
             u", ANDRAD TIMESTAMP DEFAULT CURRENT_TIMESTAMP, KALLA VARCHAR(10) DEFAULT 'kiosk'"_s,
         columns +
             u", ANDRAD TIMESTAMP DEFAULT CURRENT_TIMESTAMP, KALLA VARCHAR(10) DEFAULT 'kiosk'"_s,
         u"KALLA"_s},
        {"key written, server default",
         columns + u", KALLA VARCHAR(10) DEFAULT 'kiosk', "
                   "PRIMARY KEY (PATHALSODEKLOPNR, GRUPPLOPNR, VALUELOPNR)"_s,
         columns + u", KALLA VARCHAR(10) DEFAULT 'kiosk', "
                   "PRIMARY KEY (PATHALSODEKLOPNR, GRUPPLOPNR, VALUELOPNR)"_s,
         u"KALLA"_s},
        {"no key, nothing left to the server", columns, columns, QString()},
        {"no key, a column left empty", columns + u", ANTECKNING VARCHAR(40)"_s,
         columns + u", ANTECKNING VARCHAR(40)"_s, u"ANTECKNING"_s},
        // Written with its milliseconds, the time must find its row again.
        {"no key, a time written", columns + u", SVARAT TIMESTAMP"_s,
         columns + u", SVARAT TIMESTAMP"_s, QString()},
    };
}

void TestVNAdoQuery::insertedRowEditedAgain_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("definition");
    QTest::addColumn<QString>("serverColumn");
    for (const Backend backend : dbtest::kAllBackends) {
        for (const AnswerTable &table : answerTables())
            dbtest::NewBackendRow(table.name, backend)
                << (backend == Backend::Sqlite ? table.sqlite : table.postgres)
                << table.serverColumn;
    }
}

// Answers posted by one save are corrected by the next within the same visit: the UPDATE must
// find the rows as the server stored them, server-filled columns and all.
void TestVNAdoQuery::insertedRowEditedAgain()
{
    QFETCH(Backend, backend);
    QFETCH(QString, definition);
    QFETCH(QString, serverColumn);
    DBTEST_SCRATCH(db, backend);
    // SVAR is built from the row's definition, so each table shape gets a fresh table.
    db.exec(u"CREATE TABLE SVAR ("_s + definition + u')');
    // Another declaration's answer first, so that identities and searches have a row to miss.
    db.exec(u"INSERT INTO SVAR (PATHALSODEKLOPNR, GRUPPLOPNR, VALUELOPNR, COL1VALUE, COL2VALUE) "
            "VALUES (4, 1, 101, 'Ja', '')"_s);
    TVNConnection connection;
    connection.Open(db.initString());
    TVNAdoQuery answers;
    answers.SetConnection(&connection);
    answers.SetSQL({u"SELECT * FROM SVAR"_s, u"WHERE PATHALSODEKLOPNR =:LOPNR"_s});
    // Declaration 5 has no rows yet, so the first save inserts both answers. Declaration 4's row
    // stays outside the query.
    answers.ParamByName(u"LOPNR"_s).SetAsInteger(5);
    answers.Open();

    const auto write = [&answers](int value, const QString &col1) {
        // write edits the row if Locate finds it and inserts a new one otherwise. The first save
        // inserts 101 and 102, and the second edits them.
        if (answers.Locate(u"GRUPPLOPNR;VALUELOPNR"_s, {1, value})) {
            answers.Edit();
        } else {
            answers.Insert();
            answers.FieldByName(u"GRUPPLOPNR"_s).SetAsInteger(1);
            answers.FieldByName(u"VALUELOPNR"_s).SetAsInteger(value);
            answers.FieldByName(u"PATHALSODEKLOPNR"_s).SetAsInteger(5);
            // Only the table with the SVARAT column has a time. Its 500 milliseconds must match
            // when the row is looked for again.
            if (answers.HasField(u"SVARAT"_s))
                answers.FieldByName(u"SVARAT"_s)
                    .SetAsDateTime(QDateTime(QDate(2026, 3, 4), QTime(10, 20, 30, 500)));
        }
        answers.FieldByName(u"COL1VALUE"_s).SetAsString(col1);
        answers.FieldByName(u"COL2VALUE"_s).SetAsString(u""_s);
        answers.Post();
    };
    // The first save of the visit.
    connection.BeginTrans();
    write(101, u"Ja"_s);
    write(102, u"Nej"_s);
    connection.CommitTrans();
    // The second save corrects both answers.
    connection.BeginTrans();
    try {
        write(101, u"Nej"_s);
        write(102, u"Ja"_s);
    } catch (const DatabaseError &error) {
        // A failed post reports the server's message rather than only the fact of failure.
        QFAIL(qPrintable(error.message()));
    }
    connection.CommitTrans();
    QCOMPARE(db.scalar(u"SELECT COL1VALUE FROM SVAR WHERE PATHALSODEKLOPNR = 5 AND "
                       "VALUELOPNR = 101"_s)
                 .toString(),
             u"Nej"_s);
    QCOMPARE(db.scalar(u"SELECT COL1VALUE FROM SVAR WHERE PATHALSODEKLOPNR = 5 AND "
                       "VALUELOPNR = 102"_s)
                 .toString(),
             u"Ja"_s);
    // Three rows: the two for declaration 5 and the one for declaration 4. The second save added
    // none.
    QCOMPARE(db.scalar(u"SELECT COUNT(*) FROM SVAR"_s).toInt(), 3);
    QCOMPARE(db.scalar(u"SELECT COL1VALUE FROM SVAR WHERE PATHALSODEKLOPNR = 4"_s).toString(),
             u"Ja"_s);
    // The snapshot holds what the server filled in.
    if (!serverColumn.isEmpty()) {
        for (const int value : {101, 102}) {
            // The query's own copy of each row, after Locate, must hold what the server filled in.
            // A null there compares as an empty string.
            QVERIFY(answers.Locate(u"GRUPPLOPNR;VALUELOPNR"_s, {1, value}));
            const QVariant stored =
                db.scalar(u"SELECT %1 FROM SVAR WHERE PATHALSODEKLOPNR = 5 AND VALUELOPNR = %2"_s
                              .arg(serverColumn)
                              .arg(value));
            QCOMPARE(answers.FieldByName(serverColumn).AsString(),
                     stored.isNull() ? QString() : stored.toString());
        }
    }
}

void TestVNAdoQuery::readOnlyRefusesEdits()
{
    DBTEST_SCRATCH(db, Backend::Sqlite);
    fillJournal(db);
    TVNConnection connection;
    connection.Open(db.initString());
    TVNAdoQuery query;
    query.SetConnection(&connection);
    // The lock type is set before Open. Once the query is open it cannot be changed, as the next
    // check shows.
    query.SetLockType(LockType::ReadOnly);
    query.SetSQL(kunder());
    query.Open();
    QVERIFY_THROWS_EXCEPTION(DatabaseError, query.SetLockType(LockType::Optimistic));
    // Edit, Insert and Append each throw the same message and leave the query in Browse.
    for (const auto &edit : {&TVNAdoQuery::Edit, &TVNAdoQuery::Insert, &TVNAdoQuery::Append}) {
        try {
            (query.*edit)();
            QFAIL("a read-only query started an edit");
        } catch (const DatabaseError &error) {
            QCOMPARE(error.message(), u"Cannot modify a read-only dataset"_s);
        }
        QCOMPARE(query.State(), DataSetState::Browse);
    }
    // A Post with nothing pending also throws, and no row is added.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, query.Post());
    QCOMPARE(query.RecordCount(), 3);
}

void TestVNAdoQuery::fieldDataSize_data()
{
    QTest::addColumn<Backend>("backend");
    dbtest::AddBackendRows();
}

void TestVNAdoQuery::fieldDataSize()
{
    QFETCH(Backend, backend);
    DBTEST_SCRATCH(db, backend);
    fillJournal(db);
    TVNConnection connection;
    connection.Open(db.initString());
    TVNAdoQuery query;
    query.SetConnection(&connection);
    query.SetSQL(
        {u"SELECT * FROM PATHALSODEKVALUES"_s, u"WHERE PATHALSODEKLOPNR =:LOPNR"_s, QString()});
    query.Open();
    // The answer boxes take at most size less one characters: the declared length.
    QCOMPARE(query.FieldDataSize(u"COL1VALUE"_s), 256);
    QCOMPARE(query.FieldDataSize(u"col2value"_s), 101);
    QCOMPARE(query.FieldByName(u"COL2VALUE"_s).DataSize(), 101);
    // An integer column reports a size of 0.
    QCOMPARE(query.FieldDataSize(u"GRUPPLOPNR"_s), 0);
    QVERIFY_THROWS_EXCEPTION(DatabaseError, query.FieldDataSize(u"NOSUCH"_s));
}

void TestVNAdoQuery::execSqlAndFailures_data()
{
    QTest::addColumn<Backend>("backend");
    dbtest::AddBackendRows();
}

void TestVNAdoQuery::execSqlAndFailures()
{
    QFETCH(Backend, backend);
    DBTEST_SCRATCH(db, backend);
    fillJournal(db);
    TVNConnection connection;
    connection.Open(db.initString());
    TVNAdoQuery query;
    query.SetConnection(&connection);
    query.SetSQL({u"UPDATE PATHALSODEK SET SIGNERAD = :s WHERE PATIENTNR = :p"_s});
    query.ParamByName(u"s"_s).SetAsString(u"T"_s);
    query.ParamByName(u"p"_s).SetAsInteger(1);
    // ExecSQL returns the number of rows changed: patient 1 has two declarations.
    QCOMPARE(query.ExecSQL(), 2);
    QVERIFY(!query.Active());
    // An UPDATE gives no result set to open, so Open throws DatabaseError.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, query.Open()); // no result set

    query.SetSQL({u"SELECT * FROM NOSUCHTABLE"_s});
    try {
        query.Open();
        QFAIL("a missing table was opened");
    } catch (const DatabaseError &error) {
        // The message must name the missing table. It is compared without case, since the server
        // may report the name in another case.
        QVERIFY2(error.message().contains(u"nosuchtable"_s, Qt::CaseInsensitive),
                 qPrintable(error.message()));
    }
    QVERIFY(!query.Active());
    // A failed Open leaves the query closed and the connection still open.
    QVERIFY(connection.Connected());

    // A statement that is not "SELECT * FROM one table" cannot be edited.
    query.SetSQL({u"SELECT k.PATIENTNR FROM KUNDER k, PATREG p"_s});
    query.Open();
    // Insert is allowed on this join, but Post throws because there is no single table to write
    // to.
    query.Insert();
    QVERIFY_THROWS_EXCEPTION(DatabaseError, query.Post());
}


// A save writes the same statements row after row; they stay right after a rolled-back or
// failed transaction and after the connection is opened again.
void TestVNAdoQuery::repeatedWritesAcrossTransactions()
{
    QFETCH(Backend, backend);
    DBTEST_SCRATCH(db, backend);
    fillJournal(db);
    TVNConnection connection;
    connection.Open(db.initString());
    TVNAdoQuery query;
    query.SetConnection(&connection);
    // Each helper sets a fresh statement and opens it, so the same write statements are run again
    // and again.
    const auto insertPatient = [&query](int patientnr, const QString &name) {
        query.SetSQL({u"SELECT * FROM KUNDER WHERE PATIENTNR = %1"_s.arg(patientnr)});
        query.Open();
        query.Insert();
        query.FieldByName(u"PATIENTNR"_s).SetAsInteger(patientnr);
        query.FieldByName(u"F_RNAMN"_s).SetAsString(name);
        query.Post();
    };
    const auto rename = [&query](int patientnr, const QString &name) {
        query.SetSQL({u"SELECT * FROM KUNDER WHERE PATIENTNR = %1"_s.arg(patientnr)});
        query.Open();
        query.Edit();
        query.FieldByName(u"F_RNAMN"_s).SetAsString(name);
        query.Post();
    };
    const auto nameOf = [&db](int patientnr) {
        return db.scalar(u"SELECT F_RNAMN FROM KUNDER WHERE PATIENTNR = %1"_s.arg(patientnr));
    };

    connection.BeginTrans();
    insertPatient(40, u"Dora"_s);
    rename(40, u"Doris"_s);
    // The rollback takes away both the insert and the rename of patient 40.
    connection.RollbackTrans();
    QCOMPARE(db.scalar(u"SELECT COUNT(*) FROM KUNDER WHERE PATIENTNR = 40"_s).toInt(), 0);

    connection.BeginTrans();
    insertPatient(40, u"Dora"_s);
    insertPatient(41, u"Erik"_s);
    rename(41, u"Eskil"_s);
    connection.CommitTrans();
    QCOMPARE(nameOf(40).toString(), u"Dora"_s);
    QCOMPARE(nameOf(41).toString(), u"Eskil"_s);

    // A write the server refuses (a number too large for its column) leaves the next right.
    connection.BeginTrans();
    query.SetSQL({u"SELECT * FROM KUNDER WHERE PATIENTNR = 42"_s});
    query.Open();
    query.Insert();
    query.FieldByName(u"PATIENTNR"_s).SetAsInteger(42);
    // The 300 characters are longer than F_RNAMN is declared. SQLite does not enforce VARCHAR
    // lengths, so it may accept the row, which is why refused is checked on the other backends
    // only.
    query.FieldByName(u"F_RNAMN"_s).SetAsString(QString(300, u'x'));
    const bool refused = [&query] {
        try {
            query.Post();
            return false;
        } catch (const DatabaseError &) {
            // Cancel ends the failed insert so that the query can take the next statement.
            query.Cancel();
            return true;
        }
    }();
    // Rolling back also removes a row SQLite may have accepted, so patient 42 can then be inserted
    // as Frida.
    connection.RollbackTrans();
    connection.BeginTrans();
    insertPatient(42, u"Frida"_s);
    connection.CommitTrans();
    QCOMPARE(nameOf(42).toString(), u"Frida"_s);
    if (backend != Backend::Sqlite)
        QVERIFY(refused);

    // The query is closed before the connection. The writes then run again on a freshly opened
    // connection.
    query.Close();
    connection.Close();
    connection.Open(db.initString());
    connection.BeginTrans();
    insertPatient(43, u"Gun"_s);
    rename(43, u"Gunnel"_s);
    connection.CommitTrans();
    QCOMPARE(nameOf(43).toString(), u"Gunnel"_s);
}

// New rows sent together: every one arrives, an update of one of them finds it, and rows that
// cannot be sent fail the flush instead of going missing.
void TestVNAdoQuery::batchedInserts()
{
    QFETCH(Backend, backend);
    DBTEST_SCRATCH(db, backend);
    fillJournal(db);
    TVNConnection connection;
    connection.Open(db.initString());
    TVNAdoQuery answers;
    answers.SetConnection(&connection);
    // Declaration 7 has no answers, so every value is a new row.
    answers.SetSQL({u"SELECT * FROM PATHALSODEKVALUES WHERE PATHALSODEKLOPNR = 7"_s});
    const auto insertAnswer = [&answers](int value, const QString &text) {
        answers.Insert();
        answers.FieldByName(u"PATHALSODEKLOPNR"_s).SetAsInteger(7);
        answers.FieldByName(u"GRUPPLOPNR"_s).SetAsInteger(1);
        answers.FieldByName(u"VALUELOPNR"_s).SetAsInteger(value);
        answers.FieldByName(u"COL1VALUE"_s).SetAsString(text);
        answers.FieldByName(u"COL2VALUE"_s).SetAsString(QString());
        answers.Post();
    };
    const auto stored = [&db](const QString &condition) {
        return db.scalar(u"SELECT COUNT(*) FROM PATHALSODEKVALUES WHERE PATHALSODEKLOPNR = 7 "_s +
                         condition)
            .toInt();
    };

    // More rows than one statement carries, with an update of a queued row in between.
    connection.BeginTrans();
    answers.Open();
    // From here, each posted insert waits in a queue until FlushInserts sends it.
    answers.BeginInsertBatch();
    for (int value = 1; value <= 100; ++value)
        insertAnswer(value, u"Svar %1"_s.arg(value));
    // Row 3 is still only queued, yet Locate finds it. Its edit reaches the server, as the check
    // for 'Ändrat' shows.
    QVERIFY(answers.Locate(u"VALUELOPNR"_s, 3));
    answers.Edit();
    answers.FieldByName(u"COL1VALUE"_s).SetAsString(u"Ändrat"_s);
    answers.Post();
    // With five written columns, 131 rows exceed the 128 per statement that the dialect allows on
    // PostgreSQL and SQLite, so the flush must send more than one statement.
    for (int value = 101; value <= 131; ++value)
        insertAnswer(value, u"Svar %1"_s.arg(value));
    answers.FlushInserts();
    connection.CommitTrans();
    QCOMPARE(stored(QString()), 131);
    // 130 rows keep their "Svar n" text, with COL2VALUE stored as NULL from the null QString. Row
    // 3 alone holds the edited text.
    QCOMPARE(stored(u"AND COL2VALUE IS NULL AND COL1VALUE = 'Svar ' || VALUELOPNR"_s), 130);
    QCOMPARE(stored(u"AND VALUELOPNR = 3 AND COL1VALUE = 'Ändrat'"_s), 1);

    // A row the server refuses fails the flush; the rollback leaves none of the batch.
    if (backend != Backend::Sqlite) {
        connection.BeginTrans();
        answers.BeginInsertBatch();
        insertAnswer(200, u"Ja"_s);
        insertAnswer(201, QString(300, u'x'));
        insertAnswer(202, u"Nej"_s);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, answers.FlushInserts());
        connection.RollbackTrans();
        QCOMPARE(stored(QString()), 131);
    }

    // Rows left queued when the query closes are reported by the flush.
    connection.BeginTrans();
    answers.Open();
    answers.BeginInsertBatch();
    insertAnswer(300, u"Ja"_s);
    // The row queued before Close is not sent silently: the next FlushInserts throws.
    answers.Close();
    QVERIFY_THROWS_EXCEPTION(DatabaseError, answers.FlushInserts());
    connection.RollbackTrans();
    QCOMPARE(stored(u"AND VALUELOPNR = 300"_s), 0);

    // A discarded batch sends nothing, and the next rows go one by one again.
    connection.BeginTrans();
    answers.Open();
    answers.BeginInsertBatch();
    insertAnswer(400, u"Ja"_s);
    // After the discard nothing is queued, and row 401 is written by its own Post. Only 401 is
    // stored.
    answers.DiscardInserts();
    insertAnswer(401, u"Nej"_s);
    connection.CommitTrans();
    QCOMPARE(stored(u"AND VALUELOPNR IN (400, 401)"_s), 1);
    QCOMPARE(stored(u"AND VALUELOPNR = 401"_s), 1);
}

// A select kept prepared reads each open's own rows, across transactions, a failed statement,
// a table that gained a column and a reopened connection.
void TestVNAdoQuery::keptSelects()
{
    QFETCH(Backend, backend);
    DBTEST_SCRATCH(db, backend);
    fillJournal(db);
    TVNConnection connection;
    connection.Open(db.initString());
    TVNAdoQuery query;
    query.SetConnection(&connection);
    // Read-only, with the statement kept prepared across Close and Open.
    query.SetLockType(LockType::ReadOnly);
    query.SetKeepPrepared(true);
    query.SetSQL({u"SELECT F_RNAMN FROM KUNDER WHERE PATIENTNR =:patient"_s});
    const auto nameOf = [&query](int patientnr) {
        // The query is closed before the parameter changes, so the next Open runs the statement
        // with the new value.
        query.Close();
        query.ParamByName(u"patient"_s).SetValue(patientnr);
        query.Open();
        return query.IsEmpty() ? u"-"_s : query.FieldByName(u"F_RNAMN"_s).AsString();
    };

    connection.BeginTrans();
    QCOMPARE(nameOf(1), u"Anna"_s);
    QCOMPARE(nameOf(2), u"Bo"_s);
    QCOMPARE(nameOf(99), u"-"_s);
    connection.RollbackTrans();
    connection.BeginTrans();
    TVNAdoQuery failing;
    failing.SetConnection(&connection);
    failing.SetSQL({u"SELECT * FROM NOSUCHTABLE"_s});
    // This error happens inside a transaction. On PostgreSQL an error leaves the transaction
    // unusable until it is rolled back, which the rollback that follows does.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, failing.Open());
    connection.RollbackTrans();
    // The column is added outside the connection, and the kept select must still read correctly
    // afterwards.
    db.exec(u"ALTER TABLE KUNDER ADD COLUMN EXTRA INTEGER"_s);
    connection.BeginTrans();
    QCOMPARE(nameOf(1), u"Anna"_s);
    connection.CommitTrans();
    connection.Close();
    // After the connection is opened again, the kept select still returns the right row.
    connection.Open(db.initString());
    QCOMPARE(nameOf(2), u"Bo"_s);
}

VN_REGISTER_TEST(TestVNAdoQuery)
#include "tst_vnadoquery.moc"
