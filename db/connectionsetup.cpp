/*
 * Works out the database connection at start-up and before logging in, keeping every result in the
 * process-wide Toolkit() values. ResolveStartupPaths sets the start and data-link folders, takes
 * the default data-link file from the settings and lets a .udl command-line argument override it.
 * PrepareConnection then picks a data-link file when the connection string still has no provider,
 * reads its init string, and CompleteConnectionString fills DbConnection and writes the login back
 * into the string. The credential cipher pointer is only stored here.
 */
#include "db/connectionsetup.h"

#include "db/datalinkfile.h"
#include "db/udataproviders.h"
#include "platform/folders.h"
#include "toolkit/dialogs.h"
#include "toolkit/settings.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <stdexcept>

namespace {

const QString kSemicolon = QStringLiteral(";");

// Null until SetCredentialCipher is called; the cipher itself is not owned here.
const TextCipher *g_credentialCipher = nullptr;

QString withTrailingSeparator(const QString &folder)
{
    // A separator is added only when missing: "data" gives "data/" and "data/" stays as it is.
    return folder.endsWith(QDir::separator()) ? folder : folder + QDir::separator();
}

QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

bool fileExists(const QString &path)
{
    // An empty path is never taken as an existing file.
    return !path.isEmpty() && QFileInfo(path).isFile();
}


QString connectionStringOf(const QString &dataLinkFile)
{
    // Whole: the settings store's reading stops at 254 characters, and a cut init string would
    // lose the properties at its end (encryption, time-outs) or end in half a password.
    const QString initString = ReadDataLinkInitString(dataLinkFile);
    // An empty or unreadable init string yields "Provider=", so PrepareConnection sees a provider
    // and does not look for another data-link file.
    return initString.isEmpty() ? QStringLiteral("Provider=") : initString;
}

// A data-link file named on the command line: as written, then in the start folder, then in
// the data-link folder.
void applyCommandLine(const QStringList &arguments)
{
    ToolkitGlobals &g = Toolkit();
    for (const QString &argument : arguments) {
        // Both options are matched on the upper-cased argument, so case does not matter, and one
        // argument is checked for both.
        const QString upper = argument.toUpper();
        if (upper.contains(QStringLiteral("NOLOGIN=1")))
            g.NoLogin = true;
        if (!upper.contains(QStringLiteral(".UDL")))
            continue;
        // The first existing candidate wins; because the loop goes on through all arguments, a
        // later .udl argument overrides an earlier one.
        const QStringList candidates{argument, g.StartFolder + argument,
                                     g.DataLinksFolder + argument};
        for (const QString &candidate : candidates) {
            if (fileExists(candidate)) {
                g.DataProviderFile = candidate;
                g.ConnectionString = connectionStringOf(candidate);
                break;
            }
        }
    }
}

void makeSuiteFolder()
{
    const QString suite = SuiteFolderPath();
    // SuiteFolder is left empty when the folder cannot be created.
    Toolkit().SuiteFolder = QDir().mkpath(suite) ? suite : QString();
}

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

bool usesIntegratedSecurity(const QString &connectionString)
{
    return connectionString.toUpper().contains(QStringLiteral("INTEGRATED SECURITY=SSPI"));
}

void setConnectionValue(QString &text, const QString &key, const QString &value)
{
    // The first case-sensitive match is replaced up to the next semicolon: "A=1;User ID=x;B=2"
    // with "User ID=" and "y" gives "A=1;User ID=y;B=2". A present key with an empty value keeps
    // the key with nothing after it; an absent key with an empty value changes nothing.
    const qsizetype at = text.indexOf(key);
    if (at >= 0) {
        const qsizetype tail = text.indexOf(kSemicolon, at);
        text = text.left(at) + key + value + (tail >= 0 ? text.mid(tail) : QString());
    } else if (!value.isEmpty()) {
        text += kSemicolon + key + value;
    }
}

// Steps 2 to 5 of the preparation: find a data-link file and read its init string.
void chooseDataLinkFile()
{
    ToolkitGlobals &g = Toolkit();
    // A bare file name is resolved against the data-link folder.
    if (!fileExists(g.DataProviderFile) && fileExists(g.DataLinksFolder + g.DataProviderFile))
        g.DataProviderFile = g.DataLinksFolder + g.DataProviderFile;
    if (!fileExists(g.DataProviderFile)) {
        // Only exactly one .udl file, searched recursively, is adopted and saved as the default;
        // none or several lead to the dialog.
        const QStringList found = FindFiles(g.DataLinksFolder, QStringLiteral("*.udl"));
        if (found.size() == 1) {
            g.DataProviderFile = found.first();
            WriteSetting(QStringLiteral("DataProvider"), QStringLiteral("DefaultDataProvider"),
                         g.DataProviderFile);
        }
    }
    if (!fileExists(g.DataProviderFile)) {
        ShowNotice(QStringLiteral("Kunde inte hitta den angivna DataProvider-filen \"")
                   + g.DataProviderFile
                   + QStringLiteral("\"!\rKontrollera att filen finns i den aktuella katalogen och "
                                    "försök igen!\r\rVälj databasanslutning i nästa dialog"));
        // The dialog returns a bare name, so the folder is put in front; on cancel it is the
        // current file's name.
        g.DataProviderFile =
            g.DataLinksFolder + ChooseDataProvider(QStringLiteral("DefaultDataProvider"));
    }
    g.ConnectionString = connectionStringOf(g.DataProviderFile);
}


} // namespace

