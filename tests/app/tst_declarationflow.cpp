#include "app/tfrmhalsodekmain.h"
#include "db/vnadoquery.h"
#include "demo/demojournal.h"
#include "kioskfixture.h"
#include "questionnaire/answerbox.h"
#include "questionnaire/bettfyspanel.h"
#include "questionnaire/flowpanel.h"
#include "questionnaire/journalqueries.h"
#include "questionnaire/questionnairepage.h"
#include "signature/pensettings.h"
#include "signature/signdeclaration.h"
#include "testrunner.h"
#include "toolkit/powerhandling.h"
#include "toolkit/richtextblob.h"
#include "toolkit/settings.h"
#include "widgets/linebreaks.h"
#include "widgets/maskededit.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;
using dbtest::Backend;

namespace {

// The allergy group of the demo questionnaire: its switch question, a question behind it, and
// the answer that opens it.
constexpr int kAllergyGroup = 2;
constexpr int kAllergySwitch = 201;
constexpr int kPenicillin = 202;
constexpr int kOpeningAnswer = 521;
// A free-text question of the first group.
constexpr int kGeneralGroup = 1;
constexpr int kDoctorQuestion = 105;

int indexOfNumber(const TAnswerBox *box, int number)
{
    for (int i = 0; i < box->Count(); ++i) {
        if (box->ItemNumber(i) == number)
            return i;
    }
    return -1;
}

int firstIndexOtherThan(const TAnswerBox *box, int number)
{
    for (int i = 0; i < box->Count(); ++i) {
        if (box->ItemNumber(i) != number)
            return i;
    }
    return -1;
}

// What the journal holds for the declaration differs from the page's boxes: the first
// difference, or empty when every saved question is stored with the page's texts, once.
QString journalDiffersFromPage(KioskFixture &kiosk, const TfrmHalsoDekMain &window,
                               int declaration)
{
    int questions = 0;
    for (TFlowPanel *container : window.Questionnaire->GroupContainers()) {
        for (auto *row : container->findChildren<TBettFysPanel *>(Qt::FindDirectChildrenOnly)) {
            if (row->GruppLopnr == 0 || row->ValueLopnr == 0 || !row->ShallBeSaved())
                continue;
            ++questions;
            const QList<QVariantList> stored = kiosk.db().rows(
                u"SELECT COL1VALUE, COL2VALUE FROM PATHALSODEKVALUES WHERE PATHALSODEKLOPNR = "
                u"%1 AND GRUPPLOPNR = %2 AND VALUELOPNR = %3"_s.arg(declaration)
                    .arg(row->GruppLopnr)
                    .arg(row->ValueLopnr));
            const QString where = u"%1/%2: "_s.arg(row->GruppLopnr).arg(row->ValueLopnr);
            if (stored.size() != 1)
                return where + u"%1 rows"_s.arg(stored.size());
            if (stored[0][0].toString() != row->LeftComboBox()->Text() ||
                stored[0][1].toString() != row->RightComboBox()->Text())
                return where + u"stored \"%1\", shown \"%2\""_s.arg(
                                   stored[0][0].toString(), row->LeftComboBox()->Text());
        }
    }
    const int rows = kiosk.db()
                         .scalar(u"SELECT COUNT(*) FROM PATHALSODEKVALUES WHERE "
                                 u"PATHALSODEKLOPNR = %1"_s.arg(declaration))
                         .toInt();
    return rows == questions ? QString() : u"%1 rows for %2 questions"_s.arg(rows).arg(questions);
}

} // namespace

// The kiosk used as a patient uses it: identify, answer, open and close a group by its switch
// question, save, leave, identify again and find the answers restored.
class TestDeclarationFlow : public QObject
{
    Q_OBJECT

private slots:
    void init() { TQuestionnairePage::SetSavePause(std::chrono::milliseconds(0)); }
    void cleanup() { TQuestionnairePage::SetSavePause(TQuestionnairePage::kSavePause); }
    void answerSaveAndReturn_data();
    void answerSaveAndReturn();
    void signedOnceOnSave();
    void serverRestart_data();
    void serverRestart();
    void sleepAndWake_data();
    void sleepAndWake();
    void nothingLockedForOthers_data();
    void nothingLockedForOthers();
    void storedDocumentRendersInLibreOffice();
};

