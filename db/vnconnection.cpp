#include "db/vnconnection.h"

#include "db/databaseerror.h"
#include "db/sqldialect.h"
#include "toolkit/settings.h"

#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <vector>

namespace {

int nextConnectionNumber()
{
    static int number = 0;
    return ++number;
}

void execOrThrow(const QSqlDatabase &db, const QString &statement)
{
    QSqlQuery query(db);
    if (!query.exec(statement))
        throw DatabaseError(DatabaseErrorText(query.lastError()));
}

} // namespace

// One SQLite file as the process sees it: a single handle shared by every TVNConnection on the
// file, and the transactions of those connections on it.
class SqliteFileHandle
{
public:
    SqliteFileHandle(QString path, QString connectionName)
        : m_path(std::move(path)), m_connectionName(std::move(connectionName))
    {}

    ~SqliteFileHandle()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
        registry().remove(m_path);
    }

    static std::shared_ptr<SqliteFileHandle> acquire(const QString &path)
    {
        if (const auto existing = registry().value(path).lock())
            return existing;
        const QString name = QStringLiteral("vn_sqlite_%1").arg(nextConnectionNumber());
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            // How long a statement waits for another process's write lock before it fails.
            db.setConnectOptions(
                QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(LockTimeout().count()));
            if (!db.open()) {
                const QString text = DatabaseErrorText(db.lastError());
                db = QSqlDatabase();
                QSqlDatabase::removeDatabase(name);
                throw DatabaseError(text);
            }
            // Readers then never block the writer nor the writer the readers. A file on a
            // medium that refuses it keeps its rollback journal, which works, only slower.
            QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        }
        auto handle = std::make_shared<SqliteFileHandle>(path, name);
        registry().insert(path, handle);
        return handle;
    }

    QSqlDatabase database() const { return QSqlDatabase::database(m_connectionName, false); }

    void begin(const TVNConnection *owner) { m_frames.push_back({owner, {}, false, false}); }

    void ensureWriting(const TVNConnection *owner)
    {
        Frame *frame = frameOf(owner);
        if (!frame || frame->writing)
            return;
        if (m_writers.empty()) {
            execOrThrow(database(), QStringLiteral("BEGIN IMMEDIATE"));
        } else {
            frame->savepoint = QStringLiteral("vn_sp_%1").arg(++m_savepointNumber);
            execOrThrow(database(), QStringLiteral("SAVEPOINT ") + frame->savepoint);
        }
        frame->writing = true;
        m_writers.push_back(owner);
    }

    void commit(const TVNConnection *owner)
    {
        Frame *frame = frameOf(owner);
        if (!frame)
            return;
        if (frame->aborted) {
            drop(owner);
            throw DatabaseError(QStringLiteral("The transaction was rolled back when another "
                                               "connection to the same database file closed"));
        }
        if (frame->writing) {
            checkInnermost(owner);
            execOrThrow(database(), frame->savepoint.isEmpty()
                                        ? QStringLiteral("COMMIT")
                                        : QStringLiteral("RELEASE SAVEPOINT ") + frame->savepoint);
            m_writers.pop_back();
        }
        drop(owner);
    }

    void rollback(const TVNConnection *owner)
    {
        Frame *frame = frameOf(owner);
        if (!frame)
            return;
        if (frame->writing) {
            checkInnermost(owner);
            if (frame->savepoint.isEmpty()) {
                execOrThrow(database(), QStringLiteral("ROLLBACK"));
            } else {
                execOrThrow(database(),
                            QStringLiteral("ROLLBACK TO SAVEPOINT ") + frame->savepoint);
                execOrThrow(database(), QStringLiteral("RELEASE SAVEPOINT ") + frame->savepoint);
            }
            m_writers.pop_back();
        }
        drop(owner);
    }

    // On close: whatever the connection still has open goes back, whatever the order.
    void abandon(const TVNConnection *owner)
    {
        Frame *frame = frameOf(owner);
        if (!frame)
            return;
        if (frame->writing && m_writers.back() != owner) {
            // Its writes lie under another connection's; only undoing all of them is safe.
            QSqlQuery(database()).exec(QStringLiteral("ROLLBACK"));
            m_writers.clear();
            for (Frame &f : m_frames) {
                f.aborted = f.aborted || f.writing;
                f.writing = false;
            }
            m_frames.erase(std::remove_if(m_frames.begin(), m_frames.end(),
                                          [owner](const Frame &f) { return f.owner == owner; }),
                           m_frames.end());
            return;
        }
        try {
            rollback(owner);
        } catch (const DatabaseError &) {
            drop(owner);
        }
    }

