/*
 * Checks, through a kiosk fixture on SQLite and its main window, that nothing one patient types,
 * signs or opens is still there for the next patient after the window returns to the
 * identification page. Each test drives the window with clicks, keys and a shortened idle watch,
 * then asserts what the emptied page still offers: undo history, a context menu, a dialog, an
 * exit, or accessible text. The helper classes steer the platform during one test: RealDialogs
 * swaps in real message boxes, DialogRescue rejects a stuck dialog so the test fails instead of
 * hanging, and NoActivation swallows activation. Statics that tests shorten, such as the save
 * pause, exit lockout, lock timeout and input form hook, go back to production values in cleanup()
 * or through scope guards.
 */
#include "app/idlenotice.h"
#include "app/idlereset.h"
#include "app/idlewatch.h"
#include "app/tfrmhalsodekmain.h"
#include "db/sqldialect.h"
#include "demo/demojournal.h"
#include "kioskfixture.h"
#include "platform/hivestore.h"
#include "questionnaire/answerbox.h"
#include "questionnaire/bettfyspanel.h"
#include "questionnaire/questionnairepage.h"
#include "signature/richtextdocument.h"
#include "signature/signdeclaration.h"
#include "testrunner.h"
#include "toolkit/cipherkeys.h"
#include "toolkit/exitpassword.h"
#include "toolkit/settings.h"
#include "touch/tfrmvntangentbord.h"
#include "widgets/inputform.h"
#include "widgets/maskededit.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using dbtest::Backend;

namespace {

// Group and question numbers that RowOf takes to find the answer row these tests type into.
constexpr int kGeneralGroup = 1;
constexpr int kDoctorQuestion = 105;

// The platform's own message boxes for one test, in place of the recorded ones: a box that waits
// for a tap is what the idle reset must deal with.
class RealDialogs
{
public:
    // SetDialogPresenter(nullptr) takes the recorder out and returns it; it is kept here and
    // handed back in the destructor, so real boxes last exactly as long as this object.
    RealDialogs() : m_recorder(SetDialogPresenter(nullptr)) {}
    ~RealDialogs() { SetDialogPresenter(std::move(m_recorder)); }
    Q_DISABLE_COPY_MOVE(RealDialogs)

private:
    std::unique_ptr<DialogPresenter> m_recorder;
};

// Should a dialog never close, the test fails instead of hanging.
class DialogRescue
{
public:
    // The single-shot timer fires once after the given time and rejects every visible top-level
    // QDialog, setting rescued so the test can fail on it; the timer belongs to this object, so no
    // rescue happens once it is out of scope.
    explicit DialogRescue(std::chrono::milliseconds after)
    {
        m_timer.setSingleShot(true);
        // Using the timer as the context object ties the connection to m_timer, so the lambda's
        // captured this cannot be called after the rescue is destroyed.
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (auto *dialog = qobject_cast<QDialog *>(top); dialog && dialog->isVisible()) {
                    rescued = true;
                    dialog->reject();
                }
            }
        });
        m_timer.start(after);
    }
    // True once any dialog had to be rejected; tests assert it stayed false.
    bool rescued = false;

private:
    QTimer m_timer;
};

// Keeps activations from a window, as a session without a window manager does.
class NoActivation : public QObject
{
public:
    // An application-wide filter sees the window's events before the window does; the destructor
    // removes it so later tests get activations again.
    explicit NoActivation(QWidget *window) : m_window(window) { qApp->installEventFilter(this); }
    ~NoActivation() override { qApp->removeEventFilter(this); }
    Q_DISABLE_COPY_MOVE(NoActivation)

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Returning true consumes only WindowActivate for this one window; every other event and
        // object passes through.
        return watched == m_window && event->type() == QEvent::WindowActivate;
    }

private:
    QWidget *m_window;
};

bool dialogVisible()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog *>(top) && top->isVisible())
            return true;
    }
    return false;
}

