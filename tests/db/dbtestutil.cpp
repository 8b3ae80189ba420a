/*
 * Makes throwaway journal databases for tests: a ScratchDatabase creates a SQLite file in a
 * temporary directory, or a freshly named PostgreSQL database on the server that VN_TEST_PG's
 * conninfo names, keeps a connection of its own for set-up and checks, and drops the database in
 * its destructor. PostgresServer reads that conninfo through ParseConninfo. CREATE, DROP and ALTER
 * DATABASE run on short-lived extra connections to the server's default database, each removed by
 * name once its handle is out of scope. OwnPostgresServer starts a throwaway cluster with a shell
 * script, points VN_TEST_PG at it while it lives, and halts, resumes and stops it with the same
 * script.
 */
#include "dbtestutil.h"

#include "demo/demojournal.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTest>

namespace dbtest {

namespace {

// Gives each ScratchDatabase a distinct connection name; Qt keeps connections in one registry per
// process by name, so two live scratch databases under one name would collide.
int nextAdminNumber()
{
    static int number = 0;
    return ++number;
}

// Only configures the connection; the caller opens it and must remove it by the same name once
// every handle to it is gone.
QSqlDatabase pgConnection(const QString &name, const PgServer &server, const QString &database)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(server.host);
    db.setPort(server.port);
    db.setUserName(server.user);
    db.setPassword(server.password);
    db.setDatabaseName(database);
    return db;
}

// The DDL differs between the two only in the binary and date types.
QStringList journalSchema(Backend backend)
{
    // The one backend difference in the DDL: BYTEA on PostgreSQL, BLOB on SQLite; dates are
    // TIMESTAMP on both.
    const QString blob = IsPostgres(backend) ? QStringLiteral("BYTEA") : QStringLiteral("BLOB");
    const QString date = QStringLiteral("TIMESTAMP");
    return {
        QStringLiteral("CREATE TABLE KUNDER (PERSONNR VARCHAR(15), PATIENTNR INTEGER PRIMARY KEY, "
                       "F_RNAMN VARCHAR(40), EFTERNAMN VARCHAR(40), FODELSEDAG %1, "
                       "BTEXT VARCHAR(255), MALSMAN2 VARCHAR(80))")
            .arg(date),
        QStringLiteral("CREATE TABLE PATREG (PATIENTNR INTEGER, LOPNR INTEGER PRIMARY KEY, "
                       "ORTODONTIST INTEGER)"),
        QStringLiteral("CREATE TABLE PATHALSODEK (LOPNR INTEGER PRIMARY KEY, PATIENTNR INTEGER, "
                       "REGNR INTEGER, DATUM %1, VARDGIVARENR INTEGER, HALSONR INTEGER, "
                       "SIGNERAD CHAR(1), PATDIGISIGN CHAR(1), PATDIGISIGNATUR %2)")
            .arg(date, blob),
        // No key, as the journal system's own table may have none.
        QStringLiteral(
            "CREATE TABLE PATHALSODEKVALUES (PATHALSODEKLOPNR INTEGER, GRUPPLOPNR INTEGER, "
            "VALUELOPNR INTEGER, COL1VALUE VARCHAR(255), COL2VALUE VARCHAR(100))"),
        QStringLiteral(
            "CREATE TABLE HALSOJOURNALER (HALSONR INTEGER PRIMARY KEY, NAMN VARCHAR(60), "
            "AKTIV CHAR(1))"),
        QStringLiteral(
            "CREATE TABLE HALSOGRUPPER (GRUPPLOPNR INTEGER PRIMARY KEY, HALSONR INTEGER, "
            "AKTIV CHAR(1), INDEXNR INTEGER, NAMN VARCHAR(80), ANTALCOL INTEGER, "
            "COL1TEXT VARCHAR(60), COL2TEXT VARCHAR(60), COL1CHECKBOX CHAR(1), "
            "COL1CBOXACTION INTEGER, COL2CBOXACTION INTEGER, GRUPPSYNLIG CHAR(1))"),
        QStringLiteral(
            "CREATE TABLE HALSOVALUES (LOPNR INTEGER PRIMARY KEY, GRUPPLOPNR INTEGER, "
            "INDEXNR INTEGER, OVERSKRIFT VARCHAR(255), ANTALCOL INTEGER, COL1TYP INTEGER, "
            "COL2TYP INTEGER, COL1LOOKUP INTEGER, COL2LOOKUP INTEGER)"),
        QStringLiteral(
            "CREATE TABLE DROPDOWNDATA (LOPNR INTEGER PRIMARY KEY, DATAMASK VARCHAR(40), "
            "DROPDOWNTYP INTEGER, DEFVALUELOPNR INTEGER)"),
        QStringLiteral(
            "CREATE TABLE DROPDOWNVALUES (LOPNR INTEGER PRIMARY KEY, GROUPLOPNR INTEGER, "
            "DROPDOWNTEXT VARCHAR(100), AKTIV CHAR(1))"),
        QStringLiteral("CREATE TABLE FIELDCOUNTERS (TABLENAME VARCHAR(40), FIELDNAME VARCHAR(255), "
                       "COUNTER INTEGER)"),
    };
}

} // namespace

