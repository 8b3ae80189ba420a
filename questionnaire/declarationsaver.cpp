#include "questionnaire/declarationsaver.h"

#include "db/databaseerror.h"
#include "db/sqldialect.h"
#include "db/vnadoquery.h"
#include "db/vnconnection.h"
#include "questionnaire/answerbox.h"
#include "questionnaire/bettfyspanel.h"
#include "questionnaire/flowpanel.h"
#include "questionnaire/journalqueries.h"
#include "questionnaire/patientage.h"
#include "questionnaire/questionnaire_p.h"
#include "questionnaire/questionnairepage.h"
#include "toolkit/dialogs.h"
#include "toolkit/pause.h"
#include "toolkit/richtextblob.h"
#include "toolkit/settings.h"
#include "widgets/linebreaks.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QEventLoop>
#include <QLabel>
#include <QScopeGuard>
#include <cmath>

using namespace vn::questionnaire;

namespace {

// Why a declaration cannot be read again: someone removed it since it was opened.
const QString kDeclarationGoneText =
    QStringLiteral("Hälsodeklarationen finns inte längre i databasen.");
// Why a save that wrote stored nothing: its transaction ended under it (the computer slept
// during the pause, and the closing connection rolled it back).
const QString kSaveUndoneText =
    QStringLiteral("Anslutningen till databasen stängdes innan hälsodeklarationen hann sparas, "
                   "och det som skrevs togs bort.");
const QString kSignedByClinicReason =
    QStringLiteral("Hälsodeklarationen har signerats av kliniken och kan inte ändras längre. "
                   "Kontakta personalen på kliniken.");
const QString kAnswersUnreadReason =
    QStringLiteral("De tidigare svaren i hälsodeklarationen kunde inte läsas, och de skulle "
                   "skrivas över. Kontakta personalen på kliniken.");

// The clinic signed the declaration since the page opened it.
class SignedByClinic : public DatabaseError
{
public:
    SignedByClinic() : DatabaseError(kSignedByClinicReason) {}
};

SignFunction &signFunction()
{
    static SignFunction sign;
    return sign;
}

// An unanswered box is stored as an empty text, never as NULL: a NULL would not compare equal to
// the empty text the next save finds for it, and that save would take the row for changed by
// someone else.
QString answerText(const TAnswerBox *box)
{
    // A list answer as the journal's own (Swedish) text, whatever language it was shown in.
    const QString text = box->StoredText();
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

SignFunction SetSignDeclaration(SignFunction sign)
{
    SignFunction previous = std::move(signFunction());
    signFunction() = std::move(sign);
    return previous;
}

bool SignDeclaration(const SignRequest &request, QByteArray *rtf)
{
    const SignFunction &sign = signFunction();
    return sign ? sign(request, rtf) : false;
}

bool SettingIsTrue(const QString &value)
{
    const QString text = value.trimmed();
    return text.compare(u"true", Qt::CaseInsensitive) == 0 || text == u"1" || text == u"-1";
}

TDeclarationSaver::TDeclarationSaver(TQuestionnairePage &page, TVNConnection *database1,
                                     JournalQueries *queries, QLabel *label2)
    : m_page(page), m_database1(database1), m_queries(queries), m_label2(label2)
{}

void TDeclarationSaver::SetReconnect(ReconnectFunction reconnect)
{
    m_reconnect = std::move(reconnect);
}

void TDeclarationSaver::setMessage(const QString &text)
{
    if (m_label2)
        m_label2->setText(WithLineBreaks(Translate(text)));
}

void TDeclarationSaver::DeclarationOpened(const QVariant &patientNumber,
                                          const QVariant &declarationNumber, bool answersRead)
{
    m_patientNumber = patientNumber;
    m_declarationNumber = declarationNumber;
    m_declarationOpen = true;
    m_answersRead = answersRead;
    rememberReadAnswers();
}

std::optional<TDeclarationSaver::Answer> TDeclarationSaver::storedAnswer(const AnswerKey &key)
{
    TVNAdoQuery *answers = m_queries->QPATHALSODEKVALUES;
    if (!answers->Active() ||
        !answers->Locate(QStringLiteral("GRUPPLOPNR;VALUELOPNR"), {key.first, key.second}))
        return std::nullopt;
    return Answer{answers->FieldByName(QStringLiteral("COL1VALUE")).AsString(),
                  answers->FieldByName(QStringLiteral("COL2VALUE")).AsString()};
}

bool TDeclarationSaver::patientChanged(const AnswerKey &key, const Answer &shown) const
{
    const auto read = m_read.constFind(key);
    return read == m_read.cend() || read->shown != shown;
}

void TDeclarationSaver::rememberReadAnswers()
{
    m_read.clear();
    for (TFlowPanel *container : m_page.GroupContainers()) {
        for (TBettFysPanel *row : rowsOf(container)) {
            if (row->GruppLopnr == 0 || row->ValueLopnr == 0 || !row->ShallBeSaved())
                continue;
            const AnswerKey key{row->GruppLopnr, row->ValueLopnr};
            m_read.insert(key, {storedAnswer(key),
                                {answerText(row->LeftComboBox()), answerText(row->RightComboBox())}});
        }
    }
}

void TDeclarationSaver::showStoredAnswers()
{
    // Showing a stored answer is no change of the patient's.
    const bool modified = m_page.FModified;
    const auto restoreModified = qScopeGuard([this, modified] { m_page.FModified = modified; });
    for (TFlowPanel *container : m_page.GroupContainers()) {
        for (TBettFysPanel *row : rowsOf(container)) {
            if (row->GruppLopnr == 0 || row->ValueLopnr == 0 || !row->ShallBeSaved())
                continue;
            const AnswerKey key{row->GruppLopnr, row->ValueLopnr};
            const Answer shown{answerText(row->LeftComboBox()), answerText(row->RightComboBox())};
            const auto read = m_read.find(key);
            if (read == m_read.end() || read->shown != shown)
                continue;
            const std::optional<Answer> stored = storedAnswer(key);
            if (!stored || stored == read->stored)
                continue;
            if (row->LeftComboBox()->Text() != stored->first)
                row->LeftComboBox()->SetText(stored->first);
            if (row->RightComboBox()->Text() != stored->second)
                row->RightComboBox()->SetText(stored->second);
            *read = {stored,
                     {answerText(row->LeftComboBox()), answerText(row->RightComboBox())}};
        }
    }
}

void TDeclarationSaver::checkNotSignedByClinic()
{
    // On SQLite the file's write lock comes first: nobody signs between the check and the commit.
    m_database1->EnsureWriteTransaction();
    TVNAdoQuery check;
    check.SetConnection(m_database1);
    check.SetLockType(LockType::ReadOnly);
    check.SetSQL({m_database1->Dialect().SelectForUpdate(
        QStringLiteral("PATHALSODEK"), QStringLiteral("SIGNERAD"), QStringLiteral("LOPNR =:lopnr"))});
    check.ParamByName(QStringLiteral("lopnr")).SetValue(m_declarationNumber);
    check.Open();
    if (check.IsEmpty())
        throw DatabaseError(kDeclarationGoneText);
    if (check.FieldByName(QStringLiteral("SIGNERAD")).AsString() == u"T")
        throw SignedByClinic();
}

void TDeclarationSaver::writeAnswers()
{
    TVNAdoQuery *answers = m_queries->QPATHALSODEKVALUES;
    const QVariant declarationNumber =
        m_queries->QPATHALSODEK->FieldByName(QStringLiteral("LOPNR")).Value();
    for (TFlowPanel *container : m_page.GroupContainers()) {
        for (TBettFysPanel *row : rowsOf(container)) {
            if (row->GruppLopnr == 0 || row->ValueLopnr == 0 || !row->ShallBeSaved())
                continue;
            const AnswerKey key{row->GruppLopnr, row->ValueLopnr};
            const Answer shown{answerText(row->LeftComboBox()), answerText(row->RightComboBox())};
            const std::optional<Answer> stored = storedAnswer(key);
            // Someone else stored this answer after the page read it, and the patient left it
            // as it was: theirs stays, and the page shows it once the save is done.
            if (!patientChanged(key, shown) && stored && stored != m_read.value(key).stored)
                continue;
            if (stored) {
                answers->Edit();
            } else {
                answers->Insert();
                answers->FieldByName(QStringLiteral("GRUPPLOPNR")).SetAsInteger(row->GruppLopnr);
                answers->FieldByName(QStringLiteral("VALUELOPNR")).SetAsInteger(row->ValueLopnr);
                answers->FieldByName(QStringLiteral("PATHALSODEKLOPNR"))
                    .SetValue(declarationNumber);
            }
            answers->FieldByName(QStringLiteral("COL1VALUE")).SetAsString(shown.first);
            answers->FieldByName(QStringLiteral("COL2VALUE")).SetAsString(shown.second);
            answers->Post();
        }
    }
}

void TDeclarationSaver::signIfAsked()
{
    TVNAdoQuery *declaration = m_queries->QPATHALSODEK;
    if (declaration->FieldByName(QStringLiteral("PATDIGISIGN")).AsString() == u"T")
        return;
    if (!SettingIsTrue(ReadSettingDef(QStringLiteral("Hälsodeklaration"),
                                      QStringLiteral("PatSignDigitalt"), QStringLiteral("FALSE"))))
        return;
    TVNAdoQuery &patient = *m_queries->QKUNDER;
    const double age = ComputePatientAge(
        *m_queries->IniData, patient.FieldByName(QStringLiteral("PERSONNR")).AsString(),
        patient.FieldByName(QStringLiteral("FODELSEDAG")).AsDateTime().date(),
        QDate::currentDate());
    SignRequest request;
    request.placeholder = static_cast<int>(std::trunc(age)) < m_page.GetSignAgeLimit()
                              ? QStringLiteral("%patmaldigisign%")
                              : QStringLiteral("%patdigisign%");
    request.patientName = patient.FieldByName(QStringLiteral("F_RNAMN")).AsString() + u' ' +
                          patient.FieldByName(QStringLiteral("EFTERNAMN")).AsString();
    request.btext = patient.FieldByName(QStringLiteral("BTEXT")).AsString();
    request.malsman2 = patient.FieldByName(QStringLiteral("MALSMAN2")).AsString();
    QByteArray rtf;
    if (!SignDeclaration(request, &rtf))
        return;
    declaration->FieldByName(QStringLiteral("PATDIGISIGN")).SetAsString(QStringLiteral("T"));
    declaration->FieldByName(QStringLiteral("PATDIGISIGNATUR"))
        .SetAsBytes(CopyRichEdittoBlob(rtf, true));
}

void TDeclarationSaver::rereadDeclaration()
{
    JournalQueries &q = *m_queries;
    TVNAdoQuery *declaration = q.QPATHALSODEK;
    TVNAdoQuery *answers = q.QPATHALSODEKVALUES;
    // The answers open once the declaration is found, so they are read once.
    answers->Close();
    declaration->Close();
    // A lost connection closed the patient row too; the declaration is read by its number.
    if (!q.QKUNDER->Active())
        q.QKUNDER->Open();
    if (!q.QKUNDER->Locate(QStringLiteral("PATIENTNR"), m_patientNumber))
        throw DatabaseError(kDeclarationGoneText);
    declaration->Open();
    if (!declaration->Locate(QStringLiteral("LOPNR"), m_declarationNumber))
        throw DatabaseError(kDeclarationGoneText);
    answers->Open();
    declaration->Edit();
    showStoredAnswers();
}

void TDeclarationSaver::prepareToWrite()
{
    if (!m_database1->Connected()) {
        // Reopening closes every query of the connection; the declaration is read again below.
        if (m_reconnect)
            m_reconnect();
        else
            m_database1->Open(m_database1->ConnectionString());
    }
    // One transaction per save, so that a save that fails halfway commits nothing.
    if (!m_database1->InTransaction())
        m_database1->BeginTrans();
    if (!m_queries->QPATHALSODEK->Active() || !m_queries->QPATHALSODEKVALUES->Active())
        rereadDeclaration();
}

// Nothing of a failed save may stay, on the server or in the snapshot. The server may have ended
// the transaction itself (PostgreSQL refuses everything after a failed statement; a failed commit
// ends it; a lost connection ends all), so it is rolled back here and the declaration and its
// answers are read again: rows the snapshot took for posted would otherwise count as stored, and
// the next save would skip them as unchanged. The page keeps the patient's answers and counts as
// changed, so the next save writes them all, reconnecting first when the connection was lost.
void TDeclarationSaver::undoFailedSave()
{
    TVNAdoQuery *declaration = m_queries->QPATHALSODEK;
    TVNAdoQuery *answers = m_queries->QPATHALSODEKVALUES;
    cancelPending(answers);
    cancelPending(declaration);
    m_page.FModified = true;
    // Closed before anything else can fail: the next save then reads them again.
    answers->Close();
    declaration->Close();
    try {
        if (m_database1->InTransaction())
            m_database1->RollbackTrans();
    } catch (const std::exception &) {
        // A lost connection has nothing left to roll back.
    }
    if (!m_database1->Connected())
        return;
    try {
        m_database1->BeginTrans();
        if (m_declarationOpen)
            rereadDeclaration();
    } catch (const std::exception &) {
        // The next save begins a transaction of its own, or reports why it cannot.
    }
}

void TDeclarationSaver::Save()
{
    setMessage(TQuestionnairePage::kSavingText);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    WaitCursor cursor;
    const auto failed = [this, &cursor](const std::exception &error) {
        undoFailedSave();
        cursor.restore();
        ShowNotice(QStringLiteral("Det gick inte att spara uppgifterna!") + kLineBreaks +
                   messageOf(error));
        setMessage(dynamic_cast<const SignedByClinic *>(&error) ? kSignedByClinicText
                                                                : TQuestionnairePage::kNotSavedText);
    };

    TVNAdoQuery *declaration = m_queries->QPATHALSODEK;
    if (m_declarationOpen && !m_answersRead) {
        // Until the page is opened again: it would write its blank rows over the stored answers.
        cursor.restore();
        ShowNotice(QStringLiteral("Det gick inte att spara uppgifterna!") + kLineBreaks +
                   kAnswersUnreadReason);
        setMessage(TQuestionnairePage::kNotSavedText);
        return;
    }
    m_saveAbandoned = false;
    m_saving = true;
    const auto saveEnd = qScopeGuard([this] { m_saving = false; });
    // The transaction that holds what this save wrote, if it wrote.
    std::optional<quint64> written;
    if (m_declarationOpen && (isEditing(declaration) || m_page.FModified)) {
        try {
            prepareToWrite();
            checkNotSignedByClinic();
            writeAnswers();
            if (!isEditing(declaration))
                declaration->Edit();
            signIfAsked();
            if (m_saveAbandoned) {
                // Uncommitted, for the discard to roll back.
                cancelPending(m_queries->QPATHALSODEKVALUES);
                cursor.restore();
                return;
            }
            if (isEditing(declaration))
                declaration->Post();
            written = m_database1->TransactionNumber();
        } catch (const std::exception &error) {
            // The answer that failed is written again by the next save; left pending, it would
            // be posted by the first search of the next one and fail it before it begins.
            cancelPending(m_queries->QPATHALSODEKVALUES);
            failed(error);
            return;
        }
    }

    WaitWithoutUserInput(TQuestionnairePage::SavePause());
    // A sleep during the pause closes the connection, which rolls back what was written; the
    // wake opens a new transaction that holds nothing of it.
    if (written && (!m_database1->Connected() || !m_database1->InTransaction() ||
                    m_database1->TransactionNumber() != *written)) {
        failed(DatabaseError(kSaveUndoneText));
        return;
    }
    m_page.FModified = false;
    try {
        if (m_database1->InTransaction())
            m_database1->CommitTrans();
    } catch (const std::exception &error) {
        // Nothing of this save is stored: the close button must still offer to discard.
        m_page.FModified = true;
        failed(error);
        return;
    }
    if (written) {
        // Answers someone else stored meanwhile, which this save left alone, show now; what
        // the page shows is then what the journal holds.
        showStoredAnswers();
        rememberReadAnswers();
    }
    try {
        m_database1->BeginTrans();
    } catch (const std::exception &) {
        // The next save begins one, and reports if it cannot.
    }
    setMessage(TQuestionnairePage::kSavedText);
    cursor.restore();
}

bool TDeclarationSaver::ReopenDeclaration()
{
    if (!m_declarationOpen)
        return true;
    try {
        if (!m_database1->InTransaction())
            m_database1->BeginTrans();
        rereadDeclaration();
        return true;
    } catch (const std::exception &) {
        cancelPending(m_queries->QPATHALSODEK);
        m_declarationOpen = false;
        return false;
    }
}

void TDeclarationSaver::AbandonSave()
{
    if (m_saving)
        m_saveAbandoned = true;
}

void TDeclarationSaver::DiscardAnswers()
{
    cancelPending(m_queries->QPATHALSODEKVALUES);
    cancelPending(m_queries->QPATHALSODEK);
    try {
        if (m_database1->InTransaction())
            m_database1->RollbackTrans();
    } catch (const std::exception &) {
        // A lost connection has nothing left to roll back; the next identification reconnects.
    }
    m_page.FModified = false;
    try {
        m_database1->BeginTrans();
    } catch (const std::exception &) {
        m_declarationOpen = false;
        return;
    }
    if (!m_declarationOpen)
        return;
    // The declaration and its answers are read again: what the rolled-back transaction wrote
    // is gone, and a later save must not take it for stored.
    try {
        rereadDeclaration();
    } catch (const std::exception &) {
        m_declarationOpen = false;
    }
}