// Keys go to whatever holds the focus after setFocus, not to the widget passed in, so a compound
// box that hands focus to an inner edit gets the text.
void typeInto(QWidget *edit, const QString &text)
{
    edit->setFocus();
    QTest::keyClicks(QApplication::focusWidget(), text);
}

// Ctrl+Z, and the right-click menu's way to it, in the box: nothing comes back.
void verifyNothingToUndo(QLineEdit *edit)
{
    // The box must be empty and its undo stack cleared too, not just its text.
    QVERIFY(edit->text().isEmpty());
    QVERIFY(!edit->isUndoAvailable());
    edit->setFocus();
    // Ctrl+Z is sent anyway and the text checked afterwards, so any undo the flag does not show
    // would still surface.
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY2(edit->text().isEmpty(), qPrintable(edit->text()));
    // A mouse context menu request at the centre must open no popup, since QLineEdit's standard
    // menu carries Undo.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, edit->rect().center(),
                           edit->mapToGlobal(edit->rect().center()));
    QApplication::sendEvent(edit, &menu);
    QVERIFY(!QApplication::activePopupWidget());
}

// Every text a screen reader can reach in a window, hidden parts too: names, descriptions,
// values and text contents.
QStringList textsForScreenReaders(QAccessibleInterface *node)
{
    // A null child ends that branch with no texts.
    if (!node)
        return {};
    QStringList texts{node->text(QAccessible::Name), node->text(QAccessible::Description),
                      node->text(QAccessible::Value)};
    // The text interface holds contents that may not be in Name or Value, such as a text
    // document's body.
    if (QAccessibleTextInterface *text = node->textInterface())
        texts.append(text->text(0, text->characterCount()));
    // Children are walked whether visible or not, which is how hidden pages are included.
    for (int i = 0; i < node->childCount(); ++i)
        texts += textsForScreenReaders(node->child(i));
    return texts;
}

} // namespace

// What one patient leaves behind never reaches the next: no undo, no menu, no dialog left
// standing, no way out for a guesser.
class TestPrivacy : public QObject
{
    Q_OBJECT

private slots:
    // Saves run without their pause in each test; cleanup() restores it and the exit lockout after
    // every test, failing ones included.
    void init() { TQuestionnairePage::SetSavePause(0ms); }
    void cleanup()
    {
        TQuestionnairePage::SetSavePause(TQuestionnairePage::kSavePause);
        TfrmHalsoDekMain::SetExitLockout(TfrmHalsoDekMain::kExitLockout);
    }
    void emptiedBoxHoldsNothingToUndo_data();
    void emptiedBoxHoldsNothingToUndo();
    void noContextMenuOnTheQuestionnaire();
    void idleResetClosesWaitingDialog_data();
    void idleResetClosesWaitingDialog();
    void noticeRefusesCloseRequest();
    void exitPasswordDialogClosesWhenIdle();
    void exitLockout();
    void installationExitPassword_data();
    void installationExitPassword();
    void keyboardBackAfterItsCloseButton();
    void unreachableJournalClosesWithoutActivation();
    void signedDocumentLeftNowhere();
};

void TestPrivacy::emptiedBoxHoldsNothingToUndo_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("the red cross") << u"cross"_s;
    QTest::newRow("the idle reset of the questionnaire") << u"idle"_s;
    QTest::newRow("an unsent number cleared") << u"unsent"_s;
}