// Example: "host=db port=5433 password='a b\'c'" gives (host, db), (port, 5433), (password, a
// b'c): a quoted value may hold spaces, and a backslash takes the next character literally.
QList<std::pair<QString, QString>> ParseConninfo(const QString &conninfo)
{
    QList<std::pair<QString, QString>> pairs;
    const qsizetype n = conninfo.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && conninfo.at(i).isSpace())
            ++i;
        // A key runs up to the next '='; once no '=' is left, any remaining text is ignored.
        const qsizetype eq = conninfo.indexOf(u'=', i);
        if (eq < 0)
            break;
        const QString key = conninfo.mid(i, eq - i).trimmed();
        i = eq + 1;
        while (i < n && conninfo.at(i).isSpace())
            ++i;
        QString value;
        if (i < n && conninfo.at(i) == u'\'') {
            ++i;
            while (i < n && conninfo.at(i) != u'\'') {
                if (conninfo.at(i) == u'\\' && i + 1 < n)
                    ++i;
                value += conninfo.at(i++);
            }
            // Steps over the closing quote.
            ++i;
        } else {
            // An unquoted value ends at the first whitespace.
            while (i < n && !conninfo.at(i).isSpace()) {
                if (conninfo.at(i) == u'\\' && i + 1 < n)
                    ++i;
                value += conninfo.at(i++);
            }
        }
        pairs.append({key, value});
    }
    return pairs;
}

std::optional<PgServer> PostgresServer()
{
    const QString conninfo = qEnvironmentVariable("VN_TEST_PG").trimmed();
    if (conninfo.isEmpty())
        return std::nullopt;
    // Defaults for keys the conninfo leaves out; the port defaults to 5432 in PgServer itself.
    // Unknown keys are ignored, and when both host and hostaddr are given, the later one wins.
    PgServer server;
    server.host = QStringLiteral("127.0.0.1");
    server.user = QStringLiteral("postgres");
    server.dbname = QStringLiteral("postgres");
    for (const auto &[key, value] : ParseConninfo(conninfo)) {
        if (key == u"host" || key == u"hostaddr")
            server.host = value;
        else if (key == u"port")
            server.port = value.toInt();
        else if (key == u"user")
            server.user = value;
        else if (key == u"password")
            server.password = value;
        else if (key == u"dbname")
            server.dbname = value;
    }
    return server;
}

namespace {

QByteArray backendName(Backend backend)
{
    switch (backend) {
    case Backend::Sqlite:
        return "sqlite";
    case Backend::Postgres:
        return "postgresql";
    case Backend::PostgresOdbc:
        return "postgresql odbc";
    }
    return {};
}

} // namespace

