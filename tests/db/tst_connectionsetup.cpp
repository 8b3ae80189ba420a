/*
 * Tests the connection setup: startup paths, reading and editing connection init strings, the
 * data-link (.udl) files that hold them, the dialog for picking a provider file, and the messages
 * shown when connecting fails. Before each test, init points the registry, common-files and XDG
 * data environment variables into a fresh temporary directory, resets the Toolkit() globals and
 * resolves the startup paths again, so each test starts with its own settings and link files.
 * Every message box goes through RecordingPresenter into m_dialogs, so tests check exact message
 * text and counts without showing anything, and confirmations are answered yes. Modal dialogs are
 * driven by onNextModal, which queues an action before the blocking call that opens the dialog.
 */
#include "testrunner.h"

#include "db/connectionsetup.h"
#include "db/databaseerror.h"
#include "db/datalinkeditor.h"
#include "db/datalinkfile.h"
#include "db/providermapping.h"
#include "dbtestutil.h"
#include "db/vnconnection.h"
#include "db/udataproviders.h"
#include "toolkit/cipherkeys.h"
#include "toolkit/dialogs.h"
#include "toolkit/settings.h"
#include "toolkit/textcipher.h"

#include <QDir>
#include <QFile>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Appends the text of each message box to the list it was given and returns the fixed answer,
// mrYes by default, so confirmations such as deleting a file go ahead; balloon hints are dropped.
class RecordingPresenter final : public DialogPresenter
{
public:
    explicit RecordingPresenter(QStringList *texts, int answer = mrYes) : m_texts(texts), m_answer(answer) {}
    int showMessage(DialogKind, const QString &, const QString &text) override
    {
        m_texts->append(text);
        return m_answer;
    }
    void showBalloonHint(const QString &, const QString &, QWidget *) override {}

private:
    // Not owned: it points at m_dialogs, and cleanup removes the presenter before that list could
    // go away.
    QStringList *m_texts;
    int m_answer;
};

// Runs `action` on the next modal dialog once it shows.
template <typename Dialog, typename Action>
void onNextModal(QObject *context, Action action)
{
    // A zero-delay timer only fires once the caller is inside the dialog's own event loop, which
    // is when the dialog is the active modal widget; until a widget of type Dialog is active the
    // lambda queues itself again, so the action runs on the first one that appears. Tying the
    // timer to context drops it if context is destroyed.
    QTimer::singleShot(0, context, [context, action] {
        auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            onNextModal<Dialog>(context, action);
            return;
        }
        action(dialog);
    });
}

// The data-link editor that OpenDataLinkEditor showed.
QDialog *shownEditor()
{
    // Searched among top-level widgets because the tests open the editor with a null parent;
    // returns null when no visible editor exists.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("DataLinkEditor") && widget->isVisible())
            return qobject_cast<QDialog *>(widget);
    }
    return nullptr;
}

} // namespace

class TstConnectionSetup : public QObject
{
    Q_OBJECT

    QTemporaryDir *m_dir = nullptr;
    // Text of every message box shown during the current test, in order; cleared in init.
    QStringList m_dialogs;
    // Built from CredentialKey() and handed to the code under test in init; the test also uses it
    // to encrypt the login table, so both sides encrypt and decrypt with the same key.
    TextCipher m_cipher{CredentialKey()};

    // The folder ends with a separator (checked in startupPaths), so file names are appended
    // directly.
    QString linksFolder() const { return Toolkit().DataLinksFolder; }