void TestDeclarationFlow::answerSaveAndReturn_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::newRow("sqlite") << Backend::Sqlite;
    QTest::newRow("postgresql") << Backend::Postgres;
    QTest::newRow("postgresql odbc") << Backend::PostgresOdbc;
}

void TestDeclarationFlow::answerSaveAndReturn()
{
    QFETCH(Backend, backend);
    KIOSK_FIXTURE(kiosk, backend);
    auto window = kiosk.makeWindow();
    window->resize(1366, 768);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    Identify(*window, demojournal::kAdultPersonnr);
    QCOMPARE(window->PageControl1->currentIndex(), 1);
    TBettFysPanel *allergySwitch = RowOf(*window, kAllergyGroup, kAllergySwitch);
    TBettFysPanel *penicillin = RowOf(*window, kAllergyGroup, kPenicillin);
    TBettFysPanel *doctor = RowOf(*window, kGeneralGroup, kDoctorQuestion);
    QVERIFY(allergySwitch && penicillin && doctor);
    QVERIFY(allergySwitch->IsGroupOwner());
    QVERIFY(allergySwitch->Collapsed());
    QVERIFY(!penicillin->isVisible());
    QVERIFY(!window->Questionnaire->FModified);

    // The opening answer shows the group's questions; another answer hides them again.
    TAnswerBox *switchBox = allergySwitch->LeftComboBox();
    const int opening = indexOfNumber(switchBox, kOpeningAnswer);
    const int other = firstIndexOtherThan(switchBox, kOpeningAnswer);
    QVERIFY(opening >= 0 && other >= 0);
    switchBox->SetItemIndex(opening);
    QTRY_VERIFY(penicillin->isVisible());
    switchBox->SetItemIndex(other);
    QTRY_VERIFY(!penicillin->isVisible());
    switchBox->SetItemIndex(opening);
    QTRY_VERIFY(penicillin->isVisible());
    QVERIFY(window->Questionnaire->FModified);

    penicillin->LeftComboBox()->SetItemIndex(0);
    const QString penicillinAnswer = penicillin->LeftComboBox()->Text();
    QVERIFY(!penicillinAnswer.isEmpty());
    doctor->LeftComboBox()->setFocus();
    QTest::keyClicks(QApplication::focusWidget(), u"Vårdcentralen Ekdalen"_s);
    QCOMPARE(doctor->LeftComboBox()->Text(), u"Vårdcentralen Ekdalen"_s);

    window->SpeedButton2->click();
    QCOMPARE(window->Label2->text(),
             u"Hälsodeklarationen sparad.\nFortsätt fylla i och spara igen, eller tryck på röda "
             u"krysset för att återgå."_s);
    QVERIFY(!window->Questionnaire->FModified);
    QVERIFY(kiosk.dialogs.shown.isEmpty());

    // Leaving asks nothing after a save.
    window->SpeedButton1->click();
    QCOMPARE(window->PageControl1->currentIndex(), 0);
    QVERIFY(kiosk.dialogs.shown.isEmpty());

    Identify(*window, demojournal::kAdultPersonnr);
    QCOMPARE(window->PageControl1->currentIndex(), 1);
    allergySwitch = RowOf(*window, kAllergyGroup, kAllergySwitch);
    penicillin = RowOf(*window, kAllergyGroup, kPenicillin);
    doctor = RowOf(*window, kGeneralGroup, kDoctorQuestion);
    QVERIFY(allergySwitch && penicillin && doctor);
    QCOMPARE(allergySwitch->LeftComboBox()->ItemNumber(allergySwitch->LeftComboBox()->ItemIndex()),
             kOpeningAnswer);
    QVERIFY(!allergySwitch->Collapsed());
    QVERIFY(penicillin->isVisible());
    QCOMPARE(penicillin->LeftComboBox()->Text(), penicillinAnswer);
    QCOMPARE(doctor->LeftComboBox()->Text(), u"Vårdcentralen Ekdalen"_s);
    QVERIFY(!window->Questionnaire->FModified);

    // Stored once, in the one declaration made for the patient.
    QCOMPARE(kiosk.db()
                 .scalar(u"SELECT COUNT(*) FROM PATHALSODEK WHERE PATIENTNR = %1"_s.arg(
                     demojournal::kAdultPatient))
                 .toInt(),
             1);
}