// Each row empties oedit5 a different way: "unsent" lets the idle watch fire on page 0 with a
// number never confirmed; "cross" and "idle" first open the questionnaire with Return, then return
// to page 0 by SpeedButton1 or the idle watch.
void TestPrivacy::emptiedBoxHoldsNothingToUndo()
{
    QFETCH(QString, way);
    KIOSK_FIXTURE(kiosk, Backend::Sqlite);
    const ShortIdle idle(50ms, 50ms);
    auto window = ShownWindow(kiosk);
    QVERIFY(window);
    typeInto(window->oedit5, demojournal::kAdultPersonnr.toString());
    // Typing must have left undo history, or the later check for none would prove nothing.
    QVERIFY(window->oedit5->isUndoAvailable());
    if (way == u"unsent") {
        // A 50 ms timeout makes the watch fire within the QTRY wait instead of after the
        // production timeout.
        window->IdleWatch->SetTimeout(50ms);
        window->IdleWatch->Start();
        QTRY_VERIFY(window->oedit5->text().isEmpty());
    } else {
        QTest::keyClick(window->oedit5, Qt::Key_Return);
        QCOMPARE(window->PageControl1->currentIndex(), 1);
        if (way == u"cross") {
            window->SpeedButton1->click();
        } else {
            window->IdleWatch->SetTimeout(50ms);
            window->IdleWatch->Start();
        }
        QTRY_COMPARE(window->PageControl1->currentIndex(), 0);
    }
    verifyNothingToUndo(window->oedit5);
    // Return on the emptied box opens nobody.
    QTest::keyClick(window->oedit5, Qt::Key_Return);
    // Still on page 0 with an empty Label1 after that Return.
    QCOMPARE(window->PageControl1->currentIndex(), 0);
    QCOMPARE(window->Label1->text(), QString());
}

void TestPrivacy::noContextMenuOnTheQuestionnaire()
{
    KIOSK_FIXTURE(kiosk, Backend::Sqlite);
    auto window = ShownWindow(kiosk);
    QVERIFY(window);
    Identify(*window, demojournal::kAdultPersonnr);
    TBettFysPanel *doctor = RowOf(*window, kGeneralGroup, kDoctorQuestion);
    QVERIFY(doctor);
    typeInto(doctor->LeftComboBox(), u"Vårdcentralen Ekdalen"_s);
    // The widget that took the keys, which may be an edit inside the answer box, is the one that
    // gets the context menu request.
    QWidget *typedInto = QApplication::focusWidget();
    QVERIFY(typedInto);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5), typedInto->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(typedInto, &menu);
    QVERIFY(!QApplication::activePopupWidget());
}

void TestPrivacy::idleResetClosesWaitingDialog_data()
{
    QTest::addColumn<QString>("waitingFor");
    QTest::newRow("a failed save's message (journal locked)") << u"save"_s;
    QTest::newRow("an opening error while the page is built") << u"build"_s;
    QTest::newRow("Vill du ångra inmatningen?") << u"discard"_s;
}

// Each row leaves a message box waiting for a tap and lets the idle reset deal with it; the reset,
// not DialogRescue, must close it and bring back page 0 with no notice, the idle-closed text, an
// unmodified questionnaire and an empty number box.
void TestPrivacy::idleResetClosesWaitingDialog()
{
    QFETCH(QString, waitingFor);
    KIOSK_FIXTURE(kiosk, Backend::Sqlite);
    // A locked journal fails the save soon, not after the production wait.
    SetLockTimeout(300ms);
    // The guard restores the production lock timeout even when a QVERIFY returns early.
    const auto restoreTimeout = qScopeGuard([] { SetLockTimeout(kLockTimeout); });
    auto window = ShownWindow(kiosk);
    QVERIFY(window);
    // Renaming the values table makes building the questionnaire page fail with an opening error;
    // this row therefore does not identify first.
    if (waitingFor == u"build")
        kiosk.db().exec(u"ALTER TABLE PATHALSODEKVALUES RENAME TO PATHALSODEKVALUES_GONE"_s);
    else
        Identify(*window, demojournal::kAdultPersonnr);
    const ShortIdle idle(300ms, 100ms);
    window->IdleWatch->SetTimeout(300ms);
    const RealDialogs realDialogs;
    DialogRescue rescue(20s);
    bool boxSeen = false;
    // A modal box runs its own event loop inside the click, so this 10 ms poll records whether a
    // QMessageBox was ever the active modal widget; without it the test could pass with no box
    // shown.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &watch,
                     [&boxSeen] { boxSeen |= qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr; });
    watch.start(10);

    if (waitingFor == u"build") {
        QTest::keyClicks(window->oedit5, demojournal::kAdultPersonnr.toString());
        // SpeedButton3 submits the typed number, which builds the page and meets the renamed
        // table.
        window->SpeedButton3->click();
    } else {
        typeInto(RowOf(*window, kGeneralGroup, kDoctorQuestion)->LeftComboBox(),
                 u"Vårdcentralen Ekdalen"_s);
        if (waitingFor == u"save") {
            // Another program holds the journal: the save's writing fails after its wait.
            kiosk.db().exec(u"BEGIN EXCLUSIVE"_s);
            window->SpeedButton2->click();
            // ROLLBACK runs only once the click returns, after the box was shown and closed, so
            // the lock is held through the save's whole wait.
            kiosk.db().exec(u"ROLLBACK"_s);
        } else {
            // SpeedButton1 on a page with a typed answer asks whether to discard it; that question
            // is the box left waiting.
            window->SpeedButton1->click();
        }
    }

    // Checked only after the clicks return, since a modal box blocks inside them until the reset
    // closes it.
    QVERIFY(boxSeen);
    QVERIFY2(!rescue.rescued, "the message box stayed until the test closed it");
    QTRY_COMPARE(window->PageControl1->currentIndex(), 0);
    QVERIFY(!dialogVisible());
    QVERIFY(!window->IdleReset->Notice());
    QCOMPARE(window->Label2->text(), TfrmHalsoDekMain::kIdleClosedText);
    QVERIFY(!window->Questionnaire->FModified);
    QVERIFY(window->oedit5->text().isEmpty());
}

