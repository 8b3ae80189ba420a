/*
 * Tests how OLE DB style init strings are turned into Qt SQL connection targets, and how
 * TVNConnection and TVNAdoQuery behave against live scratch databases. Each foo_data slot adds
 * rows that its paired foo slot fetches with QFETCH and checks with QTEST. The data-driven pairs
 * cover MapInitString's driver choice and its ODBC connection strings (quoting, port splitting,
 * encryption, time-out) and IsOdbcLinkFailure's reading of error codes. The other slots open real
 * connections per backend through DBTEST_SCRATCH and check transaction errors, Close, a counter
 * drawn on a second connection, SQLite nesting and recovery after a PostgreSQL session is killed.
 * Each slot builds its own connections, so slots share no state.
 */
#include "db/databaseerror.h"
#include "db/providermapping.h"
#include "db/vnadoquery.h"
#include "db/vnconnection.h"
#include "dbtestutil.h"
#include "testrunner.h"

#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;
using dbtest::Backend;

// QtTest runs these private slots in the order declared, and runs each data-driven slot once per
// row of its _data partner.
class TestVNConnection : public QObject
{
    Q_OBJECT

private slots:
    void mapInitString_data();
    void mapInitString();
    void odbcConnectionString_data();
    void odbcConnectionString();
    void odbcLinkFailure_data();
    void odbcLinkFailure();
    void unknownProviderIsRefusedInSwedish_data();
    void unknownProviderIsRefusedInSwedish();
    void openCloseAndTransactions_data();
    void openCloseAndTransactions();
    void missingSqliteFileIsNotCreated();
    void longTransactionWithCounterOnOtherConnection_data();
    void longTransactionWithCounterOnOtherConnection();
    void counterDrawnAfterDeclarationWroteNestsInIt();
    void killedPostgresConnection_data();
    void killedPostgresConnection();
};

