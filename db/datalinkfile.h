#pragma once

#include <QString>

// Data-link files (".udl"): the init string of a database connection in section "oledb", as
// the Windows data-link editor writes them: UTF-16LE with byte-order mark, CRLF line ends and a
// comment line before the init string.

struct DataLinkSettings
{
    QString provider; // e.g. "SQLOLEDB.1", "MSOLEDBSQL", "SQLite", "PostgreSQL"
    QString server;   // Data Source
    QString database; // Initial Catalog
    QString user;
    QString password;
    bool integratedSecurity = false;
};

// The init string the editor writes for these settings.
QString BuildInitString(const DataLinkSettings &settings);
// The settings an init string names (unknown keys are ignored; quoted values unquoted).
DataLinkSettings DataLinkSettingsOf(const QString &initString);
// The init string with the properties of the settings set and every other property (encryption,
// certificate trust, time-outs, port, ...) kept as it stands, in its place.
QString UpdateInitString(const QString &initString, const DataLinkSettings &settings);

// A value as the Windows data-link editor writes it: in double quotes, any double quote inside
// doubled, when it holds ";" or a quote or begins or ends with a blank; otherwise as it is.
QString QuoteInitStringValue(const QString &value);

// The whole init string of a data-link file ("Provider=..."), however long and whatever it
// holds; empty when the file has none.
QString ReadDataLinkInitString(const QString &path);

QByteArray DataLinkFileBytes(const QString &initString);
// Writes the file atomically; false with `error` set when it cannot be written.
bool WriteDataLinkFile(const QString &path, const QString &initString, QString *error = nullptr);