    void writeLink(const QString &name, const QString &initString)
    {
        // The temporary directory starts empty, so the links folder has to be created before the
        // first file.
        QDir().mkpath(linksFolder());
        QVERIFY(WriteDataLinkFile(linksFolder() + name, initString));
    }

private slots:
    void init()
    {
        m_dir = new QTemporaryDir;
        // Redirecting these three locations makes settings, the links folder and the suite folder
        // all land under the temporary directory.
        qputenv("VN_REGISTRY_DIR", QFile::encodeName(m_dir->filePath(QStringLiteral("registry"))));
        qputenv("VN_COMMON_FILES_DIR", QFile::encodeName(m_dir->filePath(QStringLiteral("common"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir->filePath(QStringLiteral("data"))));
        // Defaults first, so a connection string or provider file left by the previous test does
        // not reach ResolveStartupPaths or the next test.
        Toolkit() = ToolkitGlobals();
        QVERIFY(ResolveStartupPaths({}));
        m_dialogs.clear();
        SetDialogPresenter(std::make_unique<RecordingPresenter>(&m_dialogs));
        SetCredentialCipher(&m_cipher);
    }
    // Presenter and cipher are detached before the directory goes; deleting the QTemporaryDir
    // removes every file the test wrote.
    void cleanup()
    {
        SetDialogPresenter(nullptr);
        SetCredentialCipher(nullptr);
        qunsetenv("VN_REGISTRY_DIR");
        qunsetenv("VN_COMMON_FILES_DIR");
        qunsetenv("XDG_DATA_HOME");
        delete m_dir;
    }

    // Expected layout: the links folder sits under the common-files directory at System/Ole
    // DB/Data Links/, the suite folder under the data directory at Vennic/Vennic Suite/ and
    // already exists, and no connection string is loaded yet.
    void startupPaths()
    {
        const ToolkitGlobals &g = Toolkit();
        QVERIFY(g.StartFolder.endsWith(QDir::separator()));
        QCOMPARE(InstallationKey(), InstallationKeyFromFolder(g.StartFolder));
        QCOMPARE(g.DataLinksFolder, QDir::toNativeSeparators(m_dir->filePath(
                                        QStringLiteral("common/System/Ole DB/Data Links/"))));
        QCOMPARE(g.SuiteFolder, QDir::toNativeSeparators(m_dir->filePath(
                                    QStringLiteral("data/Vennic/Vennic Suite/"))));
        QVERIFY(QFileInfo(g.SuiteFolder).isDir());
        QVERIFY(g.ConnectionString.isEmpty());
    }

    // The key carries its own "=", the first match wins (b=1;b=2 gives 1), matching is
    // case-sensitive, and the last value runs to the end of the text, backslashes included.
    void getConnectionValue_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("middle") << "a=1;b=2" << "b=" << "2";
        QTest::newRow("absent") << "a=1;b=2" << "c=" << "";
        QTest::newRow("first of two") << "b=1;b=2" << "b=" << "1";
        QTest::newRow("case matters") << "User ID=sa" << "USER ID=" << "";
        QTest::newRow("to the end") << "x;Data Source=srv\\inst" << "Data Source=" << "srv\\inst";
    }
    void getConnectionValue()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QCOMPARE(GetConnectionValue(text, key, QStringLiteral(";")), value);
    }