// With digital signing on, the first save has the adult patient sign; the stored document is
// the signed RTF, enciphered, and a later save never asks again.
void TestDeclarationFlow::signedOnceOnSave()
{
    KIOSK_FIXTURE(kiosk, Backend::Sqlite);
    WriteSetting(u"Hälsodeklaration"_s, u"PatSignDigitalt"_s, u"TRUE"_s);
    QStringList headings;
    const CaptureFunction oldCapture = SetCaptureFunction([&headings](const QString &heading) {
        headings.append(heading);
        return DrawnSignature();
    });
    auto window = kiosk.makeWindow();
    Identify(*window, demojournal::kAdultPersonnr);
    QCOMPARE(window->PageControl1->currentIndex(), 1);

    window->SpeedButton2->click();
    QCOMPARE(headings.size(), 1);
    QVERIFY(headings.first().contains(u"Anna Lindqvist"_s));
    const auto declaration = [&kiosk](const QString &column) {
        return kiosk.db().scalar(u"SELECT %1 FROM PATHALSODEK WHERE PATIENTNR = %2"_s.arg(
            column, QString::number(demojournal::kAdultPatient)));
    };
    QCOMPARE(declaration(u"PATDIGISIGN"_s).toString(), u"T"_s);
    const QByteArray blob = declaration(u"PATDIGISIGNATUR"_s).toByteArray();
    const RichTextLoad stored = CopyRichEditFromBlob(blob);
    QCOMPARE(stored.source, RichTextLoad::Source::Deciphered);
    QVERIFY(stored.text.startsWith("{\\rtf"));
    // The picture as the signing inserted it, which every peer's rich-edit control shows.
    QVERIFY(stored.text.contains("\\dibitmap0"));
    QVERIFY(!stored.text.contains("\\pngblip"));
    QVERIFY(!stored.text.contains("%patdigisign%"));

    // Answer once more and save again: no second signature.
    window->Questionnaire->FModified = true;
    window->SpeedButton2->click();
    QCOMPARE(headings.size(), 1);
    SetCaptureFunction(oldCapture);
}

void TestDeclarationFlow::serverRestart_data()
{
    QTest::addColumn<bool>("answering"); // the server goes while the patient answers
    QTest::newRow("while the identification page waits") << false;
    QTest::newRow("while the patient answers") << true;
}

