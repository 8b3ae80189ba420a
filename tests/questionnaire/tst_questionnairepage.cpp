/*
 * Drives TQuestionnairePage through PageFixture against a demo journal on SQLite and PostgreSQL
 * backends. The tests check how a health declaration is opened or created, how its groups,
 * questions and switch questions are built, and how saving, discarding and digital signing write
 * to PATHALSODEK and PATHALSODEKVALUES. Helpers in the anonymous namespace build small
 * questionnaires, read stored rows back, recompute the signed document's check sum, and install
 * triggers that refuse writes, hold commits or end the server session. A typical test opens a page
 * with f.open, changes boxes with pick or SetText, and presses save with SpeedButton2Click. It
 * then compares the journal and the page with f.count, f.scalar and the dialogs the fixture
 * recorded.
 */
#include "db/vnadoquery.h"
#include "db/sqldialect.h"
#include "db/vnconnection.h"
#include "demo/demojournal.h"
#include "pagefixture.h"
#include "questionnaire/answerbox.h"
#include "questionnaire/bettfyspanel.h"
#include "questionnaire/counters.h"
#include "questionnaire/flowpanel.h"
#include "questionnaire/journalqueries.h"
#include "questionnaire/questionnairepage.h"
#include "signature/rtfreader.h"
#include "testrunner.h"
#include "toolkit/richtextblob.h"
#include "widgets/linebreaks.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QTextDocument>
#include <QFontMetrics>
#include <QLabel>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using dbtest::Backend;

namespace {

// The questionnaire every test on the demo journal opens; questionsOf and listsOf count its active
// groups' questions and lists.
constexpr int kStandard = demojournal::kStandardQuestionnaire;
// Written out here rather than taken from the program: the text is part of the stored format.
const QString kCheckSumPrefixForTest = u"Kontrollsumma (SHA-256): "_s;
// The declaration the demo journal's counter hands out next.
constexpr int kNextDeclaration = demojournal::kLastDeclaration + 1;

// The small questionnaire of the switch cases: group 91 whose heading is the switch question
// 911 (Ja opens the group), with the questions 912 and 913; patient 20001 has no declaration.
constexpr int kSwitchQuestionnaire = 9;
// addTestPatient registers this patient, and the switch, label and free-text tests open the page
// for it with kSwitchQuestionnaire.
constexpr int kTestPatient = 20001;


// The demo journal's rows of a declaration, read back, in the check sum's text form.
QString checkSumOfStoredRows(PageFixture &f, int declaration)
{
    // The patient number is read from the declaration row itself, so the text reflects what is
    // stored and not which patient the test opened.
    const int patientnr =
        f.scalar(u"SELECT PATIENTNR FROM PATHALSODEK WHERE LOPNR = %1"_s.arg(declaration)).toInt();
    // The text starts with a two-line header of declaration and patient number, followed by one
    // tab-separated line per answer row.
    QString text = u"PATHALSODEK %1\nPATIENTNR %2\n"_s.arg(declaration).arg(patientnr);
    // The backslash is replaced first. Otherwise the backslashes added for tab, CR and LF would be
    // doubled again. A value with one backslash and one tab becomes two backslashes followed by
    // backslash-t.
    const auto escaped = [](QString value) {
        return value.replace(u"\\"_s, u"\\\\"_s)
            .replace(u"\t"_s, u"\\t"_s)
            .replace(u"\r"_s, u"\\r"_s)
            .replace(u"\n"_s, u"\\n"_s);
    };
    // Rows are ordered by group and question, so the hash does not depend on the order in which
    // the backend returns them.
    const QList<QVariantList> rows =
        f.db().rows(u"SELECT GRUPPLOPNR, VALUELOPNR, COL1VALUE, COL2VALUE FROM PATHALSODEKVALUES "
                    "WHERE PATHALSODEKLOPNR = %1 ORDER BY GRUPPLOPNR, VALUELOPNR"_s.arg(declaration));
    for (const QVariantList &row : rows)
        text += u"%1\t%2\t%3\t%4\n"_s.arg(row.value(0).toInt())
                    .arg(row.value(1).toInt())
                    .arg(escaped(row.value(2).toString()), escaped(row.value(3).toString()));
    // The SHA-256 digest of the UTF-8 text in lower-case hex. The signing tests expect it after
    // kCheckSumPrefixForTest as the last line of the signed document.
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Loads RTF into a QTextDocument with ReadRtf and returns the plain text, so tests can search for
// answer lines and the check sum without RTF markup.
QString documentPlainText(const QByteArray &rtf)
{
    QTextDocument document;
    ReadRtf(rtf, document);
    return document.toPlainText();
}

// Data function for tests whose only column is the backend; dbtest::AddBackendRows adds the rows.
void backendRows()
{
    QTest::addColumn<Backend>("backend");
    dbtest::AddBackendRows();
}

// Registers kTestPatient and starts the declaration counter at 100, so the first declaration the
// page creates for this patient is 101, as switchQuestionNamingNoQuestion counts. It also adds the
// switch questionnaire and list 1, a Ja/Nej list whose default answer is Nej (12). Callers then
// add their own groups and questions.
void addTestPatient(PageFixture &f)
{
    f.addPatient(kTestPatient, u"19900101-1234"_s, 401);
    f.setCounter(u"PATHALSODEK"_s, u"LOPNR"_s, 100);
    f.addQuestionnaire(kSwitchQuestionnaire);
    f.addList(
        {.lopnr = 1, .style = 2, .defaultAnswer = 12, .answers = {{11, u"Ja"_s}, {12, u"Nej"_s}}});
}

// Adds group 91 of the switch questionnaire, headed by switch question 911, whose list 90 offers
// Ja, Nej and Kanske. Answer 901 (Ja) is the one that opens the group. visible is the group's
// start setting, T or F. style is the list's style, which the data rows call a typed list at 0.
void addSwitchGroup(PageFixture &f, const QString &visible, int style)
{
    f.addList({.lopnr = 90,
               .style = style,
               .answers = {{901, u"Ja"_s}, {902, u"Nej"_s}, {903, u"Kanske"_s}}});
    f.addGroup({.grupp = 91,
                .halsonr = kSwitchQuestionnaire,
                .namn = u"Allergier"_s,
                .switchQuestion = true,
                .switchLopnr = 911,
                .openingAnswer = 901,
                .visible = visible});
    f.addQuestion({.lopnr = 911,
                   .grupp = 91,
                   .index = 10,
                   .text = u"Har du någon allergi?"_s,
                   .col1Lookup = 90});
    f.addQuestion(
        {.lopnr = 912, .grupp = 91, .index = 20, .text = u"Penicillin"_s, .col1Lookup = 1});
    f.addQuestion({.lopnr = 913, .grupp = 91, .index = 30, .text = u"Annat, vad?"_s});
}

// True when the owner is expanded and no panel directly under its parent is hidden, the owner
// included.
bool groupOpen(const TBettFysPanel *owner)
{
    if (owner->Collapsed())
        return false;
    const QList<TBettFysPanel *> rows =
        owner->parentWidget()->findChildren<TBettFysPanel *>(Qt::FindDirectChildrenOnly);
    return std::all_of(rows.cbegin(), rows.cend(),
                       [](const TBettFysPanel *r) { return !r->isHidden(); });
}

// True when the owner is collapsed but still shown and every other panel directly under its parent
// is hidden. A hidden owner fails, so a group that vanished entirely does not count as closed.
bool groupClosed(const TBettFysPanel *owner)
{
    if (!owner->Collapsed() || owner->isHidden())
        return false;
    const QList<TBettFysPanel *> rows =
        owner->parentWidget()->findChildren<TBettFysPanel *>(Qt::FindDirectChildrenOnly);
    return std::all_of(rows.cbegin(), rows.cend(),
                       [owner](const TBettFysPanel *r) { return r == owner || r->isHidden(); });
}

// Selects the first item whose text equals the answer, as a patient picks from the list.
void pick(TAnswerBox *box, const QString &text)
{
    for (int i = 0; i < box->Count(); ++i) {
        if (box->ItemText(i) == text) {
            box->SetItemIndex(i);
            return;
        }
    }
    // QFAIL only returns from pick, so the calling test carries on after a missing answer, though
    // it is already marked failed.
    QFAIL(qPrintable(u"no answer "_s + text));
}

// The number of questions the page must save, and of the lists its boxes offer, of a
// questionnaire's active groups.
int questionsOf(PageFixture &f, int halsonr)
{
    // Only questions of groups with AKTIV = 'T' in the given questionnaire count; inactive groups'
    // questions are left out.
    return f
        .scalar(u"SELECT COUNT(*) FROM HALSOVALUES v JOIN HALSOGRUPPER g ON g.GRUPPLOPNR = "
                u"v.GRUPPLOPNR WHERE g.AKTIV = 'T' AND g.HALSONR = %1"_s.arg(halsonr))
        .toInt();
}

// Counts the distinct lookup lists used by either answer column of active groups' questions,
// skipping columns whose type is 0. UNION drops duplicates, so a list used by both columns or by
// many questions counts once. newDeclarationAfterSignedOne expects twice this number of
// answer-list statements.
int listsOf(PageFixture &f, int halsonr)
{
    return f
        .scalar(u"SELECT COUNT(*) FROM (SELECT v.COL1LOOKUP AS L FROM HALSOVALUES v JOIN "
                u"HALSOGRUPPER g ON g.GRUPPLOPNR = v.GRUPPLOPNR WHERE g.AKTIV = 'T' AND "
                u"g.HALSONR = %1 AND v.COL1TYP <> 0 UNION SELECT v.COL2LOOKUP FROM HALSOVALUES "
                u"v JOIN HALSOGRUPPER g ON g.GRUPPLOPNR = v.GRUPPLOPNR WHERE g.AKTIV = 'T' AND "
                u"g.HALSONR = %1 AND v.COL2TYP <> 0) lists"_s.arg(halsonr))
        .toInt();
}

// Reads only the left column of one answer row. Tests compare it with QString() when they expect
// the row to be empty or absent.
QString storedAnswer(PageFixture &f, int declaration, int grupp, int value)
{
    return f
        .scalar(u"SELECT COL1VALUE FROM PATHALSODEKVALUES WHERE PATHALSODEKLOPNR = %1 AND "
                u"GRUPPLOPNR = %2 AND VALUELOPNR = %3"_s.arg(declaration)
                    .arg(grupp)
                    .arg(value))
        .toString();
}

// Faults in the journal, switched on by rows of the table ANSWERFAULT: the nth answer row of a
// declaration is refused (ON_ROW), or any change of the answer to one question (ON_VALUE).
// Switching them with rows, not with schema changes, keeps them from waiting for the program's
// open transaction.
void addAnswerFaults(PageFixture &f)
{
    // The table starts empty, so neither trigger fires until setFault adds a row.
    f.db().exec(u"CREATE TABLE ANSWERFAULT (ON_ROW INTEGER, ON_VALUE INTEGER)"_s);
    // ON_ROW n refuses the insert that would become the declaration's nth answer row. With ON_ROW
    // 5, four rows go in and the fifth fails.
    const QString onInsert =
        u"EXISTS (SELECT 1 FROM ANSWERFAULT WHERE ON_ROW <= 1 + (SELECT COUNT(*) "
        u"FROM PATHALSODEKVALUES WHERE PATHALSODEKLOPNR = NEW.PATHALSODEKLOPNR))"_s;
    // ON_VALUE refuses any update of the answer with that question number, in any declaration.
    const QString onUpdate =
        u"EXISTS (SELECT 1 FROM ANSWERFAULT WHERE ON_VALUE = NEW.VALUELOPNR)"_s;
    // SQLite takes the condition in the trigger's WHEN clause and aborts the statement with RAISE.
    // PostgreSQL needs a plpgsql trigger function for each event.
    if (f.db().backend() == Backend::Sqlite) {
        for (const auto &[event, condition] :
             {std::pair{u"INSERT"_s, onInsert}, std::pair{u"UPDATE"_s, onUpdate}})
            f.db().exec(u"CREATE TRIGGER fault_on_%1 BEFORE %1 ON PATHALSODEKVALUES WHEN %2 BEGIN "
                        u"SELECT RAISE(ABORT, 'injected fault'); END"_s.arg(event, condition));
        return;
    }
    // The loop creates one function and one trigger for INSERT and another for UPDATE, each named
    // after its event.
    for (const auto &[event, condition] :
         {std::pair{u"INSERT"_s, onInsert}, std::pair{u"UPDATE"_s, onUpdate}}) {
        f.db().exec(
            u"CREATE FUNCTION fault_on_%1() RETURNS trigger AS $$ BEGIN IF %2 THEN RAISE "
            u"EXCEPTION 'injected fault'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql"_s.arg(
                event, condition));
        f.db().exec(u"CREATE TRIGGER fault_on_%1 BEFORE %1 ON PATHALSODEKVALUES FOR EACH ROW "
                    u"EXECUTE FUNCTION fault_on_%1()"_s.arg(event));
    }
}

// column is ON_ROW or ON_VALUE. Each call adds a row, and any matching row is enough to refuse.
void setFault(PageFixture &f, const QString &column, int value)
{
    f.db().exec(u"INSERT INTO ANSWERFAULT (%1) VALUES (%2)"_s.arg(column).arg(value));
}

// Deleting the rows disables both triggers without dropping them, so a later setFault arms them
// again.
void clearFaults(PageFixture &f)
{
    f.db().exec(u"DELETE FROM ANSWERFAULT"_s);
}

// A journal that checks a deferred reference of every new answer row at the commit: until the
// row GATE 1 exists, no transaction that adds answers commits. SQLite checks references only
// when the connection asks for it, before its transaction begins.
void addCommitGate(PageFixture &f)
{
    // COMMITGATE starts empty, so the GATE 1 that each new answer row defaults to points at
    // nothing until the test inserts ID 1. Because the reference is deferred, only the commit
    // fails.
    f.db().exec(u"CREATE TABLE COMMITGATE (ID INTEGER PRIMARY KEY)"_s);
    if (f.db().backend() == Backend::Sqlite) {
        // On SQLite the default is given in the same statement that adds the column.
        f.db().exec(u"ALTER TABLE PATHALSODEKVALUES ADD COLUMN GATE INTEGER DEFAULT 1 "
                    "REFERENCES COMMITGATE (ID) DEFERRABLE INITIALLY DEFERRED"_s);
        QSqlQuery(f.database1().Database()).exec(u"PRAGMA foreign_keys = ON"_s);
        return;
    }
    // The demo's answers of other declarations stay without a gate.
    f.db().exec(u"ALTER TABLE PATHALSODEKVALUES ADD COLUMN GATE INTEGER "
                "REFERENCES COMMITGATE (ID) DEFERRABLE INITIALLY DEFERRED"_s);
    // The column exists before the default is set, so earlier rows hold NULL, which the reference
    // does not check. Only rows inserted from now on get 1.
    f.db().exec(u"ALTER TABLE PATHALSODEKVALUES ALTER COLUMN GATE SET DEFAULT 1"_s);
}

// A journal that ends the writing connection's server session, as an administrator or a
// failing network does, switched on by rows of the table KILLSWITCH: at the nth answer row a
// save inserts (ON_ROW), at an update of one question's answer (ON_VALUE), or at the commit of
// a transaction that wrote answers (AT_COMMIT).
void addConnectionKiller(PageFixture &f)
{
    // Uses plpgsql and pg_terminate_backend, so only saveAfterLostConnection calls it, and its
    // rows are PostgreSQL backends only.
    f.db().exec(u"CREATE TABLE KILLSWITCH (ON_ROW INTEGER, ON_VALUE INTEGER, AT_COMMIT INTEGER)"_s);
    // One row trigger covers inserts, counted like ON_ROW in addAnswerFaults, and updates of one
    // question, like ON_VALUE. It ends its own backend, so the statement never returns to the
    // page.
    f.db().exec(
        u"CREATE FUNCTION kill_on_write() RETURNS trigger AS $$ BEGIN IF EXISTS (SELECT 1 FROM "
        u"KILLSWITCH WHERE ON_ROW <= 1 + (SELECT COUNT(*) FROM PATHALSODEKVALUES WHERE "
        u"PATHALSODEKLOPNR = NEW.PATHALSODEKLOPNR) AND TG_OP = 'INSERT') OR EXISTS (SELECT 1 "
        u"FROM KILLSWITCH WHERE ON_VALUE = NEW.VALUELOPNR AND TG_OP = 'UPDATE') THEN PERFORM "
        u"pg_terminate_backend(pg_backend_pid()); END IF; RETURN NEW; END $$ LANGUAGE plpgsql"_s);
    f.db().exec(u"CREATE TRIGGER kill_on_write BEFORE INSERT OR UPDATE ON PATHALSODEKVALUES "
                u"FOR EACH ROW EXECUTE FUNCTION kill_on_write()"_s);
    // The commit case uses a deferred constraint trigger, which fires at commit and ends the
    // session there. The NULL it returns is ignored for an AFTER trigger.
    f.db().exec(u"CREATE FUNCTION kill_at_commit() RETURNS trigger AS $$ BEGIN IF EXISTS "
                u"(SELECT 1 FROM KILLSWITCH WHERE AT_COMMIT = 1) THEN PERFORM "
                u"pg_terminate_backend(pg_backend_pid()); END IF; RETURN NULL; END $$ "
                u"LANGUAGE plpgsql"_s);
    f.db().exec(u"CREATE CONSTRAINT TRIGGER kill_at_commit AFTER INSERT OR UPDATE ON "
                u"PATHALSODEKVALUES DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION "
                u"kill_at_commit()"_s);
}

// The server session behind the program's declaration connection.
int sessionOf(TVNConnection &connection)
{
    // The query runs on the page's declaration connection. It yields 0 when it cannot run, which
    // saveAfterLostConnection treats as a failure.
    QSqlQuery pid(connection.Database());
    if (!pid.exec(u"SELECT pg_backend_pid()"_s) || !pid.next())
        return 0;
    return pid.value(0).toInt();
}

// What the journal holds for the declaration differs from the page's boxes: the first
// difference, or empty when every saved question is stored with the page's texts, once.
QString journalDiffersFromPage(PageFixture &f, int declaration)
{
    // Counts only the questions the page saves, so the final comparison with the stored rows uses
    // the same set.
    int questions = 0;
    for (TBettFysPanel *r : f.rows()) {
        // Rows without a group or question number, and rows ShallBeSaved declines such as
        // headings, are neither checked nor counted.
        if (r->GruppLopnr == 0 || r->ValueLopnr == 0 || !r->ShallBeSaved())
            continue;
        ++questions;
        const QList<QVariantList> stored = f.db().rows(
            u"SELECT COL1VALUE, COL2VALUE FROM PATHALSODEKVALUES WHERE PATHALSODEKLOPNR = %1 AND "
            "GRUPPLOPNR = %2 AND VALUELOPNR = %3"_s.arg(declaration)
                .arg(r->GruppLopnr)
                .arg(r->ValueLopnr));
        const QString where = u"%1/%2: "_s.arg(r->GruppLopnr).arg(r->ValueLopnr);
        // Both a missing row and a duplicate are reported with the number of rows found.
        if (stored.size() != 1)
            return where + u"%1 rows"_s.arg(stored.size());
        // Both columns must equal the box texts exactly. An empty box must be stored as an empty
        // text.
        if (stored[0][0].toString() != r->LeftComboBox()->Text() ||
            stored[0][1].toString() != r->RightComboBox()->Text())
            return where + u"stored \"%1\" \"%2\", shown \"%3\" \"%4\""_s.arg(
                               stored[0][0].toString(), stored[0][1].toString(),
                               r->LeftComboBox()->Text(), r->RightComboBox()->Text());
    }
    // Catches stored rows the page has no saved question for. Seventy rows against sixty-nine
    // questions gives "70 rows for 69 questions".
    const int rows = f.count(u"PATHALSODEKLOPNR = %1"_s.arg(declaration));
    return rows == questions ? QString() : u"%1 rows for %2 questions"_s.arg(rows).arg(questions);
}

} // namespace

class TestQuestionnairePage : public QObject
{
    Q_OBJECT

private slots:
    void panelHeightByScreenShape_data();
    void panelHeightByScreenShape();
    void settingIsTrue_data();
    void settingIsTrue();

