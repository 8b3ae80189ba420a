/*
 * Reads and writes the program's settings under one registry key per installation, and reads
 * single values from INI files. A read tries the user hive first and falls back to the machine
 * hive when the user's value is blank; a write goes to both hives. The path is the fixed prefix,
 * the installation key set by SetInstallationKey, and the section. A machine-hive key error is
 * remembered, so that a write that reaches only the user hive leaves that error under a fixed user
 * key.
 */
#include "toolkit/settings.h"

#include "platform/hivestore.h"
#include "toolkit/ansitext.h"

#include <QDir>
#include <QFile>

using vn::platform::Hive;

namespace {

// Values from INI files are cut to one character fewer than this, 254 characters.
constexpr qsizetype kIniValueBufferChars = 255;

QString &installationKey()
{
    static QString key;
    return key;
}

QString &lastRegistryError()
{
    static QString error;
    return error;
}

// No separator is added here; the installation key is expected to end in a backslash, as
// InstallationKeyFromFolder makes it.
QString settingsKeyPath(const QString &section)
{
    return QStringLiteral("SOFTWARE\\Vennic\\") + installationKey() + section;
}

// Blanks and control characters at either end do not count as a value.
bool isBlank(const QString &value)
{
    // The whole value must consist of characters at or below U+0020 to count as blank. An empty
    // value is blank, while " x " is kept as it is.
    for (const QChar c : value) {
        if (c.unicode() > u' ')
            return false;
    }
    return true;
}

QString readRegistryString(Hive hive, const QString &keyPath, const QString &name)
{
    // A missing value reads as an empty string, which counts as blank.
    return vn::platform::ReadHiveValue(hive, keyPath, name).value_or(QString());
}

std::optional<QString> readFromHives(const QString &section, const QString &name)
{
    const QString path = settingsKeyPath(section);
    QString value = readRegistryString(Hive::CurrentUser, path, name);
    if (isBlank(value))
        value = readRegistryString(Hive::LocalMachine, path, name);
    if (isBlank(value))
        return std::nullopt;
    return value;
}

bool writeRegistryString(Hive hive, const QString &keyPath, const QString &name,
                         const QString &value)
{
    // A hive that holds the value already is left as it is: the capture dialog stores its pad
    // on every signature, and each write is made durable on disk.
    if (vn::platform::ReadHiveValue(hive, keyPath, name) == value)
        return true;
    // Only machine-hive key errors are kept; user-hive errors are dropped.
    const vn::platform::HiveWriteResult result =
        vn::platform::WriteHiveValue(hive, keyPath, name, value);
    if (!result.keyError.isEmpty() && hive == Hive::LocalMachine)
        lastRegistryError() = result.keyError;
    return result.written;
}

QString decodeIniText(const QByteArray &bytes)
{
    // The two marker bytes mean UTF-16 text, read as pairs of bytes; an odd trailing byte is
    // dropped by the halving.
    if (bytes.startsWith("\xFF\xFE")) {
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2),
                                  (bytes.size() - 2) / 2);
    }
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    return vn::FromAnsi(bytes);
}

// The value with surrounding blanks removed and one pair of enclosing quotes taken off.
QString iniValueText(QStringView raw)
{
    QStringView value = raw.trimmed();
    if (value.size() >= 2
        && ((value.startsWith(u'"') && value.endsWith(u'"'))
            || (value.startsWith(u'\'') && value.endsWith(u'\'')))) {
        // Example: `  "abc"  ` gives abc, while `"abc'` keeps both quotes because they do not
        // match.
        value = value.mid(1, value.size() - 2);
    }
    return value.left(kIniValueBufferChars - 1).toString();
}

} // namespace

QString InstallationKeyFromFolder(const QString &folder)
{
    // Example: "C:\Program Files\App\" loses its final backslash, gets underscores for spaces and
    // backslashes, loses the colon, and ends as "C_Program_Files_App\".
    QString key = QDir::toNativeSeparators(folder);
    if (key.endsWith(u'\\') || key.endsWith(u'/'))
        key.chop(1);
    key.replace(QChar(u' '), QChar(u'_'));
    key.replace(QChar(u'\\'), QChar(u'_'));
    // Where folders are separated by "/", those separators go the same way as backslashes.
    key.replace(QChar(u'/'), QChar(u'_'));
    key.remove(QChar(u':'));
    return key + u'\\';
}

QString InstallationKey()
{
    return installationKey();
}

void SetInstallationKey(const QString &key)
{
    installationKey() = key;
}

QString ReadSetting(const QString &section, const QString &name)
{
    return readFromHives(section, name).value_or(kSettingMissing);
}

QString ReadSettingDef(const QString &section, const QString &name, const QString &defaultValue)
{
    return readFromHives(section, name).value_or(defaultValue);
}

void WriteSetting(const QString &section, const QString &name, const QString &value)
{
    const QString path = settingsKeyPath(section);
    const bool userWritten = writeRegistryString(Hive::CurrentUser, path, name, value);
    // Both hives are always tried, user first, even when the user write fails.
    const bool machineWritten = writeRegistryString(Hive::LocalMachine, path, name, value);
    // Only a write that reached the user hive but not the machine hive is recorded.
    if (!machineWritten && userWritten) {
        writeRegistryString(Hive::CurrentUser,
                            QStringLiteral("SOFTWARE\\Vennic\\ERROR_WRITING_TO_LOCAL_MACHINE"),
                            QStringLiteral("ErrorMsg"), lastRegistryError());
    }
}

QString LastRegistryError()
{
    return lastRegistryError();
}

QString ReadIniValue(const QString &fileName, const QString &section, const QString &key)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = decodeIniText(file.readAll());
    bool inSection = false;
    // Lines are split on "\n" only; trimmed() also removes a trailing "\r".
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(u'[')) {
            // Example: "[ Main ]" matches the section "main". A "[" line with no "]" ends any open
            // section without starting a new one.
            const qsizetype close = line.indexOf(u']');
            inSection = close > 0
                        && line.mid(1, close - 1).trimmed().compare(section, Qt::CaseInsensitive)
                               == 0;
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        // A line with no "=", or one that starts with "=", is not a key line.
        if (equals <= 0)
            continue;
        // The first match wins. A section name that appears twice is searched again in its second
        // block.
        if (line.left(equals).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return iniValueText(line.mid(equals + 1));
    }
    // A missing file, section or key gives the same empty string as an empty value.
    return {};
}
