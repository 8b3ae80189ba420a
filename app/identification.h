#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>

class JournalQueries;
class QLabel;
class TVNConnection;
class TwwDBEdit;

// The identification page's work: takes the number the patient typed only when it is a whole
// one, makes sure a transaction is open and a standard questionnaire chosen, and searches the
// patient table. Every outcome but exactly one patient is told on the message line.
class TIdentification final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TIdentification)

public:
    // The pause after the patient search, so that the patient sees the search happen. Tests
    // shorten it; production never does.
    static constexpr std::chrono::milliseconds kSearchPause{2000};
    static void SetSearchPause(std::chrono::milliseconds pause);
    static std::chrono::milliseconds SearchPause();
    // How often the identification repeats after losing the counter connection before it gives
    // up with the connection message.
    static constexpr int kRepeats = 2;

    static inline const QString kLengthText =
        QStringLiteral("Ange personnummer med 10 eller 12 tecken.");
    static inline const QString kCheckDigitText =
        QStringLiteral("Personnumret %1 är inte giltigt! Kontrollera att du skrivit rätt "
                       "personnummer.");

    // `edit` is the personal-number box, `messageLine` the top bar's message line; the queries
    // search on Database1 and read the counters on lopnrDatabase.
    TIdentification(TwwDBEdit *edit, QLabel *messageLine, JournalQueries *queries,
                    TVNConnection *database1, TVNConnection *lopnrDatabase,
                    QObject *parent = nullptr);

    // How a transaction is opened (connecting first when needed); false when it could not be,
    // after the failure has been told.
    void SetConnect(std::function<bool()> connectAndBeginTransaction);
    void SetCheckDigitRequired(bool required) { m_checkDigitRequired = required; }
    // The picture of the clinic's numbers; the edit types with a picture that can also take a
    // whole twelve-digit number where this one is of ten.
    void SetPicture(const QString &picture);

    // Runs the identification. True when exactly one patient was found: QKUNDER stands on that
    // patient's row, and `standardQuestionnaire` holds the clinic's standard questionnaire.
    bool Identify(int *standardQuestionnaire);

    // Empties the box with nothing left to undo, so that no number reaches the next patient.
    void ClearNumber();

private:
    void refuseNumber(const QString &message);
    // How many found rows' stored numbers can be the person born in `birthYear`; when one,
    // QKUNDER stands on it.
    int selectTheOnePatient(int birthYear);

    TwwDBEdit *m_edit;
    QLabel *m_messageLine;
    JournalQueries *m_queries;
    TVNConnection *m_database1;
    TVNConnection *m_lopnrDatabase;
    std::function<bool()> m_connect;
    QString m_picture;
    bool m_checkDigitRequired = true;
};