    // Opening and building
    void newDeclarationAfterSignedOne_data();
    void newDeclarationAfterSignedOne();
    // Data functions written inline pass to backendRows, so the test runs once for each backend
    // row.
    void reusesUnsignedDeclaration_data() { backendRows(); }
    void reusesUnsignedDeclaration();
    void unregisteredPatient();
    void noDeclarationNumber_data();
    void noDeclarationNumber();
    void switchQuestionOpensAndClosesGroup_data();
    void switchQuestionOpensAndClosesGroup();
    void switchQuestionNamingNoQuestion();
    void ownerFinishedWhereverSwitchQuestionSorts();
    void emptyListMakesFreeText();
    void labelFontFitsTheRow_data();
    void labelFontFitsTheRow();
    void collapsingGroupResizesItsColumn();
    void windowStaysResponsiveWhileBuilding();

    // Saving
    void savesEveryAnswer_data() { backendRows(); }
    void savesEveryAnswer();
    void correctsAnswersOfAnEarlierSave_data();
    void correctsAnswersOfAnEarlierSave();
    void discardRollsBack_data() { backendRows(); }
    void discardRollsBack();
    void failedSaveCommitsNothing_data() { backendRows(); }
    void failedSaveCommitsNothing();
    void saveAfterFailedSave_data();
    void saveAfterFailedSave();
    void saveAfterLostConnection_data();
    void saveAfterLostConnection();
    void signatureStep_data();
    void signatureStep();
    void changedSignedDeclarationIsSignedAgain_data();
    void changedSignedDeclarationIsSignedAgain();
    void signedDocumentHoldsTheAnswers_data();
    void signedDocumentHoldsTheAnswers();
    void signAgeLimit_data();
    void signAgeLimit();
    void zeroBirthDateIsUnknown_data() { backendRows(); }
    void zeroBirthDateIsUnknown();

    // Other people's work in the same journal
    void keepsAnswersStoredMeanwhile_data();
    void keepsAnswersStoredMeanwhile();
    void clinicSignedMeanwhile_data() { backendRows(); }
    void clinicSignedMeanwhile();
    void answersChangedWhileSigning_data() { backendRows(); }
    void answersChangedWhileSigning();
    void failedSaveKeepsTheSignature();
    void unreadAnswersAreNeverOverwritten();
    void blockedSaveTellsWhy_data() { backendRows(); }
    void blockedSaveTellsWhy();
};

// Landscape and portrait of the same size must give the same height, and a square counts as
// portrait. The last two rows check that a value falling on a half is rounded to an even number,
// once down and once up.
void TestQuestionnairePage::panelHeightByScreenShape_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("height");
    QTest::newRow("1366 x 768 landscape") << QSize(1366, 768) << 45;
    QTest::newRow("768 x 1366 portrait") << QSize(768, 1366) << 45;
    QTest::newRow("1920 x 1080 landscape") << QSize(1920, 1080) << 63;
    QTest::newRow("1080 x 1920 portrait") << QSize(1080, 1920) << 63;
    QTest::newRow("square counts as portrait") << QSize(800, 800) << 47;
    QTest::newRow("half rounds down to even") << QSize(384, 800) << 22;
    QTest::newRow("half rounds up to even") << QSize(128, 200) << 8;
}

void TestQuestionnairePage::panelHeightByScreenShape()
{
    QFETCH(QSize, screen);
    QFETCH(int, height);
    QCOMPARE(TQuestionnairePage::QuestionPanelHeight(screen), height);
}

// TRUE in any case and with blanks around it, 1 and -1 count as on. Everything else, yes, ERROR
// and an empty value included, is off.
void TestQuestionnairePage::settingIsTrue_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("on");
    QTest::newRow("TRUE") << u"TRUE"_s << true;
    QTest::newRow("true") << u"true"_s << true;
    QTest::newRow("True with blanks") << u" True "_s << true;
    QTest::newRow("1") << u"1"_s << true;
    QTest::newRow("-1") << u"-1"_s << true;
    QTest::newRow("FALSE, the default") << u"FALSE"_s << false;
    QTest::newRow("0") << u"0"_s << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("yes is no boolean form") << u"yes"_s << false;
    QTest::newRow("ERROR, the missing-value sentinel") << u"ERROR"_s << false;
}

void TestQuestionnairePage::settingIsTrue()
{
    QFETCH(QString, value);
    QFETCH(bool, on);
    QCOMPARE(SettingIsTrue(value), on);
}

// Another patient's declaration written past the counter: its number is no number for a new one.
void addDeclarationsPastCounter(PageFixture &f, int count)
{
    // Writes count signed declarations for the adult patient numbered kNextDeclaration,
    // kNextDeclaration + 1 and so on. A page drawing from the counter meets numbers already taken;
    // with count 1 the first free number is kNextDeclaration + 1.
    for (int n = 0; n < count; ++n)
        f.db().exec(u"INSERT INTO PATHALSODEK (LOPNR, PATIENTNR, HALSONR, SIGNERAD) "
                    "VALUES (%1, %2, %3, 'T')"_s.arg(kNextDeclaration + n)
                        .arg(demojournal::kAdultPatient)
                        .arg(kStandard));
}

void TestQuestionnairePage::newDeclarationAfterSignedOne_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<int>("inUse"); // numbers after the counter that declarations already carry
    for (const Backend backend : dbtest::kAllBackends) {
        dbtest::NewBackendRow("next number free", backend) << 0;
        dbtest::NewBackendRow("next number in use: drawn again", backend) << 1;
    }
}

