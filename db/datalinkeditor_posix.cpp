/*
 * Edits a data-link file's init string in a dialog of its own. The constructor reads the whole
 * init string, shows its provider, server, database and login in fields, and keeps the original
 * text so that properties the dialog does not show are written back as they were. OK merges the
 * fields into that text and writes the file, closing only on success; the test button tries a
 * connection with the current fields without saving. OpenDataLinkEditor shows the dialog
 * application-modal and returns at once.
 */
#include "db/datalinkeditor.h"

#include "db/datalinkfile.h"
#include "db/datalinktest.h"
#include "toolkit/dialogs.h"
#include "widgets/prepareform.h"

#include <QApplication>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The program's own editor of a data-link file's init string.
class DataLinkEditor final : public QDialog
{
public:
    DataLinkEditor(const QString &path, QWidget *parent) : QDialog(parent), m_path(path)
    {
        // The dialog deletes itself when closed, so the caller keeps no pointer to it.
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(QStringLiteral("Egenskaper för datalänk"));
        setObjectName(QStringLiteral("DataLinkEditor"));

        m_provider = new QComboBox(this);
        m_provider->setObjectName(QStringLiteral("Provider"));
        // Editable, so a provider not in the list can be typed or shown from the file.
        m_provider->setEditable(true);
        m_provider->addItems({QStringLiteral("SQLOLEDB.1"), QStringLiteral("MSOLEDBSQL"),
                              QStringLiteral("SQLNCLI11"), QStringLiteral("PostgreSQL"),
                              QStringLiteral("SQLite")});
        m_server = new QLineEdit(this);
        m_server->setObjectName(QStringLiteral("Server"));
        m_database = new QLineEdit(this);
        m_database->setObjectName(QStringLiteral("Database"));
        m_user = new QLineEdit(this);
        m_user->setObjectName(QStringLiteral("User"));
        m_password = new QLineEdit(this);
        m_password->setObjectName(QStringLiteral("Password"));
        m_password->setEchoMode(QLineEdit::Password);
        m_integrated = new QCheckBox(QStringLiteral("Använd Windows inloggning"), this);
        m_integrated->setObjectName(QStringLiteral("IntegratedSecurity"));
        // Connected before the fields are filled: checking the box when the file uses integrated
        // security toggles it and disables the login fields.
        connect(m_integrated, &QCheckBox::toggled, this, [this](bool on) {
            m_user->setEnabled(!on);
            m_password->setEnabled(!on);
        });

        // The whole init string: what the editor does not show is written back as it was.
        m_initString = ReadDataLinkInitString(path);
        const DataLinkSettings current = DataLinkSettingsOf(m_initString);
        // Without a provider in the file the first item in the list stays selected.
        if (!current.provider.isEmpty())
            m_provider->setCurrentText(current.provider);
        m_server->setText(current.server);
        m_database->setText(current.database);
        m_user->setText(current.user);
        m_password->setText(current.password);
        m_integrated->setChecked(current.integratedSecurity);

        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
        buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Avbryt"));
        connect(buttons, &QDialogButtonBox::accepted, this, &DataLinkEditor::save);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto *test = new QPushButton(QStringLiteral("Testa anslutningen"), this);
        test->setObjectName(QStringLiteral("TestConnection"));
        buttons->addButton(test, QDialogButtonBox::ActionRole);
        connect(test, &QPushButton::clicked, this, &DataLinkEditor::testConnection);

        auto *form = new QFormLayout(this);
        form->addRow(QStringLiteral("Leverantör:"), m_provider);
        form->addRow(QStringLiteral("Server:"), m_server);
        form->addRow(QStringLiteral("Databas:"), m_database);
        form->addRow(m_integrated);
        form->addRow(QStringLiteral("Användarnamn:"), m_user);
        form->addRow(QStringLiteral("Lösenord:"), m_password);
        form->addRow(buttons);
        PrepareForm(this);
    }

private:
    QString editedInitString() const
    {
        DataLinkSettings settings;
        // Provider, server and database are trimmed; user and password are taken exactly as typed.
        settings.provider = m_provider->currentText().trimmed();
        settings.server = m_server->text().trimmed();
        settings.database = m_database->text().trimmed();
        settings.integratedSecurity = m_integrated->isChecked();
        // With integrated security the user and password stay empty in the settings passed on.
        if (!settings.integratedSecurity) {
            settings.user = m_user->text();
            settings.password = m_password->text();
        }
        // The edits are merged into the init string read when the dialog opened, not the file's
        // current content.
        return UpdateInitString(m_initString, settings);
    }

    void save()
    {
        QString error;
        // On failure the dialog stays open with its fields, so the user can correct and try again.
        if (!WriteDataLinkFile(m_path, editedInitString(), &error)) {
            ShowError(QStringLiteral("Det gick inte att spara datalänken ") + m_path
                      + QStringLiteral("!\r\r") + error);
            return;
        }
        accept();
    }

    // The connection as the kiosk would make it with what the fields hold now, saved or not.
    void testConnection()
    {
        // TestDataLink runs on this thread, so the wait cursor covers the whole attempt and is
        // restored before any message.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const DataLinkTestResult result = TestDataLink(editedInitString());
        QApplication::restoreOverrideCursor();
        if (result.connected)
            ShowInfo(QStringLiteral("Anslutningen lyckades.\r\r") + DataLinkTestReport(result));
        else
            ShowError(QStringLiteral("Det gick inte att ansluta till databasen!\r\r")
                      + DataLinkTestReport(result));
    }

    QString m_path;
    QString m_initString;
    QComboBox *m_provider;
    QLineEdit *m_server;
    QLineEdit *m_database;
    QLineEdit *m_user;
    QLineEdit *m_password;
    QCheckBox *m_integrated;
};

} // namespace

void OpenDataLinkEditor(const QString &path, QWidget *parent)
{
    auto *editor = new DataLinkEditor(path, parent);
    // Application-modal but shown with show(), not exec(), so this function returns before the
    // dialog is closed.
    editor->setWindowModality(Qt::ApplicationModal);
    editor->show();
}