void AddBackendRows(const char *prefix)
{
    // One row per backend, tagged with the prefix and the backend's name, so prefix "insert "
    // gives "insert sqlite", "insert postgresql" and "insert postgresql odbc".
    for (const Backend backend : kAllBackends)
        QTest::newRow(QByteArray(QByteArray(prefix) + backendName(backend)).constData()) << backend;
}

QTestData &NewBackendRow(const char *name, Backend backend)
{
    // The tag joins the case and the backend, for example "login, postgresql odbc".
    const QByteArray tag = QByteArray(name) + QByteArray(", ") + backendName(backend);
    return QTest::newRow(tag.constData()) << backend;
}

ScratchDatabase::ScratchDatabase(Backend backend)
    : m_backend(backend), m_adminName(QStringLiteral("dbtest_admin_%1").arg(nextAdminNumber()))
{
    if (backend == Backend::Sqlite) {
        m_dir = std::make_unique<QTemporaryDir>();
        m_file = m_dir->filePath(QStringLiteral("journal.db"));
        // The SQLite file is opened right away so that it exists before the program connects; the
        // 5000 ms busy timeout makes this connection wait for the program's locks instead of
        // failing at once.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_adminName);
        db.setDatabaseName(m_file);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open())
            qFatal("cannot create the SQLite file: %s", qPrintable(db.lastError().text()));
        return;
    }
    m_server = PostgresServer();
    // No server named, so the object stays unavailable and DBTEST_SCRATCH skips the row.
    if (!m_server) {
        m_unavailable = QStringLiteral("VN_TEST_PG is not set");
        return;
    }
    // The ODBC backend also needs the driver name, taken from its own variable.
    if (backend == Backend::PostgresOdbc) {
        m_odbcDriver = qEnvironmentVariable("VN_TEST_PG_ODBC").trimmed();
        if (m_odbcDriver.isEmpty()) {
            m_unavailable = QStringLiteral("VN_TEST_PG_ODBC is not set");
            return;
        }
    }
    // A database per test, so that runs of other developers on the same server never meet.
    m_database = QStringLiteral("vntest_%1_%2")
                     .arg(QCoreApplication::applicationPid())
                     .arg(QRandomGenerator::global()->bounded(1000000000));
    const QString creator = m_adminName + QStringLiteral("_create");
    {
        QSqlDatabase db = pgConnection(creator, *m_server, m_server->dbname);
        if (!db.open())
            qFatal("cannot reach the PostgreSQL server of VN_TEST_PG: %s",
                   qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("CREATE DATABASE ") + m_database))
            qFatal("CREATE DATABASE failed: %s", qPrintable(q.lastError().text()));
    }
    QSqlDatabase::removeDatabase(creator);
    // This connection, opened on the new database, is the one admin() returns until the
    // destructor.
    QSqlDatabase db = pgConnection(m_adminName, *m_server, m_database);
    if (!db.open())
        qFatal("cannot open the scratch database: %s", qPrintable(db.lastError().text()));
}