// The journal's server stops and starts again under a running kiosk. While it is away the
// patient is told (the connection message, the saving message), nothing half-done is stored,
// and the answers stay on the page; once it is back, the next identification or save works.
void TestDeclarationFlow::serverRestart()
{
    QFETCH(bool, answering);
    DBTEST_OWN_SERVER(server);
    KIOSK_FIXTURE(kiosk, Backend::Postgres);
    auto window = kiosk.makeWindow();
    QVERIFY(kiosk.dialogs.shown.isEmpty());

    if (!answering) {
        // A restart the kiosk has not noticed: the first search connects anew.
        QVERIFY(server.halt());
        QVERIFY(server.resume());
        Identify(*window, demojournal::kAdultPersonnr);
        QVERIFY2(kiosk.dialogs.shown.isEmpty(), qPrintable(kiosk.dialogs.shown.value(0).text));
        QCOMPARE(window->PageControl1->currentIndex(), 1);
        window->SpeedButton1->click();
        QCOMPARE(window->PageControl1->currentIndex(), 0);

        // A server still away: the connection message, and the search works once it is back.
        QVERIFY(server.halt());
        Identify(*window, demojournal::kAdultPersonnr);
        QCOMPARE(kiosk.dialogs.shown.size(), 1);
        QVERIFY2(kiosk.dialogs.shown.at(0).text.startsWith(u"Det gick inte att ansluta till "
                                                           u"databasen "_s),
                 qPrintable(kiosk.dialogs.shown.at(0).text));
        QCOMPARE(window->PageControl1->currentIndex(), 0);
        QVERIFY(server.resume());
        kiosk.dialogs.shown.clear();
        Identify(*window, demojournal::kAdultPersonnr);
        QVERIFY2(kiosk.dialogs.shown.isEmpty(), qPrintable(kiosk.dialogs.shown.value(0).text));
        QCOMPARE(window->PageControl1->currentIndex(), 1);
        window->SpeedButton2->click();
        QVERIFY2(kiosk.dialogs.shown.isEmpty(), qPrintable(kiosk.dialogs.shown.value(0).text));
        QVERIFY(window->Label2->text().startsWith(u"Hälsodeklarationen sparad."_s));
        return;
    }

    Identify(*window, demojournal::kAdultPersonnr);
    QCOMPARE(window->PageControl1->currentIndex(), 1);
    const int declaration = window->Queries->QPATHALSODEK->FieldByName(u"LOPNR"_s).AsInteger();
    TBettFysPanel *allergySwitch = RowOf(*window, kAllergyGroup, kAllergySwitch);
    TBettFysPanel *doctor = RowOf(*window, kGeneralGroup, kDoctorQuestion);
    QVERIFY(allergySwitch && doctor);
    allergySwitch->LeftComboBox()->SetItemIndex(
        indexOfNumber(allergySwitch->LeftComboBox(), kOpeningAnswer));
    doctor->LeftComboBox()->SetText(u"Vårdcentralen Ekdalen"_s);
    const QString allergyAnswer = allergySwitch->LeftComboBox()->Text();

    QVERIFY(server.halt());
    // Found gone by the save, then still away at the next one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        kiosk.dialogs.shown.clear();
        window->SpeedButton2->click();
        QCOMPARE(window->Label2->text(), TQuestionnairePage::kNotSavedText);
        QCOMPARE(kiosk.dialogs.shown.size(), 1);
        // Staff need the reason after the sentence, also when the server went away.
        const QString shown = kiosk.dialogs.shown.at(0).text;
        QVERIFY2(shown.startsWith(u"Det gick inte att spara uppgifterna!\r\r"_s) &&
                     shown.size() > u"Det gick inte att spara uppgifterna!\r\r"_s.size(),
                 qPrintable(shown));
        QCOMPARE(window->PageControl1->currentIndex(), 1);
        QCOMPARE(doctor->LeftComboBox()->Text(), u"Vårdcentralen Ekdalen"_s);
        QCOMPARE(allergySwitch->LeftComboBox()->Text(), allergyAnswer);
        QVERIFY(window->Questionnaire->FModified);
    }
    QVERIFY(server.resume());
    kiosk.db().reconnect();
    const QString answersOf =
        u"SELECT COUNT(*) FROM PATHALSODEKVALUES WHERE PATHALSODEKLOPNR = %1"_s.arg(declaration);
    QCOMPARE(kiosk.db().scalar(answersOf).toInt(), 0);

    kiosk.dialogs.shown.clear();
    window->SpeedButton2->click();
    QVERIFY2(kiosk.dialogs.shown.isEmpty(), qPrintable(kiosk.dialogs.shown.value(0).text));
    QVERIFY(window->Label2->text().startsWith(u"Hälsodeklarationen sparad."_s));
    QVERIFY(!window->Questionnaire->FModified);
    const QString differs = journalDiffersFromPage(kiosk, *window, declaration);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));

    // Back on the identification page, the patient finds the answers again.
    window->SpeedButton1->click();
    Identify(*window, demojournal::kAdultPersonnr);
    QCOMPARE(window->PageControl1->currentIndex(), 1);
    QCOMPARE(RowOf(*window, kGeneralGroup, kDoctorQuestion)->LeftComboBox()->Text(),
             u"Vårdcentralen Ekdalen"_s);
    QVERIFY2(kiosk.dialogs.shown.isEmpty(), qPrintable(kiosk.dialogs.shown.value(0).text));
}

