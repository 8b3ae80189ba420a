/*
 * Tests for the on-screen keyboard of the kiosk main window. They check that a setting decides
 * whether it shows, and that it docks along the window's bottom edge and shrinks the page above
 * it. They also check that text tapped on its keys, å, ä and ö included, is saved and read back on
 * a later visit. Finally, they check that it floats as a window of its own when hidden or when a
 * modal input dialog opens. The helpers send real touch press and release pairs through one shared
 * touch device, so keys are pressed as a patient would press them. init and cleanup set the
 * questionnaire's save pause to zero around each test and put back kSavePause afterwards.
 */
#include "app/tfrmhalsodekmain.h"
#include "demo/demojournal.h"
#include "kioskfixture.h"
#include "questionnaire/answerbox.h"
#include "questionnaire/bettfyspanel.h"
#include "questionnaire/flowpanel.h"
#include "questionnaire/questionnairepage.h"
#include "testrunner.h"
#include "toolkit/settings.h"
#include "touch/tfrmvntangentbord.h"
#include "touch/touchkeyboard.h"
#include "widgets/inputform.h"
#include "widgets/maskededit.h"

#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <QPointingDevice>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using dbtest::Backend;

namespace {

// A free-text question of the demo questionnaire's first group.
constexpr int kGeneralGroup = 1;
// Passed with kGeneralGroup to RowOf to find the row the test types its free text into.
constexpr int kDoctorQuestion = 105;

// Created on the first call and kept in a static, so every touch event in the run goes through the
// same device; settingDecides calls it before the window is built so a touch screen already exists
// for the "not set" row.
QPointingDevice *touchScreen()
{
    static QPointingDevice *device = QTest::createTouchDevice();
    return device;
}

// Maps the widget's centre into its top-level window and sends a press then a release of touch
// point 0 there; a null widget records a failure and returns from this helper only.
void tap(QWidget *widget)
{
    QVERIFY(widget);
    QWidget *window = widget->window();
    const QPoint point = widget->mapTo(window, widget->rect().center());
    QTest::touchEvent(window, touchScreen()).press(0, point, window);
    QTest::touchEvent(window, touchScreen()).release(0, point, window);
}

// Each character becomes one tap: a space taps kSpaceKey, and letters are looked up in lower case,
// so capitals depend on a Shift tap made first. In visitTypedOnTheKeyboard one Shift tap before
// "Åsa öhörn" is expected to give exactly that text.
void tapKeys(TfrmVNTangentbord &keyboard, QStringView keys)
{
    for (const QChar c : keys) {
        if (c == u'-')
            continue; // the mask writes the dash itself
        tap(keyboard.TouchKeyboard1->Key(c == u' ' ? TTouchKeyboard::kSpaceKey
                                                   : QString(c.toLower())));
    }
}

// True only when the keyboard exists, is visible, is docked in this window and fills its full
// width flush with its bottom. For a 1024×768 window and a 300-pixel keyboard, the geometry must
// be (0, 468, 1024, 300).
bool dockedAlongTheBottom(const TfrmHalsoDekMain &window)
{
    const TfrmVNTangentbord *keyboard = window.Keyboard;
    return keyboard && keyboard->isVisible() && keyboard->HostDockSite() == &window &&
           keyboard->geometry() ==
               QRect(0, window.height() - keyboard->height(), window.width(), keyboard->height());
}

} // namespace

class TestKeyboardDocking : public QObject
{
    Q_OBJECT

private slots:
    // With no save pause, a save is done by the time the click returns, so the later visit can
    // read the answer back at once.
    void init() { TQuestionnairePage::SetSavePause(std::chrono::milliseconds(0)); }
    // Puts the default back so tests run after this one see the normal pause.
    void cleanup() { TQuestionnairePage::SetSavePause(TQuestionnairePage::kSavePause); }
    void settingDecides_data();
    void settingDecides();
    void visitTypedOnTheKeyboard();
    void floatsForOtherWindows();
};

// TRUE shows the keyboard, FALSE and 0 hide it; the null value of the last row means the setting
// is never written, leaving the decision to the touch screen.
void TestKeyboardDocking::settingDecides_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("shown");
    QTest::newRow("on") << u"TRUE"_s << true;
    QTest::newRow("off") << u"FALSE"_s << false;
    QTest::newRow("off as a number") << u"0"_s << false;
    QTest::newRow("not set, with a touch screen") << QString() << true;
}

void TestKeyboardDocking::settingDecides()
{
    QFETCH(QString, value);
    QFETCH(bool, shown);
    KIOSK_FIXTURE(kiosk, Backend::Sqlite);
    // Makes sure the touch device exists before the window decides whether to show the keyboard.
    touchScreen();
    // Only a null value skips writing; an empty but non-null string would still be written.
    if (!value.isNull())
        WriteSetting(u"Hälsodeklaration"_s, u"Skärmtangentbord"_s, value);
    auto window = ShownWindow(kiosk);
    QVERIFY(window);
    QVERIFY(window->Keyboard);
    // Waits for the start-up focus on the personal-number edit before reading the keyboard's
    // visibility.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(window->oedit5));
    QCOMPARE(window->Keyboard->isVisible(), shown);
}

