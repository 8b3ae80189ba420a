#include "questionnaire/counters.h"

#include "db/databaseerror.h"
#include "db/sqldialect.h"
#include "db/vnadoquery.h"
#include "db/vnconnection.h"
#include "toolkit/dialogs.h"
#include "toolkit/pause.h"

#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>

namespace {

std::chrono::milliseconds &retryPause()
{
    static std::chrono::milliseconds pause = kCounterRetryPause;
    return pause;
}

TVNConnection &connectionOf(const TVNAdoQuery &query)
{
    TVNConnection *connection = query.Connection();
    if (!connection)
        throw DatabaseError(QStringLiteral("Missing Connection or ConnectionString"));
    return *connection;
}

void rollbackQuietly(TVNConnection *connection)
{
    try {
        if (connection && connection->InTransaction())
            connection->RollbackTrans();
    } catch (const std::exception &) {
        // Nothing more can be undone; the next attempt starts afresh.
    }
}

void setKey(TVNAdoQuery &query, const QString &tableName, const QString &fieldName)
{
    query.ParamByName(QStringLiteral("tablename")).SetValue(QVariant(tableName));
    query.ParamByName(QStringLiteral("fieldname")).SetValue(QVariant(fieldName));
}

} // namespace

void SetCounterRetryPause(std::chrono::milliseconds pause)
{
    retryPause() = pause;
}

std::chrono::milliseconds CounterRetryPause()
{
    return retryPause();
}

int ReadCounterValue(TVNAdoQuery &iniData, const QString &tableName, const QString &fieldName)
{
    int result = -1;
    TVNConnection *connection = iniData.Connection();
    try {
        TVNConnection &lopnrDatabase = connectionOf(iniData);
        if (lopnrDatabase.InTransaction())
            lopnrDatabase.RollbackTrans();
        lopnrDatabase.BeginTrans();
        iniData.Close();
        setKey(iniData, tableName, fieldName);
        iniData.Open();
        if (iniData.Locate(QStringLiteral("TABLENAME;FIELDNAME"), {tableName, fieldName},
                           LocateOption::CaseInsensitive))
            result = iniData.FieldByName(QStringLiteral("COUNTER")).AsInteger();
        iniData.Close();
    } catch (const std::exception &error) {
        result = -1;
        ShowError(QStringLiteral("Det gick inte att hämta värdet!") + QStringLiteral("\r\r") +
                  QString::fromUtf8(error.what()));
    }
    // The reading never writes.
    rollbackQuietly(connection);
    return result;
}

