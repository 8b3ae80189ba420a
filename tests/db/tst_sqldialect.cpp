#include "db/sqldialect.h"
#include "testrunner.h"

#include <QDateTime>
#include <QSqlField>
#include <QSqlRecord>
#include <QTest>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// A column as Qt's ODBC driver describes one of SQL Server: its Qt type, its length and the ODBC
// type it reports.
QSqlField column(const QString &name, QMetaType::Type type, int length, int odbcType)
{
    QSqlField field(name, QMetaType(type), u"PATHALSODEKVALUES"_s);
    field.setLength(length);
    field.setSqlType(odbcType);
    return field;
}

// The answers table of a journal on SQL Server, with the columns an old journal adds: text,
// nvarchar(max) (Microsoft's driver: a wide text without a length), an image, a rowversion and a
// datetime.
QSqlRecord sqlServerAnswers()
{
    QSqlRecord record;
    record.append(column(u"ID"_s, QMetaType::Int, 10, 4)); // SQL_INTEGER
    record.append(column(u"PATHALSODEKLOPNR"_s, QMetaType::Int, 10, 4));
    record.append(column(u"COL1VALUE"_s, QMetaType::QString, 255, 12));         // SQL_VARCHAR
    record.append(column(u"COL2VALUE"_s, QMetaType::QString, 4000, -9));        // SQL_WVARCHAR
    record.append(column(u"ANTECKNING"_s, QMetaType::QString, 2147483647, -1)); // text
    record.append(column(u"KOMMENTAR"_s, QMetaType::QString, 0, -9));           // nvarchar(max)
    record.append(column(u"BILD"_s, QMetaType::QByteArray, 2147483647, -4));    // image
    record.append(column(u"VERSION"_s, QMetaType::QByteArray, 8, -2));          // rowversion
    record.append(column(u"ANDRAD"_s, QMetaType::QDateTime, 23, 93));           // datetime
    return record;
}

const QDateTime kChanged(QDate(2025, 3, 14), QTime(9, 26, 53, 3));

QVariantList originalValues()
{
    return {7,
            48,
            u"Nej"_s,
            u""_s,
            u"lång text"_s,
            u"lång"_s,
            QByteArray("bild"),
            QByteArray("\0\0\0\0\0\0\7\321", 8),
            kChanged};
}

QVariantList newValues()
{
    QVariantList values = originalValues();
    values[2] = u"Ja"_s;
    values[4] = u"ändrad"_s;
    return values;
}

// SQL Server's datetime keeps 1/300 second: what it stores for a time, in milliseconds.
double storedDatetime(double ms)
{
    return std::round(ms * 0.3) / 0.3;
}

} // namespace

Q_DECLARE_METATYPE(ProviderKind)

class TestSqlDialect : public QObject
{
    Q_OBJECT

private slots:
    void sqlServerUpdate_data();
    void sqlServerUpdate();
    void sqlServerDateWindowHoldsTheStoredStep();
    void sqlServerStatements();
    void otherServers_data();
    void otherServers();
};

void TestSqlDialect::sqlServerUpdate_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariantList>("values");
    const QDateTime before = kChanged.addMSecs(-4);
    const QDateTime after = kChanged.addMSecs(4);
    // Changed: COL1VALUE and the text column ANTECKNING, which is written but never compared.
    QTest::newRow("by the key")
        << QList<int>{0}
        << u"UPDATE PATHALSODEKVALUES SET [COL1VALUE] = ?, [ANTECKNING] = ? "
           "WHERE [ID] = ? AND [COL1VALUE] = ?"_s
        << QVariantList{u"Ja"_s, u"ändrad"_s, 7, u"Nej"_s};
    QTest::newRow("without a key: the short columns only")
        << QList<int>()
        << u"UPDATE PATHALSODEKVALUES SET [COL1VALUE] = ?, [ANTECKNING] = ? "
           "WHERE [ID] = ? AND [PATHALSODEKLOPNR] = ? AND [COL1VALUE] = ? AND [COL2VALUE] = ? "
           "AND [ANDRAD] >= ? AND [ANDRAD] <= ?"_s
        << QVariantList{u"Ja"_s, u"ändrad"_s, 7, 48, u"Nej"_s, u""_s, before, after};
}