// A patient with nothing but the screen: the personal number and a free-text answer with å, ä
// and ö typed on the keyboard, saved, and found again on the next visit.
void TestKeyboardDocking::visitTypedOnTheKeyboard()
{
    KIOSK_FIXTURE(kiosk, Backend::Sqlite);
    WriteSetting(u"Hälsodeklaration"_s, u"Skärmtangentbord"_s, u"TRUE"_s);
    auto window = ShownWindow(kiosk);
    QVERIFY(window);
    TfrmVNTangentbord *keyboard = window->Keyboard;
    // Docking may come after the window is first shown, so the check is retried until it holds.
    QTRY_VERIFY(dockedAlongTheBottom(*window));
    // The page ends where the keyboard begins.
    QCOMPARE(window->layout()->contentsMargins().bottom(), keyboard->height());
    // Strictly less: the page's last pixel row must lie above the keyboard's first.
    QVERIFY(window->PageControl1->geometry().bottom() < keyboard->y());

    // The dashes in the number are skipped by tapKeys, so equality with the full text shows the
    // mask put the dash in.
    tapKeys(*keyboard, demojournal::kAdultPersonnr);
    QCOMPARE(window->oedit5->text(), demojournal::kAdultPersonnr.toString());
    // Return on the keyboard submits the number; the questionnaire page is index 1.
    tap(keyboard->TouchKeyboard1->Key(TTouchKeyboard::kReturnKey));
    QTRY_COMPARE(window->PageControl1->currentIndex(), 1);

    TBettFysPanel *doctor = RowOf(*window, kGeneralGroup, kDoctorQuestion);
    QVERIFY(doctor);
    // Focus moves to a new field, and the keyboard must dock again and come up in its standard
    // layout.
    doctor->LeftComboBox()->setFocus();
    QTRY_VERIFY(dockedAlongTheBottom(*window));
    QCOMPARE(keyboard->TouchKeyboard1->Layout(), TTouchKeyboard::kStandard);
    tap(keyboard->TouchKeyboard1->Key(TTouchKeyboard::kShiftKey));
    tapKeys(*keyboard, u"Åsa öhörn");
    QCOMPARE(doctor->LeftComboBox()->Text(), u"Åsa öhörn"_s);
    // The row typed in is in sight above the keyboard.
    QScrollArea *page = window->ScrollBoxBettfys;
    // The row's rectangle, mapped into viewport coordinates, must lie wholly inside the viewport,
    // so it has been scrolled into sight.
    const QRect rowInViewport(doctor->mapTo(page->viewport(), QPoint(0, 0)), doctor->size());
    QVERIFY(page->viewport()->rect().contains(rowInViewport));
    // The scroll area's bottom edge, in window coordinates, must be at or above the keyboard's
    // top.
    QVERIFY(page->mapTo(window.get(), QPoint(0, page->height())).y() <= keyboard->y());

    // SpeedButton2 saves; FModified must be cleared by the time the click returns.
    window->SpeedButton2->click();
    QVERIFY(!window->Questionnaire->FModified);
    // Back to identification, then the same number is identified again to open a new visit.
    window->SpeedButton1Click();
    QCOMPARE(window->PageControl1->currentIndex(), 0);
    window->oedit5->setText(demojournal::kAdultPersonnr.toString());
    window->SpeedButton3->click();
    QCOMPARE(window->PageControl1->currentIndex(), 1);
    // The row is looked up again rather than reused from the first visit, so the text must come
    // from what was saved.
    doctor = RowOf(*window, kGeneralGroup, kDoctorQuestion);
    QVERIFY(doctor);
    QCOMPARE(doctor->LeftComboBox()->Text(), u"Åsa öhörn"_s);
}

void TestKeyboardDocking::floatsForOtherWindows()
{
    KIOSK_FIXTURE(kiosk, Backend::Sqlite);
    WriteSetting(u"Hälsodeklaration"_s, u"Skärmtangentbord"_s, u"TRUE"_s);
    auto window = ShownWindow(kiosk);
    QVERIFY(window);
    TfrmVNTangentbord *keyboard = window->Keyboard;
    QTRY_VERIFY(dockedAlongTheBottom(*window));

    // A hide request floats it again, at the top-left corner, and gives the page its room back.
    RequestHideKeyboard(qApp);
    QVERIFY(keyboard->isHidden());
    QVERIFY(keyboard->isWindow());
    QCOMPARE(keyboard->geometry().topLeft(), QPoint(0, 0));
    QCOMPARE(window->layout()->contentsMargins().bottom(), 0);

    // The input dialog is a window of its own: the keyboard floats over it, and its keys work
    // although the dialog is modal.
    bool floated = false;
    // The hook runs while the dialog's modal loop is active, so the taps reach the keyboard while
    // the dialog is open; accept() then ends the loop so ShowInputDialog returns.
    TInputForm::SetShownHook([&](TInputForm &form) {
        QTRY_VERIFY(keyboard->isVisible());
        floated = keyboard->isWindow();
        tapKeys(*keyboard, u"hej");
        form.accept();
    });
    QString value;
    const bool confirmed =
        ShowInputDialog(u"Avsluta"_s, u"Ange lösenord:"_s, value, QLatin1Char('*'), 10);
    // Removes the hook so dialogs in later tests are not answered by this lambda, which refers to
    // locals of this function.
    TInputForm::SetShownHook({});
    QVERIFY(floated);
    QVERIFY(confirmed);
    QCOMPARE(value, u"hej"_s);
}

VN_REGISTER_TEST(TestKeyboardDocking)
#include "tst_keyboarddocking.moc"
