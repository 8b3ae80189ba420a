#include "questionnaire/declarationsaver.h"

#include "db/databaseerror.h"
#include "db/sqldialect.h"
#include "db/vnadoquery.h"
#include "db/vnconnection.h"
#include "questionnaire/answerbox.h"
#include "questionnaire/bettfyspanel.h"
#include "questionnaire/declarationdocument.h"
#include "questionnaire/flowpanel.h"
#include "questionnaire/journalqueries.h"
#include "questionnaire/patientage.h"
#include "questionnaire/questionnaire_p.h"
#include "questionnaire/questionnairepage.h"
#include "toolkit/dialogs.h"
#include "toolkit/kiosklanguage.h"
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
#include <algorithm>
#include <cmath>
#include <future>
#include <limits>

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

const QString kChangedWhileSigningReason =
    QStringLiteral("Svaren i hälsodeklarationen ändrades av någon annan medan du signerade. "
                   "Kontrollera svaren och spara igen.");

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
QString journalCaption(const TBettFysPanel *row)
{
    return row->JournalCaption.isEmpty() ? row->Caption() : row->JournalCaption;
}

QString answerText(const TAnswerBox *box)
{
    // A list answer as the journal's own (Swedish) text, whatever language it was shown in.
    const QString text = box->StoredText();
    return text.isNull() ? QStringLiteral("") : text;
}

// The answers of the patient's latest digitally signed declaration before this one, and its date.
struct PreviousAnswers
{
    QDate date;
    QHash<std::pair<int, int>, std::pair<QString, QString>> answers;
};

