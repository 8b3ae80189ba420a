#include "db/sqldialect.h"

#include <QDateTime>
#include <QSqlField>
#include <QSqlRecord>

#include <algorithm>

bool IsSqlNull(const QVariant &v)
{
    if (v.isNull())
        return true;
    switch (v.metaType().id()) {
    case QMetaType::QString:
        return static_cast<const QString *>(v.constData())->isNull();
    case QMetaType::QByteArray:
        return static_cast<const QByteArray *>(v.constData())->isNull();
    default:
        return false;
    }
}

namespace {

// Columns longer than this are large objects: servers refuse to compare them, so they never take
// part in finding a row.
constexpr int kLongColumnLength = 8000;

std::chrono::milliseconds &lockTimeout()
{
    static std::chrono::milliseconds timeout = kLockTimeout;
    return timeout;
}

QString markers(qsizetype count)
{
    QStringList marks;
    for (qsizetype i = 0; i < count; ++i)
        marks.append(QStringLiteral("?"));
    return marks.join(QStringLiteral(", "));
}

QString doubledQuote(const QString &name, QChar open, QChar close)
{
    QString inner = name;
    inner.replace(close, QString(close) + close);
    return open + inner + close;
}

// Standard SQL as PostgreSQL and SQLite take it: RETURNING gives what a statement wrote, and
// triggers run for each row.
class ReturningDialect : public SqlDialect
{
public:
    SqlStatement InsertStatement(const QString &table, const QStringList &quotedColumns,
                                 const QVariantList &values,
                                 const QString &identityColumn) const override
    {
        SqlStatement statement =
            SqlDialect::InsertStatement(table, quotedColumns, values, QString());
        if (!identityColumn.isEmpty())
            statement.text += QStringLiteral(" RETURNING ") + QuoteName(identityColumn);
        return statement;
    }

    QString IncrementCounterStatement() const override
    {
        return SqlDialect::IncrementCounterStatement() + QStringLiteral(" RETURNING COUNTER");
    }

    // Their triggers run for each row. SQLite's oldest builds take at most 999 markers.
    qsizetype RowsPerInsert(qsizetype columns) const override
    {
        return std::clamp<qsizetype>(999 / std::max<qsizetype>(columns, 1), 1, 128);
    }
};

class PostgreSqlDialect final : public ReturningDialect
{
public:
    ProviderKind Kind() const override { return ProviderKind::PostgreSql; }

    // Two sessions that both find the row missing would both insert it (the journal's table need
    // not have a unique key): the second waits here until the first has committed, and then finds
    // the row. The mode conflicts with itself and with writers, not with readers.
    QStringList CreateCounterStatements() const override
    {
        return {QStringLiteral("LOCK TABLE FIELDCOUNTERS IN SHARE ROW EXCLUSIVE MODE"),
                SqlDialect::CreateCounterStatements().constLast()};
    }

    QString LockTimeoutStatement(std::chrono::milliseconds timeout) const override
    {
        return QStringLiteral("SET lock_timeout = %1").arg(timeout.count());
    }

    QString SelectForUpdate(const QString &table, const QString &columns,
                            const QString &conditions) const override
    {
        return SqlDialect::SelectForUpdate(table, columns, conditions) +
               QStringLiteral(" FOR UPDATE");
    }
};

// One writer at a time for the whole file: the write lock that the first write of a transaction
// takes keeps every other session out until the commit.
class SqliteDialect final : public ReturningDialect
{
public:
    ProviderKind Kind() const override { return ProviderKind::Sqlite; }

    // SQLite keeps dates as the text written, which compares exactly.
    void AppendCondition(const QString &quotedColumn, const QVariant &value,
                         QStringList &conditions, QVariantList &values) const override
    {
        if (IsSqlNull(value)) {
            conditions.append(quotedColumn + QStringLiteral(" IS NULL"));
            return;
        }
        conditions.append(quotedColumn + QStringLiteral(" = ?"));
        values.append(value);
    }

    // The connection's busy time-out (set when the file is opened) does it.
    QString LockTimeoutStatement(std::chrono::milliseconds) const override { return {}; }
};

// SQL Server as its documentation describes it.
class SqlServerDialect final : public SqlDialect
{
public:
    ProviderKind Kind() const override { return ProviderKind::SqlServer; }

    QString QuoteName(const QString &name) const override { return doubledQuote(name, u'[', u']'); }

