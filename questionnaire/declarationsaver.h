#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>

class JournalQueries;
class QLabel;
class TQuestionnairePage;
class TVNConnection;

// What the signature of a declaration needs. `placeholder` is the document's whole text before
// signing: "%patdigisign%" when the patient signs, "%patmaldigisign%" when the guardian does.
struct SignRequest
{
    QString placeholder;
    QString patientName; // F_RNAMN, a blank, EFTERNAMN
    QString btext;       // BTEXT of the patient row
    QString malsman2;    // MALSMAN2 of the patient row
};
// Signs the declaration's document; true with the signed document's RTF in `rtf`. The signature
// is wired in by the program; until then no declaration is signed.
using SignFunction = std::function<bool(const SignRequest &request, QByteArray *rtf)>;
SignFunction SetSignDeclaration(SignFunction sign);
bool SignDeclaration(const SignRequest &request, QByteArray *rtf);

// A yes/no setting as the settings store holds it: "TRUE"/"FALSE" in any case, or the numbers
// "1", "0" and "-1"; anything else is no.
bool SettingIsTrue(const QString &value);

// Saves the declaration the questionnaire page opened: writes the answers of the page's rows,
// has the declaration signed when the clinic asks for it, and commits. A save that fails leaves
// nothing behind: its transaction is rolled back and the declaration read again. The page builds
// the rows and tracks their changes (FModified), which the saver reads and settles.
class TDeclarationSaver final
{
    Q_DISABLE_COPY_MOVE(TDeclarationSaver)

public:
    using ReconnectFunction = std::function<void()>;

    // The queries are the main window's, on `database1`; `label2` is the top bar's message line.
    TDeclarationSaver(TQuestionnairePage &page, TVNConnection *database1, JournalQueries *queries,
                      QLabel *label2);

    void SetReconnect(ReconnectFunction reconnect);

    // The page opened a declaration, by its patient's and its own number, or has none open.
    void DeclarationOpened(const QVariant &patientNumber, const QVariant &declarationNumber);
    void DeclarationClosed() { m_declarationOpen = false; }
    bool DeclarationOpen() const { return m_declarationOpen; }

    // What the page's save button, discard, idle reset and wake ask for; see TQuestionnairePage.
    void Save();
    void AbandonSave();
    void DiscardAnswers();
    bool ReopenDeclaration();

private:
    void setMessage(const QString &text);
    // Before a save writes: a lost connection is opened again, a transaction begun, and a
    // declaration whose queries were closed (with the connection, or by a failed save) read again.
    void prepareToWrite();
    // Reads the patient row, the declaration and its answers again and puts the declaration into
    // edit mode; throws when the declaration is no longer there.
    void rereadDeclaration();
    void writeAnswers();
    void signIfAsked();
    void undoFailedSave();

    TQuestionnairePage &m_page;
    TVNConnection *m_database1;
    JournalQueries *m_queries;
    QPointer<QLabel> m_label2;
    ReconnectFunction m_reconnect;
    // The open declaration, by its patient's and its own number, for reading it again.
    QVariant m_patientNumber;
    QVariant m_declarationNumber;
    bool m_declarationOpen = false;
    bool m_saving = false;
    bool m_saveAbandoned = false;
};
