#pragma once

#include "db/providermapping.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <chrono>

class QSqlField;
class QSqlRecord;

// A statement with "?" for every value, and the values in the order of the markers.
struct SqlStatement
{
    QString text;
    QVariantList values;
};

// What the journal servers do differently, in one place: parameter markers, quoting, the
// identity of a new row, drawing a counter in one step, lock time-outs, finding a date-time
// again, and which columns a WHERE may compare. The query component and the counters ask the
// dialect of their connection's server instead of testing driver names. The SQL Server dialect
// follows SQL Server's documented behaviour; its statements are tested by their text.
class SqlDialect
{
public:
    virtual ~SqlDialect() = default;
    // One dialect per server kind, alive for the whole run; Unknown gets plain standard SQL.
    static const SqlDialect &Of(ProviderKind kind);

    virtual ProviderKind Kind() const = 0;

    // Every driver takes ODBC's marker; Qt's PostgreSQL driver rewrites it for the server.
    QString ParameterMarker() const { return QStringLiteral("?"); }
    virtual QString QuoteName(const QString &name) const;

    // Whether a column may take part in finding a row: no large objects, no binary columns.
    virtual bool MayCompare(const QSqlField &field) const;
    // A condition that finds the column's value as it was read, with its values appended.
    virtual void AppendCondition(const QString &quotedColumn, const QVariant &value,
                                 QStringList &conditions, QVariantList &values) const;

    // The columns of an optimistic UPDATE's WHERE: the key columns when the table has a key
    // that the result holds, else every column that may be compared; and the changed columns
    // that may be compared, so that a value someone else changed since it was read is not
    // overwritten.
    QList<int> WhereColumns(const QSqlRecord &record, const QList<int> &keys,
                            const QList<int> &changed) const;
    // The UPDATE of an optimistic post: SET the changed columns to `values`, WHERE the columns
    // above hold `original`.
    SqlStatement OptimisticUpdate(const QString &table, const QSqlRecord &record,
                                  const QList<int> &keys, const QList<int> &changed,
                                  const QVariantList &original, const QVariantList &values) const;
    // The INSERT of the given columns. With `identityColumn`, the statement's first result set
    // holds the identity of the new row (one row, one column).
    virtual SqlStatement InsertStatement(const QString &table, const QStringList &quotedColumns,
                                         const QVariantList &values,
                                         const QString &identityColumn) const;

    // The most rows of `columns` columns that one INSERT may carry. A server that runs a trigger
    // once per statement, with all the statement's rows in it (SQL Server), keeps one row per
    // statement: the journal's triggers may be written for one row and would see only one.
    virtual qsizetype RowsPerInsert(qsizetype columns) const;
    // The INSERT of `rows` rows of the given columns; the values row after row.
    SqlStatement InsertRowsStatement(const QString &table, const QStringList &quotedColumns,
                                     qsizetype rows) const;

    // One statement that moves the counter of the rows (TABLENAME, FIELDNAME) = (?, ?) on by one
    // and gives their new COUNTER values as its first result set: a row drawn by one session
    // is locked until its transaction ends, so no two sessions get the same number.
    virtual QString IncrementCounterStatement() const;
    // Statements, run in order in the counter's transaction, that create the missing counter
    // row (TABLENAME, FIELDNAME, COUNTER) = (?, ?, 1) unless another session has created it
    // meanwhile; the last one's rows affected tells whether this one did. The markers of each
    // statement stand for the table name and the field name, in turn.
    virtual QStringList CreateCounterStatements() const;

    // Run once on every new connection so that a statement that waits for a lock held by
    // another session fails after `timeout` instead of freezing the window; empty when the
    // connection options do it (SQLite's busy time-out).
    virtual QString LockTimeoutStatement(std::chrono::milliseconds timeout) const = 0;

    // A SELECT of `columns` from one row found by `conditions` that keeps the row from being
    // changed by others until the transaction ends.
    virtual QString SelectForUpdate(const QString &table, const QString &columns,
                                    const QString &conditions) const;

protected:
    SqlDialect() = default;
};

// How long a statement waits for another session's lock before it fails. Tests shorten it;
// production never does.
// The drivers bind a null QString or QByteArray as SQL NULL, so a snapshot must count it as NULL
// too, or the next optimistic UPDATE would look for "= ''" and miss its row.
bool IsSqlNull(const QVariant &v);

inline constexpr std::chrono::milliseconds kLockTimeout{30000};
void SetLockTimeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds LockTimeout();