ScratchDatabase::~ScratchDatabase()
{
    {
        // The database is fetched without opening it again, then closed, so the handle is gone
        // before the connection is removed.
        QSqlDatabase db = QSqlDatabase::database(m_adminName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_adminName);
    // m_database stays empty when construction stopped early (no server or no ODBC driver), so
    // there is nothing to drop.
    if (IsPostgres(m_backend) && m_server && !m_database.isEmpty()) {
        const QString dropper = m_adminName + QStringLiteral("_drop");
        {
            // Dropping goes through a connection to the server's default database, since
            // PostgreSQL cannot drop the database a session is connected to; WITH (FORCE) ends
            // other sessions on it, such as the program's. When the server cannot be reached the
            // database is left in place.
            QSqlDatabase db = pgConnection(dropper, *m_server, m_server->dbname);
            if (db.open())
                QSqlQuery(db).exec(QStringLiteral("DROP DATABASE IF EXISTS ") + m_database +
                                   QStringLiteral(" WITH (FORCE)"));
        }
        QSqlDatabase::removeDatabase(dropper);
    }
}

QString ScratchDatabase::initString() const
{
    if (m_backend == Backend::Sqlite)
        return QStringLiteral("Provider=SQLite;Data Source=") + m_file;
    QString text =
        QStringLiteral("Provider=PostgreSQL;Data Source=%1:%2;Initial Catalog=%3;User ID=%4")
            .arg(m_server->host)
            .arg(m_server->port)
            .arg(m_database, m_server->user);
    if (!m_server->password.isEmpty())
        text += QStringLiteral(";Password=") + m_server->password;
    if (!m_odbcDriver.isEmpty())
        text += QStringLiteral(";ODBC Driver=") + m_odbcDriver;
    return text;
}

QSqlDatabase ScratchDatabase::admin()
{
    return QSqlDatabase::database(m_adminName, false);
}

void ScratchDatabase::exec(const QString &sql)
{
    QSqlQuery q(admin());
    // A failure is recorded against the running test, but the caller is not left early, so the
    // statements after it still run.
    if (!q.exec(sql))
        QTest::qFail(
            qPrintable(
                QStringLiteral("set-up statement failed: %1: %2").arg(sql, q.lastError().text())),
            __FILE__, __LINE__);
}

QVariant ScratchDatabase::scalar(const QString &sql)
{
    QSqlQuery q(admin());
    // The value is the first column of the first row; a result without rows counts as a failure
    // too, and an invalid QVariant comes back.
    if (!q.exec(sql) || !q.next()) {
        QTest::qFail(
            qPrintable(
                QStringLiteral("check statement failed: %1: %2").arg(sql, q.lastError().text())),
            __FILE__, __LINE__);
        return {};
    }
    return q.value(0);
}

QList<QVariantList> ScratchDatabase::rows(const QString &sql)
{
    QSqlQuery q(admin());
    QList<QVariantList> result;
    if (!q.exec(sql)) {
        QTest::qFail(
            qPrintable(
                QStringLiteral("check statement failed: %1: %2").arg(sql, q.lastError().text())),
            __FILE__, __LINE__);
        return result;
    }
    while (q.next()) {
        QVariantList row;
        // Each row becomes its values in column order.
        for (int c = 0; c < q.record().count(); ++c)
            row.append(q.value(c));
        result.append(row);
    }
    return result;
}

void ScratchDatabase::reconnect()
{
    QSqlDatabase db = admin();
    // Closing first lets the handle give up a session the restarted server has already dropped
    // before opening a new one.
    db.close();
    if (!db.open())
        QTest::qFail(qPrintable(QStringLiteral("cannot reopen the scratch database: %1")
                                    .arg(db.lastError().text())),
                     __FILE__, __LINE__);
}

void ScratchDatabase::allowConnections(bool allow)
{
    // Not from inside the database itself, which the server refuses.
    const QString name = m_adminName + QStringLiteral("_allow");
    {
        QSqlDatabase db = pgConnection(name, *m_server, m_server->dbname);
        const QString sql =
            QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS %2")
                .arg(m_database, allow ? QStringLiteral("true") : QStringLiteral("false"));
        // If the connection cannot open, the query runs on an invalid database and fails, and the
        // message carries both the connection's and the query's errors.
        QSqlQuery q(db.open() ? db : QSqlDatabase());
        if (!q.exec(sql))
            QTest::qFail(qPrintable(QStringLiteral("set-up statement failed: %1: %2")
                                        .arg(sql, db.lastError().text() + q.lastError().text())),
                         __FILE__, __LINE__);
    }
    QSqlDatabase::removeDatabase(name);
}

void ScratchDatabase::createJournalSchema()
{
    for (const QString &statement : journalSchema(m_backend))
        exec(statement);
}

void ScratchDatabase::loadDemoJournal(DemoContent content)
{
    // The ODBC backend takes the PostgreSQL dialect, as it reaches the same server.
    const Dialect dialect = m_backend == Backend::Sqlite ? Dialect::SQLite : Dialect::PostgreSQL;
    for (const QString &statement : SplitSqlStatements(DemoSchemaSql(dialect)))
        exec(statement);
    // SchemaOnly stops here, with the demo's tables created but empty.
    if (content == DemoContent::SchemaOnly)
        return;
    // One transaction keeps the load quick on SQLite.
    exec(QStringLiteral("BEGIN"));
    // Each statement goes through exec, so a failing one is reported and the rest still run inside
    // the transaction.
    for (const QString &statement : SplitSqlStatements(DemoDataSource()))
        exec(statement);
    exec(QStringLiteral("COMMIT"));
}

ScopedEnvironmentVariable::ScopedEnvironmentVariable(const char *name, const QString &value)
    : m_name(name), m_previous(qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray())
{
    qputenv(name, value.toLocal8Bit());
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable()
{
    if (m_previous.isNull())
        qunsetenv(m_name.constData());
    else
        qputenv(m_name.constData(), m_previous);
}

OwnPostgresServer::OwnPostgresServer()
{
    // VN_TEST_PG must already name a server, even though the object then points it at its own
    // cluster for as long as it lives.
    if (!PostgresServer()) {
        m_unavailable = QStringLiteral("VN_TEST_PG is not set");
        return;
    }
    QByteArray output;
    if (!script({QStringLiteral("start")}, &output)) {
        m_unavailable = QStringLiteral("the server of the test's own did not start");
        return;
    }
    // The script prints the shell's export lines.
    static const QRegularExpression exportLine(QStringLiteral("^export (\\w+)='([^']*)'$"),
                                               QRegularExpression::MultilineOption);
    QString conninfo;
    for (const QRegularExpressionMatch &match : exportLine.globalMatch(QString::fromUtf8(output))) {
        if (match.captured(1) == u"VN_TEST_PG")
            conninfo = match.captured(2);
        else if (match.captured(1) == u"VN_TEST_PG_DIR")
            m_dir = match.captured(2);
    }
    // Both the conninfo and the cluster's directory are needed, the directory for halting,
    // resuming and stopping.
    if (conninfo.isEmpty() || m_dir.isEmpty()) {
        m_unavailable = QStringLiteral("the server script said nothing usable");
        return;
    }
    // From here until the destructor, ScratchDatabases made in between connect to this cluster.
    m_conninfo = std::make_unique<ScopedEnvironmentVariable>("VN_TEST_PG", conninfo);
}

OwnPostgresServer::~OwnPostgresServer()
{
    // The previous VN_TEST_PG comes back before the cluster stops.
    m_conninfo.reset();
    // An empty directory means the start failed, so there is no cluster to stop.
    if (!m_dir.isEmpty())
        script({QStringLiteral("stop"), m_dir});
}

bool OwnPostgresServer::halt()
{
    return script({QStringLiteral("halt"), m_dir});
}

bool OwnPostgresServer::resume()
{
    return script({QStringLiteral("resume"), m_dir});
}

bool OwnPostgresServer::script(const QStringList &arguments, QByteArray *output)
{
    QProcess process;
    // The script's error output goes straight to the test's own, while its standard output is kept
    // for reading.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("bash"),
                  QStringList{QStringLiteral(VN_TEST_POSTGRES_SCRIPT)} + arguments);
    // Making a cluster takes seconds; a server that does not come within minutes is broken.
    const bool ran = process.waitForFinished(120000) &&
                     process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    // The output is read even on failure, so the caller's buffer always gets what the script
    // printed.
    if (output)
        *output = process.readAllStandardOutput();
    if (!ran)
        QTest::qFail(
            qPrintable(QStringLiteral("test-postgres.sh %1 failed").arg(arguments.join(u' '))),
            __FILE__, __LINE__);
    return ran;
}

} // namespace dbtest
