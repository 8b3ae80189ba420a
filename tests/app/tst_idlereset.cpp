/*
 * Tests what the kiosk does when it is left alone: the idle time read from the InaktivTid setting,
 * the TIdleNotice asking whether the patient is still there, and the reset when its countdown
 * ends. Most tests identify the adult demo patient, type answers into questionnaire rows, shorten
 * the idle time with ShortIdle or IdleWatch->SetTimeout, and use QTRY_ macros to wait for the
 * notice or for the return to page 0. They then query the PATHALSODEK tables to confirm that only
 * what a save committed remains. init and cleanup set the save pause to zero around every test and
 * restore it afterwards.
 */
#include "app/idlenotice.h"
#include "app/idlewatch.h"
#include "app/privacysettings.h"
#include "app/idlereset.h"
#include "app/tfrmhalsodekmain.h"
#include "demo/demojournal.h"
#include "kioskfixture.h"
#include "questionnaire/answerbox.h"
#include "questionnaire/bettfyspanel.h"
#include "questionnaire/flowpanel.h"
#include "questionnaire/questionnairepage.h"
#include "signature/tfrmepadsign.h"
#include "testrunner.h"
#include "toolkit/settings.h"
#include "touch/tfrmvntangentbord.h"
#include "widgets/maskededit.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using dbtest::Backend;

namespace {

// Questions of the demo questionnaire's first group: one with an answer list, one of free text.
constexpr int kGeneralGroup = 1;
// Question numbers within kGeneralGroup; RowOf looks up a row by group and question, and the
// doctor question takes free text.
constexpr int kTreatmentQuestion = 102;
constexpr int kDoctorQuestion = 105;

// An answer of the list other than the one shown.
int otherAnswer(const TAnswerBox *box)
{
    // Returns the index of the first entry whose text differs from the one shown, or -1 when the
    // list is empty or every entry matches.
    for (int i = 0; i < box->Count(); ++i) {
        if (box->ItemText(i) != box->Text())
            return i;
    }
    return -1;
}

void typeAnswer(TBettFysPanel *row, const QString &text)
{
    // Focuses the row's left box, then types into whichever widget holds focus afterwards, so the
    // keys reach the widget that actually takes the input.
    row->LeftComboBox()->setFocus();
    QTest::keyClicks(QApplication::focusWidget(), text);
}

// The stored left answer of a question of the adult demo patient's declarations; null when none.
QVariant storedAnswer(KioskFixture &kiosk, int question)
{
    // The declaration values are joined to their declaration by LOPNR and limited to the adult
    // patient and one question; scalar returns a single value.
    return kiosk.db().scalar(
        u"SELECT V.COL1VALUE FROM PATHALSODEKVALUES V JOIN PATHALSODEK D "
        "ON D.LOPNR = V.PATHALSODEKLOPNR WHERE D.PATIENTNR = %1 AND V.VALUELOPNR = %2"_s.arg(
            QString::number(demojournal::kAdultPatient), QString::number(question)));
}

} // namespace

// A kiosk left alone: the "Är du kvar?" notice, the countdown, and what is kept and discarded.
class TestIdleReset : public QObject
{
    Q_OBJECT

private slots:
    // A zero save pause keeps saves quick, and cleanup puts back kSavePause so no later test
    // inherits the zero.
    void init() { TQuestionnairePage::SetSavePause(0ms); }
    void cleanup() { TQuestionnairePage::SetSavePause(TQuestionnairePage::kSavePause); }
    void idleTimeSetting_data();
    void idleTimeSetting();
    void noticeContinueKeepsThePage();
    void countdownEndDiscardsUnsaved_data();
    void countdownEndDiscardsUnsaved();
    void countdownEndClosesCaptureDialog();
    void noResetDuringSave();
    void identificationPageClearsUnsentNumber();
};

void TestIdleReset::idleTimeSetting_data()
{
    QTest::addColumn<QString>("value"); // empty: not set
    QTest::addColumn<int>("seconds");
    QTest::newRow("not set: three minutes") << QString() << 180;
    QTest::newRow("one minute") << u"60"_s << 60;
    // Zero switches the watch off, while text that is not a number or a negative value falls back
    // to the 180-second default.
    QTest::newRow("zero switches it off") << u"0"_s << 0;
    QTest::newRow("not a number keeps the default") << u"tre minuter"_s << 180;
    QTest::newRow("negative keeps the default") << u"-5"_s << 180;
}

