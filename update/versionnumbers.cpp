/*
 * Turns version texts and files into comparable integers, reading a file's ProductVersion and
 * falling back to its last-write time when that gives nothing.
 */
#include "update/versionnumbers.h"

#include "widgets/versionrecord.h"

#include <QDateTime>
#include <QFileInfo>

std::optional<qint64> VersionNumberOf(const QString &versionText)
{
    QString digits = versionText;
    digits.remove(u'.');
    bool ok = false;
    // The dots are removed first and the text is then trimmed, so " 3.98.0 " gives 3980; empty or
    // non-numeric text gives nothing.
    const qint64 number = digits.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return number;
}

qint64 PlainVersionNumber(const QString &path)
{
    const std::optional<VersionRecord> record = ReadVersionRecord(path);
    if (!record)
        return 1;
    return VersionNumberOf(record->value(QStringLiteral("ProductVersion"))).value_or(1);
}

qint64 FileVersionNumber(const QString &path)
{
    const QFileInfo file(path);
    if (!file.exists())
        return 1;
    const qint64 plain = PlainVersionNumber(path);
    // A real version number of 1 also falls through to the time stamp.
    if (plain != 1)
        return plain;
    const QDateTime written = file.lastModified();
    const QDate date = written.date();
    const QTime time = written.time();
    // The DOS form counts years from 1980 and seconds in pairs.
    const quint32 dosDate =
        static_cast<quint32>(((date.year() - 1980) << 9) | (date.month() << 5) | date.day());
    // For 10:30:44 the time half is (10 << 11) | (30 << 5) | 22 = 21462.
    const quint32 dosTime =
        static_cast<quint32>((time.hour() << 11) | (time.minute() << 5) | (time.second() / 2));
    return static_cast<qint64>((dosDate << 16) | dosTime);
}
