/*
 * Turns the typed personal number into one selected patient row. Identify checks that the number
 * is whole and that its check digit is right, then shows a waiting message and cursor. It opens a
 * transaction through the connect callback, reads the standard-questionnaire counter, and retries
 * a bounded number of times when the counter connection drops. It then runs QKUNDER with a
 * substring pattern and, when the typed number gives a birth year, narrows the rows with
 * selectTheOnePatient. The search pause is one process-wide value shared by every instance.
 */
#include "app/identification.h"

#include "app/personnummer.h"
#include "db/connectionsetup.h"
#include "db/vnadoquery.h"
#include "db/vnconnection.h"
#include "progress/progressapp.h"
#include "progress/progresswindow.h"
#include "questionnaire/counters.h"
#include "questionnaire/journalqueries.h"
#include "toolkit/dialogs.h"
#include "toolkit/pause.h"
#include "widgets/maskededit.h"

#include <QCoreApplication>
#include <QDate>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>

namespace {

// A function-local static, so a pause set by SetSearchPause lasts for the whole process and starts
// as kSearchPause.
std::chrono::milliseconds &searchPause()
{
    static std::chrono::milliseconds pause = TIdentification::kSearchPause;
    return pause;
}

} // namespace

void TIdentification::SetSearchPause(std::chrono::milliseconds pause)
{
    searchPause() = pause;
}

std::chrono::milliseconds TIdentification::SearchPause()
{
    return searchPause();
}

TIdentification::TIdentification(TwwDBEdit *edit, QLabel *messageLine, JournalQueries *queries,
                                 TVNConnection *database1, TVNConnection *lopnrDatabase,
                                 QObject *parent)
    : QObject(parent), m_edit(edit), m_messageLine(messageLine), m_queries(queries),
      m_database1(database1), m_lopnrDatabase(lopnrDatabase)
{
    // "+" between date and number: a person of 100 years or more, where the picture has its dash.
    m_edit->behaviour()->setLiteralStandIn(QLatin1Char('+'), QLatin1Char('-'));
}

void TIdentification::SetConnect(std::function<bool()> connectAndBeginTransaction)
{
    m_connect = std::move(connectAndBeginTransaction);
}

void TIdentification::SetPicture(const QString &picture)
{
    m_picture = picture;
    m_edit->setPictureMask(PersonnummerTypingPicture(picture));
    m_edit->setAllowInvalidExit(true);
    SetPersonnummerPictureInUse(picture);
}

void TIdentification::ClearNumber()
{
    // setText, unlike clear(), leaves nothing for Ctrl+Z to bring back.
    m_edit->setText(QString());
}

// Selecting the whole text lets the patient's next keystroke replace the refused number.
void TIdentification::refuseNumber(const QString &message)
{
    m_messageLine->setText(message);
    m_edit->setFocus();
    m_edit->selectAll();
}