// For ODBC targets the whole connection string lands in databaseName, so host, port, user and
// password stay empty or -1; only the QPSQL rows fill them separately.
void TestVNConnection::mapInitString_data()
{
    QTest::addColumn<QString>("init");
    QTest::addColumn<QString>("odbcDriver");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("databaseName");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");

    QTest::newRow("sqloledb with database login")
        << u"Provider=SQLOLEDB.1;Password=pilk;Persist Security Info=True;User ID=kalvin;"
           u"Initial Catalog=JournalDB;Data Source=SRV01\\MXQ2012"_s
        << u"ODBC Driver 18 for SQL Server"_s << u"QODBC"_s
        << u"DRIVER={ODBC Driver 18 for SQL Server};SERVER=SRV01\\MXQ2012;DATABASE=JournalDB;"
           u"UID=kalvin;PWD=pilk;Encrypt=no;"_s
        << QString() << -1 << QString() << QString();
    QTest::newRow("sqlncli with integrated security and port")
        << u"Provider=SQLNCLI11.1;Integrated Security=SSPI;Persist Security Info=False;"
           u"Initial Catalog=J;Data Source=db.klinik.local,1433"_s
        << u"ODBC Driver 17 for SQL Server"_s << u"QODBC"_s
        << u"DRIVER={ODBC Driver 17 for SQL Server};SERVER=db.klinik.local,1433;DATABASE=J;"
           u"Trusted_Connection=yes;Encrypt=no;"_s
        << QString() << -1 << QString() << QString();
    // FreeTDS gets host and port as separate SERVER and PORT keys, while the ODBC Driver 17 and 18
    // rows keep "host,port" whole in SERVER.
    QTest::newRow("msoledbsql, FreeTDS takes the port apart")
        << u"Provider=MSOLEDBSQL;Data Source=10.0.0.5,1444;Initial Catalog=J;User ID=u;Password=p"_s
        << u"FreeTDS"_s << u"QODBC"_s
        << u"DRIVER={FreeTDS};SERVER=10.0.0.5;PORT=1444;DATABASE=J;UID=u;PWD=p;TDS_Version=7.4;"
           u"Encryption=request;"_s << QString()
        << -1 << QString() << QString();
    // Worked example: the double-quoted value "a;b}c""d" unquotes to a;b}c"d (the doubled quote
    // becomes one), then ODBC bracing doubles the closing brace and wraps it, giving {a;b}}c"d}.
    QTest::newRow("quoted password with separators is braced")
        << u"Provider=SQLOLEDB;Data Source=S;Initial Catalog=J;User ID=u;Password=\"a;b}c\"\"d\""_s
        << u"ODBC Driver 18 for SQL Server"_s << u"QODBC"_s
        << u"DRIVER={ODBC Driver 18 for SQL Server};SERVER=S;DATABASE=J;UID=u;PWD={a;b}}c\"d};Encrypt=no;"_s
        << QString() << -1 << QString() << QString();
    // With no driver named, the platform decides: Windows keeps "srv,1433" in SERVER under ODBC
    // Driver 18, other systems split it for FreeTDS.
    QTest::newRow("no driver named: the platform's default")
        << u"Provider=SQLOLEDB.1;Data Source=srv,1433;Initial Catalog=J;User ID=u;Password=p"_s
        << QString() << u"QODBC"_s
#ifdef Q_OS_WIN
        << u"DRIVER={ODBC Driver 18 for SQL Server};SERVER=srv,1433;DATABASE=J;UID=u;PWD=p;Encrypt=no;"_s
#else
        << u"DRIVER={FreeTDS};SERVER=srv;PORT=1433;DATABASE=J;UID=u;PWD=p;TDS_Version=7.4;"
           u"Encryption=request;"_s
#endif
        << QString() << -1 << QString() << QString();
    // The SQLite Data Source is passed through as the database name unchanged, relative path
    // included.
    QTest::newRow("sqlite file") << u"Provider=SQLite;Data Source=demo/journal.db"_s << QString()
                                 << u"QSQLITE"_s << u"demo/journal.db"_s << QString() << -1
                                 << QString() << QString();
    // PostgreSQL takes the port after a colon, not a comma, so "pg.local:55432" gives host
    // pg.local and port 55432; single quotes around the password are stripped.
    QTest::newRow("postgresql host and port, keys in any case")
        << u"provider=PostgreSQL;data source=pg.local:55432;initial catalog=journal;"
           u"user id=kiosk;password='x y'"_s
        << QString() << u"QPSQL"_s << u"journal"_s << u"pg.local"_s << 55432 << u"kiosk"_s
        << u"x y"_s;
    // Without ":port" the port stays -1, and absent User ID and Password give empty strings.
    QTest::newRow("postgresql host without port")
        << u"Provider=PostgreSQL;Data Source=pg.local;Initial Catalog=journal"_s << QString()
        << u"QPSQL"_s << u"journal"_s << u"pg.local"_s << -1 << QString() << QString();
}

// The second argument chooses the ODBC driver for the SQL Server providers; the non-ODBC rows pass
// an empty string.
void TestVNConnection::mapInitString()
{
    QFETCH(QString, init);
    QFETCH(QString, odbcDriver);
    const ConnectionTarget target = MapInitString(init, odbcDriver);
    QTEST(target.driver, "driver");
    QTEST(target.databaseName, "databaseName");
    QTEST(target.hostName, "host");
    QTEST(target.port, "port");
    QTEST(target.userName, "user");
    QTEST(target.password, "password");
}