    void setConnectionValue_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("after");
        // An existing key is replaced where it stands; a missing key is appended after ";" only
        // when the value is non-empty; emptying an existing key keeps it as "Password=".
        QTest::newRow("replaced in place") << "Provider=P;Password=;User ID=x;Data Source=S"
                                           << "Password=" << "pw"
                                           << "Provider=P;Password=pw;User ID=x;Data Source=S";
        QTest::newRow("last key") << "Provider=P;Data Source=S" << "Data Source=" << "T"
                                  << "Provider=P;Data Source=T";
        QTest::newRow("appended") << "Provider=P" << "Password=" << "pw" << "Provider=P;Password=pw";
        QTest::newRow("empty value not appended") << "Provider=P" << "Password=" << ""
                                                  << "Provider=P";
        QTest::newRow("emptied") << "Provider=P;Password=x;A=1" << "Password=" << ""
                                 << "Provider=P;Password=;A=1";
    }
    void setConnectionValue()
    {
        QFETCH(QString, before);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, after);
        // SetConnectionValue works on the global connection string, so the test loads it there
        // first.
        Toolkit().ConnectionString = before;
        SetConnectionValue(key, value);
        QCOMPARE(Toolkit().ConnectionString, after);
    }

    // Checks the bytes written to a .udl file, then the init string BuildInitString makes and that
    // DataLinkSettingsOf reads it back.
    void dataLinkFileBytes()
    {
        const QByteArray bytes = DataLinkFileBytes(QStringLiteral("Provider=SQLOLEDB.1;Data Source=å"));
        // The file starts with a byte-order mark and the [oledb] header line in two-byte
        // little-endian characters.
        QVERIFY(bytes.startsWith("\xFF\xFE[\0o\0l\0e\0d\0b\0]\0\r\0\n\0"));
        // The å ends up as a single two-byte unit before the final line break, not as multi-byte
        // UTF-8.
        QVERIFY(bytes.endsWith(QByteArray("\xE5\0\r\0\n\0", 6)));
        const DataLinkSettings settings{QStringLiteral("SQLOLEDB.1"), QStringLiteral("SRV\\SQL"),
                                        QStringLiteral("Journal"), QStringLiteral("sa"),
                                        QStringLiteral("pw"), false};
        // With a login the keys come in a fixed order: Provider, Password, Persist Security
        // Info=True, User ID, Initial Catalog, Data Source.
        QCOMPARE(BuildInitString(settings),
                 u"Provider=SQLOLEDB.1;Password=pw;Persist Security Info=True;User ID=sa;"
                 "Initial Catalog=Journal;Data Source=SRV\\SQL"_qs);
        const DataLinkSettings parsed = DataLinkSettingsOf(BuildInitString(settings));
        QCOMPARE(parsed.server, settings.server);
        QCOMPARE(parsed.password, settings.password);
        // A settings value with the last flag true and no user or password reads back with
        // integratedSecurity set.
        QVERIFY(DataLinkSettingsOf(BuildInitString({u"SQLOLEDB.1"_qs, u"S"_qs, u"D"_qs, {}, {}, true}))
                    .integratedSecurity);
    }

    void integratedSecurityKeepsTheString()
    {
        // Built without its "Provider=" prefix, which is added when the file is written and when
        // comparing.
        const QString init = QStringLiteral("SQLOLEDB.1;Integrated Security=SSPI;Persist Security "
                                            "Info=False;Initial Catalog=Journal;Data Source=SRV");
        writeLink(QStringLiteral("journal.udl"), QStringLiteral("Provider=") + init);
        // The default is stored as a bare file name, resolved inside the links folder.
        WriteSetting(QStringLiteral("DataProvider"), QStringLiteral("DefaultDataProvider"), QStringLiteral("journal.udl"));
        LoadDefaultDataProvider();
        QCOMPARE(Toolkit().ConnectionString, QStringLiteral("Provider=") + init);
        // With Windows login there is nothing to fill in, so preparing leaves the string exactly
        // as read while still taking server and database from it.
        QVERIFY(PrepareConnection(QString(), QString()));
        QCOMPARE(Toolkit().ConnectionString, QStringLiteral("Provider=") + init);
        QCOMPARE(Toolkit().DbConnection.ServerName, u"SRV"_qs);
        QCOMPARE(Toolkit().DbConnection.Databasename, u"Journal"_qs);
        QVERIFY(m_dialogs.isEmpty());
    }

    // A long init string (the Windows editor writes every property) is read whole: cut after
    // 254 characters it would lose the encryption asked for at its end.
    void longInitStringIsReadWhole()
    {
        const QString init =
            u"Provider=MSOLEDBSQL.1;Password=hemligt;Persist Security Info=True;User ID=kiosk;"
            "Initial Catalog=JournalDB;Data Source=journalsrv\\SQLEXPRESS;Connect Timeout=30;"
            "Application Name=\"Vennic kiosk\";Workstation ID=RECEPTION-1;Initial File Name=\"\";"
            "Use Procedure for Prepare=1;Trust Server Certificate=False;"
            "Use Encryption for Data=Mandatory"_qs;
        // Exceeds the length named in the comment above, so the whole-file read is what is under
        // test.
        QVERIFY(init.size() > 254);
        writeLink(QStringLiteral("journal.udl"), init);
        WriteSetting(QStringLiteral("DataProvider"), QStringLiteral("DefaultDataProvider"),
                     QStringLiteral("journal.udl"));
        LoadDefaultDataProvider();
        QCOMPARE(Toolkit().ConnectionString, init);
        QVERIFY(PrepareConnection(QString(), QString()));
        // The last property, Use Encryption for Data=Mandatory, maps to Encryption=require in the
        // FreeTDS form; finding it proves nothing was cut off.
        QVERIFY(MapInitString(Toolkit().ConnectionString, u"FreeTDS"_qs)
                    .databaseName.contains(u"Encryption=require;"_qs));
    }

    void loginInTheFileIsKept()
    {
        writeLink(QStringLiteral("journal.udl"),
                  QStringLiteral("Provider=SQLOLEDB.1;Password=pw;Persist Security Info=False;"
                                 "User ID=sa;Initial Catalog=Journal;Data Source=SRV"));
        // Here the default is a full path rather than a bare name; both are accepted.
        WriteSetting(QStringLiteral("DataProvider"), QStringLiteral("DefaultDataProvider"),
                     linksFolder() + QStringLiteral("journal.udl"));
        LoadDefaultDataProvider();
        QVERIFY(PrepareConnection(QString(), QString()));
        // The password in the file is used as is, and Persist Security Info turns from False to
        // True.
        QCOMPARE(Toolkit().ConnectionString,
                 u"Provider=SQLOLEDB.1;Password=pw;Persist Security Info=True;User ID=sa;"
                 "Initial Catalog=Journal;Data Source=SRV"_qs);
    }

    // The login comes from VENNICUSER of the database itself, and goes into the string in place.
    void loginFromTheLoginTable()
    {
        const QString file = m_dir->filePath(QStringLiteral("journal.sqlite"));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("setup"));
            db.setDatabaseName(file);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE VENNICUSER (VNUSERNAME VARCHAR(100), VNPASSWORD VARCHAR(100))")));
            QVERIFY(q.prepare(QStringLiteral("INSERT INTO VENNICUSER VALUES (?, ?)")));
            // Both columns hold encrypted text made with the same cipher the code under test uses,
            // so reading them back yields the plain login.
            q.addBindValue(QString::fromLatin1(m_cipher.EncryptString("klinik")));
            q.addBindValue(QString::fromLatin1(m_cipher.EncryptString("h\xe4mlig")));
            QVERIFY(q.exec());
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("setup"));
        // The file carries a placeholder user and an empty password and no Persist Security Info
        // key.
        writeLink(QStringLiteral("demo.udl"), QStringLiteral("Provider=SQLite;Password=;User ID=x;Data Source=") + file);
        WriteSetting(QStringLiteral("DataProvider"), QStringLiteral("DefaultDataProvider"), QStringLiteral("demo.udl"));
        LoadDefaultDataProvider();
        QVERIFY(PrepareConnection(QString(), QString()));
        // User ID and Password are replaced in their places, and Persist Security Info=True is
        // appended at the end since the file had none.
        QCOMPARE(Toolkit().ConnectionString,
                 u"Provider=SQLite;Password=hämlig;User ID=klinik;Data Source="_qs + file
                     + u";Persist Security Info=True"_qs);
        QVERIFY(m_dialogs.isEmpty());
    }

    void unreadableLoginTableGivesTheFallback()
    {
        // This file is never created, so no login table can be read from it.
        const QString file = m_dir->filePath(QStringLiteral("empty.sqlite"));
        writeLink(QStringLiteral("demo.udl"), QStringLiteral("Provider=SQLite;Data Source=") + file);
        WriteSetting(QStringLiteral("DataProvider"), QStringLiteral("DefaultDataProvider"), QStringLiteral("demo.udl"));
        LoadDefaultDataProvider();
        // Preparing still succeeds, quietly taking the fallback login instead of showing an error.
        QVERIFY(PrepareConnection(QString(), QString()));
        QCOMPARE(Toolkit().DbConnection.Username, kFallbackUser);
        QCOMPARE(Toolkit().DbConnection.Password, kFallbackPassword);
        QVERIFY(m_dialogs.isEmpty());
    }

    // With no default stored and exactly one .udl file, that file is used without asking, and its
    // full path is written as the new default.
    void singleDataLinkFileIsTakenAndRemembered()
    {
        writeLink(QStringLiteral("only.udl"), QStringLiteral("Provider=SQLOLEDB.1;Integrated Security=SSPI;Data Source=S"));
        LoadDefaultDataProvider();
        // Loading finds no default, so nothing is read before PrepareConnection.
        QVERIFY(Toolkit().ConnectionString.isEmpty());
        QVERIFY(PrepareConnection(QString(), QString()));
        QCOMPARE(Toolkit().DataProviderFile, linksFolder() + QStringLiteral("only.udl"));
        QCOMPARE(ReadSetting(QStringLiteral("DataProvider"), QStringLiteral("DefaultDataProvider")),
                 linksFolder() + QStringLiteral("only.udl"));
        QVERIFY(m_dialogs.isEmpty());
    }

    void noDataLinkFileAsksForOne()
    {
        // Two files and no default, so the code cannot pick one on its own and must ask.
        writeLink(QStringLiteral("a.udl"), QStringLiteral("Provider=SQLOLEDB.1;Integrated Security=SSPI;Data Source=A"));
        writeLink(QStringLiteral("b.udl"), QStringLiteral("Provider=SQLOLEDB.1;Integrated Security=SSPI;Data Source=B"));
        LoadDefaultDataProvider();
        // Queued before PrepareConnection, which blocks inside the picker's event loop until OK is
        // clicked.
        onNextModal<TfrmDataProviders>(this, [](TfrmDataProviders *dialog) {
            const auto items = dialog->ListBox1->findItems(QStringLiteral("b.udl"), Qt::MatchExactly);
            QCOMPARE(items.size(), 1);
            dialog->ListBox1->setCurrentItem(items.first());
            dialog->OkButton->click();
        });
        QVERIFY(PrepareConnection(QString(), QString()));
        QCOMPARE(m_dialogs.size(), 1);
        // The single message names the links folder plus ERROR, the same value the setting still
        // reads below, and announces the picker dialog.
        QCOMPARE(m_dialogs.first(),
                 u"Kunde inte hitta den angivna DataProvider-filen \""_qs + linksFolder() + u"ERROR"_qs
                     + u"\"!\rKontrollera att filen finns i den aktuella katalogen och försök igen!"
                       "\r\rVälj databasanslutning i nästa dialog"_qs);
        QCOMPARE(Toolkit().DbConnection.ServerName, u"B"_qs);
        // OK picks a file but does not make it the default.
        QCOMPARE(ReadSetting(QStringLiteral("DataProvider"), QStringLiteral("DefaultDataProvider")), u"ERROR"_qs);
    }

    // Each row is a broken file; failure is the text that must appear in the connection message
    // when opening it.
    void badDataLinkFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("failure");
        const QString unknown = QStringLiteral("Okänd databasleverantör");
        // An empty file yields the unknown-provider message.
        QTest::newRow("empty") << QByteArray() << unknown;
        QTest::newRow("utf-8 instead of utf-16")
            << QByteArray("[oledb]\r\nProvider=SQLite;Data Source=/nonexistent/j.sqlite\r\n")
            << QStringLiteral("finns inte");
        // 21 bytes keep the 2-byte mark, the 7-character header with its line break (20 bytes) and
        // one stray byte, so no Provider line survives.
        QTest::newRow("truncated")
            << DataLinkFileBytes(QStringLiteral("Provider=SQLOLEDB.1;Data Source=S")).left(21) << unknown;
        // The section name is swapped for another of the same length, so the file is well formed
        // but has no [oledb] section.
        QTest::newRow("no oledb section")
            << DataLinkFileBytes(QStringLiteral("Provider=SQLite")).replace("o\0l\0e\0d\0b\0", "a\0b\0c\0d\0e\0")
            << unknown;
        // A provider the code has no mapping for is named in quotes in the message.
        QTest::newRow("unknown provider")
            << DataLinkFileBytes(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=j.mdb"))
            << QStringLiteral("Okänd databasleverantör \"Microsoft.Jet.OLEDB.4.0\"");
        // A byte-order mark followed by a few bytes that are not readable text.
        QTest::newRow("garbage") << QByteArray("\xFF\xFE\x00\xD8\x00\xD8", 6) << unknown;
    }
    void badDataLinkFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, failure);
        QDir().mkpath(linksFolder());
        QFile file(linksFolder() + QStringLiteral("bad.udl"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        // Named as the default so LoadDefaultDataProvider reads this file.
        WriteSetting(QStringLiteral("DataProvider"), QStringLiteral("DefaultDataProvider"), QStringLiteral("bad.udl"));
        LoadDefaultDataProvider();
        // Whatever the file holds, preparing gives a connection string without a crash; what
        // cannot be connected to is told by the connecting, in the connection message.
        QVERIFY(PrepareConnection(QString(), QString()));
        // Even a broken file leaves a string that starts with "Provider=", which is what later
        // connecting works on.
        QVERIFY(Toolkit().ConnectionString.startsWith(u"Provider="_qs));
        TVNConnection connection;
        try {
            // Open reports failure by throwing DatabaseError; getting past it means the broken
            // file connected.
            connection.Open(Toolkit().ConnectionString);
            QFAIL("a bad data-link file must not connect");
        } catch (const DatabaseError &error) {
            // Builds and shows the failure notice the same way the application does, so the
            // recorded text is the one a user sees.
            ShowNotice(ConnectionFailureText(error.message()));
        }
        // The last message is checked, since preparing may show messages of its own before it.
        QVERIFY(m_dialogs.last().startsWith(u"Det gick inte att ansluta till databasen "_qs));
        QVERIFY2(m_dialogs.last().contains(failure), qPrintable(m_dialogs.last()));
    }

    void findFilesRecurses()
    {
        const QString root = m_dir->filePath(QStringLiteral("links"));
        QDir().mkpath(root + QStringLiteral("/sub/deeper"));
        // Files at three depths, one with an upper-case extension, plus a non-matching .txt file.
        for (const char *name : {"/a.udl", "/sub/b.UDL", "/sub/deeper/c.udl", "/sub/not.txt"}) {
            QFile f(root + QLatin1String(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QStringList found = FindFiles(root + QDir::separator(), QStringLiteral("*.udl"));
        // Sorted because the order of the search result is not compared.
        found.sort();
        // Matching reaches subfolders, ignores the case of the extension, leaves out other files
        // and returns native separators.
        QCOMPARE(found, QStringList({QDir::toNativeSeparators(root + QStringLiteral("/a.udl")),
                                     QDir::toNativeSeparators(root + QStringLiteral("/sub/b.UDL")),
                                     QDir::toNativeSeparators(root + QStringLiteral("/sub/deeper/c.udl"))}));
    }

    void dataProviderDialog()
    {
        writeLink(QStringLiteral("a.udl"), QStringLiteral("Provider=SQLOLEDB.1;Data Source=A"));
        writeLink(QStringLiteral("b.udl"), QStringLiteral("Provider=SQLOLEDB.1;Data Source=B"));
        // A default named by a full path in another folder marks the file of the same name.
        WriteSetting(QStringLiteral("DataProvider"), QStringLiteral("DefaultDataProvider"),
                     QStringLiteral("C:\\Gammal\\B.UDL"));
        TfrmDataProviders dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.selectedFileName(), u"b.udl"_qs);

        // An empty name clears the selection.
        dialog.RefreshList(QString());
        QVERIFY(dialog.selectedFileName().isEmpty());
        // Each of these buttons needs a selected file; clicking it shows the same message and
        // leaves the dialog open.
        for (QPushButton *needsSelection : {dialog.OkButton, dialog.DefaultButton, dialog.DeleteButton, dialog.EditButton}) {
            needsSelection->click();
            QCOMPARE(m_dialogs.takeLast(), u"Välj en DataProvider först!"_qs);
        }
        QVERIFY(dialog.isVisible());

        // Selecting by name ignores case as well: A.UDL selects a.udl.
        dialog.RefreshList(QStringLiteral("A.UDL"));
        dialog.DefaultButton->click();
        // The default is saved as the listed name, lower case and without a folder.
        QCOMPARE(ReadSetting(QStringLiteral("DataProvider"), QStringLiteral("DefaultDataProvider")), u"a.udl"_qs);

        // The presenter answers yes to the delete question, so the file is removed, the selection
        // cleared and one entry is left.
        dialog.DeleteButton->click();
        QCOMPARE(m_dialogs.takeLast(), u"Radera DataProvider-filen a.udl"_qs);
        QVERIFY(!QFile::exists(linksFolder() + QStringLiteral("a.udl")));
        QVERIFY(dialog.selectedFileName().isEmpty());
        QCOMPARE(dialog.ListBox1->count(), 1);
    }

    void addingEmptiesAnExistingFileAndRefusesPaths()
    {
        writeLink(QStringLiteral("a.udl"), QStringLiteral("Provider=SQLOLEDB.1;Data Source=A"));
        TfrmDataProviders dialog;
        dialog.show();
        onNextModal<QInputDialog>(this, [](QInputDialog *input) {
            QCOMPARE(input->windowTitle(), u"Ny DataProvider"_qs);
            QCOMPARE(input->labelText(), u"DataProviderns namn:"_qs);
            // "a" gets the .udl extension and names a file that already exists.
            input->setTextValue(QStringLiteral("a"));
            input->accept();
        });
        dialog.AddButton->click();
        // Adding an existing name empties that file instead of refusing it.
        QCOMPARE(QFileInfo(linksFolder() + QStringLiteral("a.udl")).size(), 0);
        QCOMPARE(dialog.selectedFileName(), u"a.udl"_qs);
        // Adding may open the data-link editor on the new file; it is closed so the next step's
        // wait for a modal dialog finds the name prompt.
        if (QWidget *editor = QApplication::activeModalWidget())
            editor->close();

        onNextModal<QInputDialog>(this, [](QInputDialog *input) {
            // A name that climbs out of the links folder is refused with a message, and no file is
            // created outside it.
            input->setTextValue(QStringLiteral("../../utanför"));
            input->accept();
        });
        dialog.AddButton->click();
        QVERIFY(m_dialogs.last().contains(u"kan inte användas som filnamn"_qs));
        QVERIFY(!QFile::exists(linksFolder() + QStringLiteral("../../utanför.udl")));
    }

    // A value is quoted when it contains ";", a single or double quote, or a blank at either end;
    // a double quote inside is doubled; a blank in the middle alone does not need quotes.
    void quotingOfValues_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << u"pilk"_qs << u"pilk"_qs;
        QTest::newRow("blank inside") << u"två ord"_qs << u"två ord"_qs;
        QTest::newRow("semicolon") << u"a;b"_qs << u"\"a;b\""_qs;
        QTest::newRow("double quote") << u"x\"y"_qs << u"\"x\"\"y\""_qs;
        QTest::newRow("single quote") << u"it's"_qs << u"\"it's\""_qs;
        QTest::newRow("quote first") << u"\"pw"_qs << u"\"\"\"pw\""_qs;
        QTest::newRow("blank at the end") << u"pw "_qs << u"\"pw \""_qs;
        QTest::newRow("everything") << u" a;\"b';c"_qs << u"\" a;\"\"b';c\""_qs;
    }
    void quotingOfValues()
    {
        QFETCH(QString, value);
        QFETCH(QString, written);
        // Checks the quoted form, then that parsing the built init string gives back the original
        // value and that the neighbouring Data Source value is not disturbed.
        QCOMPARE(QuoteInitStringValue(value), written);
        // Read back as the kiosk reads a data-link file, the value is whole again.
        const DataLinkSettings settings{u"SQLOLEDB.1"_qs, u"srv"_qs, u"J"_qs, u"sa"_qs, value, false};
        const QString init = BuildInitString(settings);
        QCOMPARE(InitStringValue(ParseInitString(init), u"Password"_qs), value);
        QCOMPARE(InitStringValue(ParseInitString(init), u"Data Source"_qs), u"srv"_qs);
        QCOMPARE(DataLinkSettingsOf(init).password, value);
    }

    // A file the Windows data-link editor wrote, with properties this editor does not show.
    void editorKeepsWhatItDoesNotShow()
    {
#ifdef Q_OS_WIN
        // On Windows OpenDataLinkEditor opens the system editor, which these object names do not
        // reach.
        QSKIP("Windows opens its own data-link editor");
#endif
        // Holds properties this editor has no field for, plus a value with ";" inside quotes and
        // an empty quoted value.
        const QString original =
            u"Provider=MSOLEDBSQL.1;Password=gammalt;Persist Security Info=True;User ID=kiosk;"
            "Initial Catalog=JournalDB;Data Source=journalsrv\\SQLEXPRESS;"
            "Use Encryption for Data=Mandatory;Trust Server Certificate=True;Connect Timeout=30;"
            "Application Name=\"Vennic; kiosk\";Workstation ID=RECEPTION-1;"
            "Initial File Name=\"\";Use Procedure for Prepare=1"_qs;
        QVERIFY(original.size() > 254); // more than the kiosk's own reading takes in
        writeLink(u"journal.udl"_qs, original);
        const QString path = linksFolder() + u"journal.udl"_qs;

        // Opens the editor on the file, applies change, clicks OK and waits until the editor has
        // been closed and deleted, so each step starts with no editor open.
        const auto edit = [&path](const std::function<void(QDialog *)> &change) {
            OpenDataLinkEditor(path, nullptr);
            QPointer<QDialog> editor = shownEditor();
            QVERIFY(editor);
            change(editor);
            auto *buttons = editor->findChild<QDialogButtonBox *>();
            buttons->button(QDialogButtonBox::Ok)->click();
            QVERIFY(!editor->isVisible());
            // The QPointer becomes null only when the dialog object is destroyed, which can happen
            // after it is hidden; QTRY_VERIFY keeps processing events until it is.
            QTRY_VERIFY(!editor);
        };

        // Saved unchanged: the same init string.
        edit([](QDialog *) {});
        // Saving without changes writes back the exact same init string, including properties the
        // editor does not show.
        QCOMPARE(ReadDataLinkInitString(path), original);

        // A new password with ";" and quotes: only the password changes, quoted.
        const QString password = u"ny;\"hemlig\"'"_qs;
        edit([&password](QDialog *editor) {
            editor->findChild<QLineEdit *>(u"Password"_qs)->setText(password);
        });
        QString expected = original;
        // Only the password changes: it is quoted and its inner double quotes doubled, in its old
        // place.
        expected.replace(u"Password=gammalt"_qs, u"Password=\"ny;\"\"hemlig\"\"'\""_qs);
        QCOMPARE(ReadDataLinkInitString(path), expected);
        const InitStringPairs pairs = ParseInitString(ReadDataLinkInitString(path));
        QCOMPARE(InitStringValue(pairs, u"Password"_qs), password);
        QCOMPARE(InitStringValue(pairs, u"Application Name"_qs), u"Vennic; kiosk"_qs);
        // In the FreeTDS form, values with special characters go in braces, Mandatory encryption
        // becomes Encryption=require, and TDS_Version=7.4 is added.
        QCOMPARE(MapInitString(expected, u"FreeTDS"_qs).databaseName,
                 u"DRIVER={FreeTDS};SERVER=journalsrv\\SQLEXPRESS;DATABASE=JournalDB;UID=kiosk;"
                 "PWD={ny;\"hemlig\"'};TDS_Version=7.4;Encryption=require;APP={Vennic; kiosk};"_qs);

        // Windows login: user and password go, the rest stays.
        edit([](QDialog *editor) {
            // Turning on Windows login drops User ID and Password, sets Persist Security
            // Info=False and appends Integrated Security=SSPI at the end; all other properties
            // keep their order.
            editor->findChild<QCheckBox *>(u"IntegratedSecurity"_qs)->setChecked(true);
        });
        QCOMPARE(ReadDataLinkInitString(path),
                 u"Provider=MSOLEDBSQL.1;Persist Security Info=False;Initial Catalog=JournalDB;"
                 "Data Source=journalsrv\\SQLEXPRESS;Use Encryption for Data=Mandatory;"
                 "Trust Server Certificate=True;Connect Timeout=30;Application Name=\"Vennic; kiosk\";"
                 "Workstation ID=RECEPTION-1;Initial File Name=\"\";Use Procedure for Prepare=1;"
                 "Integrated Security=SSPI"_qs);
    }

    // One row connects to a real SQLite file; the other to a port where nothing listens.
    void editorTestsTheConnection_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::newRow("the journal") << true;
        QTest::newRow("nothing listens") << false;
    }
    void editorTestsTheConnection()
    {
#ifdef Q_OS_WIN
        // Same reason as above: the Windows editor has no such fields.
        QSKIP("Windows opens its own data-link editor");
#endif
        QFETCH(bool, reachable);
        // Provides a real SQLite file for the reachable row.
        dbtest::ScratchDatabase journal(dbtest::Backend::Sqlite);
        // The saved file points at a missing database; the test checks the button uses the fields,
        // not the file.
        writeLink(u"journal.udl"_qs, u"Provider=SQLite;Data Source=saknas.sqlite"_qs);
        OpenDataLinkEditor(linksFolder() + u"journal.udl"_qs, nullptr);
        QPointer<QDialog> editor = shownEditor();
        QVERIFY(editor);
        // The fields as they stand are tried, before anything is saved.
        auto *provider = editor->findChild<QComboBox *>(u"Provider"_qs);
        if (reachable) {
            editor->findChild<QLineEdit *>(u"Server"_qs)->setText(journal.sqliteFile());
            editor->findChild<QLineEdit *>(u"User"_qs)->setText(u"kiosk"_qs);
            editor->findChild<QLineEdit *>(u"Password"_qs)->setText(u"pw"_qs);
        } else {
            provider->setCurrentText(u"PostgreSQL"_qs);
            editor->findChild<QLineEdit *>(u"Server"_qs)->setText(u"127.0.0.1:1"_qs);
            editor->findChild<QLineEdit *>(u"User"_qs)->setText(u"kiosk"_qs);
            editor->findChild<QLineEdit *>(u"Password"_qs)->setText(u"hemligt"_qs);
        }
        // Testing shows exactly one message box, for success or failure.
        editor->findChild<QPushButton *>(u"TestConnection"_qs)->click();
        QCOMPARE(m_dialogs.size(), 1);
        if (reachable) {
            QVERIFY2(m_dialogs.first().startsWith(u"Anslutningen lyckades.\r\r"_qs), qPrintable(m_dialogs.first()));
            // On success the message reports the server version.
            QVERIFY(m_dialogs.first().contains(u"Serverns version: SQLite 3"_qs));
        } else {
            QVERIFY2(m_dialogs.first().startsWith(u"Det gick inte att ansluta till databasen!\r\r"_qs),
                     qPrintable(m_dialogs.first()));
            QVERIFY(m_dialogs.first().contains(u"Anslutning: host=127.0.0.1 port=1"_qs));
            // The failure message shows host and port but never the password typed in.
            QVERIFY(!m_dialogs.first().contains(u"hemligt"_qs));
        }
        // Testing does not save: the file still holds its original string.
        QCOMPARE(ReadDataLinkInitString(linksFolder() + u"journal.udl"_qs),
                 u"Provider=SQLite;Data Source=saknas.sqlite"_qs);
        // Reject closes the editor without saving.
        editor->reject();
    }

    // The SQL Server path through a real ODBC driver, to an address where nothing listens.
    void sqlServerFailureReachesTheUser()
    {
        // Skipped unless the Qt ODBC driver and a FreeTDS entry in the system ODBC driver list are
        // both present.
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")))
            QSKIP("the Qt ODBC driver is not installed");
        QFile odbcDrivers(QStringLiteral("/etc/odbcinst.ini"));
        if (!odbcDrivers.open(QIODevice::ReadOnly) || !odbcDrivers.readAll().contains("[FreeTDS]"))
            QSKIP("the FreeTDS ODBC driver is not registered");
        // Selects the FreeTDS ODBC driver for SQL Server providers.
        WriteSetting(QStringLiteral("DataProvider"), QStringLiteral("OdbcDriver"), QStringLiteral("FreeTDS"));
        // The Data Source gives host and port separated by a comma; port 1 is expected to refuse
        // the connection.
        Toolkit().ConnectionString = QStringLiteral(
            "Provider=SQLOLEDB.1;Password=pw;Persist Security Info=True;User ID=sa;"
            "Initial Catalog=Journal;Data Source=127.0.0.1,1");
        QVERIFY(PrepareConnection(QString(), QString()));
        TVNConnection connection;
        QString failure;
        try {
            connection.Open(Toolkit().ConnectionString);
        } catch (const DatabaseError &error) {
            failure = error.message();
        }
        // The failure text is kept so the notice can be compared against it below.
        QVERIFY2(!failure.isEmpty(), "connecting to a port where nothing listens must fail");
        QVERIFY(!connection.Connected());
        ShowNotice(ConnectionFailureText(failure));
        QCOMPARE(m_dialogs.size(), 1);
        // The notice names server, database and user, then adds the driver's message after two
        // line breaks.
        QCOMPARE(m_dialogs.first(),
                 u"Det gick inte att ansluta till databasen 127.0.0.1,1: Journal med användarnamnet sa\r\r"_qs
                     + failure);
    }
};

VN_REGISTER_TEST(TstConnectionSetup)
#include "tst_connectionsetup.moc"