void TestQuestionnairePage::newDeclarationAfterSignedOne()
{
    QFETCH(Backend, backend);
    QFETCH(int, inUse);
    PAGE_FIXTURE(f, backend);
    // With inUse 1 the first number drawn is taken, so the page has to draw again. It gets
    // kNextDeclaration + 1, and the counter ends on that number.
    addDeclarationsPastCounter(f, inUse);
    const int number = kNextDeclaration + inUse;
    // One second is subtracted, so a DATUM stored with whole seconds still compares as not earlier
    // than before.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    f.open(demojournal::kSignedPatient, kStandard);

    // A new row, committed at once with its own number.
    QCOMPARE(f.count(u"PATIENTNR = %1"_s.arg(demojournal::kSignedPatient), u"PATHALSODEK"_s), 4);
    QCOMPARE(f.count(u"PATIENTNR = %1"_s.arg(demojournal::kAdultPatient), u"PATHALSODEK"_s), inUse);
    const QString row = u"LOPNR = %1"_s.arg(number);
    // Besides its number, the new row has to carry the patient, the questionnaire and the
    // patient's registration number.
    QCOMPARE(
        f.count(row + u" AND PATIENTNR = %1 AND HALSONR = %2 AND REGNR = %3 AND VARDGIVARENR = 13"_s
                          .arg(demojournal::kSignedPatient)
                          .arg(kStandard)
                          .arg(demojournal::kSignedPatientRegistration),
                u"PATHALSODEK"_s),
        1);
    QCOMPARE(
        f.scalar(u"SELECT COUNTER FROM FIELDCOUNTERS WHERE TABLENAME = 'PATHALSODEK'"_s).toInt(),
        number);
    TVNAdoQuery *declaration = f.queries().QPATHALSODEK;
    QCOMPARE(declaration->FieldByName(u"LOPNR"_s).AsInteger(), number);
    const QDateTime datum = declaration->FieldByName(u"DATUM"_s).AsDateTime();
    QVERIFY2(datum >= before && datum <= QDateTime::currentDateTime(),
             qPrintable(datum.toString()));

    // The page is open for answers: the row in edit mode, a transaction, nothing changed yet.
    QVERIFY(f.page().DeclarationOpen());
    // The declaration stays in edit mode inside a transaction of database1 until a save.
    QCOMPARE(declaration->State(), DataSetState::Edit);
    QVERIFY(f.database1().InTransaction());
    QVERIFY(!f.page().FModified);
    QVERIFY(!f.page().FUpdating);
    QVERIFY(f.dialogs.shown.isEmpty());

    // Every question and group in order; answers empty but for the lists' defaults.
    QCOMPARE(
        f.page().GroupContainers().size(),
        f.scalar(u"SELECT COUNT(*) FROM HALSOGRUPPER WHERE HALSONR = 1 AND AKTIV = 'T'"_s).toInt());
    QCOMPARE(f.owner(0)->Caption(), u"Allmänt hälsotillstånd"_s);
    QCOMPARE(f.owner(1)->Caption(), u"Har du någon allergi eller överkänslighet?"_s);
    int saved = 0;
    for (TBettFysPanel *r : f.rows())
        saved += r->ShallBeSaved() ? 1 : 0;
    QCOMPARE(saved, questionsOf(f, kStandard));
    // Question 102's list has a default, so its box starts on Nej, with that item's number.
    // Question 101 has none and starts empty, with no item selected (index -1).
    TAnswerBox *withDefault = f.row(1, 102)->LeftComboBox();
    QCOMPARE(withDefault->Text(), u"Nej"_s);
    QCOMPARE(withDefault->ItemNumber(withDefault->ItemIndex()), 512);
    QCOMPARE(f.row(1, 101)->LeftComboBox()->Text(), QString());
    QCOMPARE(f.row(1, 101)->LeftComboBox()->ItemIndex(), -1);
    QCOMPARE(f.row(3, 305)->RightComboBox()->Text(), QString());
    // Unanswered switch questions of groups that start closed keep them closed.
    QVERIFY(groupClosed(f.ownerOf(f.row(2, 202))));
    QVERIFY(groupOpen(f.ownerOf(f.row(10, 1002))));
    // Each list is read once for the whole page.
    QCOMPARE(f.page().AnswerListStatements(), 2 * listsOf(f, kStandard));
}

void TestQuestionnairePage::reusesUnsignedDeclaration()
{
    QFETCH(Backend, backend);
    PAGE_FIXTURE(f, backend);
    f.open(demojournal::kOpenDeclarationPatient, kStandard);

    // The patient keeps 2 declarations and the counter stays at kLastDeclaration: the unsigned one
    // is reused and no number is drawn.
    QCOMPARE(
        f.count(u"PATIENTNR = %1"_s.arg(demojournal::kOpenDeclarationPatient), u"PATHALSODEK"_s),
        2);
    QCOMPARE(
        f.scalar(u"SELECT COUNTER FROM FIELDCOUNTERS WHERE TABLENAME = 'PATHALSODEK'"_s).toInt(),
        demojournal::kLastDeclaration);
    QCOMPARE(f.queries().QPATHALSODEK->FieldByName(u"LOPNR"_s).AsInteger(),
             demojournal::kOpenDeclaration);
    QVERIFY(!f.page().FModified);

    // Every earlier answer is back, in the box it was given in.
    TVNAdoQuery stored;
    stored.SetConnection(&f.database1());
    // The stored rows are read on the page's own connection.
    stored.SetSQL({u"SELECT * FROM PATHALSODEKVALUES WHERE PATHALSODEKLOPNR = %1"_s.arg(
        demojournal::kOpenDeclaration)});
    stored.Open();
    // More than 60 rows ensures the loop below checks a declaration that really has answers.
    QVERIFY(stored.RecordCount() > 60);
    for (stored.First(); !stored.Eof(); stored.Next()) {
        const int grupp = stored.FieldByName(u"GRUPPLOPNR"_s).AsInteger();
        const int value = stored.FieldByName(u"VALUELOPNR"_s).AsInteger();
        TBettFysPanel *r = f.row(grupp, value);
        QVERIFY2(r, qPrintable(u"no row for %1/%2"_s.arg(grupp).arg(value)));
        QCOMPARE(r->LeftComboBox()->Text(), stored.FieldByName(u"COL1VALUE"_s).AsString());
        QCOMPARE(r->RightComboBox()->Text(), stored.FieldByName(u"COL2VALUE"_s).AsString());
    }
    // "Vet ej" is no longer offered: shown as text, no answer selected.
    TAnswerBox *retired = f.row(2, 204)->LeftComboBox();
    QCOMPARE(retired->Text(), u"Vet ej"_s);
    QCOMPARE(retired->ItemIndex(), -1);
    // Saved opening answers open their groups, whatever the groups' start setting.
    QVERIFY(groupOpen(f.ownerOf(f.row(2, 202))));
    QVERIFY(groupOpen(f.ownerOf(f.row(3, 302))));
    // A saved "Nej" keeps a closed group closed.
    QVERIFY(groupClosed(f.ownerOf(f.row(4, 402))));
}

void TestQuestionnairePage::unregisteredPatient()
{
    PAGE_FIXTURE(f, Backend::Sqlite);
    f.open(demojournal::kUnregisteredPatient, kStandard);
    // For an unregistered patient the page only shows kNotRegisteredText. It has no save button
    // and no rows, and creates no declaration.
    QCOMPARE(f.label2()->text(), TQuestionnairePage::kNotRegisteredText);
    QVERIFY(f.saveButton()->isHidden());
    QVERIFY(f.rows().isEmpty());
    QVERIFY(!f.page().DeclarationOpen());
    QCOMPARE(f.count(u"PATIENTNR = %1"_s.arg(demojournal::kUnregisteredPatient), u"PATHALSODEK"_s),
             0);
}

void TestQuestionnairePage::noDeclarationNumber_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<bool>("counterGone");
    for (const Backend backend : dbtest::kAllBackends) {
        dbtest::NewBackendRow("no counter can be drawn", backend) << true;
        dbtest::NewBackendRow("every number drawn is in use", backend) << false;
    }
}

void TestQuestionnairePage::noDeclarationNumber()
{
    QFETCH(Backend, backend);
    QFETCH(bool, counterGone);
    PAGE_FIXTURE(f, backend);
    // Renaming FIELDCOUNTERS makes drawing a number fail outright. The other row fills all
    // kCounterAttempts numbers the page would try.
    if (counterGone)
        f.db().exec(u"ALTER TABLE FIELDCOUNTERS RENAME TO FIELDCOUNTERS_GONE"_s);
    else
        addDeclarationsPastCounter(f, kCounterAttempts);
    f.open(demojournal::kSignedPatient, kStandard);

    QCOMPARE(f.count(u"PATIENTNR = %1"_s.arg(demojournal::kSignedPatient), u"PATHALSODEK"_s), 3);
    // No declaration row numbered -1 may be written when no number could be drawn.
    QCOMPARE(f.count(u"LOPNR = -1"_s, u"PATHALSODEK"_s), 0);
    QCOMPARE(f.label2()->text(), TQuestionnairePage::kNoDeclarationText);
    QVERIFY(f.saveButton()->isHidden());
    QCOMPARE(f.dialogs.shown.size(), 1);
    QCOMPARE(f.dialogs.shown.at(0).kind, DialogKind::Error);
    QVERIFY(f.dialogs.shown.at(0).text.startsWith(
        u"Det gick inte att hämta ett nytt nummer för hälsodeklarationen!"_s));
    QVERIFY(!f.page().DeclarationOpen());
    QVERIFY(f.rows().isEmpty());
    // The declaration query stays in browse mode, so nothing is being edited.
    QCOMPARE(f.queries().QPATHALSODEK->State(), DataSetState::Browse);

    // Nothing is written for it either.
    f.page().FModified = true;
    f.page().SpeedButton2Click();
    QCOMPARE(f.count(u"PATHALSODEKLOPNR = -1"_s), 0);
    QCOMPARE(f.count(u"PATIENTNR = %1"_s.arg(demojournal::kSignedPatient), u"PATHALSODEK"_s), 3);
}

void TestQuestionnairePage::switchQuestionOpensAndClosesGroup_data()
{
    QTest::addColumn<QString>("visible");
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("saved"); // null: no declaration yet
    QTest::addColumn<bool>("openAtStart");
    QTest::addColumn<QString>("typed"); // the answer the patient then picks or types
    QTest::addColumn<bool>("openAfter");

    QTest::newRow("closed group, opening answer saved: open; other answer closes")
        << u"F"_s << 2 << u"Ja"_s << true << u"Nej"_s << false;
    QTest::newRow("open group, other answer saved: open; another answer closes")
        << u"T"_s << 2 << u"Nej"_s << true << u"Kanske"_s << false;
    QTest::newRow("open group, other answer saved: open; opening answer keeps it open")
        << u"T"_s << 2 << u"Nej"_s << true << u"Ja"_s << true;
    QTest::newRow("closed group, no answer: closed; opening answer opens")
        << u"F"_s << 2 << QString() << false << u"Ja"_s << true;
    QTest::newRow("closed group, saved empty answer: closed")
        << u"F"_s << 2 << u""_s << false << u"Nej"_s << false;
    QTest::newRow("typed list, opening answer saved: open; typed text that is no answer closes")
        << u"F"_s << 0 << u"Ja"_s << true << u"Ja, penicillin"_s << false;
    QTest::newRow("typed list, no answer: closed; the opening answer typed opens")
        << u"F"_s << 0 << QString() << false << u"Ja"_s << true;
    // A saved text that matches no answer neither opens nor closes the group, so a T group starts
    // open. Typing Nej afterwards then closes it.
    QTest::newRow("typed list, saved text that is no answer: as the group starts")
        << u"T"_s << 0 << u"Kanske inte"_s << true << u"Nej"_s << false;
}

void TestQuestionnairePage::switchQuestionOpensAndClosesGroup()
{
    QFETCH(QString, visible);
    QFETCH(int, style);
    QFETCH(QString, saved);
    QFETCH(bool, openAtStart);
    QFETCH(QString, typed);
    QFETCH(bool, openAfter);
    PAGE_FIXTURE(f, Backend::Sqlite, false);
    addTestPatient(f);
    addSwitchGroup(f, visible, style);
    // A null saved means no declaration exists. An empty string is a saved empty answer, which
    // leaves a closed group closed.
    if (!saved.isNull())
        f.addDeclaration(100, kTestPatient, kSwitchQuestionnaire, {{91, 911, saved, QString()}});
    f.open(kTestPatient, kSwitchQuestionnaire);

    TBettFysPanel *owner = f.owner(0);
    QVERIFY(owner);
    QCOMPARE(owner->ValueLopnr, 911);
    QVERIFY(owner->IsGroupOwner());
    // The switch question is answered by the patient and therefore saved, unlike a heading without
    // a question.
    QVERIFY(owner->ShallBeSaved());
    // The switch question is the owner, not a row of its own.
    QCOMPARE(f.rows().size(), 3);
    QVERIFY(openAtStart ? groupOpen(owner) : groupClosed(owner));
    QVERIFY(!f.page().FModified);

    TAnswerBox *box = owner->LeftComboBox();
    // Style 0 lists are typed into with SetText; other styles are picked from the list.
    if (style == 0)
        box->SetText(typed);
    else
        pick(box, typed);
    // Changing the owner's answer marks the page modified and moves the group to openAfter at
    // once, without a save.
    QVERIFY(f.page().FModified);
    QVERIFY(openAfter ? groupOpen(owner) : groupClosed(owner));
}