// The ODBC connection string the SQL Server providers map to, as the driver manager reads it.
void TestVNConnection::odbcConnectionString_data()
{
    // connectOptions holds SQL_ATTR_LOGIN_TIMEOUT=15 unless the init string sets Connect Timeout,
    // as the two time-out rows do with 30.
    QTest::addColumn<QString>("init");
    QTest::addColumn<QString>("odbcDriver");
    QTest::addColumn<QString>("odbc");
    QTest::addColumn<QString>("connectOptions");
    const QString msodbc = u"ODBC Driver 18 for SQL Server"_s;
    const QString login15 = u"SQL_ATTR_LOGIN_TIMEOUT=15"_s;

    // The tcp: prefix is dropped and the comma-separated port moves into PORT.
    QTest::newRow("FreeTDS: tcp: prefix and port")
        << u"Provider=SQLOLEDB;Data Source=tcp:10.1.2.3,1500;Initial Catalog=J;User ID=u;"
           u"Password=p"_s
        << u"FreeTDS"_s << u"DRIVER={FreeTDS};SERVER=10.1.2.3;PORT=1500;DATABASE=J;UID=u;PWD=p;"
                        u"TDS_Version=7.4;Encryption=request;"_s
        << login15;
    // A named instance without a port goes to FreeTDS unchanged, with no PORT key.
    QTest::newRow("FreeTDS: named instance resolved by the driver")
        << u"Provider=SQLNCLI11;Data Source=SRV01\\MXQ;Initial Catalog=J;User ID=u;Password=p"_s
        << u"FreeTDS"_s << u"DRIVER={FreeTDS};SERVER=SRV01\\MXQ;DATABASE=J;UID=u;PWD=p;TDS_Version=7.4;"
                        u"Encryption=request;"_s
        << login15;
    // Integrated Security wins over a given login: User ID and Password are dropped and
    // Trusted_Connection=yes is sent instead.
    QTest::newRow("FreeTDS: integrated security, no login sent")
        << u"Provider=SQLOLEDB;Integrated Security=SSPI;Data Source=S;Initial Catalog=J;"
           u"User ID=ignored;Password=ignored"_s
        << u"FreeTDS"_s << u"DRIVER={FreeTDS};SERVER=S;DATABASE=J;Trusted_Connection=yes;TDS_Version=7.4;"
                        u"Encryption=request;"_s
        << login15;
    // With both an instance and a port, the instance name is dropped and the port alone selects
    // the server, giving SERVER=SRV01;PORT=1435.
    QTest::newRow("FreeTDS: named instance with its port, the port serves it")
        << u"Provider=SQLNCLI11;Data Source=SRV01\\MXQ,1435;Initial Catalog=J;User ID=u;"
           u"Password=p"_s
        << u"FreeTDS"_s
        << u"DRIVER={FreeTDS};SERVER=SRV01;PORT=1435;DATABASE=J;UID=u;PWD=p;TDS_Version=7.4;"
           u"Encryption=request;"_s
        << login15;
    // Patient data must not cross the network in clear when the file asks for encryption.
    QTest::newRow("FreeTDS: encryption asked for, certificate trusted, time-out")
        << u"Provider=MSOLEDBSQL;Data Source=S;Initial Catalog=J;User ID=u;Password=p;"
           u"Use Encryption for Data=True;Trust Server Certificate=True;Connect Timeout=30;"
           u"Application Name=Hälsodeklaration"_s
        << u"FreeTDS"_s
        << u"DRIVER={FreeTDS};SERVER=S;DATABASE=J;UID=u;PWD=p;TDS_Version=7.4;"
           u"Encryption=require;APP=Hälsodeklaration;"_s
        << u"SQL_ATTR_LOGIN_TIMEOUT=30"_s;
    // Mandatory counts as a request for encryption just like True and gives Encryption=require;
    // the rows without the key get Encryption=request.
    QTest::newRow("FreeTDS: encryption mandatory, as newer providers write it")
        << u"Provider=MSOLEDBSQL19;Data Source=S;Initial Catalog=J;User ID=u;Password=p;"
           u"Use Encryption for Data=Mandatory"_s
        << u"FreeTDS"_s
        << u"DRIVER={FreeTDS};SERVER=S;DATABASE=J;UID=u;PWD=p;TDS_Version=7.4;"
           u"Encryption=require;"_s
        << login15;
    // Server and Database are accepted in place of Data Source and Initial Catalog, and "true" in
    // place of SSPI.
    QTest::newRow("Microsoft driver: integrated security as true")
        << u"Provider=MSOLEDBSQL;Integrated Security=true;Server=S;Database=J"_s << msodbc
        << u"DRIVER={ODBC Driver 18 for SQL Server};SERVER=S;DATABASE=J;"
           u"Trusted_Connection=yes;Encrypt=no;"_s
        << login15;
    // Same init string as the FreeTDS encryption row; this driver receives both Encrypt=yes and
    // TrustServerCertificate=yes, whereas the FreeTDS string carries no trust key.
    QTest::newRow("Microsoft driver: encryption asked for, certificate trusted, time-out")
        << u"Provider=MSOLEDBSQL;Data Source=S;Initial Catalog=J;User ID=u;Password=p;"
           u"Use Encryption for Data=True;Trust Server Certificate=True;Connect Timeout=30;"
           u"Application Name=Hälsodeklaration"_s
        << msodbc
        << u"DRIVER={ODBC Driver 18 for SQL Server};SERVER=S;DATABASE=J;UID=u;PWD=p;"
           u"Encrypt=yes;TrustServerCertificate=yes;APP=Hälsodeklaration;"_s
        << u"SQL_ATTR_LOGIN_TIMEOUT=30"_s;
    // Quotes are stripped, inner blanks kept, and a value containing ';', '=', braces or outer
    // blanks is braced with each '}' doubled, so 'p=w{}' becomes {p=w{}}}.
    QTest::newRow("braced values: separators, braces and outer blanks")
        << u"Provider=SQLOLEDB;Data Source=S;Initial Catalog='Jour;nal';User ID=\" u \";"
           u"Password='p=w{}'"_s
        << msodbc
        << u"DRIVER={ODBC Driver 18 for SQL Server};SERVER=S;DATABASE={Jour;nal};UID={ u };"
           u"PWD={p=w{}}};Encrypt=no;"_s
        << login15;
    // The driver name is braced the same way, so Odd}Driver becomes {Odd}}Driver}.
    QTest::newRow("driver name with a brace")
        << u"Provider=SQLOLEDB;Data Source=S;Initial Catalog=J;User ID=u;Password=p"_s
        << u"Odd}Driver"_s << u"DRIVER={Odd}}Driver};SERVER=S;DATABASE=J;UID=u;PWD=p;Encrypt=no;"_s
        << login15;
    // An ODBC Driver key inside the init string sends PostgreSQL through QODBC even though no
    // driver argument is passed; the colon port is split out and no encryption key is appended.
    QTest::newRow("PostgreSQL through its ODBC driver")
        << u"Provider=PostgreSQL;Data Source=pg.local:5433;Initial Catalog=journal;"
           u"User ID=kiosk;Password='a;b';ODBC Driver=PostgreSQL Unicode"_s
        << QString()
        << u"DRIVER={PostgreSQL Unicode};SERVER=pg.local;PORT=5433;DATABASE=journal;UID=kiosk;"
           u"PWD={a;b};"_s
        << login15;
}