void TestIdleReset::idleTimeSetting()
{
    QFETCH(QString, value);
    QFETCH(int, seconds);
    KIOSK_FIXTURE(kiosk, Backend::Sqlite);
    if (!value.isNull())
        WriteSetting(u"Hälsodeklaration"_s, u"InaktivTid"_s, value);
    // IdleTime reads the setting directly; the window's IdleWatch must carry the same time in
    // milliseconds and be waiting only when that time is above zero.
    QCOMPARE(IdleTime(), std::chrono::seconds(seconds));
    auto window = kiosk.makeWindow();
    QCOMPARE(window->IdleWatch->Timeout(),
             std::chrono::milliseconds(std::chrono::seconds(seconds)));
    QCOMPARE(window->IdleWatch->Waiting(), seconds > 0);
}

void TestIdleReset::noticeContinueKeepsThePage()
{
    KIOSK_FIXTURE(kiosk, Backend::Sqlite);
    // ShortIdle is given a 100 ms idle time but the normal countdown, so the notice appears
    // quickly yet still starts from 30 seconds.
    const ShortIdle idle(100ms, TIdleReset::kCountdown);
    auto window = kiosk.makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    Identify(*window, demojournal::kAdultPersonnr);
    TBettFysPanel *doctor = RowOf(*window, kGeneralGroup, kDoctorQuestion);
    QVERIFY(doctor);
    typeAnswer(doctor, u"Vårdcentralen Ekdalen"_s);

    QTRY_VERIFY(window->IdleReset->Notice() && window->IdleReset->Notice()->isVisible());
    TIdleNotice *notice = window->IdleReset->Notice();
    QCOMPARE(notice->Label1->text(), u"Är du kvar?"_s);
    QCOMPARE(notice->ContinueButton->text(), u"Ja, jag fortsätter"_s);
    QCOMPARE(notice->SecondsLeft(), 30);
    QCOMPARE(notice->CountLabel->text(), u"30 sekunder"_s);
    // Covers the page, above everything.
    QVERIFY(notice->isWindow());
    QCOMPARE(notice->windowModality(), Qt::ApplicationModal);
    // The notice's geometry contains the window's, so it covers the whole page and nothing behind
    // it can be touched.
    QVERIFY(notice->geometry().contains(window->geometry()));

    // Continue must close the notice, leave the page open and keep the unsaved answer.
    QTest::mouseClick(notice->ContinueButton, Qt::LeftButton);
    QTRY_VERIFY(!window->IdleReset->Notice());
    QCOMPARE(window->PageControl1->currentIndex(), 1);
    QVERIFY(window->Questionnaire->FModified);
    QCOMPARE(RowOf(*window, kGeneralGroup, kDoctorQuestion)->LeftComboBox()->Text(),
             u"Vårdcentralen Ekdalen"_s);
    // Watching again: a second absence brings the notice back.
    QVERIFY(window->IdleWatch->Waiting());
    QTRY_VERIFY(window->IdleReset->Notice());
}

void TestIdleReset::countdownEndDiscardsUnsaved_data()
{
    QTest::addColumn<Backend>("backend");
    for (const Backend backend : dbtest::kAllBackends)
        dbtest::NewBackendRow("saved answer stays, unsaved goes", backend);
}