// No text, ntext, image, (max) or binary column in the WHERE, which SQL Server cannot compare.
void TestSqlDialect::sqlServerUpdate()
{
    QFETCH(QList<int>, keys);
    const SqlDialect &sql = SqlDialect::Of(ProviderKind::SqlServer);
    const SqlStatement update = sql.OptimisticUpdate(u"PATHALSODEKVALUES"_s, sqlServerAnswers(),
                                                     keys, {2, 4}, originalValues(), newValues());
    QTEST(update.text, "text");
    QTEST(update.values, "values");
}

// For every step a datetime can hold within a second, read back as the driver delivers it
// (whole milliseconds): the window's ends, rounded to the stored steps as SQL Server rounds a
// bound value, still hold the stored time, both ends included.
void TestSqlDialect::sqlServerDateWindowHoldsTheStoredStep()
{
    const SqlDialect &sql = SqlDialect::Of(ProviderKind::SqlServer);
    for (int tick = 0; tick < 300; ++tick) {
        const double stored = tick / 0.3;
        const QDateTime read(QDate(2025, 3, 14), QTime(9, 26, 53).addMSecs(std::lround(stored)));
        QStringList conditions;
        QVariantList values;
        sql.AppendCondition(u"[ANDRAD]"_s, read, conditions, values);
        QCOMPARE(conditions, QStringList{u"[ANDRAD] >= ? AND [ANDRAD] <= ?"_s});
        const QDateTime second(QDate(2025, 3, 14), QTime(9, 26, 53));
        const double low = storedDatetime(second.msecsTo(values.at(0).toDateTime()));
        const double high = storedDatetime(second.msecsTo(values.at(1).toDateTime()));
        QVERIFY2(
            low <= stored + 1e-6 && stored - 1e-6 <= high,
            qPrintable(u"tick %1: %2 outside [%3, %4]"_s.arg(tick).arg(stored).arg(low).arg(high)));
    }
}

void TestSqlDialect::sqlServerStatements()
{
    const SqlDialect &sql = SqlDialect::Of(ProviderKind::SqlServer);
    QCOMPARE(sql.ParameterMarker(), u"?"_s);
    QCOMPARE(sql.QuoteName(u"odd]name"_s), u"[odd]]name]"_s);

    // The new row's own identity, in the INSERT's batch: @@IDENTITY would be an audit trigger's.
    const SqlStatement insert = sql.InsertStatement(
        u"PATHALSODEKVALUES"_s, {u"[GRUPPLOPNR]"_s, u"[VALUELOPNR]"_s}, {1, 101}, u"ID"_s);
    QCOMPARE(insert.text, u"INSERT INTO PATHALSODEKVALUES ([GRUPPLOPNR], [VALUELOPNR]) "
                          "VALUES (?, ?); SELECT SCOPE_IDENTITY()"_s);
    QCOMPARE(insert.values, QVariantList({1, 101}));
    QVERIFY(!insert.text.contains(u"@@IDENTITY"_s));
    QCOMPARE(sql.InsertStatement(u"PATHALSODEK"_s, {u"[LOPNR]"_s}, {5}, QString()).text,
             u"INSERT INTO PATHALSODEK ([LOPNR]) VALUES (?)"_s);
    QCOMPARE(sql.InsertStatement(u"T"_s, {}, {}, u"ID"_s).text,
             u"INSERT INTO T DEFAULT VALUES; SELECT SCOPE_IDENTITY()"_s);
    // A trigger runs once per statement: one row each, as triggers written for one row expect.
    QCOMPARE(sql.RowsPerInsert(5), 1);

    // Increment and read in one statement; OUTPUT goes into a table variable, since OUTPUT alone
    // is refused on a table with triggers.
    QCOMPARE(sql.IncrementCounterStatement(),
             u"DECLARE @drawn TABLE (COUNTER INT); UPDATE FIELDCOUNTERS SET COUNTER = "
             "ISNULL(COUNTER, 0) + 1 OUTPUT inserted.COUNTER INTO @drawn WHERE TABLENAME = ? AND "
             "FIELDNAME = ?; SELECT COUNTER FROM @drawn"_s);
    QCOMPARE(sql.CreateCounterStatements(),
             QStringList{u"INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) SELECT ?, ?, "
                         "1 WHERE NOT EXISTS (SELECT 1 FROM FIELDCOUNTERS WITH (UPDLOCK, HOLDLOCK) "
                         "WHERE TABLENAME = ? AND FIELDNAME = ?)"_s});
    QCOMPARE(sql.LockTimeoutStatement(kLockTimeout), u"SET LOCK_TIMEOUT 30000"_s);
    QCOMPARE(sql.SelectForUpdate(u"PATHALSODEK"_s, u"SIGNERAD"_s, u"LOPNR = ?"_s),
             u"SELECT SIGNERAD FROM PATHALSODEK WITH (UPDLOCK, ROWLOCK) WHERE LOPNR = ?"_s);
}