void TestDeclarationFlow::sleepAndWake_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("when");
    for (const Backend backend : dbtest::kAllBackends) {
        dbtest::NewBackendRow("while the patient answers", backend) << u"answering"_s;
        dbtest::NewBackendRow("while the patient signs", backend) << u"signing"_s;
        dbtest::NewBackendRow("during the save's pause", backend) << u"pause"_s;
        dbtest::NewBackendRow("the declaration removed meanwhile", backend) << u"removed"_s;
    }
}

// The computer sleeps and wakes (the connections close and open again) with a declaration on
// the page. The page and its answers stay and the next save stores every one of them; a save
// caught by the sleep fails whole; a declaration that cannot be read again sends the patient
// back to the identification page with a message.
void TestDeclarationFlow::sleepAndWake()
{
    QFETCH(Backend, backend);
    QFETCH(QString, when);
    KIOSK_FIXTURE(kiosk, backend);
    const auto oldWait = ResumeWait();
    SetResumeWait(std::chrono::milliseconds(0));
    const auto restoreWait = qScopeGuard([oldWait] { SetResumeWait(oldWait); });
    const QString reconnected = u"Programmet har återanslutit 2 anslutningar"_s;
    bool sleepWhileSigning = when == u"signing";
    if (sleepWhileSigning)
        WriteSetting(u"Hälsodeklaration"_s, u"PatSignDigitalt"_s, u"TRUE"_s);
    const CaptureFunction oldCapture =
        SetCaptureFunction([&sleepWhileSigning](const QString &) {
            if (std::exchange(sleepWhileSigning, false)) {
                HandleSuspend();
                HandleResume();
            }
            return DrawnSignature();
        });
    const auto restoreCapture = qScopeGuard([oldCapture] { SetCaptureFunction(oldCapture); });

    auto window = kiosk.makeWindow();
    Identify(*window, demojournal::kAdultPersonnr);
    QCOMPARE(window->PageControl1->currentIndex(), 1);
    const int declaration = window->Queries->QPATHALSODEK->FieldByName(u"LOPNR"_s).AsInteger();
    TBettFysPanel *allergySwitch = RowOf(*window, kAllergyGroup, kAllergySwitch);
    TBettFysPanel *doctor = RowOf(*window, kGeneralGroup, kDoctorQuestion);
    QVERIFY(allergySwitch && doctor);
    if (when == u"answering") {
        // An earlier save stored the first answers; the next ones come after it.
        window->SpeedButton2->click();
        QVERIFY(kiosk.dialogs.shown.isEmpty());
    }
    allergySwitch->LeftComboBox()->SetItemIndex(
        indexOfNumber(allergySwitch->LeftComboBox(), kOpeningAnswer));
    doctor->LeftComboBox()->SetText(u"Vårdcentralen Ekdalen"_s);
    const QString allergyAnswer = allergySwitch->LeftComboBox()->Text();

    if (when == u"removed") {
        HandleSuspend();
        kiosk.db().exec(u"DELETE FROM PATHALSODEK WHERE LOPNR = %1"_s.arg(declaration));
        HandleResume();
        QCOMPARE(kiosk.dialogs.shown.size(), 1);
        QVERIFY(kiosk.dialogs.shown.at(0).text.startsWith(reconnected));
        QCOMPARE(window->PageControl1->currentIndex(), 0);
        QCOMPARE(window->Label2->text(), TfrmHalsoDekMain::kWakeClosedText);
        QVERIFY(!window->Questionnaire->FModified);
        // The next patient starts afresh.
        kiosk.dialogs.shown.clear();
        Identify(*window, demojournal::kAdultPersonnr);
        QCOMPARE(window->PageControl1->currentIndex(), 1);
        QVERIFY2(kiosk.dialogs.shown.isEmpty(), qPrintable(kiosk.dialogs.shown.value(0).text));
        return;
    }

    if (when == u"answering") {
        HandleSuspend();
        HandleResume();
        QCOMPARE(kiosk.dialogs.shown.size(), 1);
        QVERIFY(kiosk.dialogs.shown.at(0).text.startsWith(reconnected));
    } else if (when == u"pause") {
        // The pause that lets the patient see the save comes after the commit: a sleep during
        // it takes nothing back, and the save stands.
        TQuestionnairePage::SetSavePause(std::chrono::milliseconds(300));
        QTimer sleeper;
        sleeper.setInterval(1);
        QObject::connect(&sleeper, &QTimer::timeout, window.get(), [&] {
            if (window->Label2->text() != WithLineBreaks(TQuestionnairePage::kSavingText) ||
                window->Queries->QPATHALSODEK->State() != DataSetState::Browse)
                return;
            sleeper.stop();
            HandleSuspend();
            HandleResume();
        });
        sleeper.start();
        window->SpeedButton2->click();
        sleeper.stop();
        TQuestionnairePage::SetSavePause(std::chrono::milliseconds(0));
        QCOMPARE(kiosk.dialogs.shown.size(), 1);
        QVERIFY(kiosk.dialogs.shown.at(0).text.startsWith(reconnected));
        QVERIFY(window->Label2->text().startsWith(u"Hälsodeklarationen sparad."_s));
        QVERIFY(!window->Questionnaire->FModified);
        QCOMPARE(doctor->LeftComboBox()->Text(), u"Vårdcentralen Ekdalen"_s);
        const QString differs = journalDiffersFromPage(kiosk, *window, declaration);
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
        return;
    } else {
        // The sleep comes while the pad waits: that save stores nothing.
        window->SpeedButton2->click();
        QCOMPARE(kiosk.dialogs.shown.size(), 2);
        QVERIFY(kiosk.dialogs.shown.at(0).text.startsWith(reconnected));
        QVERIFY(kiosk.dialogs.shown.at(1).text.startsWith(
            u"Det gick inte att spara uppgifterna!\r\r"_s));
        QCOMPARE(window->Label2->text(), TQuestionnairePage::kNotSavedText);
        QCOMPARE(kiosk.db()
                     .scalar(u"SELECT COUNT(*) FROM PATHALSODEKVALUES WHERE PATHALSODEKLOPNR = "
                             u"%1"_s.arg(declaration))
                     .toInt(),
                 0);
    }
    QCOMPARE(window->PageControl1->currentIndex(), 1);
    QCOMPARE(doctor->LeftComboBox()->Text(), u"Vårdcentralen Ekdalen"_s);
    QCOMPARE(allergySwitch->LeftComboBox()->Text(), allergyAnswer);
    QVERIFY(window->Questionnaire->FModified);

    kiosk.dialogs.shown.clear();
    window->SpeedButton2->click();
    QVERIFY2(kiosk.dialogs.shown.isEmpty(), qPrintable(kiosk.dialogs.shown.value(0).text));
    QVERIFY(window->Label2->text().startsWith(u"Hälsodeklarationen sparad."_s));
    const QString differs = journalDiffersFromPage(kiosk, *window, declaration);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
    if (when == u"signing")
        QCOMPARE(kiosk.db()
                     .scalar(u"SELECT PATDIGISIGN FROM PATHALSODEK WHERE LOPNR = %1"_s.arg(
                         declaration))
                     .toString(),
                 u"T"_s);
}

