/*
 * Checks an init string by taking the kiosk's own path to the server, and gathers what it found
 * for display. TestDataLink fills the result step by step: login, driver, connection description,
 * then server version. When a step throws, the fields set before it still reach DataLinkTestReport
 * beside the error. Passwords are masked before they are stored in the result.
 */
#include "db/datalinktest.h"

#include "db/connectionsetup.h"
#include "db/databaseerror.h"
#include "db/providermapping.h"
#include "db/vnconnection.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace {

const QString kMask = QStringLiteral("****");

QString maskedOdbc(const QString &odbc)
{
    // PWD=value; or PWD={value with "}" doubled};
    static const QRegularExpression password(QStringLiteral(R"((PWD=)(\{(?:[^}]|\}\})*\}|[^;]*))"),
                                             QRegularExpression::CaseInsensitiveOption);
    // "\1" keeps the key in the case it was written, and every PWD in the string is masked. For
    // example, UID=sa;PWD={a}}b}; becomes UID=sa;PWD=****;.
    QString text = odbc;
    return text.replace(password, QStringLiteral("\\1") + kMask);
}

QString describe(const ConnectionTarget &target)
{
    // Any ODBC target, including PostgreSQL through ODBC, is shown as its masked ODBC string.
    if (target.driver == u"QODBC")
        return maskedOdbc(target.databaseName);
    switch (target.kind) {
    case ProviderKind::SqlServer:
        return maskedOdbc(target.databaseName);
    case ProviderKind::Sqlite:
        return target.databaseName;
    case ProviderKind::PostgreSql:
    case ProviderKind::Unknown:
        break;
    }
    QString text = QStringLiteral("host=") + target.hostName;
    // The port is shown only when it is above zero, and the password only as the mask and only
    // when there is one.
    if (target.port > 0)
        text += QStringLiteral(" port=%1").arg(target.port);
    text += QStringLiteral(" dbname=") + target.databaseName + QStringLiteral(" user=")
            + target.userName;
    if (!target.password.isEmpty())
        text += QStringLiteral(" password=") + kMask;
    return text;
}

QString driverOf(const ConnectionTarget &target)
{
    if (target.driver != u"QODBC")
        return target.driver;
    // The name is read from a leading DRIVER={...} and its "}}" undoubled.
    // DRIVER={FreeTDS};SERVER=x gives "QODBC med ODBC-drivrutinen FreeTDS"; without a match the
    // name is empty.
    static const QRegularExpression driver(QStringLiteral(R"(^DRIVER=\{((?:[^}]|\}\})*)\})"));
    const QString name = driver.match(target.databaseName).captured(1).replace(
        QStringLiteral("}}"), QStringLiteral("}"));
    return target.driver + QStringLiteral(" med ODBC-drivrutinen ") + name;
}

QString loginText(LoginSource source, const TDBConnection &db)
{
    switch (source) {
    case LoginSource::Integrated:
        return QStringLiteral("Windows-inloggning (Integrated Security=SSPI)");
    case LoginSource::DataLink:
        return QStringLiteral("användaren ") + db.Username + QStringLiteral(" ur datalänken");
    case LoginSource::StoredLogin:
        return QStringLiteral("användaren ") + db.Username
               + QStringLiteral(" ur VENNICUSER (dekrypterad)");
    case LoginSource::Fallback:
        return QStringLiteral("reservinloggningen ") + db.Username
               + QStringLiteral(": VENNICUSER kunde inte läsas eller dekrypteras");
    }
    return {};
}

QString versionQuery(ProviderKind kind)
{
    switch (kind) {
    case ProviderKind::SqlServer:
        return QStringLiteral("SELECT @@VERSION");
    case ProviderKind::PostgreSql:
        return QStringLiteral("SELECT version()");
    case ProviderKind::Sqlite:
        return QStringLiteral("SELECT 'SQLite ' || sqlite_version()");
    case ProviderKind::Unknown:
        break;
    }
    // Unknown gets an empty statement, so the query fails and its error text becomes
    // serverVersion.
    return {};
}

} // namespace

DataLinkTestResult TestDataLink(const QString &connectionString)
{
    DataLinkTestResult result;
    try {
        QString completed = connectionString;
        TDBConnection db;
        // The completed string, not the one given, is what the mapping and the connection use. The
        // test therefore sees any login the completion adds.
        const LoginSource source = CompleteConnectionString(completed, db, QString(), QString());
        result.login = loginText(source, db);
        const ConnectionTarget target = ConnectionTargetOf(completed);
        result.driver = driverOf(target);
        result.connection = describe(target);
        TVNConnection connection;
        connection.Open(completed);
        QSqlQuery query(connection.Database());
        // A failed version query still counts as connected, because Open has not thrown; the
        // driver's error stands in the version line.
        if (query.exec(versionQuery(target.kind)) && query.next())
            result.serverVersion = query.value(0).toString().trimmed();
        else
            result.serverVersion = DatabaseErrorText(query.lastError());
        result.connected = true;
    } catch (const std::exception &error) {
        // Only std::exception is caught, and its what() is read as UTF-8.
        result.error = QString::fromUtf8(error.what());
    }
    return result;
}

QString DataLinkTestReport(const DataLinkTestResult &result)
{
    QStringList lines;
    if (!result.driver.isEmpty())
        lines.append(QStringLiteral("Drivrutin: ") + result.driver);
    if (!result.connection.isEmpty())
        lines.append(QStringLiteral("Anslutning: ") + result.connection);
    if (!result.login.isEmpty())
        lines.append(QStringLiteral("Inloggning: ") + result.login);
    if (result.connected)
        lines.append(QStringLiteral("Serverns version: ") + result.serverVersion);
    else
        lines.append(QStringLiteral("Fel: ") + result.error);
    // The driver, connection and login lines appear only once they are set, so a failure before
    // the mapping shows the error alone.
    return lines.join(u'\r');
}