QString DataLinksFolderUnder(const QString &commonFiles)
{
    return withTrailingSeparator(commonFiles) +
           nativePath(QStringLiteral("System/Ole DB/Data Links/"));
}

ToolkitGlobals &Toolkit()
{
    static ToolkitGlobals globals;
    return globals;
}

QString SuiteFolderPath()
{
    const QString appData = vn::platform::ApplicationDataFolder();
    // Without an application-data folder, the suite path starts at the root separator.
    const QString base = appData.isEmpty() ? QString(QDir::separator()) : withTrailingSeparator(appData);
    return base + nativePath(QStringLiteral("Vennic/Vennic Suite/"));
}

bool ResolveStartupPaths(const QStringList &arguments)
{
    ToolkitGlobals &g = Toolkit();
    const QString current = vn::platform::CurrentFolder();
    // The exception is thrown before any global is changed.
    if (current.isEmpty())
        throw std::runtime_error("Unable to get Current path");
    g.StartFolder = withTrailingSeparator(current);
    // The installation key is set before any setting is read below.
    SetInstallationKey(InstallationKeyFromFolder(g.StartFolder));
    g.DataLinksFolder = DataLinksFolderUnder(vn::platform::CommonFilesFolder());
    // The default comes first so that a .udl argument read next can override it.
    LoadDefaultDataProvider();
    applyCommandLine(arguments);
    makeSuiteFolder();
    return true;
}

void LoadDefaultDataProvider()
{
    ToolkitGlobals &g = Toolkit();
    // Cleared first, so a missing file leaves the connection string empty.
    g.ConnectionString.clear();
    const QString setting = ReadSetting(QStringLiteral("DataProvider"),
                                        QStringLiteral("DefaultDataProvider"));
    // The setting is used as a full path when that file exists, otherwise as a name in the
    // data-link folder.
    g.DataProviderFile = fileExists(setting) ? setting : g.DataLinksFolder + setting;
    if (fileExists(g.DataProviderFile))
        g.ConnectionString = connectionStringOf(g.DataProviderFile);
}

QString GetConnectionValue(const QString &text, const QString &key, const QString &terminator)
{
    const qsizetype at = text.indexOf(key);
    if (at < 0)
        return {};
    // The value runs from just after the key to the terminator or the end: "Data Source=srv;X=1"
    // with "Data Source=" gives "srv"; an absent key gives an empty string.
    QString value = text.mid(at + key.size());
    const qsizetype end = value.indexOf(terminator);
    if (end >= 0)
        value.truncate(end);
    return value;
}

void SetConnectionValue(const QString &key, const QString &value)
{
    setConnectionValue(Toolkit().ConnectionString, key, value);
}