void TestIdleReset::countdownEndDiscardsUnsaved()
{
    QFETCH(Backend, backend);
    KIOSK_FIXTURE(kiosk, backend);
    // The on-screen keyboard is switched on so the test can check that the reset hides it too.
    WriteSetting(u"Hälsodeklaration"_s, u"Skärmtangentbord"_s, u"TRUE"_s);
    auto window = kiosk.makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    Identify(*window, demojournal::kAdultPersonnr);
    TBettFysPanel *doctor = RowOf(*window, kGeneralGroup, kDoctorQuestion);
    TBettFysPanel *treatment = RowOf(*window, kGeneralGroup, kTreatmentQuestion);
    QVERIFY(doctor && treatment);
    typeAnswer(doctor, u"Vårdcentralen Ekdalen"_s);
    // Saves the first answer; after that the treatment answer changes and more text is typed, and
    // both are left unsaved.
    window->SpeedButton2->click();
    QVERIFY(!window->Questionnaire->FModified);
    const QString savedTreatment = treatment->LeftComboBox()->Text();
    treatment->LeftComboBox()->SetItemIndex(otherAnswer(treatment->LeftComboBox()));
    QVERIFY(treatment->LeftComboBox()->Text() != savedTreatment);
    typeAnswer(doctor, u" och Ortopeden"_s);
    QVERIFY(window->Questionnaire->FModified);
    QTRY_VERIFY(window->Keyboard && window->Keyboard->isVisible());

    // Idle time and countdown are both 50 ms, and the watch is restarted with them, so the reset
    // comes within the QTRY wait.
    const ShortIdle idle(50ms, 50ms);
    window->IdleWatch->SetTimeout(50ms);
    window->IdleWatch->Start();
    QTRY_COMPARE(window->PageControl1->currentIndex(), 0);
    QCOMPARE(window->Label2->text(), TfrmHalsoDekMain::kIdleClosedText);
    // The reset clears the number, shows kIdleClosedText, raises no dialog and leaves nothing
    // marked modified.
    QVERIFY(window->oedit5->text().isEmpty());
    QVERIFY(!window->IdleReset->Notice());
    QVERIFY(!window->SpeedButton2->isVisibleTo(window.get()));
    QVERIFY(!window->Questionnaire->FModified);
    QVERIFY(kiosk.dialogs.shown.isEmpty());
    QVERIFY(!window->Keyboard->isVisible());

    // The journal holds what the save wrote, nothing after it.
    QCOMPARE(storedAnswer(kiosk, kDoctorQuestion).toString(), u"Vårdcentralen Ekdalen"_s);
    QCOMPARE(storedAnswer(kiosk, kTreatmentQuestion).toString(), savedTreatment);
    // The patient coming back finds the saved answers and can go on.
    window->IdleWatch->Stop();
    Identify(*window, demojournal::kAdultPersonnr);
    QCOMPARE(window->PageControl1->currentIndex(), 1);
    QCOMPARE(RowOf(*window, kGeneralGroup, kDoctorQuestion)->LeftComboBox()->Text(),
             u"Vårdcentralen Ekdalen"_s);
    treatment = RowOf(*window, kGeneralGroup, kTreatmentQuestion);
    QCOMPARE(treatment->LeftComboBox()->Text(), savedTreatment);
    treatment->LeftComboBox()->SetItemIndex(otherAnswer(treatment->LeftComboBox()));
    window->SpeedButton2->click();
    QCOMPARE(storedAnswer(kiosk, kTreatmentQuestion).toString(), treatment->LeftComboBox()->Text());
}