bool TIdentification::Identify(int *standardQuestionnaire)
{
    struct CursorReset
    {
        // Its destructor restores the cursor on every return from Identify, the early ones and the
        // exception path included.
        ~CursorReset() { RestoreNormalCursor(); }
    } cursorReset;

    const QDate today = QDate::currentDate();
    QString text;
    QString shown; // as the patient reads it
    std::optional<int> birthYear;
    // `repeat` counts reconnects: with kRepeats 2 the loop runs at most three times, giving up
    // when the third try also finds the connection gone.
    for (int repeat = 0;; ++repeat) {
        const QString typed = m_edit->text();
        const std::optional<QString> whole = WholePersonnummer(typed, m_picture);
        if (!whole) {
            refuseNumber(Translate(kLengthText));
            return false;
        }
        text = *whole;
        // Empty when the typed number does not tell the birth year; the search then counts rows
        // without narrowing.
        birthYear = TypedBirthYear(typed, today);
        shown = text;
        // The ten-digit form of someone of 100 or more is written with "+" where the search
        // (and the stored twelve-digit form) has the dash.
        if (birthYear && *birthYear <= today.year() - 100 && shown.size() == 11 &&
            shown.at(6) == u'-')
            shown[6] = u'+';
        // The check digit is tested on the searchable form, while the message quotes the form the
        // patient reads.
        if (m_checkDigitRequired && !PersonnummerCheckDigitValid(text)) {
            refuseNumber(Translate(kCheckDigitText).arg(shown));
            return false;
        }
        m_messageLine->setText(Translate(QStringLiteral("Söker efter Personnummer, vänta...")));
        m_messageLine->repaint();
        // Paints the message without letting a tap through while the search is prepared.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (!QGuiApplication::overrideCursor())
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);

        // A failed connect has already told its failure, so nothing is written to the message line
        // here.
        if (!m_connect || !m_connect())
            return false;
        if (m_lopnrDatabase->Connected())
            *standardQuestionnaire =
                ReadCounterValue(*m_queries->IniData, QStringLiteral("HALSODEKLARATION"),
                                 QStringLiteral("STANDARDPP"));
        // Connected is asked again after the counter read, so a connection lost during that read
        // also leads to the retry below.
        if (m_lopnrDatabase->Connected())
            break;
        // The counter connection broke: reconnect both and start over, a bounded number of
        // times, so that a server that keeps dropping it cannot hold the kiosk in a loop.
        m_database1->Close();
        m_lopnrDatabase->Close();
        if (repeat == kRepeats) {
            RestoreNormalCursor();
            HideProgress(false);
            ShowNotice(ConnectionFailureText(QStringLiteral("Anslutningen till databasen bröts.")));
            return false;
        }
    }

    // -1 from the counter is treated as no standard questionnaire chosen, and no search runs.
    if (*standardQuestionnaire == -1) {
        m_messageLine->setText(Translate(QStringLiteral(
            "Ingen standardhälsodeklaration är vald! Kontakta personalen på kliniken.")));
        return false;
    }

    int found = 0;
    try {
        TVNAdoQuery *patients = m_queries->QKUNDER;
        patients->Close();
        patients->ParamByName(QStringLiteral("personnr"))
            .SetAsString(QStringLiteral("%") + text + QStringLiteral("%"));
        patients->Open();
        found = birthYear ? selectTheOnePatient(*birthYear) : patients->RecordCount();
    } catch (const std::exception &error) {
        // The wait cursor goes before the error box, so the patient sees a normal pointer over it.
        RestoreNormalCursor();
        ShowError(QString::fromUtf8(error.what()));
        return false;
    }
    // The pause runs on every outcome of the search, found or not.
    WaitWithoutUserInput(SearchPause());

    if (found == 1)
        return true;
    if (found > 1) {
        refuseNumber(Translate(QStringLiteral(
            "Flera patienter med valt personnummer! Kontakta personalen på kliniken.")));
    } else {
        refuseNumber(Translate(QStringLiteral("Ingen patient funnen med personnummer %1! "
                                              "Kontrollera att du skrivit rätt personnummer."))
                         .arg(shown));
    }
    return false;
}

// The first pass leaves the query at Eof, so a second pass walks back to the one fitting row.
// Example: rows 1 and 2 found, only row 1 fits, the second pass stops on row 1 and 1 is returned.
// With two or more fitting rows the query stays at Eof.
int TIdentification::selectTheOnePatient(int birthYear)
{
    // The search matches anywhere, so a ten-digit number also finds stored twelve-digit ones of
    // every century: only the one the typed number means counts.
    TVNAdoQuery *patients = m_queries->QKUNDER;
    const QDate today = QDate::currentDate();
    QList<int> fitting;
    for (patients->First(); !patients->Eof(); patients->Next()) {
        const QString stored = patients->FieldByName(QStringLiteral("PERSONNR")).AsString();
        if (StoredPersonnummerFits(stored, birthYear, today))
            fitting.append(patients->RecNo());
    }
    if (fitting.size() == 1) {
        patients->First();
        while (!patients->Eof() && patients->RecNo() != fitting.first())
            patients->Next();
    }
    return int(fitting.size());
}