void TestSqlDialect::otherServers_data()
{
    QTest::addColumn<ProviderKind>("kind");
    QTest::addColumn<QString>("insert");
    QTest::addColumn<QString>("increment");
    QTest::addColumn<QStringList>("create");
    QTest::addColumn<QString>("lockTimeout");
    QTest::addColumn<QString>("selectForUpdate");
    QTest::addColumn<QString>("dateCondition");
    const QString increment = u"UPDATE FIELDCOUNTERS SET COUNTER = COALESCE(COUNTER, 0) + 1 WHERE "
                              "TABLENAME = ? AND FIELDNAME = ? RETURNING COUNTER"_s;
    const QString create = u"INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) SELECT ?, "
                           "?, 1 WHERE NOT EXISTS (SELECT 1 FROM FIELDCOUNTERS WHERE TABLENAME = "
                           "? AND FIELDNAME = ?)"_s;
    QTest::newRow("PostgreSQL")
        << ProviderKind::PostgreSql << u"INSERT INTO T (\"a\") VALUES (?) RETURNING \"id\""_s
        << increment
        << QStringList{u"LOCK TABLE FIELDCOUNTERS IN SHARE ROW EXCLUSIVE MODE"_s, create}
        << u"SET lock_timeout = 30000"_s
        << u"SELECT SIGNERAD FROM PATHALSODEK WHERE LOPNR = ? FOR UPDATE"_s
        << u"\"d\" > ? AND \"d\" < ?"_s;
    // One writer at a time holds the file: the plain statements serialise already.
    QTest::newRow("SQLite") << ProviderKind::Sqlite
                            << u"INSERT INTO T (\"a\") VALUES (?) RETURNING \"id\""_s << increment
                            << QStringList{create} << QString()
                            << u"SELECT SIGNERAD FROM PATHALSODEK WHERE LOPNR = ?"_s
                            << u"\"d\" = ?"_s;
}

void TestSqlDialect::otherServers()
{
    QFETCH(ProviderKind, kind);
    const SqlDialect &sql = SqlDialect::Of(kind);
    QCOMPARE(sql.Kind(), kind);
    QTEST(sql.InsertStatement(u"T"_s, {u"\"a\""_s}, {1}, u"id"_s).text, "insert");
    QTEST(sql.IncrementCounterStatement(), "increment");
    QTEST(sql.CreateCounterStatements(), "create");
    QTEST(sql.LockTimeoutStatement(kLockTimeout), "lockTimeout");
    QTEST(sql.SelectForUpdate(u"PATHALSODEK"_s, u"SIGNERAD"_s, u"LOPNR = ?"_s), "selectForUpdate");
    QStringList conditions;
    QVariantList values;
    sql.AppendCondition(u"\"d\""_s, kChanged, conditions, values);
    QTEST(conditions.join(u" AND "_s), "dateCondition");
    // A long text is compared by neither; a binary column never.
    QVERIFY(!sql.MayCompare(column(u"x"_s, QMetaType::QByteArray, 8, -2)));
    QVERIFY(!sql.MayCompare(column(u"x"_s, QMetaType::QString, 100000, 0)));
    QVERIFY(sql.MayCompare(column(u"x"_s, QMetaType::QString, 255, 0)));
    // Triggers run for each row, so rows go together, within SQLite's oldest 999 markers.
    QCOMPARE(sql.InsertRowsStatement(u"T"_s, {u"\"a\""_s, u"\"b\""_s}, 3).text,
             u"INSERT INTO T (\"a\", \"b\") VALUES (?, ?), (?, ?), (?, ?)"_s);
    QCOMPARE(sql.RowsPerInsert(5), 128);
    QCOMPARE(sql.RowsPerInsert(30), 33);
    QCOMPARE(sql.RowsPerInsert(2000), 1);
}

VN_REGISTER_TEST(TestSqlDialect)
#include "tst_sqldialect.moc"