void TestIdleReset::countdownEndClosesCaptureDialog()
{
    // The patient walked away at the signature: the capture dialog closes, and the save that
    // opened it commits nothing, although an unfinished signature otherwise still saves.
    KIOSK_FIXTURE(kiosk, Backend::Sqlite);
    // Digital patient signature is on, so the save opens the TfrmePadSign capture dialog.
    WriteSetting(u"Hälsodeklaration"_s, u"PatSignDigitalt"_s, u"TRUE"_s);
    auto window = kiosk.makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    Identify(*window, demojournal::kAdultPersonnr);
    typeAnswer(RowOf(*window, kGeneralGroup, kDoctorQuestion), u"Vårdcentralen Ekdalen"_s);

    const ShortIdle idle(200ms, 50ms);
    window->IdleWatch->SetTimeout(200ms);
    bool captureOpened = false;
    // The click returns only once the dialog is gone, so whether it opened can only be seen by
    // polling every 10 ms while the click runs.
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, &watch, [&captureOpened] {
        for (QWidget *top : QApplication::topLevelWidgets())
            captureOpened |= qobject_cast<TfrmePadSign *>(top) && top->isVisible();
    });
    watch.start();
    // Should the dialog never close, the test fails instead of hanging.
    QTimer::singleShot(20s, &watch, [] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<QDialog *>(top))
                dialog->reject();
        }
    });
    window->SpeedButton2->click();

    QVERIFY(captureOpened);
    QCOMPARE(window->PageControl1->currentIndex(), 0);
    QCOMPARE(window->Label2->text(), TfrmHalsoDekMain::kIdleClosedText);
    for (QWidget *top : QApplication::topLevelWidgets())
        QVERIFY2(!(qobject_cast<QDialog *>(top) && top->isVisible()),
                 qPrintable(top->objectName()));
    // Neither answers nor a signed declaration exist for the adult patient, so the interrupted
    // save committed nothing.
    QCOMPARE(kiosk.db()
                 .scalar(u"SELECT COUNT(*) FROM PATHALSODEKVALUES V JOIN PATHALSODEK D "
                         "ON D.LOPNR = V.PATHALSODEKLOPNR WHERE D.PATIENTNR = %1"_s.arg(
                             demojournal::kAdultPatient))
                 .toInt(),
             0);
    QCOMPARE(kiosk.db()
                 .scalar(u"SELECT COUNT(*) FROM PATHALSODEK WHERE PATIENTNR = %1 AND "
                         "PATDIGISIGN = 'T'"_s.arg(demojournal::kAdultPatient))
                 .toInt(),
             0);
}

void TestIdleReset::noResetDuringSave()
{
    // An idle time shorter than the save's own pause: the save finishes and commits, and the
    // wait starts again only afterwards.
    KIOSK_FIXTURE(kiosk, Backend::Sqlite);
    const ShortIdle idle(30ms, 30ms);
    auto window = kiosk.makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    Identify(*window, demojournal::kAdultPersonnr);
    QCOMPARE(window->PageControl1->currentIndex(), 1);
    window->IdleWatch->Stop();
    typeAnswer(RowOf(*window, kGeneralGroup, kDoctorQuestion), u"Vårdcentralen Ekdalen"_s);
    // The save pause (300 ms) is now longer than the 30 ms idle time; the watch was stopped while
    // typing and is restarted just before the save.
    TQuestionnairePage::SetSavePause(300ms);
    window->IdleWatch->Start();
    window->SpeedButton2->click();
    // Right after the save returns, no notice has appeared and the page is still open: the idle
    // time ran out during the save without resetting.
    QVERIFY(!window->IdleReset->Notice());
    QCOMPARE(window->PageControl1->currentIndex(), 1);
    // kSavedText separates its lines with carriage returns, and the label holds them as line
    // feeds.
    QCOMPARE(window->Label2->text(), TQuestionnairePage::kSavedText.split(u'\r').join(u'\n'));
    QCOMPARE(storedAnswer(kiosk, kDoctorQuestion).toString(), u"Vårdcentralen Ekdalen"_s);
    QVERIFY(window->IdleWatch->Waiting());
    // Left alone after the save, the kiosk closes the page; the saved answer stays.
    QTRY_COMPARE(window->PageControl1->currentIndex(), 0);
    QCOMPARE(storedAnswer(kiosk, kDoctorQuestion).toString(), u"Vårdcentralen Ekdalen"_s);
}

void TestIdleReset::identificationPageClearsUnsentNumber()
{
    KIOSK_FIXTURE(kiosk, Backend::Sqlite);
    // The idle time runs out on the identification page: the partly typed number is cleared
    // without any notice and the prompt comes back.
    const ShortIdle idle(100ms, 50ms);
    auto window = kiosk.makeWindow();
    QTest::keyClicks(window->oedit5, u"1978041"_s);
    QCOMPARE(window->oedit5->text(), u"1978041"_s);
    QTRY_VERIFY(window->oedit5->text().isEmpty());
    QCOMPARE(window->PageControl1->currentIndex(), 0);
    QVERIFY(!window->IdleReset->Notice());
    QVERIFY(window->Label2->text().startsWith(u"Ange personnummer nedan"_s));
}

VN_REGISTER_TEST(TestIdleReset)
#include "tst_idlereset.moc"