void TestQuestionnairePage::switchQuestionNamingNoQuestion()
{
    PAGE_FIXTURE(f, Backend::Sqlite, false);
    addTestPatient(f);
    // switchLopnr 999 names no question of group 92, so the owner becomes a plain heading. It is
    // not saved, is read-only, and its boxes show the column titles.
    f.addGroup({.grupp = 92,
                .halsonr = kSwitchQuestionnaire,
                .namn = u"Mediciner"_s,
                .switchQuestion = true,
                .switchLopnr = 999,
                .openingAnswer = 11,
                .visible = u"T"_s,
                .antalCol = 2,
                .col1Text = u"Svar"_s,
                .col2Text = u"Vilken?"_s});
    f.addQuestion(
        {.lopnr = 921, .grupp = 92, .index = 10, .text = u"Blodförtunnande"_s, .col1Lookup = 1});
    f.addQuestion({.lopnr = 922, .grupp = 92, .index = 20, .text = u"Kortison"_s, .col1Lookup = 1});
    f.open(kTestPatient, kSwitchQuestionnaire);

    // A switch question that names no question raises no dialog.
    QVERIFY(f.dialogs.shown.isEmpty());
    TBettFysPanel *owner = f.owner(0);
    QCOMPARE(owner->Caption(), u"Mediciner"_s);
    QVERIFY(!owner->ShallBeSaved());
    QCOMPARE(owner->LeftComboBox()->Text(), u"Svar"_s);
    QCOMPARE(owner->RightComboBox()->Text(), u"Vilken?"_s);
    QVERIFY(owner->LeftComboBox()->ReadOnly());
    QVERIFY(f.row(92, 921) && f.row(92, 922));
    QVERIFY(groupOpen(owner));

    // The heading is never written; its questions are.
    f.page().FModified = true;
    f.page().SpeedButton2Click();
    // The declaration is 101 because addTestPatient set the counter to 100. Only the two questions
    // are written, and no row without a group or question number.
    QCOMPARE(f.count(u"PATHALSODEKLOPNR = 101"_s), 2);
    QCOMPARE(f.count(u"VALUELOPNR = 0 OR GRUPPLOPNR = 0"_s), 0);
}

void TestQuestionnairePage::ownerFinishedWhereverSwitchQuestionSorts()
{
    PAGE_FIXTURE(f, Backend::Sqlite, false);
    addTestPatient(f);
    f.addList({.lopnr = 90, .style = 2, .answers = {{901, u"Ja"_s}, {902, u"Nej"_s}}});
    f.addGroup({.grupp = 91,
                .halsonr = kSwitchQuestionnaire,
                .namn = u"Allergier"_s,
                .switchQuestion = true,
                .switchLopnr = 913,
                .openingAnswer = 901,
                .visible = u"F"_s});
    // The switch question sorts last in its group.
    f.addQuestion(
        {.lopnr = 911, .grupp = 91, .index = 10, .text = u"Penicillin"_s, .col1Lookup = 1});
    f.addQuestion({.lopnr = 912, .grupp = 91, .index = 20, .text = u"Annat, vad?"_s});
    f.addQuestion({.lopnr = 913,
                   .grupp = 91,
                   .index = 30,
                   .text = u"Har du någon allergi?"_s,
                   .col1Lookup = 90});
    f.open(kTestPatient, kSwitchQuestionnaire);

    TBettFysPanel *owner = f.owner(0);
    // The owner is the switch question even when that question sorts last in its group.
    QCOMPARE(owner->ValueLopnr, 913);
    // The answer columns are VARCHAR(255): the owner's boxes take as much as the rows' do.
    QCOMPARE(owner->LeftComboBox()->MaxLength(), 255);
    QCOMPARE(owner->RightComboBox()->MaxLength(), 255);
    QCOMPARE(f.row(91, 912)->LeftComboBox()->MaxLength(), 255);
    // The owner's list box stays a one-line list, and still opens the group.
    QVERIFY(owner->LeftComboBox()->ShowButton());
    QVERIFY(!owner->LeftComboBox()->WordWrap());
    QVERIFY(groupClosed(owner));
    // Picking Ja (901) on the owner opens the closed group.
    pick(owner->LeftComboBox(), u"Ja"_s);
    QVERIFY(groupOpen(owner));
}

void TestQuestionnairePage::emptyListMakesFreeText()
{
    PAGE_FIXTURE(f, Backend::Sqlite, false);
    addTestPatient(f);
    // List 93 has no answers, so question 931 gets a free-text box instead of a list. Its default
    // does not fill the box, which stays empty.
    f.addList({.lopnr = 93, .style = 0, .defaultAnswer = 931});
    f.addGroup(
        {.grupp = 93, .halsonr = kSwitchQuestionnaire, .namn = u"Övrigt"_s, .col1Text = u"Svar"_s});
    f.addQuestion(
        {.lopnr = 931, .grupp = 93, .text = u"Något mer vi bör veta?"_s, .col1Lookup = 93});
    f.addQuestion(
        {.lopnr = 932, .grupp = 93, .index = 20, .text = u"Har du feber?"_s, .col1Lookup = 1});
    f.open(kTestPatient, kSwitchQuestionnaire);

    TAnswerBox *freeText = f.row(93, 931)->LeftComboBox();
    // A free-text box has no button and wraps lines, and Return adds a line break in it.
    QVERIFY(!freeText->ShowButton());
    QVERIFY(freeText->WordWrap());
    QVERIFY(freeText->WantReturns());
    QCOMPARE(freeText->Text(), QString());
    // Question 932, in the same group, still uses list 1 and shows its default Nej.
    TAnswerBox *list = f.row(93, 932)->LeftComboBox();
    QVERIFY(list->ShowButton());
    QVERIFY(!list->WordWrap());
    QCOMPARE(list->Text(), u"Nej"_s);
}

void TestQuestionnairePage::labelFontFitsTheRow_data()
{
    // A size of 0: the largest that fits, which for these short texts is more than 9.
    QTest::addColumn<QString>("groupName");
    QTest::addColumn<QString>("question");
    QTest::addColumn<int>("headingSize");
    QTest::addColumn<int>("questionSize");
    const QString longText(200, u'x');
    QTest::newRow("short heading and question") << u"Frågor"_s << u"Hiv"_s << 0 << 0;
    QTest::newRow("long question") << u"Frågor"_s << longText << 0 << 9;
    QTest::newRow("blank question") << u"Frågor"_s << u"  "_s << 0 << 9;
    // The heading row is fitted as every other row, once.
    QTest::newRow("long group name") << longText << u"Hiv"_s << 9 << 0;
    QTest::newRow("empty group name") << QString() << u"Hiv"_s << 9 << 0;
}

void TestQuestionnairePage::labelFontFitsTheRow()
{
    QFETCH(QString, groupName);
    QFETCH(QString, question);
    QFETCH(int, headingSize);
    QFETCH(int, questionSize);
    PAGE_FIXTURE(f, Backend::Sqlite, false);
    addTestPatient(f);
    f.addGroup({.grupp = 94, .halsonr = kSwitchQuestionnaire, .namn = groupName});
    f.addQuestion({.lopnr = 941, .grupp = 94, .text = question, .col1Lookup = 1});
    f.open(kTestPatient, kSwitchQuestionnaire);

    // A nonzero expectation must match the point size exactly. 0 means larger than 9 points with a
    // line height below the row's height.
    const auto fits = [](const TBettFysPanel *row, int expected) {
        const QFont font = row->LabelFont();
        return expected != 0 ? font.pointSize() == expected
                             : font.pointSize() > 9 && QFontMetrics(font).height() < row->height();
    };
    // Builds the failure message from the size that was actually chosen.
    const auto size = [](const TBettFysPanel *row) {
        return u"%1 points"_s.arg(row->LabelFont().pointSize()).toUtf8();
    };
    TBettFysPanel *heading = f.owner(0);
    QVERIFY(heading);
    QVERIFY2(fits(heading, headingSize), size(heading).constData());
    TBettFysPanel *row = f.row(94, 941);
    QVERIFY(row);
    QVERIFY2(fits(row, questionSize), size(row).constData());
    // Question labels are not bold; the heading row is.
    QVERIFY(!row->LabelFont().bold());
    QVERIFY(heading->FontBold());
}

void TestQuestionnairePage::collapsingGroupResizesItsColumn()
{
    PAGE_FIXTURE(f, Backend::Sqlite);
    f.open(demojournal::kAdultPatient, kStandard);
    const QList<TFlowPanel *> columns = f.page().ColumnContainers();
    QCOMPARE(columns.size(), 1);
    TFlowPanel *column = columns.first();
    const auto groupsHeight = [&f] {
        int sum = 0;
        for (TFlowPanel *group : f.page().GroupContainers())
            sum += group->height();
        return sum;
    };
    // The single column is as tall as its group containers together and as wide as the scroll
    // area's viewport. The scrolled page must be at least as tall.
    QCOMPARE(column->height(), groupsHeight());
    QCOMPARE(column->width(), f.scrollBox()->viewport()->width());
    QVERIFY(f.scrollBox()->widget()->height() >= column->height());

    // Opening a closed group lengthens the column and the scrolled page by the group's rows.
    TBettFysPanel *owner = f.ownerOf(f.row(2, 202));
    QVERIFY(groupClosed(owner));
    const int before = column->height();
    // The other rows' heights in the owner's group add up to the amount the column has to grow.
    int rowsHeight = 0;
    for (TBettFysPanel *r :
         owner->parentWidget()->findChildren<TBettFysPanel *>(Qt::FindDirectChildrenOnly))
        rowsHeight += r == owner ? 0 : r->height();
    owner->SetCollapsed(false);
    QCOMPARE(column->height(), before + rowsHeight);
    QCOMPARE(column->height(), groupsHeight());
    QVERIFY(f.scrollBox()->widget()->height() >= column->height());
    // Collapsing again restores the exact earlier height.
    owner->SetCollapsed(true);
    QCOMPARE(column->height(), before);
}

void TestQuestionnairePage::windowStaysResponsiveWhileBuilding()
{
    PAGE_FIXTURE(f, Backend::Sqlite);
    bool ranWhileBuilding = false;
    bool pageHidden = false;
    // A zero-time timer fires only when the event loop runs. If it fires during f.open, building
    // lets events through; at that moment FUpdating must be set and the scroll box hidden.
    QTimer::singleShot(0, f.window(), [&] {
        ranWhileBuilding = f.page().FUpdating;
        pageHidden = f.scrollBox()->isHidden();
    });
    f.open(demojournal::kAdultPatient, kStandard);
    QVERIFY(ranWhileBuilding);
    QVERIFY(pageHidden);
    // After open returns, the scroll box is shown again.
    QVERIFY(!f.scrollBox()->isHidden());
}

