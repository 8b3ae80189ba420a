/*
 * Turns the command line into a demo folder and fills that folder so the kiosk runs on a local
 * SQLite journal. DemoFolderFromArguments picks the folder, and PrepareDemoFolder then prepares it
 * in a fixed order. First it points the registry and common-files environment variables into the
 * folder and makes it the working folder. Only after that does it create the journal, the
 * data-link file and the translations file where they are absent, derive the installation key and
 * write settings. Every file and setting already there is kept, so a second run continues with the
 * first run's data.
 */
#include "app/demosetup.h"

#include "app/translationsetting.h"

#include "db/connectionsetup.h"
#include "db/datalinkfile.h"
#include "demo/demojournal.h"
#include "platform/folders.h"
#include "toolkit/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Stores the message only when the caller passed somewhere to put it, and always returns false so
// each failure path is one return.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

void writeMissingSetting(const QString &section, const QString &name, const QString &value)
{
    // Only a setting that reads as missing is written, so values a clinic changed after the first
    // run stay as they are.
    if (ReadSetting(section, name) == kSettingMissing)
        WriteSetting(section, name, value);
}

} // namespace

QString DemoFolderFromArguments(const QStringList &arguments)
{
    // A named folder wins over the bare switch, which the demo script always passes.
    const QString prefix = kDemoArgument + QLatin1Char('=');
    // Later arguments are still read after a bare switch: for {"--demo", "--demo=D:/x"} the loop
    // returns D:/x. "--demo=" with nothing after it counts neither as a folder nor as the switch.
    bool demo = false;
    for (const QString &argument : arguments) {
        if (argument.startsWith(prefix) && argument.size() > prefix.size())
            return QDir(argument.mid(prefix.size())).absolutePath();
        demo = demo || argument == kDemoArgument;
    }
    return demo ? DefaultDemoFolder() : QString();
}

QString DefaultDemoFolder()
{
    QString base = vn::platform::ApplicationDataFolder();
    // Without an application-data folder the demo lives under the home folder instead.
    if (base.isEmpty())
        base = QDir::homePath();
    return QDir(base).filePath(QStringLiteral("Vennic/Halsodeklaration-demo"));
}

bool PrepareDemoFolder(const QString &folder, QString *error)
{
    QDir root(folder);
    const QString registry = root.filePath(QStringLiteral("registry"));
    const QString common = root.filePath(QStringLiteral("common"));
    const QString dataLinks = DataLinksFolderUnder(common);
    // mkpath also creates any missing parent folders, so a fresh folder needs no earlier step.
    if (!QDir().mkpath(registry) || !QDir().mkpath(dataLinks))
        return fail(error, QStringLiteral("Demomappen kunde inte skapas: ") + folder);
    // Set before any setting is read or written below, so the settings calls in this function work
    // on the hives inside the demo folder.
    qputenv("VN_REGISTRY_DIR", QDir::toNativeSeparators(registry).toLocal8Bit());
    qputenv("VN_COMMON_FILES_DIR", QDir::toNativeSeparators(common).toLocal8Bit());
    // The installation key follows the start folder.
    if (!QDir::setCurrent(root.absolutePath()))
        return fail(error, QStringLiteral("Demomappen kunde inte öppnas: ") + folder);

    const QString journal = root.filePath(kDemoJournalFile);
    // An existing journal is kept with its answers; on failure the error text comes from
    // CreateDemoJournalFile, which is given `error` itself.
    if (!QFileInfo::exists(journal) && !CreateDemoJournalFile(journal, error))
        return false;

    const QString dataLink = QDir(dataLinks).filePath(kDemoDataLinkFile);
    if (!QFileInfo::exists(dataLink)) {
        DataLinkSettings settings;
        settings.provider = QStringLiteral("SQLite");
        // The data link names the journal by its full native path, so it works whatever the
        // working folder later becomes.
        settings.server = QDir::toNativeSeparators(journal);
        QString why;
        if (!WriteDataLinkFile(dataLink, BuildInitString(settings), &why))
            return fail(error, QStringLiteral("Datalänkfilen kunde inte skrivas: ") + why);
    }

    const QString translations = root.filePath(kDemoTranslationsFile);
    if (!QFileInfo::exists(translations)) {
        QFile::copy(kDemoTranslationsResource, translations);
        // A copy of a resource is read-only; the clinic's file is theirs to edit.
        QFile::setPermissions(translations, QFile::ReadOwner | QFile::WriteOwner |
                                                QFile::ReadGroup | QFile::ReadOther);
    }

    const QString current = vn::platform::CurrentFolder();
    // The key is always derived from a folder ending in the separator, e.g. "C:\demo" becomes
    // "C:\demo\".
    SetInstallationKey(InstallationKeyFromFolder(
        current.endsWith(QDir::separator()) ? current : current + QDir::separator()));
    writeMissingSetting(QStringLiteral("DataProvider"), QStringLiteral("DefaultDataProvider"),
                        kDemoDataLinkFile);
    writeMissingSetting(QStringLiteral("Hälsodeklaration"), QStringLiteral("PatSignDigitalt"),
                        QStringLiteral("TRUE"));
    writeMissingSetting(kTranslationsSection, kTranslationsValue,
                        QDir::toNativeSeparators(translations));
    return true;
}