// One statement, however many questions: the rows of the latest other signed declaration (the
// highest number among those of the latest date).
PreviousAnswers previousSignedAnswers(TVNConnection &connection, const QVariant &patientNumber,
                                      const QVariant &declarationNumber)
{
    PreviousAnswers previous;
    TVNAdoQuery query;
    query.SetConnection(&connection);
    query.SetLockType(LockType::ReadOnly);
    query.SetKeepPrepared(true);
    query.SetSQL({QStringLiteral("SELECT D.LOPNR, D.DATUM, V.GRUPPLOPNR, V.VALUELOPNR, "
                                 "V.COL1VALUE, V.COL2VALUE"),
                  QStringLiteral("FROM PATHALSODEK D JOIN PATHALSODEKVALUES V ON "
                                 "V.PATHALSODEKLOPNR = D.LOPNR"),
                  QStringLiteral("WHERE D.PATIENTNR =:patient AND D.PATDIGISIGN = 'T' AND "
                                 "D.LOPNR <>:lopnr AND D.DATUM = (SELECT MAX(E.DATUM) FROM "
                                 "PATHALSODEK E WHERE E.PATIENTNR =:patient2 AND "
                                 "E.PATDIGISIGN = 'T' AND E.LOPNR <>:lopnr2)")});
    query.ParamByName(QStringLiteral("patient")).SetValue(patientNumber);
    query.ParamByName(QStringLiteral("lopnr")).SetValue(declarationNumber);
    query.ParamByName(QStringLiteral("patient2")).SetValue(patientNumber);
    query.ParamByName(QStringLiteral("lopnr2")).SetValue(declarationNumber);
    try {
        query.Open();
    } catch (const std::exception &) {
        // The marks are a help to the dentist; the document stands without them.
        return previous;
    }
    int lopnr = std::numeric_limits<int>::min();
    for (query.First(); !query.Eof(); query.Next())
        lopnr = std::max(lopnr, query.FieldByName(QStringLiteral("LOPNR")).AsInteger());
    for (query.First(); !query.Eof(); query.Next()) {
        if (query.FieldByName(QStringLiteral("LOPNR")).AsInteger() != lopnr)
            continue;
        previous.date = query.FieldByName(QStringLiteral("DATUM")).AsDateTime().date();
        previous.answers.insert({query.FieldByName(QStringLiteral("GRUPPLOPNR")).AsInteger(),
                                 query.FieldByName(QStringLiteral("VALUELOPNR")).AsInteger()},
                                {query.FieldByName(QStringLiteral("COL1VALUE")).AsString(),
                                 query.FieldByName(QStringLiteral("COL2VALUE")).AsString()});
    }
    return previous;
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

QHash<TDeclarationSaver::AnswerKey, TDeclarationSaver::Answer> TDeclarationSaver::storedAnswers()
{
    QHash<AnswerKey, Answer> stored;
    TVNAdoQuery *answers = m_queries->QPATHALSODEKVALUES;
    if (!answers->Active())
        return stored;
    for (answers->First(); !answers->Eof(); answers->Next()) {
        const AnswerKey key{answers->FieldByName(QStringLiteral("GRUPPLOPNR")).AsInteger(),
                            answers->FieldByName(QStringLiteral("VALUELOPNR")).AsInteger()};
        if (!stored.contains(key))
            stored.insert(key, {answers->FieldByName(QStringLiteral("COL1VALUE")).AsString(),
                                answers->FieldByName(QStringLiteral("COL2VALUE")).AsString()});
    }
    return stored;
}

std::optional<TDeclarationSaver::Answer>
TDeclarationSaver::answerIn(const QHash<AnswerKey, Answer> &answers, const AnswerKey &key)
{
    const auto found = answers.constFind(key);
    return found == answers.cend() ? std::nullopt : std::optional<Answer>(*found);
}

bool TDeclarationSaver::patientChanged(const AnswerKey &key, const Answer &shown) const
{
    const auto read = m_read.constFind(key);
    return read == m_read.cend() || read->shown != shown;
}

void TDeclarationSaver::rememberReadAnswers()
{
    m_read.clear();
    const QHash<AnswerKey, Answer> stored = storedAnswers();
    for (TFlowPanel *container : m_page.GroupContainers()) {
        for (TBettFysPanel *row : rowsOf(container)) {
            if (row->GruppLopnr == 0 || row->ValueLopnr == 0 || !row->ShallBeSaved())
                continue;
            const AnswerKey key{row->GruppLopnr, row->ValueLopnr};
            m_read.insert(key,
                          {answerIn(stored, key),
                           {answerText(row->LeftComboBox()), answerText(row->RightComboBox())}});
        }
    }
}

void TDeclarationSaver::showStoredAnswers()
{
    // Showing a stored answer is no change of the patient's.
    const bool modified = m_page.FModified;
    const auto restoreModified = qScopeGuard([this, modified] { m_page.FModified = modified; });
    const QHash<AnswerKey, Answer> storedNow = storedAnswers();
    for (TFlowPanel *container : m_page.GroupContainers()) {
        for (TBettFysPanel *row : rowsOf(container)) {
            if (row->GruppLopnr == 0 || row->ValueLopnr == 0 || !row->ShallBeSaved())
                continue;
            const AnswerKey key{row->GruppLopnr, row->ValueLopnr};
            const Answer shown{answerText(row->LeftComboBox()), answerText(row->RightComboBox())};
            const auto read = m_read.find(key);
            if (read == m_read.end() || read->shown != shown)
                continue;
            const std::optional<Answer> stored = answerIn(storedNow, key);
            if (!stored || stored == read->stored)
                continue;
            if (row->LeftComboBox()->Text() != stored->first)
                row->LeftComboBox()->SetText(stored->first);
            if (row->RightComboBox()->Text() != stored->second)
                row->RightComboBox()->SetText(stored->second);
            *read = {stored, {answerText(row->LeftComboBox()), answerText(row->RightComboBox())}};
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
    check.SetKeepPrepared(true);
    check.SetSQL({m_database1->Dialect().SelectForUpdate(QStringLiteral("PATHALSODEK"),
                                                         QStringLiteral("SIGNERAD"),
                                                         QStringLiteral("LOPNR =:lopnr"))});
    check.ParamByName(QStringLiteral("lopnr")).SetValue(m_declarationNumber);
    check.Open();
    if (check.IsEmpty())
        throw DatabaseError(kDeclarationGoneText);
    if (check.FieldByName(QStringLiteral("SIGNERAD")).AsString() == u"T")
        throw SignedByClinic();
}

QHash<TDeclarationSaver::AnswerKey, TDeclarationSaver::Answer>
TDeclarationSaver::answersOf(TVNAdoQuery &query)
{
    QHash<AnswerKey, Answer> answers;
    for (query.First(); !query.Eof(); query.Next())
        answers.insert({query.FieldByName(QStringLiteral("GRUPPLOPNR")).AsInteger(),
                        query.FieldByName(QStringLiteral("VALUELOPNR")).AsInteger()},
                       {query.FieldByName(QStringLiteral("COL1VALUE")).AsString(),
                        query.FieldByName(QStringLiteral("COL2VALUE")).AsString()});
    return answers;
}

void TDeclarationSaver::checkStoredAsPlanned(const Plan &plan)
{
    TVNAdoQuery stored;
    stored.SetConnection(m_database1);
    stored.SetLockType(LockType::ReadOnly);
    stored.SetKeepPrepared(true);
    stored.SetSQL({m_database1->Dialect().SelectForUpdate(
        QStringLiteral("PATHALSODEKVALUES"),
        QStringLiteral("GRUPPLOPNR, VALUELOPNR, COL1VALUE, COL2VALUE"),
        QStringLiteral("PATHALSODEKLOPNR =:lopnr"))});
    stored.ParamByName(QStringLiteral("lopnr")).SetValue(m_declarationNumber);
    stored.Open();
    // The document and its check sum would not be what the declaration then holds. The failed
    // save reads the answers again, and the next one has the patient sign what is stored now.
    if (answersOf(stored) != plan.stored)
        throw DatabaseError(kChangedWhileSigningReason);
}

TDeclarationSaver::Plan TDeclarationSaver::planSave()
{
    Plan plan;
    TVNAdoQuery *answers = m_queries->QPATHALSODEKVALUES;
    const QHash<AnswerKey, Answer> before =
        answers->Active() && !answers->IsEmpty() ? answersOf(*answers) : QHash<AnswerKey, Answer>();
    QHash<AnswerKey, Answer> after = before;
    for (TFlowPanel *container : m_page.GroupContainers()) {
        for (TBettFysPanel *row : rowsOf(container)) {
            if (row->GruppLopnr == 0 || row->ValueLopnr == 0 || !row->ShallBeSaved())
                continue;
            const AnswerKey key{row->GruppLopnr, row->ValueLopnr};
            const Answer shown{answerText(row->LeftComboBox()), answerText(row->RightComboBox())};
            const auto stored = before.constFind(key);
            const bool isStored = stored != before.cend();
            // Someone else stored this answer after the page read it, and the patient left it
            // as it was: theirs stays, and the page shows it once the save is done.
            if (!patientChanged(key, shown) && isStored &&
                std::optional<Answer>(*stored) != m_read.value(key).stored)
                continue;
            plan.writes.append({key, shown, isStored});
            after.insert(key, shown);
        }
    }
    plan.changesStored = after != before;
    plan.stored = before;
    QList<DeclarationAnswerRow> rows;
    rows.reserve(after.size());
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        rows.append({it.key().first, it.key().second, it->first, it->second});
    TVNAdoQuery *declaration = m_queries->QPATHALSODEK;
    plan.checkSum = DeclarationCheckSum(
        declaration->FieldByName(QStringLiteral("LOPNR")).AsInteger(),
        declaration->FieldByName(QStringLiteral("PATIENTNR")).AsInteger(), rows);
    return plan;
}

void TDeclarationSaver::writeAnswers(const Plan &plan)
{
    TVNAdoQuery *answers = m_queries->QPATHALSODEKVALUES;
    const QVariant declarationNumber =
        m_queries->QPATHALSODEK->FieldByName(QStringLiteral("LOPNR")).Value();
    // New answers go to the journal together where its server allows, not one round trip
    // each. A failure rolls the save back, and nothing of it stays queued for the next.
    answers->BeginInsertBatch();
    const auto unsent = qScopeGuard([answers] { answers->DiscardInserts(); });
    const QHash<AnswerKey, Answer> stored = storedAnswers();
    for (const Plan::Write &write : plan.writes) {
        if (stored.contains(write.key) && storedAnswer(write.key)) {
            answers->Edit();
        } else {
            answers->Insert();
            answers->FieldByName(QStringLiteral("GRUPPLOPNR")).SetAsInteger(write.key.first);
            answers->FieldByName(QStringLiteral("VALUELOPNR")).SetAsInteger(write.key.second);
            answers->FieldByName(QStringLiteral("PATHALSODEKLOPNR")).SetValue(declarationNumber);
        }
        answers->FieldByName(QStringLiteral("COL1VALUE")).SetAsString(write.answer.first);
        answers->FieldByName(QStringLiteral("COL2VALUE")).SetAsString(write.answer.second);
        answers->Post();
    }
    answers->FlushInserts();
}

QByteArray TDeclarationSaver::declarationDocument(const QString &placeholder,
                                                  const QString &checkSum)
{
    if (!SettingIsTrue(ReadSettingDef(QStringLiteral("Hälsodeklaration"),
                                      QStringLiteral("SvarISignaturdokumentet"),
                                      QStringLiteral("TRUE"))))
        return {};
    TVNAdoQuery &patient = *m_queries->QKUNDER;
    TVNAdoQuery *declaration = m_queries->QPATHALSODEK;
    TDeclarationDocument document(patient.FieldByName(QStringLiteral("F_RNAMN")).AsString() + u' ' +
                                      patient.FieldByName(QStringLiteral("EFTERNAMN")).AsString(),
                                  patient.FieldByName(QStringLiteral("PERSONNR")).AsString(),
                                  QDate::currentDate());
    const PreviousAnswers previous = previousSignedAnswers(
        *m_database1, patient.FieldByName(QStringLiteral("PATIENTNR")).Value(),
        declaration->FieldByName(QStringLiteral("LOPNR")).Value());
    const QHash<AnswerKey, Answer> storedNow = storedAnswers();
    for (TFlowPanel *container : m_page.GroupContainers()) {
        const QList<TBettFysPanel *> rows = rowsOf(container);
        if (rows.isEmpty())
            continue;
        TBettFysPanel *owner = rows.constFirst();
        for (TBettFysPanel *row : rows) {
            const bool isOwner = row == owner;
            if (isOwner && !row->ShallBeSaved()) {
                document.AddGroup(journalCaption(row));
                if (row->Collapsed())
                    document.AddClosedNote();
                continue;
            }
            if (row->GruppLopnr == 0 || row->ValueLopnr == 0 || !row->ShallBeSaved())
                continue;
            const AnswerKey key{row->GruppLopnr, row->ValueLopnr};
            const bool twoBoxes = row->RightComboBox()->isVisibleTo(row);
            // What the save commits: an answer someone else stored stays theirs.
            Answer shown{answerText(row->LeftComboBox()), answerText(row->RightComboBox())};
            const std::optional<Answer> stored = answerIn(storedNow, key);
            if (!patientChanged(key, shown) && stored && stored != m_read.value(key).stored)
                shown = *stored;
            const QString answer = DocumentAnswerText(shown.first, shown.second, twoBoxes);
            if (isOwner) {
                // A switch question heads its group and is never left out.
                document.AddAnswer(journalCaption(row), answer, true);
                if (row->Collapsed())
                    document.AddClosedNote();
                continue;
            }
            if (answer.isEmpty())
                continue;
            std::optional<QDate> changedSince;
            if (previous.date.isValid()) {
                const auto before = previous.answers.constFind(key);
                const QString previousAnswer =
                    before == previous.answers.cend()
                        ? QString()
                        : DocumentAnswerText(before->first, before->second, twoBoxes);
                if (previousAnswer != answer)
                    changedSince = previous.date;
            }
            document.AddAnswer(journalCaption(row), answer, false, changedSince);
        }
    }
    // In which language the patient read the questions; the document itself stays Swedish.
    if (const QString languageLine = DeclarationLanguageLine(); !languageLine.isEmpty())
        document.AddNote(languageLine);
    return document.Finish(placeholder, checkSum);
}

TDeclarationSaver::SignOutcome TDeclarationSaver::signIfAsked(const Plan &plan, QByteArray *rtf)
{
    TVNAdoQuery *declaration = m_queries->QPATHALSODEK;
    // A signed declaration is signed again when the save changes what was signed.
    if (declaration->FieldByName(QStringLiteral("PATDIGISIGN")).AsString() == u"T" &&
        !plan.changesStored)
        return SignOutcome::NotAsked;
    if (!SettingIsTrue(ReadSettingDef(QStringLiteral("Hälsodeklaration"),
                                      QStringLiteral("PatSignDigitalt"), QStringLiteral("FALSE"))))
        return SignOutcome::NotAsked;
    // The patient signed these answers already, and the save failed after that.
    if (m_keptSignature && m_keptSignature->declaration == m_declarationNumber &&
        m_keptSignature->checkSum == plan.checkSum) {
        *rtf = m_keptSignature->rtf;
        return SignOutcome::Signed;
    }
    m_keptSignature.reset();
    TVNAdoQuery &patient = *m_queries->QKUNDER;
    const double age = ComputePatientAge(
        *m_queries->IniData, patient.FieldByName(QStringLiteral("PERSONNR")).AsString(),
        patient.FieldByName(QStringLiteral("FODELSEDAG")).AsDateTime().date(),
        QDate::currentDate());
    SignRequest request;
    request.placeholder = static_cast<int>(std::trunc(age)) < m_page.GetSignAgeLimit()
                              ? QStringLiteral("%patmaldigisign%")
                              : QStringLiteral("%patdigisign%");
    request.document = declarationDocument(request.placeholder, plan.checkSum);
    request.patientName = patient.FieldByName(QStringLiteral("F_RNAMN")).AsString() + u' ' +
                          patient.FieldByName(QStringLiteral("EFTERNAMN")).AsString();
    request.btext = patient.FieldByName(QStringLiteral("BTEXT")).AsString();
    request.malsman2 = patient.FieldByName(QStringLiteral("MALSMAN2")).AsString();
    if (!SignDeclaration(request, rtf))
        return SignOutcome::Cancelled;
    m_keptSignature = KeptSignature{m_declarationNumber, plan.checkSum, *rtf};
    return SignOutcome::Signed;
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
        setMessage(dynamic_cast<const SignedByClinic *>(&error)
                       ? kSignedByClinicText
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
            // The signature comes before the first row is written: while the patient signs,
            // nothing of the declaration is locked for the journal's other users.
            const Plan plan = planSave();
            QByteArray signedRtf;
            const SignOutcome signature = signIfAsked(plan, &signedRtf);
            if (m_saveAbandoned) {
                // Nothing written; the discard that follows rolls back the rest.
                cursor.restore();
                return;
            }
            // Compressing the signed document takes milliseconds of processor time, which the
            // journal's round trips for the checks and the answers would leave idle: it runs
            // beside them. The future waits for it on every way out of this block.
            std::future<QByteArray> compressedDocument;
            if (signature == SignOutcome::Signed) {
                compressedDocument =
                    std::async(std::launch::async | std::launch::deferred,
                               [document = signedRtf] { return CompressRichText(document); });
            }
            checkNotSignedByClinic();
            if (signature == SignOutcome::Signed)
                checkStoredAsPlanned(plan);
            writeAnswers(plan);
            if (!isEditing(declaration))
                declaration->Edit();
            if (signature == SignOutcome::Signed) {
                declaration->FieldByName(QStringLiteral("PATDIGISIGN"))
                    .SetAsString(QStringLiteral("T"));
                declaration->FieldByName(QStringLiteral("PATDIGISIGNATUR"))
                    .SetAsBytes(EncipherCompressedRichText(compressedDocument.get()));
            } else if (signature == SignOutcome::Cancelled &&
                       declaration->FieldByName(QStringLiteral("PATDIGISIGN")).AsString() == u"T") {
                // The answers changed and were not signed again: the declaration counts as
                // unsigned, and the earlier document still shows what was signed then.
                declaration->FieldByName(QStringLiteral("PATDIGISIGN"))
                    .SetAsString(QStringLiteral("F"));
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

    // A sleep while the save ran closes the connection, which rolls back what was written; the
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
    if (written)
        m_keptSignature.reset();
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
    // The patient sees the save happen; the pause comes after the commit, so that nothing of the
    // declaration stays locked for the journal's other users while it lasts.
    WaitWithoutUserInput(TQuestionnairePage::SavePause());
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