void TestQuestionnairePage::savesEveryAnswer()
{
    QFETCH(Backend, backend);
    PAGE_FIXTURE(f, backend);
    // With digital signing on, each save that writes answers asks for a signature, which
    // signRequests counts.
    f.writeSetting(u"Hälsodeklaration"_s, u"PatSignDigitalt"_s, u"TRUE"_s);
    f.open(demojournal::kSignedPatient, kStandard);
    pick(f.row(1, 101)->LeftComboBox(), u"Ja"_s);
    f.row(3, 305)->RightComboBox()->SetText(u"10 mg"_s);
    QVERIFY(f.page().FModified);

    f.page().SpeedButton2Click();
    QCOMPARE(f.label2()->text(), WithLineBreaks(TQuestionnairePage::kSavedText));
    QVERIFY(!f.page().FModified);
    QCOMPARE(f.queries().QPATHALSODEK->State(), DataSetState::Browse);
    // After the first save the declaration leaves edit mode, and one signature was asked for.
    QCOMPARE(f.signRequests.size(), 1);
    // Committed: every question, closed groups too (their lists' defaults), never a heading.
    const QString declaration = u"PATHALSODEKLOPNR = %1"_s.arg(kNextDeclaration);
    QCOMPARE(f.count(declaration), questionsOf(f, kStandard));
    QCOMPARE(storedAnswer(f, kNextDeclaration, 1, 101), u"Ja"_s);
    QCOMPARE(f.scalar(u"SELECT COL2VALUE FROM PATHALSODEKVALUES WHERE "_s + declaration +
                      u" AND VALUELOPNR = 305"_s)
                 .toString(),
             u"10 mg"_s);
    QVERIFY(groupClosed(f.ownerOf(f.row(2, 202))));
    // Group 2 is still closed, yet question 202 is stored with its list default Nej.
    QCOMPARE(storedAnswer(f, kNextDeclaration, 2, 202), u"Nej"_s);
    QCOMPARE(f.count(declaration + u" AND (VALUELOPNR = 0 OR GRUPPLOPNR = 0)"_s), 0);

    // Unanswered boxes are stored as empty texts, which a later answer then replaces.
    QCOMPARE(f.count(declaration + u" AND (COL1VALUE IS NULL OR COL2VALUE IS NULL)"_s), 0);
    f.row(1, 105)->LeftComboBox()->SetText(u"Vårdcentralen Gärdet"_s);
    f.page().SpeedButton2Click();
    QCOMPARE(storedAnswer(f, kNextDeclaration, 1, 105), u"Vårdcentralen Gärdet"_s);
    QCOMPARE(f.signRequests.size(), 2);

    // Saving again without a change writes nothing and asks for no signature.
    f.page().SpeedButton2Click();
    QCOMPARE(f.label2()->text(), WithLineBreaks(TQuestionnairePage::kSavedText));
    QCOMPARE(f.signRequests.size(), 2);
    QCOMPARE(f.queries().QPATHALSODEK->State(), DataSetState::Browse);

    // A later change is saved on its own, in a transaction of its own.
    pick(f.row(1, 101)->LeftComboBox(), u"Nej"_s);
    f.page().SpeedButton2Click();
    QCOMPARE(storedAnswer(f, kNextDeclaration, 1, 101), u"Nej"_s);
    // The row count is unchanged after the later save, so changed answers update their rows rather
    // than adding new ones.
    QCOMPARE(f.count(declaration), questionsOf(f, kStandard));
    QVERIFY(f.dialogs.shown.isEmpty());
}

void TestQuestionnairePage::correctsAnswersOfAnEarlierSave_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("serverColumns"); // what the journal's answers table adds
    for (const Backend backend : dbtest::kAllBackends) {
        // SQLite and PostgreSQL need different syntax for a generated key.
        dbtest::NewBackendRow("identity key", backend)
            << (backend == Backend::Sqlite
                    ? u"ID INTEGER PRIMARY KEY AUTOINCREMENT"_s
                    : u"ID INTEGER GENERATED ALWAYS AS IDENTITY PRIMARY KEY"_s);
        // A variant with no key at all, where the server only fills defaults.
        dbtest::NewBackendRow("no key, server defaults", backend)
            << u"ANDRAD TIMESTAMP DEFAULT CURRENT_TIMESTAMP, KALLA VARCHAR(10) DEFAULT 'kiosk'"_s;
    }
}

// On a journal whose answer rows get columns from the server, the answers of the visit's first
// save are changed by the next one.
void TestQuestionnairePage::correctsAnswersOfAnEarlierSave()
{
    QFETCH(Backend, backend);
    QFETCH(QString, serverColumns);
    PAGE_FIXTURE(f, backend);
    // The table is rebuilt with the server's columns first. The second save then has to change the
    // rows the first inserted, which the final count checks.
    f.db().exec(u"DROP TABLE PATHALSODEKVALUES"_s);
    f.db().exec(u"CREATE TABLE PATHALSODEKVALUES (%1, PATHALSODEKLOPNR INTEGER NOT NULL, "
                "GRUPPLOPNR INTEGER NOT NULL, VALUELOPNR INTEGER NOT NULL, "
                "COL1VALUE VARCHAR(255), COL2VALUE VARCHAR(255))"_s.arg(serverColumns));
    f.open(demojournal::kSignedPatient, kStandard);
    pick(f.row(1, 101)->LeftComboBox(), u"Ja"_s);
    f.page().SpeedButton2Click();
    QCOMPARE(storedAnswer(f, kNextDeclaration, 1, 101), u"Ja"_s);

    pick(f.row(1, 101)->LeftComboBox(), u"Nej"_s);
    f.row(1, 105)->LeftComboBox()->SetText(u"Vårdcentralen Gärdet"_s);
    f.page().SpeedButton2Click();
    // The message of a failed save is printed if one appears.
    QVERIFY2(f.dialogs.shown.isEmpty(), qPrintable(f.dialogs.shown.value(0).text));
    QCOMPARE(f.label2()->text(), WithLineBreaks(TQuestionnairePage::kSavedText));
    QCOMPARE(storedAnswer(f, kNextDeclaration, 1, 101), u"Nej"_s);
    QCOMPARE(storedAnswer(f, kNextDeclaration, 1, 105), u"Vårdcentralen Gärdet"_s);
    QCOMPARE(f.count(u"PATHALSODEKLOPNR = %1"_s.arg(kNextDeclaration)), questionsOf(f, kStandard));
}

void TestQuestionnairePage::discardRollsBack()
{
    QFETCH(Backend, backend);
    PAGE_FIXTURE(f, backend);
    f.open(demojournal::kSignedPatient, kStandard);
    pick(f.row(1, 101)->LeftComboBox(), u"Ja"_s);
    f.page().SpeedButton2Click();
    QCOMPARE(storedAnswer(f, kNextDeclaration, 1, 101), u"Ja"_s);

    pick(f.row(1, 101)->LeftComboBox(), u"Nej"_s);
    f.row(1, 105)->LeftComboBox()->SetText(u"Vårdcentralen"_s);
    QVERIFY(f.page().FModified);
    // Discarding clears FModified, but the page stays in a transaction, ready for more answers.
    f.page().DiscardAnswers();
    QVERIFY(!f.page().FModified);
    QVERIFY(f.database1().InTransaction());
    // The earlier save and the declaration stay; the discarded changes were never stored.
    QCOMPARE(storedAnswer(f, kNextDeclaration, 1, 101), u"Ja"_s);
    QCOMPARE(storedAnswer(f, kNextDeclaration, 1, 105), QString());
    QCOMPARE(f.count(u"LOPNR = %1"_s.arg(kNextDeclaration), u"PATHALSODEK"_s), 1);
}

void TestQuestionnairePage::failedSaveCommitsNothing()
{
    QFETCH(Backend, backend);
    PAGE_FIXTURE(f, backend);
    addAnswerFaults(f);
    f.open(demojournal::kAdultPatient, kStandard);
    // ON_ROW 5 refuses the fifth insert of this first save. Four rows went in, and none remain
    // afterwards.
    setFault(f, u"ON_ROW"_s, 5);
    pick(f.row(1, 101)->LeftComboBox(), u"Ja"_s);

    f.page().SpeedButton2Click();
    QCOMPARE(f.label2()->text(), TQuestionnairePage::kNotSavedText);
    QCOMPARE(f.dialogs.shown.size(), 1);
    QCOMPARE(f.dialogs.shown.at(0).kind, DialogKind::Information);
    // The heading and the database's message are separated by two carriage returns, and the
    // trigger's text reaches the dialog.
    QVERIFY(f.dialogs.shown.at(0).text.startsWith(u"Det gick inte att spara uppgifterna!\r\r"_s));
    QVERIFY(f.dialogs.shown.at(0).text.contains(u"injected fault"_s));
    QVERIFY(f.page().FModified);
    // The answers stay marked modified, and the page is back in a transaction for the next try.
    QVERIFY(f.database1().InTransaction());
    const QString declaration = u"PATHALSODEKLOPNR = %1"_s.arg(kNextDeclaration);
    QCOMPARE(f.count(declaration), 0);

    // The close button's discard: nothing of that save remains, the declaration does; and the
    // page saves whole once the fault is gone.
    f.page().DiscardAnswers();
    QCOMPARE(f.count(declaration), 0);
    QCOMPARE(f.count(u"LOPNR = %1"_s.arg(kNextDeclaration), u"PATHALSODEK"_s), 1);
    clearFaults(f);
    pick(f.row(1, 101)->LeftComboBox(), u"Nej"_s);
    f.page().SpeedButton2Click();
    QCOMPARE(f.label2()->text(), WithLineBreaks(TQuestionnairePage::kSavedText));
    QCOMPARE(f.count(declaration), questionsOf(f, kStandard));

    // A later save that fails halfway keeps what the earlier one stored, all of it.
    setFault(f, u"ON_VALUE"_s, 1002);
    pick(f.row(1, 101)->LeftComboBox(), u"Ja"_s);
    f.row(10, 1002)->LeftComboBox()->SetText(u"2021"_s);
    f.dialogs.shown.clear();
    f.page().SpeedButton2Click();
    QCOMPARE(f.label2()->text(), TQuestionnairePage::kNotSavedText);
    QCOMPARE(f.dialogs.shown.size(), 1);
    QCOMPARE(storedAnswer(f, kNextDeclaration, 1, 101), u"Nej"_s);
    QCOMPARE(storedAnswer(f, kNextDeclaration, 10, 1002), QString());
}

void TestQuestionnairePage::saveAfterFailedSave_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("fault");
    for (const Backend backend : dbtest::kAllBackends) {
        dbtest::NewBackendRow("inserting the fifth answer", backend) << u"insert"_s;
        dbtest::NewBackendRow("updating an answer of an earlier save", backend) << u"update"_s;
        dbtest::NewBackendRow("at the commit", backend) << u"commit"_s;
    }
}

// However a save fails (PostgreSQL then refuses the rest of the transaction, a failed commit
// ends it), the page stays as the patient left it, and the next save stores exactly that.
void TestQuestionnairePage::saveAfterFailedSave()
{
    QFETCH(Backend, backend);
    QFETCH(QString, fault);
    PAGE_FIXTURE(f, backend);
    addAnswerFaults(f);
    if (fault == u"commit")
        addCommitGate(f);
    f.open(demojournal::kAdultPatient, kStandard);
    const QString declaration = u"PATHALSODEKLOPNR = %1"_s.arg(kNextDeclaration);
    // The update case needs stored rows, so it saves everything once before arming ON_VALUE 1002.
    // The commit case arms nothing: the empty COMMITGATE already blocks the commit.
    if (fault == u"update") {
        f.page().SpeedButton2Click();
        QCOMPARE(f.count(declaration), questionsOf(f, kStandard));
        setFault(f, u"ON_VALUE"_s, 1002);
    } else if (fault == u"insert") {
        setFault(f, u"ON_ROW"_s, 5);
    }
    // 0 for the insert and commit cases; all questions for the update case.
    const int storedBefore = f.count(declaration);
    pick(f.row(1, 101)->LeftComboBox(), u"Ja"_s);
    f.row(3, 305)->RightComboBox()->SetText(u"10 mg"_s);
    f.row(10, 1002)->LeftComboBox()->SetText(u"2021"_s);

    f.page().SpeedButton2Click();
    QCOMPARE(f.label2()->text(), TQuestionnairePage::kNotSavedText);
    QCOMPARE(f.dialogs.shown.size(), 1);
    QVERIFY(f.dialogs.shown.at(0).text.startsWith(u"Det gick inte att spara uppgifterna!\r\r"_s));
    QVERIFY(f.page().FModified);
    // Even after a failed commit, the page is in a transaction again.
    QVERIFY(f.database1().InTransaction());
    // Nothing of the failed save is stored, and the page still shows the patient's answers.
    QCOMPARE(f.count(declaration), storedBefore);
    QCOMPARE(f.count(declaration + u" AND COL1VALUE = '2021'"_s), 0);
    QCOMPARE(f.row(1, 101)->LeftComboBox()->Text(), u"Ja"_s);
    QCOMPARE(f.row(3, 305)->RightComboBox()->Text(), u"10 mg"_s);
    QCOMPARE(f.row(10, 1002)->LeftComboBox()->Text(), u"2021"_s);

    // The fault mended, the next save stores the page, without another change.
    clearFaults(f);
    // Inserting gate 1 lets the deferred reference pass at the next commit.
    if (fault == u"commit")
        f.db().exec(u"INSERT INTO COMMITGATE (ID) VALUES (1)"_s);
    f.dialogs.shown.clear();
    // No box changes before this save, so the page must still count itself modified and write the
    // answers kept from the failed try.
    f.page().SpeedButton2Click();
    QVERIFY2(f.dialogs.shown.isEmpty(), qPrintable(f.dialogs.shown.value(0).text));
    QCOMPARE(f.label2()->text(), WithLineBreaks(TQuestionnairePage::kSavedText));
    QVERIFY(!f.page().FModified);
    const QString differs = journalDiffersFromPage(f, kNextDeclaration);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
    QCOMPARE(storedAnswer(f, kNextDeclaration, 10, 1002), u"2021"_s);

    // And a change after that is stored as well.
    pick(f.row(1, 101)->LeftComboBox(), u"Nej"_s);
    f.page().SpeedButton2Click();
    QCOMPARE(f.label2()->text(), WithLineBreaks(TQuestionnairePage::kSavedText));
    const QString differsLater = journalDiffersFromPage(f, kNextDeclaration);
    QVERIFY2(differsLater.isEmpty(), qPrintable(differsLater));
}

