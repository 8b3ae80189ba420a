#pragma once

#include <QString>

// Tries a data-link file's init string the way the kiosk connects: the same completion of the
// connection string (the login from VENNICUSER when the string carries none), the same mapping
// to a Qt driver, the same connection. For IT (vnadmin) and the data-link editor.
struct DataLinkTestResult
{
    bool connected = false;
    QString driver;        // the Qt driver, and for SQL Server the ODBC driver
    QString connection;    // what the driver is given, the password masked
    QString login;         // where the login came from
    QString serverVersion; // when connected
    QString error;         // the driver's own message when not
};

// `connectionString` is "Provider=" + the init string.
DataLinkTestResult TestDataLink(const QString &connectionString);

// The result for a dialog: Swedish lines separated by "\r".
QString DataLinkTestReport(const DataLinkTestResult &result);