void TestDeclarationFlow::nothingLockedForOthers_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("when");
    for (const Backend backend : dbtest::kPostgresBackends) {
        dbtest::NewBackendRow("while the patient signs", backend) << u"signing"_s;
        dbtest::NewBackendRow("while the patient signs a changed declaration again", backend)
            << u"signing again"_s;
        dbtest::NewBackendRow("during the save's pause", backend) << u"pause"_s;
    }
}

// The journal's other users never wait for a patient: while the patient signs, nothing of the
// save is written yet, and during the pause that shows the save everything is committed. Either
// way another session locks the declaration's row and its answers at once (NOWAIT).
void TestDeclarationFlow::nothingLockedForOthers()
{
    QFETCH(Backend, backend);
    QFETCH(QString, when);
    KIOSK_FIXTURE(kiosk, backend);
    WriteSetting(u"Hälsodeklaration"_s, u"PatSignDigitalt"_s, u"TRUE"_s);
    int declaration = 0;
    // What another session finds, locking the declaration's row and the doctor question's
    // answer without waiting: the declaration's rows it locked and the answer, "-" for none.
    const auto othersFind = [&kiosk, &declaration] {
        const QList<QVariantList> own = kiosk.db().rows(
            u"SELECT LOPNR FROM PATHALSODEK WHERE LOPNR = %1 FOR UPDATE NOWAIT"_s.arg(
                declaration));
        const QList<QVariantList> answer = kiosk.db().rows(
            u"SELECT COL1VALUE FROM PATHALSODEKVALUES WHERE PATHALSODEKLOPNR = %1 AND "
            u"GRUPPLOPNR = %2 AND VALUELOPNR = %3 FOR UPDATE NOWAIT"_s.arg(declaration)
                .arg(kGeneralGroup)
                .arg(kDoctorQuestion));
        return u"%1 %2"_s.arg(own.size()).arg(
            answer.isEmpty() ? u"-"_s : answer.first().first().toString());
    };
    QStringList foundWhileSigning;
    const CaptureFunction oldCapture = SetCaptureFunction([&](const QString &) {
        foundWhileSigning.append(othersFind());
        return DrawnSignature();
    });
    const auto restoreCapture = qScopeGuard([oldCapture] { SetCaptureFunction(oldCapture); });

    auto window = kiosk.makeWindow();
    Identify(*window, demojournal::kAdultPersonnr);
    QCOMPARE(window->PageControl1->currentIndex(), 1);
    declaration = window->Queries->QPATHALSODEK->FieldByName(u"LOPNR"_s).AsInteger();
    TBettFysPanel *doctor = RowOf(*window, kGeneralGroup, kDoctorQuestion);
    QVERIFY(doctor);
    doctor->LeftComboBox()->SetText(u"Vårdcentralen Ekdalen"_s);
    QString expected = u"1 -"_s;
    if (when == u"signing again") {
        window->SpeedButton2->click();
        foundWhileSigning.clear();
        doctor->LeftComboBox()->SetText(u"Folktandvården Ekdalen"_s);
        expected = u"1 Vårdcentralen Ekdalen"_s;
    }
    QString foundDuringPause;
    QTimer watcher;
    if (when == u"pause") {
        TQuestionnairePage::SetSavePause(std::chrono::milliseconds(300));
        watcher.setInterval(1);
        QObject::connect(&watcher, &QTimer::timeout, window.get(), [&] {
            if (foundWhileSigning.isEmpty() ||
                window->Label2->text() != WithLineBreaks(TQuestionnairePage::kSavingText))
                return;
            watcher.stop();
            foundDuringPause = othersFind();
        });
        watcher.start();
    }
    window->SpeedButton2->click();
    watcher.stop();
    QVERIFY2(kiosk.dialogs.shown.isEmpty(), qPrintable(kiosk.dialogs.shown.value(0).text));
    QCOMPARE(foundWhileSigning, QStringList{expected});
    if (when == u"pause")
        QCOMPARE(foundDuringPause, u"1 Vårdcentralen Ekdalen"_s);
    QVERIFY(window->Label2->text().startsWith(u"Hälsodeklarationen sparad."_s));
    QCOMPARE(kiosk.db()
                 .scalar(u"SELECT PATDIGISIGN FROM PATHALSODEK WHERE LOPNR = %1"_s.arg(declaration))
                 .toString(),
             u"T"_s);
}