// Every row must end on QODBC with hostName and userName empty, so credentials travel only inside
// the connection string.
void TestVNConnection::odbcConnectionString()
{
    QFETCH(QString, init);
    QFETCH(QString, odbcDriver);
    const ConnectionTarget target = MapInitString(init, odbcDriver);
    QCOMPARE(target.driver, u"QODBC"_s);
    QTEST(target.databaseName, "odbc");
    QTEST(target.connectOptions, "connectOptions");
    QVERIFY(target.hostName.isEmpty());
    QVERIFY(target.userName.isEmpty());
}

void TestVNConnection::odbcLinkFailure_data()
{
    // The code string may hold a driver's native number, an SQLSTATE, or several records joined by
    // semicolons.
    QTest::addColumn<QString>("nativeCode");
    QTest::addColumn<bool>("lost");
    QTest::newRow("Microsoft driver: connection reset") << u"10054"_s << true;
    QTest::newRow("Microsoft driver: pipe closed") << u"233"_s << true;
    QTest::newRow("FreeTDS: read from the server failed") << u"20004"_s << true;
    QTest::newRow("FreeTDS: connection dead") << u"20047"_s << true;
    QTest::newRow("SQLSTATE communication link failure") << u"08S01"_s << true;
    // Only one of the records needs to name a lost link; the 01000 record beside it does not stop
    // the match.
    QTest::newRow("SQLSTATE among several records") << u"01000;08S01"_s << true;
    QTest::newRow("constraint violation") << u"547"_s << false;
    QTest::newRow("deadlock victim") << u"1205"_s << false;
    // A number not among the known link-failure codes gives false.
    QTest::newRow("a driver's own number: the probe decides") << u"8"_s << false;
    QTest::newRow("none") << QString() << false;
}