private:
    struct Frame
    {
        const TVNConnection *owner;
        QString savepoint; // empty for the transaction that holds the write lock
        bool writing;
        bool aborted; // its writes were undone when another connection closed
    };

    static QHash<QString, std::weak_ptr<SqliteFileHandle>> &registry()
    {
        static QHash<QString, std::weak_ptr<SqliteFileHandle>> files;
        return files;
    }

    Frame *frameOf(const TVNConnection *owner)
    {
        const auto it = std::find_if(m_frames.begin(), m_frames.end(),
                                     [owner](const Frame &f) { return f.owner == owner; });
        return it == m_frames.end() ? nullptr : &*it;
    }

    void drop(const TVNConnection *owner)
    {
        if (!m_writers.empty() && m_writers.back() == owner)
            m_writers.pop_back();
        m_frames.erase(std::remove_if(m_frames.begin(), m_frames.end(),
                                      [owner](const Frame &f) { return f.owner == owner; }),
                       m_frames.end());
    }

    // Ending a transaction would end the ones that started writing inside it too.
    void checkInnermost(const TVNConnection *owner) const
    {
        if (m_writers.empty() || m_writers.back() != owner)
            throw DatabaseError(QStringLiteral(
                "Another connection to the same database file has a transaction open inside this "
                "one; it must end first"));
    }

    QString m_path;
    QString m_connectionName;
    std::vector<Frame> m_frames;
    std::vector<const TVNConnection *> m_writers; // innermost last
    int m_savepointNumber = 0;
};

QString DatabaseErrorText(const QSqlError &error)
{
    QString server = error.databaseText().trimmed();
    // The PostgreSQL driver appends the SQLSTATE in parentheses, empty when the link is gone.
    if (server.endsWith(QLatin1String("()")))
        server = server.chopped(2).trimmed();
    if (!server.isEmpty())
        return server;
    const QString driver = error.driverText().trimmed();
    if (!driver.isEmpty())
        return driver;
    // A server that went away can leave the driver without words; staff still need a reason.
    return QStringLiteral("Databasservern svarade inte (anslutningen kan ha brutits).");
}

ConnectionTarget ConnectionTargetOf(const QString &connectionString)
{
    const InitStringPairs pairs = ParseInitString(connectionString);
    QString odbcDriver;
    if (ProviderKindOf(InitStringValue(pairs, QStringLiteral("Provider"))) ==
        ProviderKind::SqlServer)
        odbcDriver = ReadSettingDef(QStringLiteral("DataProvider"), QStringLiteral("OdbcDriver"),
                                    kDefaultOdbcDriver);
    return MapInitString(connectionString, odbcDriver);
}

TVNConnection::TVNConnection(QObject *parent) : QObject(parent) {}

TVNConnection::~TVNConnection()
{
    Close();
}

void TVNConnection::Open(const QString &connectionString)
{
    Close();
    const ConnectionTarget target = ConnectionTargetOf(connectionString);
    if (!QSqlDatabase::isDriverAvailable(target.driver))
        throw DatabaseError(
            QStringLiteral("Databasdrivrutinen %1 är inte installerad.").arg(target.driver));
    if (target.kind == ProviderKind::Sqlite)
        openSqlite(target);
    else
        openServer(target);
    m_connectionString = connectionString;
    m_kind = target.kind;
    m_driver = target.driver;
    m_lost = false;
}

void TVNConnection::openSqlite(const ConnectionTarget &target)
{
    const QString file = target.databaseName.trimmed();
    if (file.isEmpty())
        throw DatabaseError(QStringLiteral("Ingen databasfil är angiven (Data Source)."));
    // Opening a missing file would quietly create an empty journal.
    const QFileInfo info(file);
    if (!info.isFile())
        throw DatabaseError(QStringLiteral("Databasfilen \"%1\" finns inte.").arg(file));
    m_sqlite = SqliteFileHandle::acquire(info.canonicalFilePath());
}