// The idle notice must refuse close(); only its Continue button or countdown ends it, and Continue
// puts the idle watch back to waiting.
void TestPrivacy::noticeRefusesCloseRequest()
{
    KIOSK_FIXTURE(kiosk, Backend::Sqlite);
    const ShortIdle idle(100ms, TIdleReset::kCountdown);
    auto window = ShownWindow(kiosk);
    QVERIFY(window);
    Identify(*window, demojournal::kAdultPersonnr);
    QTRY_VERIFY(window->IdleReset->Notice() && window->IdleReset->Notice()->isVisible());
    TIdleNotice *notice = window->IdleReset->Notice();
    QVERIFY(!notice->close());
    QVERIFY(notice->isVisible());
    // Its countdown and button still decide.
    QTest::mouseClick(notice->ContinueButton, Qt::LeftButton);
    QTRY_VERIFY(!window->IdleReset->Notice());
    QVERIFY(window->IdleWatch->Waiting());
}

// Four taps on SpeedButton1 open the exit password form; the hook fills a value but never
// confirms, so only the 200 ms idle timeout can close it. No rescue, no visible dialog, no exit
// code, and page 0 must follow.
void TestPrivacy::exitPasswordDialogClosesWhenIdle()
{
    KIOSK_FIXTURE(kiosk, Backend::Sqlite);
    auto window = kiosk.makeWindow();
    window->IdleWatch->SetTimeout(200ms);
    TInputForm::SetShownHook([](TInputForm &form) { form.wwDBEdit1()->setText(u"felm"_s); });
    const auto unhook = qScopeGuard([] { TInputForm::SetShownHook({}); });
    DialogRescue rescue(20s);
    for (int tap = 0; tap < 4; ++tap)
        window->SpeedButton1->click();
    QVERIFY(!rescue.rescued);
    QVERIFY(!dialogVisible());
    QVERIFY(kiosk.exitCodes.isEmpty());
    QCOMPARE(window->PageControl1->currentIndex(), 0);
}