namespace {

// Signs the adult's declaration of the demo journal and gives the stored document's RTF.
QByteArray signedDocument(KioskFixture &kiosk)
{
    WriteSetting(u"Hälsodeklaration"_s, u"PatSignDigitalt"_s, u"TRUE"_s);
    const CaptureFunction oldCapture = SetCaptureFunction([](const QString &) {
        QImage area(575, 222, QImage::Format_RGB888);
        area.fill(Qt::white);
        QPainter painter(&area);
        painter.setPen(QPen(ReadPenColor(), 3));
        painter.drawLine(80, 170, 320, 40);
        painter.drawLine(120, 60, 260, 180);
        return std::optional<QImage>(area);
    });
    auto window = kiosk.makeWindow();
    Identify(*window, demojournal::kAdultPersonnr);
    if (TBettFysPanel *doctor = RowOf(*window, kGeneralGroup, kDoctorQuestion))
        doctor->LeftComboBox()->SetText(u"Vårdcentralen Ekdalen"_s);
    window->SpeedButton2->click();
    SetCaptureFunction(oldCapture);
    const QByteArray blob =
        kiosk.db()
            .scalar(u"SELECT PATDIGISIGNATUR FROM PATHALSODEK WHERE PATIENTNR = %1"_s.arg(
                demojournal::kAdultPatient))
            .toByteArray();
    return CopyRichEditFromBlob(blob).text;
}

} // namespace