void TVNConnection::openServer(const ConnectionTarget &target)
{
    const QString name = QStringLiteral("vn_connection_%1").arg(nextConnectionNumber());
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(target.driver, name);
        db.setDatabaseName(target.databaseName);
        db.setHostName(target.hostName);
        if (target.port > 0)
            db.setPort(target.port);
        db.setUserName(target.userName);
        db.setPassword(target.password);
        db.setConnectOptions(target.connectOptions);
        if (!db.open())
            failure = DatabaseErrorText(db.lastError());
    }
    if (failure.isNull()) {
        // A statement blocked by another session's lock fails after the time-out, with the
        // server's reason, instead of freezing the window.
        const QString lockTimeout = SqlDialect::Of(target.kind).LockTimeoutStatement(LockTimeout());
        QSqlDatabase db = QSqlDatabase::database(name, false);
        QSqlQuery query(db);
        if (!lockTimeout.isEmpty() && !query.exec(lockTimeout))
            failure = DatabaseErrorText(query.lastError());
        query.finish();
        if (!failure.isNull())
            db.close();
    }
    if (!failure.isNull()) {
        QSqlDatabase::removeDatabase(name);
        throw DatabaseError(failure.isEmpty() ? QStringLiteral("Unable to connect") : failure);
    }
    m_connectionName = name;
}

void TVNConnection::Close()
{
    if (!m_sqlite && m_connectionName.isEmpty())
        return;
    Q_EMIT beforeDisconnect();
    // Before the Qt connection goes, which they use.
    m_kept.clear();
    m_primaryIndexes.clear();
    if (m_sqlite) {
        if (m_inTransaction)
            m_sqlite->abandon(this);
        m_sqlite.reset();
    } else {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
            if (m_inTransaction && !m_lost)
                db.rollback();
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
        m_connectionName.clear();
    }
    m_inTransaction = false;
    m_lost = false;
}

QSqlQuery *TVNConnection::KeptQuery(const QString &statement, QSqlError *error)
{
    if (const auto kept = m_kept.find(statement); kept != m_kept.end())
        return kept->second.get();
    // A few statements per table and set of changed columns; more are not repeated.
    constexpr std::size_t kMostKept = 64;
    if (m_kept.size() >= kMostKept)
        m_kept.clear();
    auto query = std::make_unique<QSqlQuery>(Database());
    query->setForwardOnly(true);
    if (!query->prepare(statement)) {
        *error = query->lastError();
        return nullptr;
    }
    return m_kept.emplace(statement, std::move(query)).first->second.get();
}

QSqlIndex TVNConnection::PrimaryIndex(const QString &table)
{
    if (const auto known = m_primaryIndexes.constFind(table); known != m_primaryIndexes.cend())
        return *known;
    const QSqlIndex index = Database().primaryIndex(table);
    m_primaryIndexes.insert(table, index);
    return index;
}

const SqlDialect &TVNConnection::Dialect() const
{
    return SqlDialect::Of(m_kind);
}

bool TVNConnection::Connected() const
{
    if (m_sqlite)
        return true;
    return !m_connectionName.isEmpty() && !m_lost &&
           QSqlDatabase::database(m_connectionName, false).isOpen();
}

QSqlDatabase TVNConnection::Database() const
{
    if (m_sqlite)
        return m_sqlite->database();
    if (m_connectionName.isEmpty())
        return {};
    return QSqlDatabase::database(m_connectionName, false);
}

namespace {

void requireConnected(const TVNConnection &connection)
{
    if (!connection.Connected())
        throw DatabaseError(QStringLiteral("Connection is not open"));
}

void requireTransaction(bool inTransaction)
{
    if (!inTransaction)
        throw DatabaseError(QStringLiteral("No transaction is active"));
}

} // namespace