void TestVNConnection::odbcLinkFailure()
{
    QFETCH(QString, nativeCode);
    QTEST(IsOdbcLinkFailure(nativeCode), "lost");
}

void TestVNConnection::unknownProviderIsRefusedInSwedish_data()
{
    QTest::addColumn<QString>("init");
    QTest::addColumn<QString>("named");
    // The expected message names the provider exactly as written, including its version suffix.
    QTest::newRow("jet") << u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x.mdb"_s
                         << u"Microsoft.Jet.OLEDB.4.0"_s;
    // With no Provider key the named provider is empty, so the message must begin with the Swedish
    // prefix followed by "".
    QTest::newRow("no provider") << u"FILE NAME=C:\\x.udl"_s << QString();
}

void TestVNConnection::unknownProviderIsRefusedInSwedish()
{
    QFETCH(QString, init);
    QFETCH(QString, named);
    try {
        // Called with the init string only, leaving the driver argument at its default.
        MapInitString(init);
        QFAIL("an unknown provider was accepted");
    } catch (const DatabaseError &error) {
        QVERIFY2(error.message().startsWith(u"Okänd databasleverantör \"" + named + u'"'),
                 qPrintable(error.message()));
    }
    TVNConnection connection;
    // Open throws the same error type as the mapping and must leave the connection not connected.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, connection.Open(init));
    QVERIFY(!connection.Connected());
}

void TestVNConnection::openCloseAndTransactions_data()
{
    QTest::addColumn<Backend>("backend");
    // Adds one row per available backend to the backend column.
    dbtest::AddBackendRows();
}

void TestVNConnection::openCloseAndTransactions()
{
    QFETCH(Backend, backend);
    DBTEST_SCRATCH(db, backend);
    db.createJournalSchema();

    TVNConnection connection;
    // A fresh connection starts with tag 0.
    QCOMPARE(connection.Tag(), 0);
    connection.Open(db.initString());
    QVERIFY(connection.Connected());
    // ConnectionString reports the init string exactly as passed to Open.
    QCOMPARE(connection.ConnectionString(), db.initString());

    TVNAdoQuery query;
    query.SetConnection(&connection);
    query.SetSQL(
        {u"INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) VALUES ('A', 'B', 1)"_s});
    connection.BeginTrans();
    QVERIFY(connection.InTransaction());
    // A second BeginTrans throws instead of nesting, and the first transaction stays open: the
    // insert below still runs in it and is rolled back.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, connection.BeginTrans());
    QCOMPARE(query.ExecSQL(), 1);
    connection.RollbackTrans();
    QVERIFY(!connection.InTransaction());
    // A count of 0 shows the rolled-back insert left no row behind.
    QCOMPARE(db.scalar(u"SELECT COUNT(*) FROM FIELDCOUNTERS"_s).toInt(), 0);

    connection.BeginTrans();
    query.ExecSQL();
    connection.CommitTrans();
    QCOMPARE(db.scalar(u"SELECT COUNT(*) FROM FIELDCOUNTERS"_s).toInt(), 1);
    // With no open transaction, CommitTrans throws.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, connection.CommitTrans());

    // Closing rolls back what is still open, and closes the queries on the connection.
    TVNAdoQuery reader;
    reader.SetConnection(&connection);
    reader.SetSQL({u"SELECT * FROM FIELDCOUNTERS"_s});
    reader.Open();
    connection.BeginTrans();
    query.ExecSQL();
    connection.SetTag(666);
    // Close happens with both an open transaction and an active reader on the connection.
    connection.Close();
    QVERIFY(!connection.Connected());
    QVERIFY(!connection.InTransaction());
    QVERIFY(!reader.Active());
    // The tag survives Close.
    QCOMPARE(connection.Tag(), 666);
    // Still 1: the third insert was rolled back by Close, not committed.
    QCOMPARE(db.scalar(u"SELECT COUNT(*) FROM FIELDCOUNTERS"_s).toInt(), 1);
    // A query cannot open while its connection is closed.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, reader.Open());

    // The same connection and reader objects work again after reopening, and the reader sees only
    // the one committed row.
    connection.Open(db.initString());
    reader.Open();
    QCOMPARE(reader.RecordCount(), 1);
}

