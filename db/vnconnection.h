#pragma once

#include "db/providermapping.h"

#include <QHash>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlIndex>
#include <QString>
#include <QStringView>
#include <map>
#include <memory>

class QSqlError;
class SqlDialect;
class SqliteFileHandle;

// One database connection of the program (`Database1`, `lopnrDatabase`), opened from an OLE DB
// init string and owning one Qt SQL connection. Failures throw DatabaseError.
//
// SQLite (the demo journal) is single-writer, and the program keeps a long transaction open on
// `Database1` while it draws counter numbers on `lopnrDatabase`. So on SQLite all connections of
// the process to one file share one handle; a transaction reads in autocommit (seeing what is
// committed, as the servers' read-committed level does) and takes the file's write lock only
// before its first write ("BEGIN IMMEDIATE"). A transaction that starts writing while another
// one on the same file already writes becomes a savepoint inside it.
class TVNConnection final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TVNConnection)

public:
    explicit TVNConnection(QObject *parent = nullptr);
    ~TVNConnection() override;

    // Closes any open connection first. For SQL Server the ODBC driver name comes from the
    // setting DataProvider/OdbcDriver.
    void Open(const QString &connectionString);
    // Rolls back an open transaction and disconnects; never throws.
    void Close();
    // False after Close, and after a failure that showed the server connection to be lost.
    bool Connected() const;
    QString ConnectionString() const { return m_connectionString; }
    ProviderKind Kind() const { return m_kind; }
    // How statements for this connection's server are written.
    const SqlDialect &Dialect() const;

    void BeginTrans();
    void CommitTrans();
    void RollbackTrans();
    bool InTransaction() const { return m_inTransaction; }
    // Every transaction begun on this object gets a number of its own, also across a reopening:
    // work done in one transaction can tell whether that transaction is still the open one.
    quint64 TransactionNumber() const { return m_transactionNumber; }

    // Free for the owner's use (the sleep handling marks connections it closed with 666).
    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }

    // For the query class: the Qt connection (invalid when not connected).
    QSqlDatabase Database() const;
    // For the query class: called before a statement that writes. On SQLite it takes the
    // file's write lock for the open transaction; elsewhere it does nothing.
    void EnsureWriteTransaction();
    // For the query class: called after a statement failed. Finds out whether the server
    // connection was lost, and if so marks the connection as not connected.
    void NoteFailure(const QSqlError &error);
    // For the query class: a query prepared with the statement once and kept, for a statement
    // a save repeats row after row (the server parses it once instead of for every row, and
    // PostgreSQL's driver saves two round trips a row). Kept until the connection closes;
    // nullptr with the reason in *error when it cannot be prepared.
    QSqlQuery *KeptQuery(const QString &statement, QSqlError *error);
    // For the query class: the table's primary key as the server reports it, asked once per
    // table while the connection stays open (the question is a catalog query of its own).
    QSqlIndex PrimaryIndex(const QString &table);

Q_SIGNALS:
    // Before the connection closes, so that queries on it close too.
    void beforeDisconnect();

private:
    void openSqlite(const ConnectionTarget &target);
    void openServer(const ConnectionTarget &target);

    QString m_connectionName; // the Qt connection of a server connection
    std::shared_ptr<SqliteFileHandle> m_sqlite;
    QString m_connectionString;
    ProviderKind m_kind = ProviderKind::Unknown;
    QString m_driver; // the Qt driver of the open connection
    bool m_inTransaction = false;
    quint64 m_transactionNumber = 0;
    bool m_lost = false;
    int m_tag = 0;
    std::map<QString, std::unique_ptr<QSqlQuery>> m_kept;
    QHash<QString, QSqlIndex> m_primaryIndexes;
};

// The driver settings a connection string opens with; for SQL Server with the ODBC driver of the
// setting DataProvider/OdbcDriver. Throws DatabaseError for a provider it does not know.
ConnectionTarget ConnectionTargetOf(const QString &connectionString);

// Whether a native error code of Qt's ODBC driver (numbers, several records separated by ";")
// says the link to the server broke: the numbers of Microsoft's driver and of FreeTDS for it, or
// an SQLSTATE of class 08 as newer Qt versions report. Other codes leave it open.
bool IsOdbcLinkFailure(QStringView nativeCode);

// The message of a Qt SQL error: the server's text where there is one, else the driver's.
QString DatabaseErrorText(const QSqlError &error);