void TestQuestionnairePage::saveAfterLostConnection_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("when");
    QTest::addColumn<bool>("savedBefore"); // a save stored every answer first
    // Killing a session needs pg_terminate_backend, so only PostgreSQL backends run this test.
    for (const Backend backend : dbtest::kPostgresBackends) {
        dbtest::NewBackendRow("before the save", backend) << u"before"_s << false;
        dbtest::NewBackendRow("inserting the fifth answer", backend) << u"insert"_s << false;
        dbtest::NewBackendRow("updating an answer of an earlier save", backend)
            << u"update"_s << true;
        dbtest::NewBackendRow("at the commit", backend) << u"commit"_s << false;
    }
}

// The server session of the declaration's connection ends (killed by an administrator, a
// network fault): the save fails with the saving message and stores nothing of itself; while
// the journal cannot be reached, saving fails again with the answers kept; once it can, the next
// save connects anew and stores the page, and the patient's next identification finds it.
void TestQuestionnairePage::saveAfterLostConnection()
{
    QFETCH(Backend, backend);
    QFETCH(QString, when);
    QFETCH(bool, savedBefore);
    PAGE_FIXTURE(f, backend);
    addConnectionKiller(f);
    f.open(demojournal::kAdultPatient, kStandard);
    const QString declaration = u"PATHALSODEKLOPNR = %1"_s.arg(kNextDeclaration);
    if (savedBefore) {
        f.page().SpeedButton2Click();
        QCOMPARE(f.count(declaration), questionsOf(f, kStandard));
    }
    const int storedBefore = f.count(declaration);
    pick(f.row(1, 101)->LeftComboBox(), u"Ja"_s);
    f.row(3, 305)->RightComboBox()->SetText(u"10 mg"_s);
    f.row(10, 1002)->LeftComboBox()->SetText(u"2021"_s);
    if (when == u"before") {
        // The session is ended from the test's own connection. QTRY_COMPARE waits until
        // pg_stat_activity no longer lists it, so the save meets a connection that is already
        // gone.
        const int session = sessionOf(f.database1());
        QVERIFY(session != 0);
        QVERIFY(f.scalar(u"SELECT pg_terminate_backend(%1)"_s.arg(session)).toBool());
        QTRY_COMPARE(f.count(u"pid = %1"_s.arg(session), u"pg_stat_activity"_s), 0);
    } else if (when == u"insert") {
        // ON_ROW 5 ends the session at the fifth insert, ON_VALUE 305 at the update of that
        // question, and AT_COMMIT 1 at the commit.
        f.db().exec(u"INSERT INTO KILLSWITCH (ON_ROW) VALUES (5)"_s);
    } else if (when == u"update") {
        f.db().exec(u"INSERT INTO KILLSWITCH (ON_VALUE) VALUES (305)"_s);
    } else {
        f.db().exec(u"INSERT INTO KILLSWITCH (AT_COMMIT) VALUES (1)"_s);
    }
    // The checks shared by both failing saves: the page still shows every answer, and the journal
    // holds only what it held before.
    const auto failsKeepingThePage = [&] {
        QCOMPARE(f.label2()->text(), TQuestionnairePage::kNotSavedText);
        QCOMPARE(f.dialogs.shown.size(), 1);
        QVERIFY(
            f.dialogs.shown.at(0).text.startsWith(u"Det gick inte att spara uppgifterna!\r\r"_s));
        QVERIFY(f.page().FModified);
        QCOMPARE(f.count(declaration), storedBefore);
        QCOMPARE(f.count(declaration + u" AND COL1VALUE = '2021'"_s), 0);
        QCOMPARE(f.row(1, 101)->LeftComboBox()->Text(), u"Ja"_s);
        QCOMPARE(f.row(3, 305)->RightComboBox()->Text(), u"10 mg"_s);
        QCOMPARE(f.row(10, 1002)->LeftComboBox()->Text(), u"2021"_s);
    };
    f.page().SpeedButton2Click();
    failsKeepingThePage();
    // A failed QCOMPARE inside the lambda only returns from it, so the test checks
    // currentTestFailed and stops.
    if (QTest::currentTestFailed())
        return;

    // The journal refuses new connections for a while: the save cannot reconnect.
    f.db().exec(u"DELETE FROM KILLSWITCH"_s);
    f.db().allowConnections(false);
    f.dialogs.shown.clear();
    f.page().SpeedButton2Click();
    failsKeepingThePage();
    if (QTest::currentTestFailed())
        return;

    f.db().allowConnections(true);
    f.dialogs.shown.clear();
    // Connections are allowed again: this save has to connect anew and store the page.
    f.page().SpeedButton2Click();
    QVERIFY2(f.dialogs.shown.isEmpty(), qPrintable(f.dialogs.shown.value(0).text));
    QCOMPARE(f.label2()->text(), WithLineBreaks(TQuestionnairePage::kSavedText));
    QVERIFY(!f.page().FModified);
    const QString differs = journalDiffersFromPage(f, kNextDeclaration);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));

    // Identified again, the patient finds the declaration as saved.
    f.open(demojournal::kAdultPatient, kStandard);
    QVERIFY2(f.dialogs.shown.isEmpty(), qPrintable(f.dialogs.shown.value(0).text));
    QCOMPARE(f.queries().QPATHALSODEK->FieldByName(u"LOPNR"_s).AsInteger(), kNextDeclaration);
    QCOMPARE(f.row(10, 1002)->LeftComboBox()->Text(), u"2021"_s);
    QCOMPARE(f.row(3, 305)->RightComboBox()->Text(), u"10 mg"_s);
}

void TestQuestionnairePage::signatureStep_data()
{
    QTest::addColumn<int>("patient");
    QTest::addColumn<QString>("setting"); // null: absent
    QTest::addColumn<bool>("padSigns");
    QTest::addColumn<QString>("placeholder"); // empty: not asked
    // The total number of sign requests after the second save: 2 when signing is on, 0 when it is
    // off.
    QTest::addColumn<int>("askedAfterSecondSave");

    QTest::newRow("adult signs") << demojournal::kAdultPatient << u"TRUE"_s << true
                                 << u"%patdigisign%"_s << 2;
    QTest::newRow("child's guardian signs")
        << demojournal::kMinorPatient << u"true"_s << true << u"%patmaldigisign%"_s << 2;
    QTest::newRow("child without birth date, by personal number")
        << demojournal::kMinorWithoutBirthDatePatient << u"-1"_s << true << u"%patmaldigisign%"_s
        << 2;
    QTest::newRow("signature not completed: asked again")
        << demojournal::kAdultPatient << u"1"_s << false << u"%patdigisign%"_s << 2;
    QTest::newRow("setting absent")
        << demojournal::kAdultPatient << QString() << true << QString() << 0;
    QTest::newRow("setting FALSE")
        << demojournal::kAdultPatient << u"FALSE"_s << true << QString() << 0;
}

void TestQuestionnairePage::signatureStep()
{
    QFETCH(int, patient);
    QFETCH(QString, setting);
    QFETCH(bool, padSigns);
    QFETCH(QString, placeholder);
    QFETCH(int, askedAfterSecondSave);
    PAGE_FIXTURE(f, Backend::Sqlite);
    if (!setting.isNull())
        f.writeSetting(u"Hälsodeklaration"_s, u"PatSignDigitalt"_s, setting);
    // signSucceeds decides whether the fixture's pad returns a signature or the signing is left
    // unfinished.
    f.signSucceeds = padSigns;
    f.open(patient, kStandard);
    const int declaration = f.queries().QPATHALSODEK->FieldByName(u"LOPNR"_s).AsInteger();
    pick(f.row(1, 101)->LeftComboBox(), u"Ja"_s);

    f.page().SpeedButton2Click();
    QCOMPARE(f.label2()->text(), WithLineBreaks(TQuestionnairePage::kSavedText));
    QCOMPARE(f.signRequests.size(), placeholder.isEmpty() ? 0 : 1);
    // A signature is stored only when one was asked for and the pad gave it.
    const bool signedNow = !placeholder.isEmpty() && padSigns;
    if (!placeholder.isEmpty()) {
        const SignRequest &request = f.signRequests.first();
        QCOMPARE(request.placeholder, placeholder);
        // The document sent for signing contains its placeholder in Latin-1.
        QVERIFY(request.document.contains(placeholder.toLatin1()));
        // The request's name is the first name, a space and the surname from KUNDER.
        const QString name =
            f.scalar(u"SELECT F_RNAMN FROM KUNDER WHERE PATIENTNR = %1"_s.arg(patient)).toString() +
            u' ' +
            f.scalar(u"SELECT EFTERNAMN FROM KUNDER WHERE PATIENTNR = %1"_s.arg(patient))
                .toString();
        QCOMPARE(request.patientName, name);
        QCOMPARE(
            request.btext,
            f.scalar(u"SELECT BTEXT FROM KUNDER WHERE PATIENTNR = %1"_s.arg(patient)).toString());
        QCOMPARE(request.malsman2,
                 f.scalar(u"SELECT MALSMAN2 FROM KUNDER WHERE PATIENTNR = %1"_s.arg(patient))
                     .toString());
    }
    // The answers are committed in every case; the signature only when the pad gave one.
    QCOMPARE(storedAnswer(f, declaration, 1, 101), u"Ja"_s);
    const QString row = u"SELECT %2 FROM PATHALSODEK WHERE LOPNR = %1"_s.arg(declaration);
    // PATDIGISIGN is T exactly when a signature was stored.
    QCOMPARE(f.scalar(row.arg(u"PATDIGISIGN"_s)).toString() == u"T", signedNow);
    const QByteArray blob = f.scalar(row.arg(u"PATDIGISIGNATUR"_s)).toByteArray();
    if (signedNow) {
        // The blob equals the signed RTF as CopyRichEdittoBlob writes it with true. Read back, it
        // is reported as deciphered and gives the same RTF.
        QCOMPARE(blob, CopyRichEdittoBlob(f.signedRtf, true));
        const RichTextLoad loaded = CopyRichEditFromBlob(blob);
        QCOMPARE(loaded.source, RichTextLoad::Source::Deciphered);
        QCOMPARE(loaded.text, f.signedRtf);
    } else {
        QVERIFY(blob.isEmpty());
    }

    // A changed answer is signed again, signed or not before.
    pick(f.row(1, 101)->LeftComboBox(), u"Nej"_s);
    f.page().SpeedButton2Click();
    QCOMPARE(f.signRequests.size(), askedAfterSecondSave);
    QCOMPARE(storedAnswer(f, declaration, 1, 101), u"Nej"_s);
}

void TestQuestionnairePage::changedSignedDeclarationIsSignedAgain_data()
{
    QTest::addColumn<bool>("change");
    QTest::addColumn<bool>("padSigns");
    QTest::newRow("changed, signed again") << true << true;
    QTest::newRow("changed, signing cancelled") << true << false;
    QTest::newRow("unchanged") << false << true;
}

// A save that changes the answers of a signed declaration asks for the signature again; without
// it the declaration is unsigned, and the earlier document still shows what was signed then.
void TestQuestionnairePage::changedSignedDeclarationIsSignedAgain()
{
    QFETCH(bool, change);
    QFETCH(bool, padSigns);
    PAGE_FIXTURE(f, Backend::Sqlite);
    f.writeSetting(u"Hälsodeklaration"_s, u"PatSignDigitalt"_s, u"TRUE"_s);
    f.signSucceeds = true;
    // The first save has to leave a signed declaration whose blob the later save either replaces
    // or keeps.
    f.signReturnsDocument = true;
    f.open(demojournal::kAdultPatient, kStandard);
    const int declaration = f.queries().QPATHALSODEK->FieldByName(u"LOPNR"_s).AsInteger();
    pick(f.row(1, 101)->LeftComboBox(), u"Ja"_s);
    f.page().SpeedButton2Click();
    QCOMPARE(f.signRequests.size(), 1);
    const QString row = u"SELECT %2 FROM PATHALSODEK WHERE LOPNR = %1"_s.arg(declaration);
    QCOMPARE(f.scalar(row.arg(u"PATDIGISIGN"_s)).toString(), u"T"_s);
    const QByteArray firstBlob = f.scalar(row.arg(u"PATDIGISIGNATUR"_s)).toByteArray();

    f.signSucceeds = padSigns;
    if (change)
        pick(f.row(1, 101)->LeftComboBox(), u"Nej"_s);
    else
        f.page().FModified = true;
    f.page().SpeedButton2Click();
    QCOMPARE(f.label2()->text(), WithLineBreaks(TQuestionnairePage::kSavedText));
    QCOMPARE(f.signRequests.size(), change ? 2 : 1);
    QCOMPARE(storedAnswer(f, declaration, 1, 101), change ? u"Nej"_s : u"Ja"_s);
    QCOMPARE(f.scalar(row.arg(u"PATDIGISIGN"_s)).toString(), padSigns ? u"T"_s : u"F"_s);
    const QByteArray blob = f.scalar(row.arg(u"PATDIGISIGNATUR"_s)).toByteArray();
    if (change && padSigns) {
        // A new signature replaces the blob. The document shows the new answer and ends with the
        // check sum of the rows now stored.
        QVERIFY(blob != firstBlob);
        const QString text = documentPlainText(CopyRichEditFromBlob(blob).text);
        QVERIFY2(text.contains(u"Anser du dig vara frisk?\tNej"_s), qPrintable(text));
        QVERIFY(text.endsWith(kCheckSumPrefixForTest + checkSumOfStoredRows(f, declaration)));
    } else {
        QCOMPARE(blob, firstBlob);
    }
    // A declaration left unsigned asks again on the next save, here forced without any change.
    if (!padSigns) {
        // Unsigned now: the next save asks again, changed or not.
        f.page().FModified = true;
        f.page().SpeedButton2Click();
        QCOMPARE(f.signRequests.size(), 3);
    }
}