    // SQL Server cannot compare text, ntext and image at all, and compares the (max) types only
    // by converting them; the ODBC drivers report those as long types, or (Microsoft's driver
    // for the (max) types) as ordinary texts without a length. Binary columns (rowversion among
    // them) are never compared either.
    bool MayCompare(const QSqlField &field) const override
    {
        if (!SqlDialect::MayCompare(field))
            return false;
        switch (field.typeID()) {
        case -1:   // SQL_LONGVARCHAR: text, varchar(max)
        case -10:  // SQL_WLONGVARCHAR: ntext, nvarchar(max)
        case -4:   // SQL_LONGVARBINARY: image, varbinary(max)
        case -3:   // SQL_VARBINARY
        case -2:   // SQL_BINARY: binary, rowversion
        case -150: // SQL_SS_VARIANT
        case -151: // SQL_SS_UDT
        case -152: // SQL_SS_XML
            return false;
        default:
            break;
        }
        if (field.metaType().id() == QMetaType::QString)
            return field.length() > 0 && field.length() <= kLongColumnLength;
        return true;
    }

    // A datetime column keeps times in steps of 1/300 second (.000, .003, .007), and a value
    // bound to it is rounded to the same steps: a window of a millisecond either side would be
    // empty once both ends round to the stored step. Four milliseconds either side, both ends
    // included, hold the stored step whichever way the ends round, and any finer datetime2 value
    // that was read back as whole milliseconds.
    void AppendCondition(const QString &quotedColumn, const QVariant &value,
                         QStringList &conditions, QVariantList &values) const override
    {
        if (!IsSqlNull(value) && value.metaType().id() == QMetaType::QDateTime) {
            conditions.append(quotedColumn + QStringLiteral(" >= ? AND ") + quotedColumn +
                              QStringLiteral(" <= ?"));
            values.append(value.toDateTime().addMSecs(-kDateTimeWindowMs));
            values.append(value.toDateTime().addMSecs(kDateTimeWindowMs));
            return;
        }
        SqlDialect::AppendCondition(quotedColumn, value, conditions, values);
    }

    // @@IDENTITY is the last identity of the session, which an audit trigger that inserts
    // elsewhere changes; SCOPE_IDENTITY() is this statement's own, and only within its batch.
    SqlStatement InsertStatement(const QString &table, const QStringList &quotedColumns,
                                 const QVariantList &values,
                                 const QString &identityColumn) const override
    {
        SqlStatement statement =
            SqlDialect::InsertStatement(table, quotedColumns, values, QString());
        if (!identityColumn.isEmpty())
            statement.text += QStringLiteral("; SELECT SCOPE_IDENTITY()");
        return statement;
    }

    // OUTPUT without INTO is refused on a table with triggers; a table variable takes it.
    QString IncrementCounterStatement() const override
    {
        return QStringLiteral("DECLARE @drawn TABLE (COUNTER INT); ") +
               QStringLiteral("UPDATE FIELDCOUNTERS SET COUNTER = ISNULL(COUNTER, 0) + 1 "
                              "OUTPUT inserted.COUNTER INTO @drawn "
                              "WHERE TABLENAME = ? AND FIELDNAME = ?; ") +
               QStringLiteral("SELECT COUNTER FROM @drawn");
    }

    // UPDLOCK with HOLDLOCK keeps the range where the row would be locked until the commit, so
    // that a second session's check waits and then finds the row.
    QStringList CreateCounterStatements() const override
    {
        return {QStringLiteral("INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) "
                               "SELECT ?, ?, 1 WHERE NOT EXISTS (SELECT 1 FROM FIELDCOUNTERS "
                               "WITH (UPDLOCK, HOLDLOCK) WHERE TABLENAME = ? AND FIELDNAME = ?)")};
    }

    QString LockTimeoutStatement(std::chrono::milliseconds timeout) const override
    {
        return QStringLiteral("SET LOCK_TIMEOUT %1").arg(timeout.count());
    }

    QString SelectForUpdate(const QString &table, const QString &columns,
                            const QString &conditions) const override
    {
        return QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM ") + table +
               QStringLiteral(" WITH (UPDLOCK, ROWLOCK) WHERE ") + conditions;
    }

private:
    static constexpr int kDateTimeWindowMs = 4;
};

class StandardDialect final : public ReturningDialect
{
public:
    ProviderKind Kind() const override { return ProviderKind::Unknown; }
    QString LockTimeoutStatement(std::chrono::milliseconds) const override { return {}; }
};

} // namespace

void SetLockTimeout(std::chrono::milliseconds timeout)
{
    lockTimeout() = timeout;
}

std::chrono::milliseconds LockTimeout()
{
    return lockTimeout();
}