void TestVNConnection::missingSqliteFileIsNotCreated()
{
    // The temporary directory is removed with its contents at scope end, and the file inside it
    // never exists beforehand.
    QTemporaryDir dir;
    const QString file = dir.filePath(u"absent.db"_s);
    TVNConnection connection;
    try {
        connection.Open(u"Provider=SQLite;Data Source="_s + file);
        QFAIL("a missing journal file was opened");
    } catch (const DatabaseError &error) {
        QVERIFY2(error.message().contains(u"finns inte"_s), qPrintable(error.message()));
    }
    // SQLite normally creates a missing database file on open; this checks that Open failed before
    // any file was made.
    QVERIFY(!QFile::exists(file));
    QVERIFY(!connection.Connected());
}

// The declaration transaction on Database1 stays open from identification to save while a
// number is drawn and committed on lopnrDatabase; then the declaration is inserted.
void TestVNConnection::longTransactionWithCounterOnOtherConnection_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<bool>("commitDeclaration");
    // Two rows per backend: the declaration transaction is committed in one and rolled back in the
    // other.
    for (const Backend backend : dbtest::kAllBackends) {
        dbtest::NewBackendRow("commit", backend) << true;
        dbtest::NewBackendRow("rollback", backend) << false;
    }
}

void TestVNConnection::longTransactionWithCounterOnOtherConnection()
{
    QFETCH(Backend, backend);
    QFETCH(bool, commitDeclaration);
    DBTEST_SCRATCH(db, backend);
    db.createJournalSchema();
    // No column list, so the values follow the column order TABLENAME, FIELDNAME, COUNTER.
    db.exec(u"INSERT INTO FIELDCOUNTERS VALUES ('PATHALSODEK', 'LOPNR', 41)"_s);
    db.exec(u"INSERT INTO KUNDER (PERSONNR, PATIENTNR) VALUES ('19800101-1234', 7)"_s);

    TVNConnection database1;
    TVNConnection lopnrDatabase;
    database1.Open(db.initString());
    lopnrDatabase.Open(db.initString());

    database1.BeginTrans();
    TVNAdoQuery patient;
    patient.SetConnection(&database1);
    patient.SetSQL({u"SELECT * FROM KUNDER WHERE PERSONNR LIKE :personnr"_s});
    // The trailing % lets LIKE match the one patient whose number starts 19800101.
    patient.ParamByName(u"personnr"_s).SetValue(u"19800101%"_s);
    patient.Open();
    QCOMPARE(patient.RecordCount(), 1);

    lopnrDatabase.BeginTrans();
    TVNAdoQuery counter;
    counter.SetConnection(&lopnrDatabase);
    counter.SetSQL({u"SELECT * FROM FIELDCOUNTERS"_s, u"WHERE TABLENAME =:tablename"_s,
                    u"AND FIELDNAME =:fieldname"_s});
    counter.ParamByName(u"tablename"_s).SetValue(u"PATHALSODEK"_s);
    counter.ParamByName(u"fieldname"_s).SetValue(u"LOPNR"_s);
    // This runs inside lopnrDatabase's own transaction, while database1's transaction is still
    // open from the patient lookup.
    counter.Open();
    // Worked example: the counter holds 41, so the drawn number is 42.
    const int number = counter.FieldByName(u"COUNTER"_s).AsInteger() + 1;
    counter.Edit();
    counter.FieldByName(u"COUNTER"_s).SetAsInteger(number);
    counter.Post();
    lopnrDatabase.CommitTrans();
    // The drawn number is committed and seen by another reader before database1's transaction
    // ends.
    QCOMPARE(db.scalar(u"SELECT COUNTER FROM FIELDCOUNTERS"_s).toInt(), 42);

    TVNAdoQuery declaration;
    declaration.SetConnection(&database1);
    declaration.SetSQL(
        {u"SELECT * FROM PATHALSODEK"_s, u"WHERE PATIENTNR=:PATIENTNR"_s, u"ORDER BY DATUM"_s});
    declaration.ParamByName(u"PATIENTNR"_s).SetValue(7);
    declaration.Open();
    // The new row is posted through database1 and so belongs to its still-open transaction.
    declaration.Insert();
    declaration.FieldByName(u"LOPNR"_s).SetAsInteger(number);
    declaration.FieldByName(u"PATIENTNR"_s).SetAsInteger(7);
    declaration.FieldByName(u"DATUM"_s).SetAsDateTime(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    declaration.Post();
    if (commitDeclaration)
        database1.CommitTrans();
    else
        database1.RollbackTrans();

    // One declaration with number 42 after commit, none after rollback.
    QCOMPARE(db.scalar(u"SELECT COUNT(*) FROM PATHALSODEK WHERE LOPNR = 42"_s).toInt(),
             commitDeclaration ? 1 : 0);
    // The number stays drawn either way.
    QCOMPARE(db.scalar(u"SELECT COUNTER FROM FIELDCOUNTERS"_s).toInt(), 42);
}

// SQLite only: when Database1 has already written, the counter transaction on the same file runs
// inside it (one writer per file); it neither waits for itself nor fails.
void TestVNConnection::counterDrawnAfterDeclarationWroteNestsInIt()
{
    DBTEST_SCRATCH(db, Backend::Sqlite);
    db.createJournalSchema();
    // The counter starts at 1; of the three draws below, only the second is committed, so it ends
    // at 2.
    db.exec(u"INSERT INTO FIELDCOUNTERS VALUES ('PATHALSODEK', 'LOPNR', 1)"_s);
    TVNConnection database1;
    TVNConnection lopnrDatabase;
    database1.Open(db.initString());
    lopnrDatabase.Open(db.initString());

    TVNAdoQuery write;
    write.SetConnection(&database1);
    write.SetSQL({u"INSERT INTO PATREG (PATIENTNR, LOPNR, ORTODONTIST) VALUES (1, 5, 9)"_s});
    TVNAdoQuery draw;
    draw.SetConnection(&lopnrDatabase);
    draw.SetSQL({u"UPDATE FIELDCOUNTERS SET COUNTER = COUNTER + 1"_s});

    database1.BeginTrans();
    write.ExecSQL();
    // Begun after database1 has written to the same file, so this transaction runs inside
    // database1's.
    lopnrDatabase.BeginTrans();
    QCOMPARE(draw.ExecSQL(), 1);
    // Undoes only the first increment; the PATREG row written by database1 stays.
    lopnrDatabase.RollbackTrans();
    lopnrDatabase.BeginTrans();
    QCOMPARE(draw.ExecSQL(), 1);
    lopnrDatabase.CommitTrans();
    // Ending the outer transaction while the inner one is open would end both.
    lopnrDatabase.BeginTrans();
    draw.ExecSQL();
    // Committing database1 while lopnrDatabase's transaction is open throws, and both transactions
    // stay open, so the rollback and commit below still succeed.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, database1.CommitTrans());
    lopnrDatabase.RollbackTrans();
    database1.CommitTrans();

    // 1 plus the one committed draw gives 2; the first and third draws were rolled back.
    QCOMPARE(db.scalar(u"SELECT COUNTER FROM FIELDCOUNTERS"_s).toInt(), 2);
    QCOMPARE(db.scalar(u"SELECT COUNT(*) FROM PATREG"_s).toInt(), 1);
}

void TestVNConnection::killedPostgresConnection_data()
{
    QTest::addColumn<Backend>("backend");
    // One "killed" row for each backend in kPostgresBackends.
    for (const Backend backend : dbtest::kPostgresBackends)
        dbtest::NewBackendRow("killed", backend);
}

// The server session ends under an open transaction: the connection knows itself lost, through
// QPSQL as through QODBC, and opens again.
void TestVNConnection::killedPostgresConnection()
{
    QFETCH(Backend, backend);
    DBTEST_SCRATCH(db, backend);
    db.createJournalSchema();
    db.exec(u"INSERT INTO FIELDCOUNTERS VALUES ('PATHALSODEK', 'LOPNR', 10)"_s);

    TVNConnection database1;
    database1.Open(db.initString());
    TVNAdoQuery pid;
    pid.SetConnection(&database1);
    pid.SetSQL({u"SELECT pg_backend_pid() AS PID"_s});
    pid.Open();
    // pg_backend_pid gives the server process of database1's own session, so that session and no
    // other is terminated below.
    const int session = pid.FieldByName(u"PID"_s).AsInteger();
    pid.Close();

    TVNAdoQuery rows;
    rows.SetConnection(&database1);
    rows.SetSQL({u"SELECT * FROM PATREG"_s});
    rows.Open();
    database1.BeginTrans();
    rows.Insert();
    rows.FieldByName(u"PATIENTNR"_s).SetAsInteger(1);
    rows.FieldByName(u"LOPNR"_s).SetAsInteger(1);
    // This first row sits in the open transaction and dies with the session, which is why PATREG
    // is counted empty afterwards.
    rows.Post();

    // Terminated through the test helper's separate connection; pg_terminate_backend returns true
    // when the signal was sent.
    QVERIFY(db.scalar(u"SELECT pg_terminate_backend(%1)"_s.arg(session)).toBool());

    rows.Append();
    rows.FieldByName(u"PATIENTNR"_s).SetAsInteger(1);
    rows.FieldByName(u"LOPNR"_s).SetAsInteger(2);
    // Either Post or CommitTrans must throw; the slot does not fix which one fails first.
    try {
        rows.Post();
        database1.CommitTrans();
        QFAIL("an operation on a terminated connection succeeded");
    } catch (const DatabaseError &error) {
        qInfo("message after the kill: %s", qPrintable(error.message()));
        QVERIFY(!error.message().trimmed().isEmpty());
    }
    // After the error the connection reports itself not connected, without an explicit Close.
    QVERIFY(!database1.Connected());
    QCOMPARE(db.scalar(u"SELECT COUNT(*) FROM PATREG"_s).toInt(), 0);

    // The same connection object reopens, and the query reopens on it inside a new transaction.
    database1.Open(db.initString());
    QVERIFY(database1.Connected());
    database1.BeginTrans();
    rows.Open();
    rows.Insert();
    rows.FieldByName(u"PATIENTNR"_s).SetAsInteger(1);
    rows.FieldByName(u"LOPNR"_s).SetAsInteger(3);
    rows.Post();
    database1.CommitTrans();
    // Only the row with LOPNR 3 was committed, so the count is 1.
    QCOMPARE(db.scalar(u"SELECT COUNT(*) FROM PATREG"_s).toInt(), 1);
}

VN_REGISTER_TEST(TestVNConnection)
#include "tst_vnconnection.moc"
