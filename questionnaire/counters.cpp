#include "questionnaire/counters.h"

#include "db/databaseerror.h"
#include "db/vnadoquery.h"
#include "db/vnconnection.h"
#include "toolkit/dialogs.h"
#include "toolkit/pause.h"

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
        throw DatabaseError(kRowConflictMessage);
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

// NextSequenceNumber; a number that `inUse` reports is spent (the counter stays past it) and
// counts as a failed attempt, without the pause: waiting does not free a number.
int drawNumber(TVNAdoQuery &lopnrQuery, const QString &tableName, const QString &fieldName,
               int *attemptsUsed, bool (*inUse)(TVNConnection *, int))
{
    for (int attempt = 1; attempt <= kCounterAttempts; ++attempt) {
        if (attemptsUsed)
            *attemptsUsed = attempt;
        TVNConnection *connection = lopnrQuery.Connection();
        try {
            lopnrQuery.Close();
            setKey(lopnrQuery, tableName, fieldName);
            TVNConnection &lopnrDatabase = connectionOf(lopnrQuery);
            if (lopnrDatabase.InTransaction())
                lopnrDatabase.RollbackTrans();
            lopnrDatabase.BeginTrans();
            lopnrQuery.Open();
            int number = 1;
            if (lopnrQuery.RecordCount() > 1) {
                number = drawFromDuplicates(lopnrQuery, tableName, fieldName);
            } else {
                if (lopnrQuery.RecordCount() == 1) {
                    number = lopnrQuery.FieldByName(QStringLiteral("COUNTER")).AsInteger() + 1;
                    lopnrQuery.Edit();
                } else {
                    lopnrQuery.Insert();
                    lopnrQuery.FieldByName(QStringLiteral("TABLENAME")).SetAsString(tableName);
                    lopnrQuery.FieldByName(QStringLiteral("FIELDNAME")).SetAsString(fieldName);
                }
                lopnrQuery.FieldByName(QStringLiteral("COUNTER")).SetAsInteger(number);
                lopnrQuery.Post();
            }
            lopnrDatabase.CommitTrans();
            if (inUse && inUse(&lopnrDatabase, number))
                continue;
            return number;
        } catch (const std::exception &) {
            if (lopnrQuery.Active())
                lopnrQuery.Cancel();
            rollbackQuietly(connection);
            WaitWithoutUserInput(CounterRetryPause());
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