void TestPrivacy::exitLockout()
{
    KIOSK_FIXTURE(kiosk, Backend::Sqlite);
    auto window = kiosk.makeWindow();
    int asked = 0;
    QString answer = u"gissning"_s;
    // Every shown form is counted, filled with the current answer and confirmed at once, so each
    // gesture is one guess.
    TInputForm::SetShownHook([&asked, &answer](TInputForm &form) {
        ++asked;
        form.wwDBEdit1()->setText(answer);
        form.BitBtn1()->click();
    });
    const auto unhook = qScopeGuard([] { TInputForm::SetShownHook({}); });
    const auto gesture = [&window] {
        window->Timer3->stop();
        for (int tap = 0; tap < 4; ++tap)
            window->SpeedButton1->click();
    };
    // kExitPasswordTries wrong guesses use up the tries and switch Label2 to the locked text.
    for (int guess = 0; guess < TfrmHalsoDekMain::kExitPasswordTries; ++guess)
        gesture();
    QCOMPARE(asked, TfrmHalsoDekMain::kExitPasswordTries);
    QCOMPARE(window->Label2->text(), TfrmHalsoDekMain::kExitLockedText);

    // Locked: even the right password is not asked for.
    answer = kDefaultExitPassword;
    gesture();
    // asked stays at the tries count: while locked the form is not shown at all.
    QCOMPARE(asked, TfrmHalsoDekMain::kExitPasswordTries);
    QCOMPARE(window->Label2->text(), TfrmHalsoDekMain::kExitLockedText);
    QVERIFY(kiosk.exitCodes.isEmpty());

    // Once the lock-out has run out, staff can leave.
    TfrmHalsoDekMain::SetExitLockout(1ms);
    window.reset();
    window = kiosk.makeWindow();
    answer = u"gissning"_s;
    for (int guess = 0; guess < TfrmHalsoDekMain::kExitPasswordTries; ++guess)
        gesture();
    QTest::qSleep(5);
    answer = kDefaultExitPassword;
    gesture();
    QCOMPARE(kiosk.exitCodes, QList<int>{TfrmHalsoDekMain::kExitCode});
}

void TestPrivacy::installationExitPassword_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("entered");
    QTest::addColumn<bool>("exits");
    // The stored value is the hash of the installation password; the rows cover a match, the
    // program's built-in password no longer accepted, a case difference, and nothing stored, where
    // the built-in one works.
    const QString hash = HashExitPassword(u"Klinik2026"_s, {}, 1000);
    QTest::newRow("the installation's password") << hash << u"Klinik2026"_s << true;
    QTest::newRow("the program's own no longer serves") << hash << u"felmanta"_s << false;
    QTest::newRow("compared with case") << hash << u"klinik2026"_s << false;
    QTest::newRow("not set: the program's own") << QString() << u"felmanta"_s << true;
}

void TestPrivacy::installationExitPassword()
{
    QFETCH(QString, stored);
    QFETCH(QString, entered);
    QFETCH(bool, exits);
    KIOSK_FIXTURE(kiosk, Backend::Sqlite);
    // Only the LocalMachine hive gets the row's hash; an empty row leaves it unset.
    if (!stored.isEmpty())
        QVERIFY(vn::platform::WriteHiveValue(vn::platform::Hive::LocalMachine, kCipherKeysPath,
                                             kExitPasswordValue, stored)
                    .written);
    // A user's own value is never read.
    vn::platform::WriteHiveValue(vn::platform::Hive::CurrentUser, kCipherKeysPath,
                                 kExitPasswordValue, HashExitPassword(u"anv"_s, {}, 1000));
    auto window = kiosk.makeWindow();
    QVERIFY(!window->closenow);
    TInputForm::SetShownHook([&entered](TInputForm &form) {
        form.wwDBEdit1()->setText(entered);
        form.BitBtn1()->click();
    });
    const auto unhook = qScopeGuard([] { TInputForm::SetShownHook({}); });
    for (int tap = 0; tap < 4; ++tap)
        window->SpeedButton1->click();
    // Exactly one kExitCode when the password is accepted, none otherwise.
    QCOMPARE(kiosk.exitCodes, exits ? QList<int>{TfrmHalsoDekMain::kExitCode} : QList<int>{});
    // The hive holds no password, only its salted hash.
    if (!stored.isEmpty())
        QVERIFY(!stored.contains(entered));
}

