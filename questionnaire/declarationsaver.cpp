#include "questionnaire/declarationsaver.h"

#include "db/databaseerror.h"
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
                                          const QVariant &declarationNumber)
{
    m_patientNumber = patientNumber;
    m_declarationNumber = declarationNumber;
    m_declarationOpen = true;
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
            if (answers->Locate(QStringLiteral("GRUPPLOPNR;VALUELOPNR"),
                                {row->GruppLopnr, row->ValueLopnr})) {
                answers->Edit();
            } else {
                answers->Insert();
                answers->FieldByName(QStringLiteral("GRUPPLOPNR")).SetAsInteger(row->GruppLopnr);
                answers->FieldByName(QStringLiteral("VALUELOPNR")).SetAsInteger(row->ValueLopnr);
                answers->FieldByName(QStringLiteral("PATHALSODEKLOPNR"))
                    .SetValue(declarationNumber);
            }
            answers->FieldByName(QStringLiteral("COL1VALUE"))
                .SetAsString(answerText(row->LeftComboBox()));
            answers->FieldByName(QStringLiteral("COL2VALUE"))
                .SetAsString(answerText(row->RightComboBox()));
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
        setMessage(TQuestionnairePage::kNotSavedText);
    };

    TVNAdoQuery *declaration = m_queries->QPATHALSODEK;
    m_saveAbandoned = false;
    m_saving = true;
    const auto saveEnd = qScopeGuard([this] { m_saving = false; });
    if (m_declarationOpen && (isEditing(declaration) || m_page.FModified)) {
        try {
            prepareToWrite();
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
        } catch (const std::exception &error) {
            // The answer that failed is written again by the next save; left pending, it would
            // be posted by the first search of the next one and fail it before it begins.
            cancelPending(m_queries->QPATHALSODEKVALUES);
            failed(error);
            return;
        }
    }

    WaitWithoutUserInput(TQuestionnairePage::SavePause());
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