const SqlDialect &SqlDialect::Of(ProviderKind kind)
{
    static const SqlServerDialect sqlServer;
    static const PostgreSqlDialect postgreSql;
    static const SqliteDialect sqlite;
    static const StandardDialect standard;
    switch (kind) {
    case ProviderKind::SqlServer:
        return sqlServer;
    case ProviderKind::PostgreSql:
        return postgreSql;
    case ProviderKind::Sqlite:
        return sqlite;
    case ProviderKind::Unknown:
        break;
    }
    return standard;
}

QString SqlDialect::QuoteName(const QString &name) const
{
    return doubledQuote(name, u'"', u'"');
}

bool SqlDialect::MayCompare(const QSqlField &field) const
{
    return field.metaType().id() != QMetaType::QByteArray && field.length() <= kLongColumnLength;
}

// A time read back through Qt keeps milliseconds, rounded or cut, while the servers keep finer
// parts (PostgreSQL's timestamp): it matches the stored times within a millisecond either side.
void SqlDialect::AppendCondition(const QString &quotedColumn, const QVariant &value,
                                 QStringList &conditions, QVariantList &values) const
{
    if (IsSqlNull(value)) {
        conditions.append(quotedColumn + QStringLiteral(" IS NULL"));
    } else if (value.metaType().id() == QMetaType::QDateTime) {
        conditions.append(quotedColumn + QStringLiteral(" > ? AND ") + quotedColumn +
                          QStringLiteral(" < ?"));
        values.append(value.toDateTime().addMSecs(-1));
        values.append(value.toDateTime().addMSecs(1));
    } else {
        conditions.append(quotedColumn + QStringLiteral(" = ?"));
        values.append(value);
    }
}

QList<int> SqlDialect::WhereColumns(const QSqlRecord &record, const QList<int> &keys,
                                    const QList<int> &changed) const
{
    QList<int> where = keys;
    if (where.isEmpty()) {
        for (int c = 0; c < record.count(); ++c) {
            if (MayCompare(record.field(c)))
                where.append(c);
        }
    }
    for (int c : changed) {
        if (!where.contains(c) && MayCompare(record.field(c)))
            where.append(c);
    }
    return where;
}

SqlStatement SqlDialect::OptimisticUpdate(const QString &table, const QSqlRecord &record,
                                          const QList<int> &keys, const QList<int> &changed,
                                          const QVariantList &original,
                                          const QVariantList &values) const
{
    SqlStatement statement;
    QStringList sets;
    for (int c : changed) {
        sets.append(QuoteName(record.fieldName(c)) + QStringLiteral(" = ?"));
        statement.values.append(values.at(c));
    }
    QStringList conditions;
    for (int c : WhereColumns(record, keys, changed))
        AppendCondition(QuoteName(record.fieldName(c)), original.at(c), conditions,
                        statement.values);
    statement.text = QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") +
                     sets.join(QStringLiteral(", "));
    if (!conditions.isEmpty())
        statement.text += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    return statement;
}

SqlStatement SqlDialect::InsertStatement(const QString &table, const QStringList &quotedColumns,
                                         const QVariantList &values, const QString &) const
{
    SqlStatement statement;
    statement.values = values;
    if (quotedColumns.isEmpty()) {
        statement.text = QStringLiteral("INSERT INTO ") + table + QStringLiteral(" DEFAULT VALUES");
    } else {
        statement.text = QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") +
                         quotedColumns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                         markers(quotedColumns.size()) + u')';
    }
    return statement;
}

qsizetype SqlDialect::RowsPerInsert(qsizetype) const
{
    return 1;
}

SqlStatement SqlDialect::InsertRowsStatement(const QString &table, const QStringList &quotedColumns,
                                             qsizetype rows) const
{
    const QString row = u'(' + markers(quotedColumns.size()) + u')';
    QStringList values;
    values.reserve(rows);
    for (qsizetype r = 0; r < rows; ++r)
        values.append(row);
    return {QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") +
                quotedColumns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES ") +
                values.join(QStringLiteral(", ")),
            {}};
}

QString SqlDialect::IncrementCounterStatement() const
{
    return QStringLiteral("UPDATE FIELDCOUNTERS SET COUNTER = COALESCE(COUNTER, 0) + 1 "
                          "WHERE TABLENAME = ? AND FIELDNAME = ?");
}

QStringList SqlDialect::CreateCounterStatements() const
{
    return {QStringLiteral("INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) "
                           "SELECT ?, ?, 1 WHERE NOT EXISTS (SELECT 1 FROM FIELDCOUNTERS "
                           "WHERE TABLENAME = ? AND FIELDNAME = ?)")};
}

QString SqlDialect::SelectForUpdate(const QString &table, const QString &columns,
                                    const QString &conditions) const
{
    return QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM ") + table +
           QStringLiteral(" WHERE ") + conditions;
}