void TestDeclarationFlow::storedDocumentRendersInLibreOffice()
{
    // The journal system's side is not here to try; LibreOffice's RTF reader is a strict
    // stand-in for a rich-edit control that knows no PNG.
    const QString soffice = QStandardPaths::findExecutable(u"soffice"_s);
    const QString pdfimages = QStandardPaths::findExecutable(u"pdfimages"_s);
    if (soffice.isEmpty() || pdfimages.isEmpty())
        QSKIP("LibreOffice (soffice) and pdfimages are not installed");
    KIOSK_FIXTURE(kiosk, Backend::Sqlite);
    const QByteArray rtf = signedDocument(kiosk);
    const QRegularExpression sizeWords(u"\\\\picw(\\d+)\\\\pich(\\d+)"_s);
    const QRegularExpressionMatch size = sizeWords.match(QString::fromLatin1(rtf));
    QVERIFY2(size.hasMatch(), rtf.left(400).constData());

    QTemporaryDir dir;
    QFile file(dir.filePath(u"signatur.rtf"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(rtf);
    file.close();
    QProcess convert;
    convert.setProcessChannelMode(QProcess::MergedChannels);
    convert.start(soffice,
                  {u"--headless"_s, u"--norestore"_s,
                   u"-env:UserInstallation=file://"_s + dir.filePath(u"profil"_s),
                   u"--convert-to"_s, u"pdf"_s, u"--outdir"_s, dir.path(), file.fileName()});
    QVERIFY(convert.waitForFinished(240000));
    QVERIFY2(QFile::exists(dir.filePath(u"signatur.pdf"_s)), convert.readAll().constData());

    QProcess list;
    list.start(pdfimages, {u"-list"_s, dir.filePath(u"signatur.pdf"_s)});
    QVERIFY(list.waitForFinished(60000));
    // page num type width height ...: one picture, of the signature's own size.
    QStringList images;
    for (const QString &line : QString::fromLatin1(list.readAllStandardOutput()).split(u'\n')) {
        const QStringList columns = line.simplified().split(u' ');
        if (columns.size() > 4 && columns[2] == u"image"_s)
            images.append(columns[3] + u'x' + columns[4]);
    }
    QCOMPARE(images, QStringList{size.captured(1) + u'x' + size.captured(2)});

    // The text a reader of the document sees: what was signed, by whom, and its check line.
    const QString pdftotext = QStandardPaths::findExecutable(u"pdftotext"_s);
    QVERIFY(!pdftotext.isEmpty());
    QProcess text;
    text.start(pdftotext, {u"-layout"_s, dir.filePath(u"signatur.pdf"_s), u"-"_s});
    QVERIFY(text.waitForFinished(60000));
    const QString shown = QString::fromUtf8(text.readAllStandardOutput()).simplified();
    for (const QString &expected :
         {u"Hälsodeklaration"_s, u"Anna Lindqvist"_s,
          u"Vilken vårdcentral eller läkare har du kontakt med?"_s, u"Vårdcentralen Ekdalen"_s,
          u"Kontrollsumma (SHA-256):"_s})
        QVERIFY2(shown.contains(expected), qPrintable(expected + u" not in: "_s + shown));
    QVERIFY2(!shown.contains(u"%pat"_s), qPrintable(shown));
}

VN_REGISTER_TEST(TestDeclarationFlow)
#include "tst_declarationflow.moc"