void TVNConnection::BeginTrans()
{
    requireConnected(*this);
    if (m_inTransaction)
        throw DatabaseError(QStringLiteral("The connection already has an open transaction"));
    if (m_sqlite) {
        m_sqlite->begin(this);
    } else {
        QSqlDatabase db = Database();
        if (!db.transaction()) {
            const QSqlError error = db.lastError();
            NoteFailure(error);
            throw DatabaseError(DatabaseErrorText(error));
        }
    }
    m_inTransaction = true;
    ++m_transactionNumber;
}

void TVNConnection::CommitTrans()
{
    requireTransaction(m_inTransaction);
    if (m_sqlite) {
        // A failed COMMIT (the lock could not be had) leaves the transaction open to roll back.
        m_sqlite->commit(this);
        m_inTransaction = false;
        return;
    }
    requireConnected(*this);
    QSqlDatabase db = Database();
    const bool committed = db.commit();
    // The servers end a transaction whose commit failed; nothing is left to roll back.
    m_inTransaction = false;
    if (!committed) {
        const QSqlError error = db.lastError();
        NoteFailure(error);
        throw DatabaseError(DatabaseErrorText(error));
    }
}

void TVNConnection::RollbackTrans()
{
    requireTransaction(m_inTransaction);
    if (m_sqlite) {
        m_sqlite->rollback(this);
        m_inTransaction = false;
        return;
    }
    m_inTransaction = false;
    requireConnected(*this);
    QSqlDatabase db = Database();
    if (!db.rollback()) {
        const QSqlError error = db.lastError();
        NoteFailure(error);
        throw DatabaseError(DatabaseErrorText(error));
    }
}

void TVNConnection::EnsureWriteTransaction()
{
    if (m_sqlite && m_inTransaction)
        m_sqlite->ensureWriting(this);
}

// Microsoft's driver passes on the Windows socket and named-pipe errors; FreeTDS reports its own
// library's numbers.
bool IsOdbcLinkFailure(QStringView code)
{
    static const QList<int> linkFailures = {
        64,    // the network name is no longer available
        121,   // the semaphore time-out period has expired
        232,   // the pipe is being closed
        233,   // no process is on the other end of the pipe
        10053, // the connection was aborted by the software in the host
        10054, // the connection was reset by the remote host
        10060, // the connection attempt timed out
        10061, // the connection was refused
        20003, // FreeTDS: the server connection timed out
        20004, // FreeTDS: read from the server failed
        20006, // FreeTDS: write to the server failed
        20017, // FreeTDS: unexpected end of file from the server
        20047, // FreeTDS: the connection is dead
    };
    for (const QStringView part : code.split(u';')) {
        const QStringView trimmed = part.trimmed();
        // Newer Qt versions report the SQLSTATE instead: class 08 is a connection failure.
        if (trimmed.startsWith(u"08"))
            return true;
        bool isNumber = false;
        const int number = trimmed.toInt(&isNumber);
        if (isNumber && linkFailures.contains(number))
            return true;
    }
    return false;
}

void TVNConnection::NoteFailure(const QSqlError &error)
{
    if (m_lost || m_connectionName.isEmpty())
        return;
    const QString code = error.nativeErrorCode();
    if (m_driver == u"QODBC") {
        // Other numbers do not tell a lost link from a refused statement (the drivers report
        // both with numbers of their own): the probe below decides.
        if (IsOdbcLinkFailure(code)) {
            m_lost = true;
            return;
        }
    } else if (m_kind == ProviderKind::PostgreSql) {
        // Errors the server reports carry their SQLSTATE; a lost link shows none, or class 08,
        // or 57P01..57P03 (terminated by the administrator, shut down, cannot connect now).
        if (!code.isEmpty() && !code.startsWith(QLatin1String("08")) &&
            !code.startsWith(QLatin1String("57P")))
            return;
    } else {
        return;
    }
    const QSqlDatabase db = Database();
    if (!db.isOpen()) {
        m_lost = true;
        return;
    }
    QSqlQuery probe(db);
    if (probe.exec(QStringLiteral("SELECT 1")))
        return;
    // An aborted transaction refuses the probe too, yet the connection is alive.
    if (probe.lastError().nativeErrorCode() == QLatin1String("25P02"))
        return;
    m_lost = true;
}