namespace {

// Another workstation moved the counter between reading and writing it.
class CounterConflict : public DatabaseError
{
public:
    CounterConflict() : DatabaseError(kRowConflictMessage) {}
};

// Several rows for one key: the journal system's own tools keep them, so they stay. The largest
// counter moves on, in the row that holds it; rows alike in every column cannot be told apart by
// any statement, so all that hold the largest move on together. The largest is written only
// where it still stands, so that a workstation that drew meanwhile makes this attempt fail.
int drawFromDuplicates(TVNAdoQuery &lopnrQuery, const QString &tableName, const QString &fieldName)
{
    QVariant largest;
    for (lopnrQuery.First(); !lopnrQuery.Eof(); lopnrQuery.Next()) {
        TVNField counter = lopnrQuery.FieldByName(QStringLiteral("COUNTER"));
        if (!counter.IsNull() && (largest.isNull() || counter.AsInteger() > largest.toInt()))
            largest = counter.AsInteger();
    }
    const int number = largest.isNull() ? 1 : largest.toInt() + 1;
    TVNAdoQuery update;
    update.SetConnection(lopnrQuery.Connection());
    update.SetSQL({QStringLiteral("UPDATE FIELDCOUNTERS SET COUNTER =:counter"),
                   QStringLiteral("WHERE TABLENAME =:tablename"),
                   QStringLiteral("AND FIELDNAME =:fieldname"),
                   largest.isNull() ? QStringLiteral("AND COUNTER IS NULL")
                                    : QStringLiteral("AND COUNTER =:largest")});
    update.ParamByName(QStringLiteral("counter")).SetAsInteger(number);
    setKey(update, tableName, fieldName);
    if (!largest.isNull())
        update.ParamByName(QStringLiteral("largest")).SetValue(largest);
    if (update.ExecSQL() == 0)
        throw CounterConflict();
    return number;
}

// True when a PATHALSODEK row already has the number.
bool declarationNumberInUse(TVNConnection *connection, int number)
{
    TVNAdoQuery query;
    query.SetConnection(connection);
    query.SetLockType(LockType::ReadOnly);
    query.SetSQL(
        {QStringLiteral("SELECT LOPNR FROM PATHALSODEK"), QStringLiteral("WHERE LOPNR =:lopnr")});
    query.ParamByName(QStringLiteral("lopnr")).SetAsInteger(number);
    query.Open();
    return !query.IsEmpty();
}

// The counter's new values, from one statement that moves it on and reads it (row counts sent
// before the result set are passed over).
QList<int> runForCounters(TVNConnection &connection, const QString &statement,
                          const QVariantList &values, int *affected = nullptr)
{
    connection.EnsureWriteTransaction();
    QSqlQuery query(connection.Database());
    query.setForwardOnly(true);
    const auto failed = [&connection, &query]() -> DatabaseError {
        const QSqlError error = query.lastError();
        connection.NoteFailure(error);
        return DatabaseError(DatabaseErrorText(error));
    };
    // A statement without values runs unprepared: PostgreSQL prepares no LOCK.
    if (values.isEmpty()) {
        if (!query.exec(statement))
            throw failed();
    } else {
        if (!query.prepare(statement))
            throw failed();
        for (const QVariant &value : values)
            query.addBindValue(value);
        if (!query.exec())
            throw failed();
    }
    if (affected)
        *affected = query.numRowsAffected();
    while (!query.isSelect() && query.nextResult()) {
    }
    QList<int> counters;
    if (query.isSelect()) {
        while (query.next())
            counters.append(query.value(0).toInt());
        if (query.lastError().isValid())
            throw failed();
    }
    query.finish();
    return counters;
}

// Several rows for one key, drawn by reading them and writing the largest where it still
// stands; false when another workstation drew meanwhile.
int drawDuplicatesOnce(TVNAdoQuery &lopnrQuery, const QString &tableName,
                       const QString &fieldName)
{
    lopnrQuery.Close();
    setKey(lopnrQuery, tableName, fieldName);
    lopnrQuery.Open();
    const int number = drawFromDuplicates(lopnrQuery, tableName, fieldName);
    lopnrQuery.Close();
    return number;
}

// One attempt, inside the counter's own transaction: the counter row moved on and read in one
// statement, so that concurrent draws wait for each other's row lock instead of failing; a
// missing row created once, however many workstations find it missing at the same moment.
int drawOnce(TVNAdoQuery &lopnrQuery, const QString &tableName, const QString &fieldName)
{
    TVNConnection &lopnrDatabase = connectionOf(lopnrQuery);
    const SqlDialect &sql = lopnrDatabase.Dialect();
    const QVariantList key{tableName, fieldName};
    QList<int> drawn = runForCounters(lopnrDatabase, sql.IncrementCounterStatement(), key);
    if (drawn.isEmpty()) {
        int created = 0;
        for (const QString &statement : sql.CreateCounterStatements()) {
            QVariantList values;
            for (int i = 0; i < statement.count(u'?'); ++i)
                values.append(key.at(i % 2));
            runForCounters(lopnrDatabase, statement, values, &created);
        }
        if (created == 1)
            return 1;
        // Made by another workstation while this one waited for it.
        drawn = runForCounters(lopnrDatabase, sql.IncrementCounterStatement(), key);
    }
    if (drawn.size() == 1)
        return drawn.first();
    if (drawn.isEmpty())
        throw DatabaseError(QStringLiteral("The counter row could not be created"));
    // Duplicate rows: undone, and drawn the way that moves only the largest on.
    lopnrDatabase.RollbackTrans();
    lopnrDatabase.BeginTrans();
    return drawDuplicatesOnce(lopnrQuery, tableName, fieldName);
}

// A pause drawn at random up to `ceiling`, so that workstations that collided do not collide
// again at the same moment.
void randomPause(std::chrono::milliseconds ceiling)
{
    if (ceiling.count() <= 0)
        return;
    const auto pause = std::chrono::milliseconds(
        QRandomGenerator::global()->bounded(static_cast<qint64>(ceiling.count()) + 1));
    WaitWithoutUserInput(std::max(pause, std::chrono::milliseconds(1)));
}

// NextSequenceNumber; a number that `inUse` reports is spent (the counter stays past it) and
// counts as a failed attempt, without the pause: waiting does not free a number. A collision
// with another workstation (only possible with duplicate counter rows) is tried again after a
// random pause that grows with each collision, without counting as a failed attempt.
int drawNumber(TVNAdoQuery &lopnrQuery, const QString &tableName, const QString &fieldName,
               int *attemptsUsed, bool (*inUse)(TVNConnection *, int))
{
    int collisions = 0;
    for (int attempt = 1; attempt <= kCounterAttempts; ++attempt) {
        if (attemptsUsed)
            *attemptsUsed = attempt;
        TVNConnection *connection = lopnrQuery.Connection();
        try {
            lopnrQuery.Close();
            TVNConnection &lopnrDatabase = connectionOf(lopnrQuery);
            if (lopnrDatabase.InTransaction())
                lopnrDatabase.RollbackTrans();
            lopnrDatabase.BeginTrans();
            const int number = drawOnce(lopnrQuery, tableName, fieldName);
            lopnrDatabase.CommitTrans();
            if (inUse && inUse(&lopnrDatabase, number))
                continue;
            return number;
        } catch (const CounterConflict &) {
            if (lopnrQuery.Active())
                lopnrQuery.Cancel();
            rollbackQuietly(connection);
            if (++collisions < kCounterCollisions) {
                --attempt;
                randomPause(std::min(CounterRetryPause(),
                                     std::chrono::milliseconds(2 << std::min(collisions, 8))));
                continue;
            }
            randomPause(CounterRetryPause());
        } catch (const std::exception &) {
            if (lopnrQuery.Active())
                lopnrQuery.Cancel();
            rollbackQuietly(connection);
            // Between half the pause and the whole of it.
            const auto pause = CounterRetryPause();
            const qint64 half = pause.count() / 2;
            WaitWithoutUserInput(std::chrono::milliseconds(
                pause.count() - QRandomGenerator::global()->bounded(half + 1)));
        }
    }
    return -1;
}

} // namespace

int NextSequenceNumber(TVNAdoQuery &lopnrQuery, const QString &tableName, const QString &fieldName,
                       int *attemptsUsed)
{
    return drawNumber(lopnrQuery, tableName, fieldName, attemptsUsed, nullptr);
}

int NextDeclarationNumber(TVNAdoQuery &lopnrQuery, int *attemptsUsed)
{
    return drawNumber(lopnrQuery, QStringLiteral("PATHALSODEK"), QStringLiteral("LOPNR"),
                      attemptsUsed, declarationNumberInUse);
}