void TestQuestionnairePage::signedDocumentHoldsTheAnswers_data()
{
    QTest::addColumn<int>("patient");
    QTest::addColumn<QString>("setting"); // null: absent
    QTest::addColumn<QString>("placeholder");
    QTest::newRow("adult") << demojournal::kAdultPatient << QString() << u"%patdigisign%"_s;
    QTest::newRow("child, guardian signs")
        << demojournal::kMinorPatient << u"TRUE"_s << u"%patmaldigisign%"_s;
    // With SvarISignaturdokumentet FALSE the request carries no document at all, only the
    // placeholder.
    QTest::newRow("without answers: the placeholder alone")
        << demojournal::kAdultPatient << u"FALSE"_s << u"%patdigisign%"_s;
}

void TestQuestionnairePage::signedDocumentHoldsTheAnswers()
{
    QFETCH(int, patient);
    QFETCH(QString, setting);
    QFETCH(QString, placeholder);
    PAGE_FIXTURE(f, Backend::Sqlite);
    f.writeSetting(u"Hälsodeklaration"_s, u"PatSignDigitalt"_s, u"TRUE"_s);
    if (!setting.isNull())
        f.writeSetting(u"Hälsodeklaration"_s, u"SvarISignaturdokumentet"_s, setting);
    f.signSucceeds = true;
    f.signReturnsDocument = true;
    // The child's earlier declaration, signed digitally on 2025-09-16.
    f.db().exec(u"UPDATE PATHALSODEK SET PATDIGISIGN = 'T' WHERE LOPNR = 45"_s);
    f.open(patient, kStandard);
    const int declaration = f.queries().QPATHALSODEK->FieldByName(u"LOPNR"_s).AsInteger();
    pick(f.row(1, 101)->LeftComboBox(), u"Ja"_s);
    // Every escape of the check sum's text form.
    f.row(1, 101)->RightComboBox()->SetText(u"a\\b\tc\r\nd"_s);
    f.page().SpeedButton2Click();
    QCOMPARE(f.signRequests.size(), 1);
    const SignRequest &request = f.signRequests.first();
    QCOMPARE(request.placeholder, placeholder);
    if (setting == u"FALSE"_s) {
        QVERIFY(request.document.isEmpty());
        return;
    }
    const QString text = documentPlainText(request.document);
    const QStringList lines = text.split(u'\n');
    const QString personnr =
        f.scalar(u"SELECT PERSONNR FROM KUNDER WHERE PATIENTNR = %1"_s.arg(patient)).toString();
    // The first three lines are the title, a line ending with the personal number, and today's
    // date in ISO form.
    QCOMPARE(lines.value(0), u"Hälsodeklaration"_s);
    QVERIFY2(lines.value(1).endsWith(u", "_s + personnr), qPrintable(lines.value(1)));
    QCOMPARE(lines.value(2), u"Datum: "_s + QDate::currentDate().toString(Qt::ISODate));
    // The first group's heading, then its questions with their answers, both boxes.
    const QString heading =
        f.scalar(u"SELECT NAMN FROM HALSOGRUPPER WHERE GRUPPLOPNR = 1"_s).toString();
    // The heading must come after the three header lines. The next line holds the question, both
    // answers, and the right answer's text as the document shows it.
    const qsizetype headingAt = lines.indexOf(heading);
    QVERIFY2(headingAt > 2, qPrintable(text));
    QVERIFY2(lines.value(headingAt + 1).startsWith(u"Anser du dig vara frisk?\tJa\ta\\b c / d"_s),
             qPrintable(text));
    // A closed group says so.
    QVERIFY(groupClosed(f.ownerOf(f.row(2, 202))));
    QVERIFY2(text.contains(u"Gruppen är stängd."_s), qPrintable(text));
    // The placeholder, then the check sum of the rows as committed, recomputed here.
    QCOMPARE(lines.value(lines.size() - 2), placeholder);
    QCOMPARE(lines.constLast(), kCheckSumPrefixForTest + checkSumOfStoredRows(f, declaration));
    // For the child the question's line ends with a note of the date of the earlier signed
    // declaration, whose answer was different.
    if (patient == demojournal::kMinorPatient) {
        // The child's previous signed declaration answered otherwise.
        QVERIFY2(lines.value(headingAt + 1).endsWith(u"\t(ändrat sedan 2025-09-16)"_s),
                 qPrintable(text));
    }
}

void TestQuestionnairePage::signAgeLimit_data()
{
    // -1 means the SIGNHALSO row is deleted and not written again, so the limit falls back to 18.
    QTest::addColumn<int>("counter"); // -1: no row
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("childPlaceholder");
    QTest::newRow("no row: 18") << -1 << 18 << u"%patmaldigisign%"_s;
    QTest::newRow("18") << 18 << 18 << u"%patmaldigisign%"_s;
    QTest::newRow("10: a twelve-year-old signs") << 10 << 10 << u"%patdigisign%"_s;
}

void TestQuestionnairePage::signAgeLimit()
{
    QFETCH(int, counter);
    QFETCH(int, limit);
    QFETCH(QString, childPlaceholder);
    PAGE_FIXTURE(f, Backend::Sqlite);
    // The demo's SIGNHALSO row is removed first, so only the row's own counter decides.
    f.db().exec(u"DELETE FROM FIELDCOUNTERS WHERE TABLENAME = 'SIGNHALSO'"_s);
    if (counter != -1)
        f.setCounter(u"SIGNHALSO"_s, u"FROMOCHMED"_s, counter);
    f.writeSetting(u"Hälsodeklaration"_s, u"PatSignDigitalt"_s, u"TRUE"_s);
    f.open(demojournal::kMinorPatient, kStandard);
    f.page().FModified = true;
    f.page().SpeedButton2Click();
    // With the limit at 10 the minor patient signs with the adult placeholder.
    QCOMPARE(f.page().FHalsoSignYear, limit);
    QCOMPARE(f.signRequests.size(), 1);
    QCOMPARE(f.signRequests.first().placeholder, childPlaceholder);
    // Read once per run of the program.
    f.setCounter(u"SIGNHALSO"_s, u"FROMOCHMED"_s, 99);
    QCOMPARE(f.page().GetSignAgeLimit(), limit);
}

// A journal's zero date (the journal system's 0, 30 December 1899) is no birth date: the
// child's personal number decides, and the guardian signs.
void TestQuestionnairePage::zeroBirthDateIsUnknown()
{
    QFETCH(Backend, backend);
    PAGE_FIXTURE(f, backend);
    // Stores the zero date as the birth date. Only the personal number can then show the patient
    // is a child, which the guardian's placeholder confirms.
    f.db().exec(u"UPDATE KUNDER SET FODELSEDAG = '1899-12-30' WHERE PATIENTNR = %1"_s.arg(
        demojournal::kMinorWithoutBirthDatePatient));
    f.writeSetting(u"Hälsodeklaration"_s, u"PatSignDigitalt"_s, u"TRUE"_s);
    f.open(demojournal::kMinorWithoutBirthDatePatient, kStandard);
    f.page().FModified = true;
    f.page().SpeedButton2Click();
    QCOMPARE(f.signRequests.size(), 1);
    QCOMPARE(f.signRequests.first().placeholder, u"%patmaldigisign%"_s);
}

void TestQuestionnairePage::keepsAnswersStoredMeanwhile_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("reread");
    for (const Backend backend : dbtest::kAllBackends) {
        dbtest::NewBackendRow("after a failed save", backend) << u"failed save"_s;
        dbtest::NewBackendRow("after the reopening of a wake", backend) << u"wake"_s;
    }
}

// Staff change two answers of the open declaration from their own workstation. After the page
// reads the answers again, it shows theirs where the patient changed nothing, and the next save
// keeps it; where the patient changed the same answer, the patient's is stored.
void TestQuestionnairePage::keepsAnswersStoredMeanwhile()
{
    QFETCH(Backend, backend);
    QFETCH(QString, reread);
    PAGE_FIXTURE(f, backend);
    f.open(demojournal::kAdultPatient, kStandard);
    // A first save commits every row, so the staff's updates have rows to change.
    f.page().SpeedButton2Click();
    const QString answer = u"UPDATE PATHALSODEKVALUES SET COL1VALUE = '%1' WHERE "
                           u"PATHALSODEKLOPNR = %2 AND GRUPPLOPNR = %3 AND VALUELOPNR = %4"_s;
    // Staff change 105, which the patient leaves alone, and 101, which the patient then picks too.
    f.db().exec(answer.arg(u"Vårdcentralen Ekdalen"_s).arg(kNextDeclaration).arg(1).arg(105));
    f.db().exec(answer.arg(u"Vet ej"_s).arg(kNextDeclaration).arg(1).arg(101));
    pick(f.row(1, 101)->LeftComboBox(), u"Ja"_s);

    if (reread == u"failed save") {
        // The patient's answer meets the staff's: the save fails and reads the answers again.
        f.page().SpeedButton2Click();
        QCOMPARE(f.label2()->text(), TQuestionnairePage::kNotSavedText);
        QCOMPARE(f.dialogs.shown.size(), 1);
        QCOMPARE(f.dialogs.shown.at(0).kind, DialogKind::Warning);
        f.dialogs.shown.clear();
    } else {
        // The other way to read the answers again is to reopen the declaration, which has to
        // succeed.
        QVERIFY(f.page().ReopenDeclaration());
    }
    // After rereading, 105 shows the staff's text and 101 still shows the patient's pick. The page
    // stays modified, so the next save writes 101.
    QCOMPARE(f.row(1, 105)->LeftComboBox()->Text(), u"Vårdcentralen Ekdalen"_s);
    QCOMPARE(f.row(1, 101)->LeftComboBox()->Text(), u"Ja"_s);
    QVERIFY(f.page().FModified);

    f.page().SpeedButton2Click();
    QVERIFY2(f.dialogs.shown.isEmpty(), qPrintable(f.dialogs.shown.value(0).text));
    QCOMPARE(f.label2()->text(), WithLineBreaks(TQuestionnairePage::kSavedText));
    QCOMPARE(storedAnswer(f, kNextDeclaration, 1, 105), u"Vårdcentralen Ekdalen"_s);
    QCOMPARE(storedAnswer(f, kNextDeclaration, 1, 101), u"Ja"_s);
    const QString differs = journalDiffersFromPage(f, kNextDeclaration);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));

    // A change the staff make after that save is kept by the next one as well.
    f.db().exec(answer.arg(u"Vårdcentralen Gärdet"_s).arg(kNextDeclaration).arg(1).arg(105));
    f.row(3, 305)->RightComboBox()->SetText(u"10 mg"_s);
    f.page().SpeedButton2Click();
    QCOMPARE(f.label2()->text(), WithLineBreaks(TQuestionnairePage::kSavedText));
    QCOMPARE(storedAnswer(f, kNextDeclaration, 1, 105), u"Vårdcentralen Gärdet"_s);
    QCOMPARE(f.scalar(u"SELECT COL2VALUE FROM PATHALSODEKVALUES WHERE PATHALSODEKLOPNR = %1 AND "
                      u"VALUELOPNR = 305"_s.arg(kNextDeclaration))
                 .toString(),
             u"10 mg"_s);
    QVERIFY(!f.page().FModified);
}

// The clinic signs the declaration while the patient fills it in: the save writes nothing into
// it and sends the patient to the staff.
void TestQuestionnairePage::clinicSignedMeanwhile()
{
    QFETCH(Backend, backend);
    PAGE_FIXTURE(f, backend);
    f.open(demojournal::kAdultPatient, kStandard);
    pick(f.row(1, 101)->LeftComboBox(), u"Ja"_s);
    // The clinic's signature is set from the test's connection while the page still holds its open
    // declaration.
    f.db().exec(u"UPDATE PATHALSODEK SET SIGNERAD = 'T' WHERE LOPNR = %1"_s.arg(kNextDeclaration));

    f.page().SpeedButton2Click();
    QCOMPARE(f.label2()->text(), TDeclarationSaver::kSignedByClinicText);
    QCOMPARE(f.dialogs.shown.size(), 1);
    QVERIFY2(f.dialogs.shown.at(0).text.startsWith(u"Det gick inte att spara uppgifterna!\r\r"_s) &&
                 f.dialogs.shown.at(0).text.contains(u"signerats av kliniken"_s),
             qPrintable(f.dialogs.shown.at(0).text));
    QVERIFY(f.page().FModified);
    // No answer row was written into the declaration, and SIGNERAD stays T.
    QCOMPARE(f.count(u"PATHALSODEKLOPNR = %1"_s.arg(kNextDeclaration)), 0);
    QCOMPARE(f.scalar(u"SELECT SIGNERAD FROM PATHALSODEK WHERE LOPNR = %1"_s.arg(kNextDeclaration))
                 .toString(),
             u"T"_s);
}