QStringList FindFiles(const QString &folder, const QString &mask)
{
    QStringList found;
    QString root = folder;
    // A trailing separator is dropped unless the folder is only the root separator.
    if (root.endsWith(QDir::separator()) && root.size() > 1)
        root.chop(1);
    // Hidden files count too, and every subfolder is searched.
    QDirIterator files(root, {mask}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
        found.append(nativePath(files.next()));
    return found;
}

void SetCredentialCipher(const TextCipher *cipher)
{
    g_credentialCipher = cipher;
}

const TextCipher *CredentialCipher()
{
    return g_credentialCipher;
}

bool PrepareConnection(const QString &user, const QString &password)
{
    ToolkitGlobals &g = Toolkit();
    try {
        // A data-link file is chosen only when the string has no "PROVIDER=" in any case.
        if (!g.ConnectionString.toUpper().contains(QStringLiteral("PROVIDER=")))
            chooseDataLinkFile();
        CompleteConnectionString(g.ConnectionString, g.DbConnection, user, password);
        return true;
    } catch (const std::exception &error) {
        ShowError(QStringLiteral("Det gick inte att hämta användarnamn och lösenord till databasen!\r\r")
                  + QString::fromUtf8(error.what()));
        return false;
    }
}

LoginSource CompleteConnectionString(QString &connectionString, TDBConnection &db,
                                     const QString &user, const QString &password)
{
    // All four values are read before the integrated-security test, so `db` is filled even when
    // the string is then returned unchanged.
    db.Databasename = GetConnectionValue(connectionString, QStringLiteral("Initial Catalog="), kSemicolon);
    db.ServerName = GetConnectionValue(connectionString, QStringLiteral("Data Source="), kSemicolon);
    db.Username = GetConnectionValue(connectionString, QStringLiteral("User ID="), kSemicolon);
    db.Password = GetConnectionValue(connectionString, QStringLiteral("Password="), kSemicolon);
    if (usesIntegratedSecurity(connectionString))
        return LoginSource::Integrated;
    LoginSource source = LoginSource::DataLink;
    // A blank or whitespace-only user or password is enough; both are then replaced together, by
    // the stored login or by the fallback constants.
    if (isBlank(db.Username) || isBlank(db.Password)) {
        const QString provider =
            GetConnectionValue(connectionString, QStringLiteral("Provider="), kSemicolon);
        if (const std::optional<StoredLogin> login = ReadStoredLogin(provider, db, user, password)) {
            db.Username = login->user;
            db.Password = login->password;
            source = LoginSource::StoredLogin;
        } else {
            db.Username = kFallbackUser;
            db.Password = kFallbackPassword;
            source = LoginSource::Fallback;
        }
    }
    // Persist Security Info is set first; the four values follow, and an empty one whose key is
    // absent is not appended.
    setConnectionValue(connectionString, QStringLiteral("Persist Security Info="), QStringLiteral("True"));
    setConnectionValue(connectionString, QStringLiteral("Initial Catalog="), db.Databasename);
    setConnectionValue(connectionString, QStringLiteral("Data Source="), db.ServerName);
    setConnectionValue(connectionString, QStringLiteral("User ID="), db.Username);
    setConnectionValue(connectionString, QStringLiteral("Password="), db.Password);
    return source;
}

QString ConnectionFailureText(const QString &failure)
{
    const TDBConnection &db = Toolkit().DbConnection;
    return QStringLiteral("Det gick inte att ansluta till databasen ") + db.ServerName
           + QStringLiteral(": ") + db.Databasename + QStringLiteral(" med användarnamnet ")
           + db.Username + QStringLiteral("\r\r") + failure;
}

QString ChooseDataProvider(const QString &valueName)
{
    // The current file's bare name is the result unless the dialog is accepted.
    QString result = QFileInfo(Toolkit().DataProviderFile).fileName();
    TfrmDataProviders dialog;
    dialog.setIniTextPosision(valueName);
    if (dialog.exec() == QDialog::Accepted)
        result = dialog.selectedFileName();
    return result;
}
