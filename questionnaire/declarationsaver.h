#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <utility>

class JournalQueries;
class QLabel;
class TQuestionnairePage;
class TVNAdoQuery;
class TVNConnection;

// What the signature of a declaration needs. `placeholder` is "%patdigisign%" when the patient
// signs, "%patmaldigisign%" when the guardian does; `document` is the RTF to sign, which holds
// it; empty, the placeholder is the document's whole text.
struct SignRequest
{
    QString placeholder;
    QByteArray document;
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
//
// The journal is shared with the clinic's staff and other kiosks. An answer that someone else
// stored after the page read it is never overwritten unless the patient changed that same answer;
// whenever the answers are read again, the page shows what is stored for every question the
// patient did not change. A declaration the clinic has signed meanwhile is not written at all,
// and a page that could not read the earlier answers does not save.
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
    // `answersRead` is false when the earlier answers could not be read: the page then shows
    // none of them, and saving it would write the blank page over them.
    void DeclarationOpened(const QVariant &patientNumber, const QVariant &declarationNumber,
                           bool answersRead = true);
    void DeclarationClosed() { m_declarationOpen = false; }
    bool DeclarationOpen() const { return m_declarationOpen; }

    // What the page's save button, discard, idle reset and wake ask for; see TQuestionnairePage.
    void Save();
    void AbandonSave();
    void DiscardAnswers();
    bool ReopenDeclaration();

    // Line texts of a save that is refused.
    static inline const QString kSignedByClinicText =
        QStringLiteral("Hälsodeklarationen är redan signerad av kliniken och kan inte ändras! "
                       "Kontakta personalen på kliniken.");

private:
    using AnswerKey = std::pair<int, int>;      // GRUPPLOPNR, VALUELOPNR
    using Answer = std::pair<QString, QString>; // COL1VALUE, COL2VALUE
    // What the page read for a question: the stored answer (none when there was no row) and
    // what its boxes then showed.
    struct ReadAnswer
    {
        std::optional<Answer> stored;
        Answer shown;
    };

    void setMessage(const QString &text);
    // The stored answer of a question in the answers query, if any; moves to its row.
    std::optional<Answer> storedAnswer(const AnswerKey &key);
    // Every question's stored answer as storedAnswer finds it (a key's first row), read in one
    // pass: a search per question would go through the rows once for each.
    QHash<AnswerKey, Answer> storedAnswers();
    static std::optional<Answer> answerIn(const QHash<AnswerKey, Answer> &answers,
                                          const AnswerKey &key);
    // The patient changed the question's answer since the page read it.
    bool patientChanged(const AnswerKey &key, const Answer &shown) const;
    // Remembers what the page shows as read from the answers query, for every question.
    void rememberReadAnswers();
    // After the answers were read again: every question the patient did not change shows what
    // is stored now.
    void showStoredAnswers();
    // Throws when the clinic has signed the declaration; holds the row until the commit, so
    // that it cannot be signed while the save writes into it.
    void checkNotSignedByClinic();
    // Before a save writes: a lost connection is opened again, a transaction begun, and a
    // declaration whose queries were closed (with the connection, or by a failed save) read again.
    void prepareToWrite();
    // Reads the patient row, the declaration and its answers again and puts the declaration into
    // edit mode; throws when the declaration is no longer there.
    void rereadDeclaration();
    // What this save writes and what the declaration then holds.
    struct Plan
    {
        struct Write
        {
            AnswerKey key;
            Answer answer;
            bool stored; // a row exists: updated, else inserted
        };
        QList<Write> writes;
        QHash<AnswerKey, Answer> stored; // the rows the plan was made from
        QString checkSum;                // of the rows as the save commits them
        bool changesStored; // any stored answer (or the set of rows) differs afterwards
    };
    enum class SignOutcome
    {
        NotAsked,
        Signed,
        Cancelled
    };
    // Every row of an answers query by its question.
    static QHash<AnswerKey, Answer> answersOf(TVNAdoQuery &query);
    Plan planSave();
    // Throws when the stored answers are no longer those the plan, and so the signed document,
    // was made from; holds them until the commit.
    void checkStoredAsPlanned(const Plan &plan);
    void writeAnswers(const Plan &plan);
    // Asks for the signature before anything is written; the signed RTF in `rtf`.
    SignOutcome signIfAsked(const Plan &plan, QByteArray *rtf);
    QByteArray declarationDocument(const QString &placeholder, const QString &checkSum);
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
    bool m_answersRead = false;
    QHash<AnswerKey, ReadAnswer> m_read;
    bool m_saving = false;
    bool m_saveAbandoned = false;
    // A signature whose save failed, kept for the retry while the answers stay the same.
    struct KeptSignature
    {
        QVariant declaration;
        QString checkSum;
        QByteArray rtf;
    };
    std::optional<KeptSignature> m_keptSignature;
};