// Staff change an answer the patient left alone while the patient signs: the signed document
// would show the old answer and its check sum would not match the journal. The save writes
// nothing, the page shows the staff's answer beside the patient's, and the next save has the
// patient sign what is then stored.
void TestQuestionnairePage::answersChangedWhileSigning()
{
    QFETCH(Backend, backend);
    PAGE_FIXTURE(f, backend);
    f.writeSetting(u"Hälsodeklaration"_s, u"PatSignDigitalt"_s, u"TRUE"_s);
    f.signSucceeds = true;
    f.signReturnsDocument = true;
    constexpr int declaration = demojournal::kOpenDeclaration;
    f.open(demojournal::kOpenDeclarationPatient, kStandard);
    QCOMPARE(f.row(1, 105)->LeftComboBox()->Text(), u"Vårdcentralen Gärdet"_s);
    pick(f.row(1, 101)->LeftComboBox(), u"Nej"_s);
    // whileSigning runs during the pad's signing. It clears itself first, so the second save's
    // signing changes nothing.
    f.whileSigning = [&f] {
        f.whileSigning = nullptr;
        f.db().exec(u"UPDATE PATHALSODEKVALUES SET COL1VALUE = 'Vårdcentralen Ekdalen' WHERE "
                    u"PATHALSODEKLOPNR = %1 AND GRUPPLOPNR = 1 AND VALUELOPNR = 105"_s.arg(
                        declaration));
    };

    f.page().SpeedButton2Click();
    QCOMPARE(f.signRequests.size(), 1);
    QCOMPARE(f.label2()->text(), TQuestionnairePage::kNotSavedText);
    QCOMPARE(f.dialogs.shown.size(), 1);
    QVERIFY2(f.dialogs.shown.at(0).text.contains(u"ändrades av någon annan medan du signerade"_s),
             qPrintable(f.dialogs.shown.at(0).text));
    // The stored answers are untouched, 101 included, and the declaration stays unsigned.
    QCOMPARE(storedAnswer(f, declaration, 1, 101), u"Ja"_s);
    const QString signedFlag = u"SELECT PATDIGISIGN FROM PATHALSODEK WHERE LOPNR = %1"_s.arg(
        declaration);
    QCOMPARE(f.scalar(signedFlag).toString(), u"F"_s);
    QVERIFY(f.page().FModified);
    QCOMPARE(f.row(1, 101)->LeftComboBox()->Text(), u"Nej"_s);
    // The page keeps the patient's Nej and now shows the staff's text for 105.
    QCOMPARE(f.row(1, 105)->LeftComboBox()->Text(), u"Vårdcentralen Ekdalen"_s);

    f.dialogs.shown.clear();
    f.page().SpeedButton2Click();
    QVERIFY2(f.dialogs.shown.isEmpty(), qPrintable(f.dialogs.shown.value(0).text));
    // The second save asks for a new signature. The document then holds the staff's answer and the
    // check sum of the rows now stored.
    QCOMPARE(f.signRequests.size(), 2);
    QCOMPARE(f.scalar(signedFlag).toString(), u"T"_s);
    QCOMPARE(storedAnswer(f, declaration, 1, 101), u"Nej"_s);
    QCOMPARE(storedAnswer(f, declaration, 1, 105), u"Vårdcentralen Ekdalen"_s);
    const QString text = documentPlainText(
        CopyRichEditFromBlob(
            f.scalar(u"SELECT PATDIGISIGNATUR FROM PATHALSODEK WHERE LOPNR = %1"_s.arg(declaration))
                .toByteArray())
            .text);
    QVERIFY2(text.contains(u"Vårdcentralen Ekdalen"_s), qPrintable(text));
    QVERIFY(text.endsWith(kCheckSumPrefixForTest + checkSumOfStoredRows(f, declaration)));
}

// A save that fails after the patient signed keeps the signature: the retry of the same answers
// stores it without asking again; changed answers are signed anew.
void TestQuestionnairePage::failedSaveKeepsTheSignature()
{
    PAGE_FIXTURE(f, Backend::Sqlite);
    f.writeSetting(u"Hälsodeklaration"_s, u"PatSignDigitalt"_s, u"TRUE"_s);
    f.signSucceeds = true;
    f.signReturnsDocument = true;
    f.open(demojournal::kAdultPatient, kStandard);
    const int declaration = f.queries().QPATHALSODEK->FieldByName(u"LOPNR"_s).AsInteger();
    pick(f.row(1, 101)->LeftComboBox(), u"Ja"_s);
    // The table goes away while the patient signs, so that the writing after it fails.
    f.whileSigning = [&f] {
        f.whileSigning = nullptr;
        f.db().exec(u"ALTER TABLE PATHALSODEKVALUES RENAME TO PATHALSODEKVALUES_BORTA"_s);
    };
    f.page().SpeedButton2Click();
    QCOMPARE(f.label2()->text(), TQuestionnairePage::kNotSavedText);
    QCOMPARE(f.signRequests.size(), 1);
    // The table is back before the retry, yet the declaration is still unsigned after the failed
    // save.
    f.db().exec(u"ALTER TABLE PATHALSODEKVALUES_BORTA RENAME TO PATHALSODEKVALUES"_s);
    const QString row = u"SELECT %2 FROM PATHALSODEK WHERE LOPNR = %1"_s.arg(declaration);
    QCOMPARE(f.scalar(row.arg(u"PATDIGISIGN"_s)).toString(), u"F"_s);

    f.dialogs.shown.clear();
    f.page().SpeedButton2Click();
    QVERIFY2(f.dialogs.shown.isEmpty(), qPrintable(f.dialogs.shown.value(0).text));
    QCOMPARE(f.label2()->text(), WithLineBreaks(TQuestionnairePage::kSavedText));
    // The retry stores the kept signature without asking again, with a check sum matching the rows
    // it wrote.
    QCOMPARE(f.signRequests.size(), 1);
    QCOMPARE(f.scalar(row.arg(u"PATDIGISIGN"_s)).toString(), u"T"_s);
    QCOMPARE(storedAnswer(f, declaration, 1, 101), u"Ja"_s);
    const QString text = documentPlainText(
        CopyRichEditFromBlob(f.scalar(row.arg(u"PATDIGISIGNATUR"_s)).toByteArray()).text);
    QVERIFY(text.endsWith(kCheckSumPrefixForTest + checkSumOfStoredRows(f, declaration)));

    // A changed answer makes the kept signature useless, so the pad is asked again.
    pick(f.row(1, 101)->LeftComboBox(), u"Nej"_s);
    f.page().SpeedButton2Click();
    QCOMPARE(f.signRequests.size(), 2);
}

// The earlier answers could not be read when the page opened: it shows none of them, and a save
// would write its blank rows over them. It refuses, also once the table can be read again.
void TestQuestionnairePage::unreadAnswersAreNeverOverwritten()
{
    PAGE_FIXTURE(f, Backend::Sqlite);
    const QString declaration = u"PATHALSODEKLOPNR = %1"_s.arg(demojournal::kOpenDeclaration);
    const QList<QVariantList> before = f.db().rows(
        u"SELECT GRUPPLOPNR, VALUELOPNR, COL1VALUE, COL2VALUE FROM PATHALSODEKVALUES WHERE "_s +
        declaration + u" ORDER BY GRUPPLOPNR, VALUELOPNR"_s);
    QVERIFY(!before.isEmpty());
    // With the table renamed before the page opens, the earlier answers cannot be read.
    f.db().exec(u"ALTER TABLE PATHALSODEKVALUES RENAME TO PATHALSODEKVALUES_BORTA"_s);
    f.open(demojournal::kOpenDeclarationPatient, kStandard);
    QCOMPARE(f.dialogs.shown.size(), 1);
    QVERIFY(f.dialogs.shown.at(0).text.startsWith(
        u"Det gick inte att öppna tabellen PATHALSODEKVALUES!"_s));
    // The table is back before the save, yet the page must still refuse, since its boxes never
    // showed the stored answers.
    f.db().exec(u"ALTER TABLE PATHALSODEKVALUES_BORTA RENAME TO PATHALSODEKVALUES"_s);
    f.dialogs.shown.clear();

    pick(f.row(1, 101)->LeftComboBox(), u"Ja"_s);
    f.page().SpeedButton2Click();
    QCOMPARE(f.label2()->text(), TQuestionnairePage::kNotSavedText);
    QCOMPARE(f.dialogs.shown.size(), 1);
    QVERIFY2(f.dialogs.shown.at(0).text.startsWith(u"Det gick inte att spara uppgifterna!\r\r"_s) &&
                 f.dialogs.shown.at(0).text.contains(u"Kontakta personalen"_s),
             qPrintable(f.dialogs.shown.at(0).text));
    QVERIFY(f.page().FModified);
    const QList<QVariantList> after = f.db().rows(
        u"SELECT GRUPPLOPNR, VALUELOPNR, COL1VALUE, COL2VALUE FROM PATHALSODEKVALUES WHERE "_s +
        declaration + u" ORDER BY GRUPPLOPNR, VALUELOPNR"_s);
    // The stored rows are exactly as they were before the page opened.
    QCOMPARE(after, before);

    // Opened again, the page shows the answers and saves.
    f.dialogs.shown.clear();
    // Only opening the page again, once the answers can be read, lets the page save.
    f.open(demojournal::kOpenDeclarationPatient, kStandard);
    QVERIFY2(f.dialogs.shown.isEmpty(), qPrintable(f.dialogs.shown.value(0).text));
    pick(f.row(1, 101)->LeftComboBox(), u"Ja"_s);
    f.page().SpeedButton2Click();
    QCOMPARE(f.label2()->text(), WithLineBreaks(TQuestionnairePage::kSavedText));
    QCOMPARE(storedAnswer(f, demojournal::kOpenDeclaration, 1, 101), u"Ja"_s);
}

// Another session holds a lock on an answer the save must change: the save gives up after the
// lock time-out and tells why, instead of freezing the window; once the lock is gone it saves.
void TestQuestionnairePage::blockedSaveTellsWhy()
{
    QFETCH(Backend, backend);
    // A 300 ms lock time-out keeps the test short. The scope guard restores kLockTimeout even when
    // a check fails early.
    SetLockTimeout(std::chrono::milliseconds(300));
    const auto restoreTimeout = qScopeGuard([] { SetLockTimeout(kLockTimeout); });
    PAGE_FIXTURE(f, backend);
    f.open(demojournal::kAdultPatient, kStandard);
    f.page().SpeedButton2Click();
    QCOMPARE(f.label2()->text(), WithLineBreaks(TQuestionnairePage::kSavedText));

    // BEGIN IMMEDIATE makes SQLite take the write lock at once. On PostgreSQL the update's row
    // lock blocks the page's update of 101.
    f.db().exec(backend == Backend::Sqlite ? u"BEGIN IMMEDIATE"_s : u"BEGIN"_s);
    f.db().exec(u"UPDATE PATHALSODEKVALUES SET COL2VALUE = 'låst' WHERE PATHALSODEKLOPNR = %1 "
                u"AND VALUELOPNR = 101"_s.arg(kNextDeclaration));
    pick(f.row(1, 101)->LeftComboBox(), u"Ja"_s);
    f.page().SpeedButton2Click();
    // The lock is released only after the blocked save has returned.
    f.db().exec(u"ROLLBACK"_s);
    QCOMPARE(f.label2()->text(), TQuestionnairePage::kNotSavedText);
    QCOMPARE(f.dialogs.shown.size(), 1);
    const QString shown = f.dialogs.shown.at(0).text;
    // The message has to be longer than the heading, so it says why the save failed.
    QVERIFY2(shown.startsWith(u"Det gick inte att spara uppgifterna!\r\r"_s) &&
                 shown.size() > u"Det gick inte att spara uppgifterna!\r\r"_s.size(),
             qPrintable(shown));
    QVERIFY(f.page().FModified);

    f.dialogs.shown.clear();
    // With the lock gone, the kept answer is saved.
    f.page().SpeedButton2Click();
    QVERIFY2(f.dialogs.shown.isEmpty(), qPrintable(f.dialogs.shown.value(0).text));
    QCOMPARE(storedAnswer(f, kNextDeclaration, 1, 101), u"Ja"_s);
}

VN_REGISTER_TEST(TestQuestionnairePage)
#include "tst_questionnairepage.moc"
