/*
 * Implements a client-side dataset over Qt SQL. Open turns the command's ":name" parameters into
 * "?" markers, runs it, and copies every result row into memory together with a copy of its
 * original values; scrolling, Locate and field access then work on that snapshot. Edits and
 * inserts change the in-memory row, and Post writes it back through the connection's SQL dialect:
 * an optimistic UPDATE that must affect exactly one row, or an INSERT that may be queued into
 * multi-row batches or re-read to pick up server-filled columns. TVNField and TVNParam are handles
 * holding the query and an index. Master/detail links reopen details when the master moves or
 * posts a change to a linking column.
 */
#include "db/vnadoquery.h"

#include "db/databaseerror.h"
#include "db/sqldialect.h"
#include "db/vnconnection.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Texts longer than this have no data size worth a limit.
constexpr int kLongColumnLength = 8000;

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

bool isIntegerType(QMetaType type)
{
    switch (type.id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool isNumeric(const QVariant &v)
{
    const int id = v.metaType().id();
    return isIntegerType(v.metaType()) || id == QMetaType::Double || id == QMetaType::Float;
}

QStringView withoutTrailingBlanks(QStringView text)
{
    while (text.endsWith(u' '))
        text.chop(1);
    return text;
}

// Decides a Locate match. Null matches only null. Two numbers compare as doubles when either is
// floating, else as 64-bit integers, so an int 5 matches a long long 5. When either side is text,
// both compare as text, case-sensitive unless asked otherwise; PartialKey only asks the field to
// start with the wanted text. Any other pair falls back to QVariant equality.
bool valuesMatch(const QVariant &field, const QVariant &wanted, LocateOptions options)
{
    if (IsSqlNull(field) || IsSqlNull(wanted))
        return IsSqlNull(field) && IsSqlNull(wanted);
    if (isNumeric(field) && isNumeric(wanted)) {
        if (field.metaType().id() == QMetaType::Double ||
            wanted.metaType().id() == QMetaType::Double ||
            field.metaType().id() == QMetaType::Float || wanted.metaType().id() == QMetaType::Float)
            return field.toDouble() == wanted.toDouble();
        return field.toLongLong() == wanted.toLongLong();
    }
    if (field.metaType().id() == QMetaType::QString ||
        wanted.metaType().id() == QMetaType::QString) {
        const Qt::CaseSensitivity cs = options.testFlag(LocateOption::CaseInsensitive)
                                           ? Qt::CaseInsensitive
                                           : Qt::CaseSensitive;
        const QString a = field.toString();
        const QString b = wanted.toString();
        if (options.testFlag(LocateOption::PartialKey))
            return a.startsWith(b, cs);
        // As the servers compare texts: trailing blanks do not count, so that a value of a
        // blank-padded CHAR column matches the text it was searched by.
        return withoutTrailingBlanks(a).compare(withoutTrailingBlanks(b), cs) == 0;
    }
    return field == wanted;
}

// Null gives an empty string. A date-time whose time is 00:00:00 prints as the date alone. Doubles
// keep 15 significant digits, so 0.1 prints as 0.1 and not as its binary expansion. Byte arrays
// are read as Latin-1.
QString displayText(const QVariant &v)
{
    if (v.isNull())
        return {};
    switch (v.metaType().id()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        return dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("yyyy-MM-dd"))
                                        : dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(v.toDouble(), 'g', 15);
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QByteArray:
        return QString::fromLatin1(v.toByteArray());
    default:
        return v.toString();
    }
}

// Null gives 0. A value that is no int but converts to a finite double inside the int range is
// rounded half away from zero: the text "2.5" gives 3, while the text "3e10" falls outside the
// range and gives 0.
int integerOf(const QVariant &v)
{
    if (v.isNull())
        return 0;
    bool ok = false;
    const int i = v.toInt(&ok);
    if (ok)
        return i;
    const double d = v.toDouble(&ok);
    return ok && std::isfinite(d) && std::abs(d) < 2147483648.0 ? static_cast<int>(std::lround(d))
                                                                : 0;
}

// Text is tried as ISO with milliseconds, then as plain ISO, then in the three space-separated
// forms. Text that fits none of them gives an invalid QDateTime, as null does.
QDateTime dateTimeOf(const QVariant &v)
{
    if (v.isNull())
        return {};
    if (v.metaType().id() == QMetaType::QString) {
        // SQLite keeps dates as text.
        const QString s = v.toString().trimmed();
        for (const auto format : {Qt::ISODateWithMs, Qt::ISODate}) {
            QDateTime dt = QDateTime::fromString(s, format);
            if (dt.isValid())
                return dt;
        }
        for (const QString &format :
             {QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"), QStringLiteral("yyyy-MM-dd HH:mm:ss"),
              QStringLiteral("yyyy-MM-dd")}) {
            QDateTime dt = QDateTime::fromString(s, format);
            if (dt.isValid())
                return dt;
        }
        return {};
    }
    return v.toDateTime();
}

// SQLite keeps dates as text and compares them as text: write the form the journal's own rows
// carry, or a date written here would sort after a later one of the same day.
QVariant sqliteDateText(const QVariant &v)
{
    // Only date-time values are rewritten, and only to whole seconds: their milliseconds are
    // dropped. Other values are bound as they are.
    if (v.isNull() || v.metaType().id() != QMetaType::QDateTime)
        return v;
    return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Strips one enclosing pair of double quotes or square brackets, so [T] and "T" both give T. Any
// other text, including a lone quote, is returned unchanged.
QString unquoted(QString identifier)
{
    if (identifier.size() >= 2 && ((identifier.startsWith(u'"') && identifier.endsWith(u'"')) ||
                                   (identifier.startsWith(u'[') && identifier.endsWith(u']'))))
        identifier = identifier.mid(1, identifier.size() - 2);
    return identifier;
}

const QString kNotOpen = QStringLiteral("Cannot perform this operation on a closed dataset");

} // namespace

// --- TVNField ---------------------------------------------------------------------------------

QString TVNField::FieldName() const
{
    return m_query->m_record.fieldName(m_index);
}

// Goes through fieldValue, which throws when the query is closed and gives an invalid QVariant
// when there is no current row.
QVariant TVNField::Value() const
{
    return m_query->fieldValue(m_index);
}

bool TVNField::IsNull() const
{
    return IsSqlNull(Value());
}

// SQLite hands date columns over as text. Those are parsed and printed again, so they show in the
// same form as a server's date-times.
QString TVNField::AsString() const
{
    const QVariant value = Value();
    if (value.metaType().id() == QMetaType::QString && m_query->m_textDateColumns.contains(m_index))
        return displayText(dateTimeOf(value));
    return displayText(value);
}

int TVNField::AsInteger() const
{
    return integerOf(Value());
}

double TVNField::AsFloat() const
{
    const QVariant v = Value();
    return v.isNull() ? 0.0 : v.toDouble();
}

QDateTime TVNField::AsDateTime() const
{
    return dateTimeOf(Value());
}

QByteArray TVNField::AsBytes() const
{
    const QVariant v = Value();
    return v.isNull() ? QByteArray() : v.toByteArray();
}

// Zero when the column's text length is unknown; see FieldDataSize.
int TVNField::DataSize() const
{
    return m_query->FieldDataSize(FieldName());
}

void TVNField::SetValue(const QVariant &value)
{
    m_query->setFieldValue(m_index, value);
}

void TVNField::SetAsString(const QString &value)
{
    SetValue(value);
}

void TVNField::SetAsInteger(int value)
{
    SetValue(value);
}

void TVNField::SetAsFloat(double value)
{
    SetValue(value);
}

void TVNField::SetAsDateTime(const QDateTime &value)
{
    // An invalid date-time is stored as null rather than as an invalid value.
    SetValue(value.isValid() ? QVariant(value) : QVariant());
}

void TVNField::SetAsBytes(const QByteArray &value)
{
    SetValue(value);
}

void TVNField::Clear()
{
    SetValue(QVariant());
}

// --- TVNParam ---------------------------------------------------------------------------------

QString TVNParam::Name() const
{
    return m_query->m_params.at(m_index).name;
}

QVariant TVNParam::Value() const
{
    return m_query->m_params.at(m_index).value;
}

QString TVNParam::AsString() const
{
    return displayText(Value());
}

int TVNParam::AsInteger() const
{
    return integerOf(Value());
}

void TVNParam::SetValue(const QVariant &value)
{
    m_query->m_params[m_index].value = value;
}

void TVNParam::SetAsString(const QString &value)
{
    SetValue(value);
}

void TVNParam::SetAsInteger(int value)
{
    SetValue(value);
}

void TVNParam::Clear()
{
    SetValue(QVariant());
}

// --- TVNAdoQuery ------------------------------------------------------------------------------

TVNAdoQuery::TVNAdoQuery(QObject *parent) : QObject(parent) {}

// Unlinks this query from its master and clears each live detail's master pointer, so no link is
// left pointing at a destroyed query. QPointer entries of details already destroyed read as null,
// hence the check.
TVNAdoQuery::~TVNAdoQuery()
{
    if (m_master)
        m_master->m_details.removeAll(QPointer<TVNAdoQuery>(this));
    for (const QPointer<TVNAdoQuery> &detail : std::as_const(m_details)) {
        if (detail)
            detail->m_master = nullptr;
    }
}

// Closes first, as the snapshot was read through the old connection. The beforeDisconnect link
// closes this query whenever its connection disconnects, and it is replaced whenever the
// connection changes.
void TVNAdoQuery::SetConnection(TVNConnection *connection)
{
    if (connection == m_connection)
        return;
    Close();
    disconnect(m_disconnectWatch);
    m_connection = connection;
    if (connection)
        m_disconnectWatch =
            connect(connection, &TVNConnection::beforeDisconnect, this, &TVNAdoQuery::Close);
}

// The lock type may change only while the query is closed.
void TVNAdoQuery::SetLockType(LockType lockType)
{
    if (Active())
        throw DatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
    m_lockType = lockType;
}

// Closes the query, forgets the cached edit table, and reparses the parameters. Values of
// parameters whose names survive the change are kept.
void TVNAdoQuery::SetSQL(const QStringList &lines)
{
    Close();
    m_sql = lines;
    m_editTable.reset();
    reparseParams();
}

void TVNAdoQuery::SQLClear()
{
    SetSQL({});
}

// Goes through SetSQL, so each added line closes the query and reparses the parameters.
void TVNAdoQuery::SQLAdd(const QString &line)
{
    QStringList lines = m_sql;
    lines.append(line);
    SetSQL(lines);
}

// Every line, the last one included, ends with a newline, which also ends a "--" comment written
// at the end of a line.
QString TVNAdoQuery::CommandText() const
{
    QString text;
    for (const QString &line : m_sql)
        text += line + u'\n';
    return text;
}

// Finds ":name" outside string literals, quoted identifiers and comments. "::" (a cast) is
// kept as it is.
TVNAdoQuery::Statement TVNAdoQuery::parsedStatement() const
{
    const QString sql = CommandText();
    Statement result;
    QString &out = result.text;
    out.reserve(sql.size());
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        // Quoted text is copied unchanged, so a colon inside it is no parameter: 'it''s :x' keeps
        // ":x". A doubled quote inside '' or "" stays inside the literal; brackets know no
        // doubling, so the first "]" ends the name.
        if (c == u'\'' || c == u'"' || c == u'[') {
            const QChar close = c == u'[' ? QChar(u']') : c;
            out += c;
            ++i;
            while (i < n) {
                out += sql.at(i);
                if (sql.at(i) == close) {
                    if (close != u']' && i + 1 < n && sql.at(i + 1) == close) {
                        out += sql.at(i + 1);
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            continue;
        }
        // A line comment is copied up to its newline, and the newline itself goes through the
        // general path below.
        if (c == u'-' && i + 1 < n && sql.at(i + 1) == u'-') {
            const qsizetype end = sql.indexOf(u'\n', i);
            const qsizetype stop = end < 0 ? n : end;
            out += QStringView(sql).mid(i, stop - i);
            i = stop;
            continue;
        }
        if (c == u'/' && i + 1 < n && sql.at(i + 1) == u'*') {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            out += QStringView(sql).mid(i, stop - i);
            i = stop;
            continue;
        }
        // A colon followed by name characters becomes "?" and its name is recorded, in order and
        // once per occurrence: "A = :id OR B = :id" gives two markers and the names [id, id]. A
        // colon followed by anything else is copied as it stands.
        if (c == u':') {
            if (i + 1 < n && sql.at(i + 1) == u':') {
                out += QLatin1String("::");
                i += 2;
                continue;
            }
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql.at(j)))
                ++j;
            if (j > i + 1) {
                result.paramNames.append(sql.mid(i + 1, j - i - 1));
                out += u'?';
                i = j;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return result;
}

// Keeps one Param per distinct name, matched case-insensitively, in the spelling of its first
// occurrence. Open binds by the statement's full name list, so a repeated name gets the same value
// at each of its markers.
void TVNAdoQuery::reparseParams()
{
    const QStringList names = parsedStatement().paramNames;
    QList<Param> params;
    for (const QString &name : names) {
        const bool seen = std::any_of(params.cbegin(), params.cend(), [&name](const Param &p) {
            return p.name.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (seen)
            continue;
        const int old = paramIndex(name);
        params.append({name, old >= 0 ? m_params.at(old).value : QVariant()});
    }
    m_params = params;
}

int TVNAdoQuery::paramIndex(const QString &name) const
{
    for (int i = 0; i < m_params.size(); ++i) {
        if (m_params.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

TVNParam TVNAdoQuery::ParamByName(const QString &name)
{
    const int index = paramIndex(name);
    if (index < 0)
        throw DatabaseError(QStringLiteral("Parameter '%1' not found").arg(name));
    return TVNParam(this, index);
}

QStringList TVNAdoQuery::ParamNames() const
{
    QStringList names;
    for (const Param &p : m_params)
        names.append(p.name);
    return names;
}

// Walks up the chain of the new master to refuse cycles. If A is B's master, then B.SetMaster on A
// is allowed, but A.SetMaster on B meets A itself and throws.
void TVNAdoQuery::SetMaster(TVNAdoQuery *master)
{
    for (TVNAdoQuery *q = master; q; q = q->m_master) {
        if (q == this)
            throw DatabaseError(QStringLiteral("Circular datalinks are not allowed"));
    }
    if (m_master)
        m_master->m_details.removeAll(QPointer<TVNAdoQuery>(this));
    m_master = master;
    if (master)
        master->m_details.append(QPointer<TVNAdoQuery>(this));
}

// While the master is open and has a column of the parameter's name, that column's value in the
// master's current row wins over the parameter's own value.
QVariant TVNAdoQuery::paramValueForOpen(const QString &name) const
{
    if (m_master && m_master->Active() && m_master->HasField(name))
        return m_master->fieldValue(m_master->fieldIndex(name));
    const int index = paramIndex(name);
    return index >= 0 ? m_params.at(index).value : QVariant();
}

// Details are told directly, not through the signals, so that a failure to re-read reaches
// whoever moved the master. A detail's pending edit is posted first, as moving it would.
// After a post only details whose parameters come from a changed column re-read.
void TVNAdoQuery::refreshDetails(const QStringList *changedColumns)
{
    // Works on a copy of the list, as reopening a detail emits signals whose handlers could change
    // the links of this query.
    const QList<QPointer<TVNAdoQuery>> details = m_details;
    for (const QPointer<TVNAdoQuery> &detail : details) {
        if (!detail || !detail->Active())
            continue;
        // A null list reopens every open detail. A given list reopens only details with a
        // parameter named like a changed column, compared case-insensitively; an empty list
        // reopens none.
        if (changedColumns) {
            const QStringList params = detail->ParamNames();
            const bool linked = std::any_of(params.cbegin(), params.cend(), [&](const QString &p) {
                return changedColumns->contains(p, Qt::CaseInsensitive);
            });
            if (!linked)
                continue;
        }
        detail->checkBrowseMode();
        detail->Close();
        detail->Open();
    }
}

// Tells the connection about the failure and then throws, so it never returns to its caller.
void TVNAdoQuery::fail(const QSqlError &error)
{
    if (m_connection)
        m_connection->NoteFailure(error);
    throw DatabaseError(DatabaseErrorText(error));
}

void TVNAdoQuery::execPrepared(QSqlQuery &query, const Statement &statement,
                               const QVariantList &values)
{
    query.setForwardOnly(true);
    if (values.isEmpty()) {
        // Nothing to bind: sent as it stands, where preparing would cost PostgreSQL's driver two
        // more round trips.
        if (!query.exec(statement.text))
            fail(query.lastError());
        return;
    }
    if (!query.prepare(statement.text))
        fail(query.lastError());
    bindAndExec(query, values);
}

// The connection keeps one prepared query per statement text. The scope guard unbinds every value
// on the way out, also when bindAndExec throws.
QSqlQuery &TVNAdoQuery::execKept(const QString &statement, const QVariantList &values)
{
    QSqlError error;
    QSqlQuery *query = m_connection->KeptQuery(statement, &error);
    if (!query)
        fail(error);
    // A kept query outlives the patient: it keeps no answer of theirs, failed or not.
    const auto forgetValues = qScopeGuard([query, count = values.size()] {
        for (int i = 0; i < count; ++i)
            query->bindValue(i, QVariant());
    });
    bindAndExec(*query, values);
    return *query;
}

// Values are bound by position in the order of the markers. On SQLite, date-times are bound as
// text via sqliteDateText.
void TVNAdoQuery::bindAndExec(QSqlQuery &query, const QVariantList &values)
{
    const bool textDates = query.driver() && query.driver()->dbmsType() == QSqlDriver::SQLite;
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &value = values.at(i);
        query.bindValue(i, textDates ? sqliteDateText(value) : value);
    }
    if (!query.exec())
        fail(query.lastError());
}

// Does nothing when the query is already open; the snapshot is only read again after a Close.
void TVNAdoQuery::Open()
{
    if (Active())
        return;
    if (!m_connection || !m_connection->Connected())
        throw DatabaseError(QStringLiteral("Missing Connection or ConnectionString"));
    const Statement statement = parsedStatement();
    QVariantList values;
    for (const QString &name : statement.paramNames)
        values.append(paramValueForOpen(name));

    std::optional<QSqlQuery> ownQuery;
    // A fresh query runs the statement when kept prepared statements are off or there is nothing
    // to bind; otherwise the connection's kept query for this text does.
    if (!m_keepPrepared || statement.paramNames.isEmpty()) {
        ownQuery.emplace(m_connection->Database());
        execPrepared(*ownQuery, statement, values);
    }
    QSqlQuery &query = ownQuery ? *ownQuery : execKept(statement.text, values);
    // The statement is finished before throwing, so a command without a result set leaves nothing
    // open.
    if (!query.isSelect()) {
        query.finish();
        throw DatabaseError(QStringLiteral("CommandText does not return a result set"));
    }
    QSqlRecord record = query.record();
    std::vector<Row> rows;
    const int columns = record.count();
    while (query.next()) {
        Row row;
        row.values.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row.values.append(query.value(c));
        // The original values are what the optimistic UPDATE later compares against, and what
        // Cancel restores.
        row.original = row.values;
        row.assigned.assign(static_cast<size_t>(columns), false);
        rows.push_back(std::move(row));
    }
    // A statement left open would keep a read lock on SQLite.
    const QSqlError readError = query.lastError();
    query.finish();
    // The read error is raised only after finish, so a failed read leaves no statement open.
    if (readError.isValid())
        fail(readError);

    m_record = record;
    m_fieldIndex.clear();
    // Both the lower-case and the upper-case name are keys, so fieldIndex finds such names without
    // lower-casing them. A mixed-case name still needs the lower-case fall-back.
    for (int c = 0; c < columns; ++c) {
        // Upper case too, as the journal's columns are named: those are found as asked.
        m_fieldIndex.insert(record.fieldName(c).toLower(), c);
        m_fieldIndex.insert(record.fieldName(c).toUpper(), c);
    }
    m_rows = std::move(rows);
    m_keyColumns.reset();
    m_dataSizes.clear();
    m_textDateColumns.clear();
    m_sqliteTypes.clear();
    // The types are fetched once per open. Columns whose declared type contains "date" or "time",
    // such as DATETIME or TIMESTAMP, are marked as text dates.
    if (m_connection->Kind() == ProviderKind::Sqlite) {
        static const QRegularExpression dateType(QStringLiteral("date|time"),
                                                 QRegularExpression::CaseInsensitiveOption);
        m_sqliteTypes = declaredSqliteTypes();
        for (int c = 0; c < columns; ++c) {
            if (m_sqliteTypes.value(record.fieldName(c).toLower()).contains(dateType))
                m_textDateColumns.append(c);
        }
    }
    // Positioned on the first row, or on -1 when there is none. BOF is always set, and EOF only
    // when the snapshot is empty. Details are refreshed before afterOpen is emitted.
    m_state = DataSetState::Browse;
    m_current = m_rows.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.empty();
    refreshDetails();
    Q_EMIT afterOpen();
}

void TVNAdoQuery::Close()
{
    if (!Active())
        return;
    m_state = DataSetState::Inactive;
    m_rows.clear();
    m_record.clear();
    m_fieldIndex.clear();
    m_current = -1;
    m_bof = true;
    m_eof = true;
    m_keyColumns.reset();
    m_dataSizes.clear();
    // Queued rows are dropped, and the flag makes the next FlushInserts report the loss rather
    // than lose the rows silently.
    if (m_queuedInserts) {
        m_queuedInserts.reset();
        m_queuedInsertsLost = true;
    }
    Q_EMIT afterClose();
}

int TVNAdoQuery::ExecSQL()
{
    if (!m_connection || !m_connection->Connected())
        throw DatabaseError(QStringLiteral("Missing Connection or ConnectionString"));
    const Statement statement = parsedStatement();
    QVariantList values;
    for (const QString &name : statement.paramNames)
        values.append(paramValueForOpen(name));
    // Queued rows are sent first, so the server has them before this statement runs.
    sendQueuedInserts();
    m_connection->EnsureWriteTransaction();
    QSqlQuery query(m_connection->Database());
    execPrepared(query, statement, values);
    // Qt gives -1 here when the driver cannot tell how many rows were affected.
    const int affected = query.numRowsAffected();
    query.finish();
    return affected;
}

void TVNAdoQuery::requireActive() const
{
    if (!Active())
        throw DatabaseError(kNotOpen);
}

void TVNAdoQuery::requireEditable() const
{
    requireActive();
    if (m_lockType == LockType::ReadOnly)
        throw DatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
}

// Any move posts a pending edit first, so scrolling saves the current row implicitly and may throw
// as Post does.
void TVNAdoQuery::checkBrowseMode()
{
    requireActive();
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        Post();
}

// Details are refreshed and afterScroll is emitted only when the index actually changes.
void TVNAdoQuery::setPosition(int row)
{
    const bool moved = row != m_current;
    m_current = row;
    if (moved) {
        refreshDetails();
        Q_EMIT afterScroll();
    }
}

void TVNAdoQuery::First()
{
    checkBrowseMode();
    m_bof = true;
    m_eof = m_rows.empty();
    setPosition(m_rows.empty() ? -1 : 0);
}

void TVNAdoQuery::Last()
{
    checkBrowseMode();
    m_eof = true;
    m_bof = m_rows.empty();
    setPosition(static_cast<int>(m_rows.size()) - 1);
}

void TVNAdoQuery::Next()
{
    checkBrowseMode();
    if (m_current + 1 < static_cast<int>(m_rows.size())) {
        m_bof = false;
        m_eof = false;
        setPosition(m_current + 1);
    } else {
        // On the last row, Next only sets EOF: the position, and with it RecNo, stays.
        m_eof = true;
    }
}

void TVNAdoQuery::Prior()
{
    checkBrowseMode();
    if (m_current > 0) {
        m_bof = false;
        m_eof = false;
        setPosition(m_current - 1);
    } else {
        m_bof = true;
    }
}

// One-based: the first row gives 1, and no current row or a closed query gives 0.
int TVNAdoQuery::RecNo() const
{
    return Active() && m_current >= 0 ? m_current + 1 : 0;
}

int TVNAdoQuery::RecordCount() const
{
    return static_cast<int>(m_rows.size());
}

bool TVNAdoQuery::IsEmpty() const
{
    return m_rows.empty();
}

// The names are split at ";" and trimmed, and there must be as many values as names. The first
// matching row in snapshot order becomes current. When no row matches, the position and the
// BOF/EOF flags stay as they were, but a pending edit has already been posted.
bool TVNAdoQuery::Locate(const QString &fieldNames, const QVariantList &values,
                         LocateOptions options)
{
    checkBrowseMode();
    const QStringList names = fieldNames.split(u';', Qt::SkipEmptyParts);
    if (names.size() != values.size())
        throw DatabaseError(
            QStringLiteral("Locate: %1 fields but %2 values").arg(names.size()).arg(values.size()));
    QList<int> columns;
    for (const QString &name : names) {
        const int index = fieldIndex(name.trimmed());
        if (index < 0)
            throw DatabaseError(QStringLiteral("Field '%1' not found").arg(name.trimmed()));
        columns.append(index);
    }
    for (size_t r = 0; r < m_rows.size(); ++r) {
        bool all = true;
        for (int k = 0; k < columns.size() && all; ++k)
            all = valuesMatch(m_rows[r].values.at(columns.at(k)), values.at(k), options);
        if (all) {
            m_bof = false;
            m_eof = false;
            setPosition(static_cast<int>(r));
            return true;
        }
    }
    return false;
}

bool TVNAdoQuery::Locate(const QString &fieldName, const QVariant &value, LocateOptions options)
{
    return Locate(fieldName, QVariantList{value}, options);
}

// "AMOUNT" or "amount" are found directly; "Amount" is found through the lower-case fall-back. An
// unknown name gives -1.
int TVNAdoQuery::fieldIndex(const QString &name) const
{
    // A page's save asks a few names thousands of times; lower-casing each would cost more
    // than all the rest of the look-up.
    if (const auto asked = m_fieldIndex.constFind(name); asked != m_fieldIndex.cend())
        return *asked;
    return m_fieldIndex.value(name.toLower(), -1);
}

bool TVNAdoQuery::HasField(const QString &name) const
{
    return fieldIndex(name) >= 0;
}

QStringList TVNAdoQuery::FieldNames() const
{
    QStringList names;
    for (int c = 0; c < m_record.count(); ++c)
        names.append(m_record.fieldName(c));
    return names;
}

TVNField TVNAdoQuery::FieldByName(const QString &name)
{
    const int index = fieldIndex(name);
    if (index < 0)
        throw DatabaseError(Active() ? QStringLiteral("Field '%1' not found").arg(name) : kNotOpen);
    return TVNField(this, index);
}

// Throws when the query is closed. Without a current row, for example on an empty result, it gives
// an invalid QVariant.
QVariant TVNAdoQuery::fieldValue(int index) const
{
    if (!Active())
        throw DatabaseError(kNotOpen);
    if (m_current < 0 || m_current >= static_cast<int>(m_rows.size()))
        return {};
    return m_rows[static_cast<size_t>(m_current)].values.at(index);
}

// Marks the column as assigned. Only assigned columns go into an INSERT, and only assigned ones
// that differ from the original go into an UPDATE.
void TVNAdoQuery::setFieldValue(int index, const QVariant &value)
{
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        throw DatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    Row &row = m_rows[static_cast<size_t>(m_current)];
    row.values[index] = value;
    row.assigned[static_cast<size_t>(index)] = true;
}

// Text columns with a known length give their length plus one: VARCHAR(50) gives 51. Zero means
// unknown, or a length of 8,000,000 or more. The result is cached per column and cleared by Open
// and Close.
int TVNAdoQuery::FieldDataSize(const QString &name)
{
    const int index = fieldIndex(name);
    if (index < 0)
        throw DatabaseError(Active() ? QStringLiteral("Field '%1' not found").arg(name) : kNotOpen);
    if (const auto cached = m_dataSizes.constFind(index); cached != m_dataSizes.cend())
        return *cached;
    const QSqlField field = m_record.field(index);
    int length = field.metaType().id() == QMetaType::QString ? field.length() : -1;
    // The pattern accepts forms such as "nvarchar(50)", "national character varying (50)" or
    // "char(10)", reading the number in the parentheses.
    if (length <= 0 && m_connection && m_connection->Kind() == ProviderKind::Sqlite) {
        // The SQLite driver reports no lengths; the declared type in the schema has it.
        static const QRegularExpression declared(
            QStringLiteral(
                R"(^\s*(?:national\s+)?(?:n?var)?n?char(?:acter)?(?:\s+varying)?\s*\(\s*(\d+)\s*\))"),
            QRegularExpression::CaseInsensitiveOption);
        const auto m = declared.match(m_sqliteTypes.value(field.name().toLower()));
        if (m.hasMatch())
            length = m.captured(1).toInt();
    }
    const int size = length > 0 && length < kLongColumnLength * 1000 ? length + 1 : 0;
    m_dataSizes.insert(index, size);
    return size;
}

// On an empty snapshot, Edit turns into Insert, since there is no row to edit.
void TVNAdoQuery::Edit()
{
    requireEditable();
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        return;
    if (m_rows.empty()) {
        Insert();
        return;
    }
    m_state = DataSetState::Edit;
}

TVNAdoQuery::Row TVNAdoQuery::blankRow() const
{
    Row row;
    const int columns = m_record.count();
    for (int c = 0; c < columns; ++c)
        row.values.append(QVariant());
    row.original = row.values;
    row.assigned.assign(static_cast<size_t>(columns), false);
    return row;
}

// The blank row goes before the current row, or at index 0 when there is none. The old position is
// remembered so that Cancel can go back to it.
void TVNAdoQuery::Insert()
{
    requireEditable();
    checkBrowseMode();
    Row row = blankRow();
    const int at = m_current < 0 ? 0 : m_current;
    m_rowBeforeInsert = m_current;
    m_rows.insert(m_rows.begin() + at, std::move(row));
    m_state = DataSetState::Insert;
    m_bof = false;
    m_eof = false;
    // -1 makes setPosition see a move even when the new row takes the old current index, so
    // details and listeners hear of the new row.
    m_current = -1;
    setPosition(at);
}

void TVNAdoQuery::Append()
{
    requireEditable();
    checkBrowseMode();
    Row row = blankRow();
    m_rowBeforeInsert = m_current;
    m_rows.push_back(std::move(row));
    m_state = DataSetState::Insert;
    m_bof = false;
    m_eof = false;
    m_current = -1;
    setPosition(static_cast<int>(m_rows.size()) - 1);
}

// Cancel in Edit restores the original values and clears the assigned marks. Cancel in Insert
// removes the blank row and returns to the row current before it.
void TVNAdoQuery::Cancel()
{
    if (m_state == DataSetState::Edit) {
        Row &row = m_rows[static_cast<size_t>(m_current)];
        row.values = row.original;
        std::fill(row.assigned.begin(), row.assigned.end(), false);
        m_state = DataSetState::Browse;
    } else if (m_state == DataSetState::Insert) {
        m_rows.erase(m_rows.begin() + m_current);
        m_state = DataSetState::Browse;
        const int count = static_cast<int>(m_rows.size());
        // The remembered row is clamped to the last remaining one. It is -1 when the snapshot was
        // empty, which leaves no current row and sets both BOF and EOF.
        int back = m_rowBeforeInsert;
        if (back >= count)
            back = count - 1;
        m_bof = count == 0 || back <= 0;
        m_eof = count == 0;
        m_current = -2; // makes setPosition report the move
        setPosition(back);
    }
}

// The columns' types as the schema of the query's table declares them, by lower-case name.
QHash<QString, QString> TVNAdoQuery::declaredSqliteTypes() const
{
    QHash<QString, QString> types;
    const QString table = editTable();
    // Without a single table, or without a connection, no types are known, and FieldDataSize and
    // the text-date marks get nothing.
    if (table.isEmpty() || !m_connection)
        return types;
    QSqlQuery info(m_connection->Database());
    info.prepare(QStringLiteral("SELECT name, type FROM pragma_table_info(?)"));
    info.addBindValue(unquoted(table));
    if (info.exec()) {
        while (info.next())
            types.insert(info.value(0).toString().toLower(), info.value(1).toString());
    }
    info.finish();
    return types;
}

// The table of an editable query: the one of its "SELECT * FROM T ..." statement.
QString TVNAdoQuery::editTable() const
{
    // Asked at every post; the statement changes only through SetSQL.
    if (!m_editTable)
        m_editTable = tableOfStatement();
    return *m_editTable;
}

// Only "SELECT * FROM name ..." yields a table: "SELECT * FROM ORDERS WHERE ID = ?" gives ORDERS.
QString TVNAdoQuery::tableOfStatement() const
{
    static const QRegularExpression single(
        QStringLiteral(R"(^\s*select\s+\*\s+from\s+([A-Za-z_][\w$#.]*|"[^"]+"|\[[^\]]+\])(.*)$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression joined(
        QStringLiteral(R"(^\s*(,|join\b|inner\b|left\b|right\b|full\b|cross\b|natural\b))"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = single.match(CommandText());
    // When the text after the name starts with a comma or a join keyword, the result is empty, and
    // Post then refuses to write.
    if (!m.hasMatch() || joined.match(m.captured(2)).hasMatch())
        return {};
    return m.captured(1);
}

bool TVNAdoQuery::mayCompare(int index) const
{
    return dialect().MayCompare(m_record.field(index));
}

const SqlDialect &TVNAdoQuery::dialect() const
{
    return SqlDialect::Of(m_connection ? m_connection->Kind() : ProviderKind::Unknown);
}

// The key columns of the table where it has a key that the result holds; otherwise none.
QList<int> TVNAdoQuery::keyColumns()
{
    // Cached until the next Open or Close. Without a primary index the list stays empty.
    if (!m_keyColumns) {
        QList<int> keys;
        QString table = editTable();
        // PostgreSQL folds unquoted names to lower case; its driver looks the name up as given.
        if (m_connection->Kind() == ProviderKind::PostgreSql && unquoted(table) == table)
            table = table.toLower();
        const QSqlIndex index = m_connection->PrimaryIndex(table);
        for (int i = 0; i < index.count(); ++i) {
            const int column = fieldIndex(index.fieldName(i));
            if (column < 0) {
                // Keys are all or nothing: when one key column is missing from the result, none is
                // used, and updates compare the other columns instead.
                keys.clear();
                break;
            }
            keys.append(column);
        }
        m_keyColumns = keys;
    }
    return *m_keyColumns;
}

// Post checks its state first. It collects changed column names only when details exist, writes
// the row, then makes the written values the new originals, clears the assigned marks, returns to
// Browse, and refreshes the linked details.
void TVNAdoQuery::Post()
{
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        throw DatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    if (!m_connection || !m_connection->Connected())
        throw DatabaseError(QStringLiteral("Missing Connection or ConnectionString"));
    const QString table = editTable();
    if (table.isEmpty())
        throw DatabaseError(
            QStringLiteral("Insufficient base table information for updating or refreshing"));
    Row &row = m_rows[static_cast<size_t>(m_current)];
    // Only detail queries ask which columns changed; a save posts dozens of rows without any.
    QStringList changed;
    for (int c = 0; c < m_record.count() && !m_details.isEmpty(); ++c) {
        if (row.assigned[static_cast<size_t>(c)])
            changed.append(m_record.fieldName(c));
    }
    if (m_state == DataSetState::Insert) {
        postInsert(row, table);
    } else {
        // Queued inserts go first, as the UPDATE may look for a row still waiting in the queue.
        sendQueuedInserts();
        postUpdate(row, table);
    }
    // Reached only when the write did not throw. After a failure the row stays in Edit or Insert
    // with its values, for the caller to retry or Cancel.
    row.original = row.values;
    std::fill(row.assigned.begin(), row.assigned.end(), false);
    m_state = DataSetState::Browse;
    refreshDetails(&changed);
}

// Writes only the assigned columns. When a column is left unassigned the server fills it, and the
// row is read back so a later UPDATE can find it.
void TVNAdoQuery::postInsert(Row &row, const QString &table)
{
    const SqlDialect &sql = dialect();
    QStringList columns;
    QVariantList values;
    for (int c = 0; c < m_record.count(); ++c) {
        if (!row.assigned[static_cast<size_t>(c)])
            continue;
        columns.append(sql.QuoteName(m_record.fieldName(c)));
        values.append(row.values.at(c));
    }
    // Columns left to the server (identity keys, defaults, timestamps, computed columns) are
    // known only from the stored row; the next UPDATE of the row looks for it by them.
    bool serverFilled = false;
    for (int c = 0; c < m_record.count() && !serverFilled; ++c)
        serverFilled = !row.assigned[static_cast<size_t>(c)];
    // Keys are asked for only when a column is left to the server.
    const QList<int> keys = serverFilled ? keyColumns() : QList<int>();
    const bool keyWritten = !keys.isEmpty() && std::all_of(keys.cbegin(), keys.cend(), [&](int c) {
        return row.assigned[static_cast<size_t>(c)];
    });
    // The server's identity is asked for only for a single integer key that was not written.
    const bool wantIdentity = keys.size() == 1 && !keyWritten && isIntegerColumn(keys.first());

    m_connection->EnsureWriteTransaction();
    // Batching applies only to rows that need no identity and have no server-filled column, and
    // only where the dialect allows more than one row per INSERT.
    if (!wantIdentity && !serverFilled && m_batchingInserts &&
        sql.RowsPerInsert(columns.size()) > 1) {
        queueInsert(table, columns, values);
        return;
    }
    const SqlStatement insert = sql.InsertStatement(
        table, columns, values, wantIdentity ? m_record.fieldName(keys.first()) : QString());
    if (!wantIdentity) {
        execKept(insert.text, insert.values).finish();
        // With a server-filled column, the stored row is found by the key when it was written,
        // else by the comparable written columns.
        if (serverFilled)
            rereadInserted(row, table, keyWritten ? keys : writtenColumns(row), {});
        return;
    }
    QSqlQuery query(m_connection->Database());
    execPrepared(query, {insert.text, {}}, insert.values);
    // The identity comes as a result set, after the row counts of the statement (and of any
    // trigger it fired) where the server sends those.
    while (!query.isSelect() && query.nextResult()) {
    }
    QVariant insertId;
    // The first column of the first row of the first result set is taken as the identity, when it
    // converts to a 64-bit integer.
    if (query.isSelect() && query.next()) {
        bool ok = false;
        const qlonglong id = query.value(0).toLongLong(&ok);
        if (ok)
            insertId = id;
    }
    query.finish();
    // The identity is checked against the written values too.
    if (insertId.isValid() &&
        rereadInserted(row, table, writtenColumns(row), {{keys.first(), insertId}}))
        return;
    // Without an identity, or when no row matches it together with the written values, the row is
    // looked up by its written columns alone.
    rereadInserted(row, table, writtenColumns(row), {});
}

// Leftovers of an earlier batch are sent first, and any earlier loss is forgotten.
void TVNAdoQuery::BeginInsertBatch()
{
    sendQueuedInserts();
    m_batchingInserts = true;
    m_queuedInsertsLost = false;
}

// Ends batching. If Close dropped queued rows since BeginInsertBatch, it throws once, the flag
// being reset by the exchange; otherwise it sends the queue.
void TVNAdoQuery::FlushInserts()
{
    m_batchingInserts = false;
    if (std::exchange(m_queuedInsertsLost, false))
        throw DatabaseError(QStringLiteral("Rows to insert were dropped when the query closed"));
    sendQueuedInserts();
}

void TVNAdoQuery::DiscardInserts()
{
    m_batchingInserts = false;
    m_queuedInsertsLost = false;
    m_queuedInserts.reset();
}

// A batch holds one table and one column list. A row for a different table or a different set of
// columns sends the current batch first. Values are kept flat, row after row.
void TVNAdoQuery::queueInsert(const QString &table, const QStringList &columns,
                              const QVariantList &values)
{
    if (m_queuedInserts &&
        (m_queuedInserts->table != table || m_queuedInserts->columns != columns))
        sendQueuedInserts();
    if (!m_queuedInserts)
        m_queuedInserts = QueuedInserts{table, columns, {}, 0};
    m_queuedInserts->values.append(values);
    ++m_queuedInserts->rows;
}

// Sends the queue in chunks of at most RowsPerInsert rows. With 25 rows of 4 columns and 10 rows
// per statement, the statements carry 10, 10 and 5 rows, with values 0–39, 40–79 and 80–99.
void TVNAdoQuery::sendQueuedInserts()
{
    if (!m_queuedInserts)
        return;
    // Taken first: after a failure nothing is left to be sent twice; the caller rolls back.
    const QueuedInserts queued = std::move(*m_queuedInserts);
    m_queuedInserts.reset();
    const SqlDialect &sql = dialect();
    const qsizetype perRow = queued.columns.size();
    const qsizetype most = sql.RowsPerInsert(perRow);
    m_connection->EnsureWriteTransaction();
    for (qsizetype sent = 0; sent < queued.rows;) {
        // A questionnaire's answers in one statement. A kiosk's batches come in a few sizes
        // (a new declaration's, a few changed answers), whose statements the connection keeps.
        const qsizetype rows = std::min(most, queued.rows - sent);
        const SqlStatement insert = sql.InsertRowsStatement(queued.table, queued.columns, rows);
        execKept(insert.text, queued.values.mid(sent * perRow, rows * perRow)).finish();
        sent += rows;
    }
}

// The written columns that can find a row by their values: no large objects, and no floating
// point numbers, which a server may store rounded.
QList<int> TVNAdoQuery::writtenColumns(const Row &row) const
{
    // Only assigned columns count; a column the dialect may not compare, or one holding a float or
    // double, is left out.
    QList<int> columns;
    for (int c = 0; c < m_record.count(); ++c) {
        const int type = m_record.field(c).metaType().id();
        if (row.assigned[static_cast<size_t>(c)] && mayCompare(c) && type != QMetaType::Double &&
            type != QMetaType::Float)
            columns.append(c);
    }
    return columns;
}

bool TVNAdoQuery::isIntegerColumn(int index) const
{
    return isIntegerType(m_record.field(index).metaType());
}

// Takes the stored row into the snapshot: the one whose `columns` hold the row's values and
// whose `known` columns hold the given ones. False, leaving the row as written, when there is
// no condition or no such row.
bool TVNAdoQuery::rereadInserted(Row &row, const QString &table, const QList<int> &columns,
                                 const QList<std::pair<int, QVariant>> &known)
{
    // With no condition at all, nothing is read, and the row keeps its written values.
    if (columns.isEmpty() && known.isEmpty())
        return false;
    const SqlDialect &sql = dialect();
    QStringList conditions;
    QVariantList values;
    const auto condition = [&](int c, const QVariant &value) {
        sql.AppendCondition(sql.QuoteName(m_record.fieldName(c)), value, conditions, values);
    };
    // Known values come first, then the written columns, so the conditions and their values stay
    // in the same order.
    for (const auto &[c, value] : known)
        condition(c, value);
    for (int c : columns)
        condition(c, row.values.at(c));
    Statement statement;
    statement.text = QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE ") +
                     conditions.join(QStringLiteral(" AND "));
    QSqlQuery query(m_connection->Database());
    execPrepared(query, statement, values);
    // Rows alike in every written column are alike to every later search too: the first will do.
    const bool found = query.next();
    if (found) {
        const QSqlRecord stored = query.record();
        for (int c = 0; c < m_record.count(); ++c) {
            // Columns are matched by name, and a column missing from the stored row keeps its
            // written value.
            const int s = stored.indexOf(m_record.fieldName(c));
            if (s >= 0)
                row.values[c] = query.value(s);
        }
    } else if (query.lastError().isValid()) {
        fail(query.lastError());
    }
    query.finish();
    return found;
}

// A column counts as changed when it was assigned and differs from the original, with null checked
// through IsSqlNull: setting 1 over 1, or a null QString over null, changes nothing. With no
// change, no statement is sent.
void TVNAdoQuery::postUpdate(Row &row, const QString &table)
{
    QList<int> changed;
    for (int c = 0; c < m_record.count(); ++c) {
        const bool valueNull = IsSqlNull(row.values.at(c));
        const bool differs = valueNull != IsSqlNull(row.original.at(c)) ||
                             (!valueNull && row.values.at(c) != row.original.at(c));
        if (row.assigned[static_cast<size_t>(c)] && differs)
            changed.append(c);
    }
    if (changed.isEmpty())
        return;
    const SqlStatement update = dialect().OptimisticUpdate(table, m_record, keyColumns(), changed,
                                                           row.original, row.values);
    m_connection->EnsureWriteTransaction();
    QSqlQuery &query = execKept(update.text, update.values);
    const int affected = query.numRowsAffected();
    query.finish();
    // No row affected means that the compared values no longer match what is stored, so the row
    // was changed or deleted since it was read; more than one means the WHERE does not pick out a
    // single row.
    if (affected == 0)
        throw DatabaseError(kRowConflictMessage);
    if (affected > 1)
        throw DatabaseError(QStringLiteral("Key column information is insufficient or incorrect. "
                                           "Too many rows were affected by update"));
}