// After the keyboard's close image hides it, focus stays on oedit5, so the next tap on that box
// brings no focus change; the keyboard must still come back, docked in the main window.
void TestPrivacy::keyboardBackAfterItsCloseButton()
{
    KIOSK_FIXTURE(kiosk, Backend::Sqlite);
    WriteSetting(u"Hälsodeklaration"_s, u"Skärmtangentbord"_s, u"TRUE"_s);
    auto window = ShownWindow(kiosk);
    QVERIFY(window);
    TfrmVNTangentbord *keyboard = window->Keyboard;
    QTRY_VERIFY(keyboard->isVisible());
    QTest::mouseClick(keyboard->Image1, Qt::LeftButton);
    QTRY_VERIFY(!keyboard->isVisible());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(window->oedit5));
    // A tap on the box that still has the focus.
    QTest::mouseClick(window->oedit5, Qt::LeftButton);
    QTRY_VERIFY(keyboard->isVisible());
    QCOMPARE(keyboard->HostDockSite(), window.get());
}

void TestPrivacy::unreachableJournalClosesWithoutActivation()
{
    // A bare X session: no window manager ever activates the window.
    KIOSK_FIXTURE(kiosk, Backend::Sqlite);
    QTemporaryDir dir;
    // A data source file in an empty temporary dir leaves the journal unreachable, which makes the
    // new window set closenow.
    kiosk.writeDataLink(u"Provider=SQLite;Data Source="_s + dir.filePath(u"missing.db"_s));
    auto window = kiosk.makeWindow();
    QVERIFY(window->closenow);
    // The offscreen platform activates every window it shows; this one never hears of it.
    NoActivation noActivation(window.get());
    window->show();
    // Shown without activation, the window must still close itself and record exit code 0.
    QTRY_COMPARE(kiosk.exitCodes, QList<int>{0});
    QVERIFY(!window->isVisible());
}

// The signed document (the patient's name, every answer, the signature) goes to the journal;
// nothing in the window, shown or hidden, holds any of it for a screen reader at the next
// patient.
void TestPrivacy::signedDocumentLeftNowhere()
{
    KIOSK_FIXTURE(kiosk, Backend::Sqlite);
    WriteSetting(u"Hälsodeklaration"_s, u"PatSignDigitalt"_s, u"TRUE"_s);
    // Capture returns a DrawnSignature so signing needs no pen; the guard puts the old function
    // back.
    const CaptureFunction oldCapture =
        SetCaptureFunction([](const QString &) { return DrawnSignature(); });
    const auto restoreCapture = qScopeGuard([&oldCapture] { SetCaptureFunction(oldCapture); });
    auto window = ShownWindow(kiosk);
    QVERIFY(window);
    Identify(*window, demojournal::kAdultPersonnr);
    typeInto(RowOf(*window, kGeneralGroup, kDoctorQuestion)->LeftComboBox(),
             u"Vårdcentralen Ekdalen"_s);
    window->SpeedButton2->click();
    // PATDIGISIGN holding "T" shows the document was signed and saved before checking what stays
    // behind.
    QCOMPARE(kiosk.db()
                 .scalar(u"SELECT PATDIGISIGN FROM PATHALSODEK WHERE PATIENTNR = %1"_s.arg(
                     demojournal::kAdultPatient))
                 .toString(),
             u"T"_s);
    // Closing returns to page 0; every accessible text of the window, hidden parts included, is
    // then gathered and must lack the typed answer and the patient's surname.
    window->SpeedButton1->click();
    QTRY_COMPARE(window->PageControl1->currentIndex(), 0);

    const QString reachable =
        textsForScreenReaders(QAccessible::queryAccessibleInterface(window.get()))
            .join(u'\n');
    QVERIFY2(!reachable.contains(u"Ekdalen"_s), qPrintable(reachable));
    QVERIFY2(!reachable.contains(u"Lindqvist"_s), qPrintable(reachable));
    // The rich edit must be empty with no undo history, while keeping its fixed document title.
    QVERIFY(window->wwDBRichEdit1->document()->isEmpty());
    QVERIFY(!window->wwDBRichEdit1->document()->isUndoAvailable());
    QCOMPARE(window->wwDBRichEdit1->documentTitle(), u"Digital Signatur Patient"_s);
}

VN_REGISTER_TEST(TestPrivacy)
#include "tst_privacy.moc"
