/*
 * Drives the touch keyboard form end to end through Qt Test. Edits of several kinds are placed in
 * windows of their own and a show request is sent for each. The tests then check the layout
 * chosen, the events raised and their order, where the keyboard sits on screen, how big the keys
 * are, and the text that tapped keys leave in the edit. Taps are real touch events sent to the
 * top-level window through one shared touch device, so they take the same event path as a finger.
 * Each test builds its own keyboard form on the stack and checks right after the request returns.
 */
#include "testrunner.h"
#include "touch/tfrmvntangentbord.h"
#include "touch/touchkeyboard.h"
#include "widgets/maskededit.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointingDevice>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace {

const QString kPersonnummerPicture = QStringLiteral("#[#][#][#][#][#][#][#]-[#,&][#,&][#][#,&]");

// Created on the first call and kept, so every tap in the run comes from the same touch device
// instead of a new one being created each time.
QPointingDevice *touchScreen()
{
    static QPointingDevice *device = QTest::createTouchDevice();
    return device;
}

// A finger on the middle of `widget` and off again.
void tap(QWidget *widget)
{
    QWidget *window = widget->window();
    // Touch events go to the top-level window, so the widget's centre is mapped into that window's
    // coordinates. For a 40 x 40 key at (200, 10) in its window, rect().center() is (19, 19) and
    // the point is (219, 29).
    const QPoint point = widget->mapTo(window, widget->rect().center());
    // Press and release use the same touch point id 0 at the same spot, so the pair reads as one
    // tap with no movement.
    QTest::touchEvent(window, touchScreen()).press(0, point, window);
    QTest::touchEvent(window, touchScreen()).release(0, point, window);
}

void tapKeys(TfrmVNTangentbord &keyboard, const QString &keys)
{
    // A space in the text is tapped as the space key. Every other character must have a key named
    // by that character on the current layout.
    for (const QChar c : keys) {
        QToolButton *key =
            keyboard.TouchKeyboard1->Key(c == u' ' ? TTouchKeyboard::kSpaceKey : QString(c));
        // A missing key records the failure and returns from this helper, so the remaining
        // characters are not tapped.
        QVERIFY2(key, qPrintable(QStringLiteral("no key ") + c));
        tap(key);
    }
}

// A window of its own holding one edit, active so that the edit has the keyboard focus.
struct EditWindow
{
    // The edit is handed to the layout and so becomes a child of the window, which deletes it
    // along with itself.
    explicit EditWindow(QWidget *edit, const QRect &geometry = QRect(100, 50, 300, 60))
    {
        window.setGeometry(geometry);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(edit);
        window.show();
        // The window is activated before setFocus so that the edit becomes the application's focus
        // widget, not just the window's remembered one.
        QApplication::setActiveWindow(&window);
        edit->setFocus();
    }
    QWidget window;
};

enum class EditKind
{
    DigitsMask,
    DigitsAndLettersMask,
    NoMask,
    IntegersOnly,
    SpinBox,
    MaskedAnswerEntry,
    FreeText
};

// Returns a new, unparented edit of the given kind. The caller takes ownership, as
// layoutFollowsTheEdit does by releasing it into an EditWindow.
std::unique_ptr<QWidget> makeEdit(EditKind kind)
{
    switch (kind) {
    case EditKind::DigitsMask: {
        auto edit = std::make_unique<TwwDBEdit>();
        edit->setPictureMask(QStringLiteral("#[#][#][#][#][#]-[#][#][#][#]"));
        return edit;
    }
    case EditKind::DigitsAndLettersMask: {
        auto edit = std::make_unique<TwwDBEdit>();
        edit->setPictureMask(kPersonnummerPicture);
        return edit;
    }
    case EditKind::NoMask:
        return std::make_unique<TwwDBEdit>();
    case EditKind::IntegersOnly: {
        auto edit = std::make_unique<QLineEdit>();
        // The validator is parented to the edit, so it is deleted with it. With a range of 0 to
        // 999 it takes only digits, and the data expects the numeric pad for this edit.
        edit->setValidator(new QIntValidator(0, 999, edit.get()));
        return edit;
    }
    case EditKind::SpinBox:
        return std::make_unique<QSpinBox>();
    case EditKind::MaskedAnswerEntry: {
        // The entry of an answer box: a plain line edit that carries the mask's behaviour.
        auto edit = std::make_unique<QLineEdit>();
        (new MaskedEditBehaviour(edit.get()))->setPictureMask(QStringLiteral("###"));
        return edit;
    }
    case EditKind::FreeText:
        return std::make_unique<QPlainTextEdit>();
    }
    // Reached only for a value outside the enumerators.
    return nullptr;
}

} // namespace

// Lets EditKind be used as a QTest data column and read back with QFETCH.
Q_DECLARE_METATYPE(EditKind)

class TstKeyboard : public QObject
{
    Q_OBJECT

private slots:
    // Each slot ending in _data fills the rows that Qt Test runs through the slot of the same name
    // without that suffix.
    void layoutFollowsTheEdit_data();
    void layoutFollowsTheEdit();
    void clientHeight_data();
    void clientHeight();
    void ignoredRequests_data();
    void ignoredRequests();
    void showRaisesEventsAndServesTheEdit();
    void hideRequestRaisesAfterEvent();
    void escapeAndClosePictureOnlyHide();
    void overlapFlipsAndFlipsBack();
    void closePictureStaysCentred();
    void everyKeyIsAFingertip_data();
    void everyKeyIsAFingertip();
    void tappedKeysGoThroughTheMask();
    void tappedLettersAndShiftInFreeText();
    void hiddenEditForwardsToTheServedEdit();
    void keysReachAModalDialog();
};

void TstKeyboard::layoutFollowsTheEdit_data()
{
    QTest::addColumn<EditKind>("kind");
    QTest::addColumn<QString>("layout");
    // Edits that take only digits expect the numeric pad. Edits that can take letters, or that
    // have no mask, expect the standard layout.
    QTest::newRow("mask of digits") << EditKind::DigitsMask << TTouchKeyboard::kNumPad;
    QTest::newRow("mask of digits and letters")
        << EditKind::DigitsAndLettersMask << TTouchKeyboard::kStandard;
    QTest::newRow("masked edit without a mask") << EditKind::NoMask << TTouchKeyboard::kStandard;
    QTest::newRow("edit taking integers") << EditKind::IntegersOnly << TTouchKeyboard::kNumPad;
    QTest::newRow("spin box") << EditKind::SpinBox << TTouchKeyboard::kNumPad;
    QTest::newRow("answer entry with a mask of digits")
        << EditKind::MaskedAnswerEntry << TTouchKeyboard::kNumPad;
    QTest::newRow("free text") << EditKind::FreeText << TTouchKeyboard::kStandard;
}

void TstKeyboard::layoutFollowsTheEdit()
{
    QFETCH(EditKind, kind);
    QFETCH(QString, layout);
    TfrmVNTangentbord keyboard;
    // The layout a previous show left must not stand.
    keyboard.TouchKeyboard1->SetLayout(layout == TTouchKeyboard::kNumPad ? TTouchKeyboard::kStandard
                                                                         : TTouchKeyboard::kNumPad);
    QString offered;
    // Records the layout the keyboard offers the host before it shows, and leaves it unchanged.
    keyboard.FBeforeShowKeyboardEvent = [&](QObject *, bool &, TfrmVNTangentbord *,
                                            QString &tgbstyle) { offered = tgbstyle; };
    // Released so the window's layout can own it; otherwise the unique_ptr would delete it a
    // second time.
    QWidget *edit = makeEdit(kind).release();
    EditWindow window(edit); // owns the edit
    RequestShowKeyboard(edit);
    QCOMPARE(offered, layout);
    // Starting from the opposite layout means this passes only if showing actually switched it.
    QCOMPARE(keyboard.TouchKeyboard1->Layout(), layout);
    QVERIFY(keyboard.isVisible());
}

void TstKeyboard::clientHeight_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("height");
    // The expected heights match a quarter of the screen height for the standard layout in
    // portrait (1920 / 4 = 480, 1000 / 4 = 250) and two fifths in the other cases (1920 * 0.4 =
    // 768, 1080 * 0.4 = 432). The last row gives 768 * 0.4 = 307.2, which checks the rounding to
    // 307.
    QTest::newRow("portrait, standard") << QSize(1080, 1920) << TTouchKeyboard::kStandard << 480;
    QTest::newRow("portrait, numpad") << QSize(1080, 1920) << TTouchKeyboard::kNumPad << 768;
    QTest::newRow("landscape, standard") << QSize(1920, 1080) << TTouchKeyboard::kStandard << 432;
    QTest::newRow("landscape, numpad") << QSize(1920, 1080) << TTouchKeyboard::kNumPad << 432;
    QTest::newRow("square counts as portrait")
        << QSize(1000, 1000) << TTouchKeyboard::kStandard << 250;
    QTest::newRow("rounded to nearest") << QSize(1366, 768) << TTouchKeyboard::kStandard << 307;
}

void TstKeyboard::clientHeight()
{
    QFETCH(QSize, screen);
    QFETCH(QString, layout);
    QFETCH(int, height);
    QCOMPARE(TfrmVNTangentbord::ClientHeightFor(screen, screen.height(), layout), height);
}

enum class Request
{
    // Each value names one kind of show request that the keyboard must turn away.
    ReadOnlyEdit,
    ComboBoxWithButton,
    AnswerBoxWithButton,
    HiddenEditAsSender,
    ShowSectionWithHideFlag,
    ShowFlagWithOtherSection,
    ApplicationAsSender,
    NotAnEdit
};
Q_DECLARE_METATYPE(Request)

void TstKeyboard::ignoredRequests_data()
{
    QTest::addColumn<Request>("request");
    QTest::newRow("read-only edit") << Request::ReadOnlyEdit;
    QTest::newRow("combo box") << Request::ComboBoxWithButton;
    QTest::newRow("answer box showing its button") << Request::AnswerBoxWithButton;
    QTest::newRow("the hidden edit as sender") << Request::HiddenEditAsSender;
    QTest::newRow("show section, hide flag") << Request::ShowSectionWithHideFlag;
    QTest::newRow("show flag, other section") << Request::ShowFlagWithOtherSection;
    QTest::newRow("broadcast from outside") << Request::ApplicationAsSender;
    QTest::newRow("a button") << Request::NotAnEdit;
}

void TstKeyboard::ignoredRequests()
{
    QFETCH(Request, request);
    TfrmVNTangentbord keyboard;
    // Counts before-show and after-show events together; an ignored request must raise neither.
    int raised = 0;
    keyboard.FBeforeShowKeyboardEvent = [&](QObject *, bool &, TfrmVNTangentbord *, QString &) {
        ++raised;
    };
    keyboard.FAfterShowKeyboardEvent = [&](QObject *) { ++raised; };

    QWidget host;
    auto *layout = new QVBoxLayout(&host);
    auto *edit = new QLineEdit(&host);
    layout->addWidget(edit);
    host.show();

    switch (request) {
    case Request::ReadOnlyEdit:
        edit->setReadOnly(true);
        RequestShowKeyboard(edit);
        break;
    case Request::ComboBoxWithButton: {
        auto *combo = new QComboBox(&host);
        combo->setEditable(true);
        // Both the editable combo box and its inner line edit are asked, and neither may bring up
        // the keyboard.
        RequestShowKeyboard(combo);
        RequestShowKeyboard(combo->lineEdit());
        break;
    }
    case Request::AnswerBoxWithButton: {
        auto *box = new QWidget(&host);
        // A parent whose ButtonVisible property is true marks its line edit as one the keyboard
        // must leave alone.
        box->setProperty("ButtonVisible", true);
        RequestShowKeyboard(new QLineEdit(box));
        break;
    }
    case Request::HiddenEditAsSender:
        // Each SettingChange case breaks one condition of a show: the sender is the keyboard's own
        // EditSomInteSkava, the flag is the hide flag, the section is the hide section, or the
        // sender is qApp rather than an edit.
        keyboard.ApplicationEvents1SettingChange(keyboard.EditSomInteSkava,
                                                 TfrmVNTangentbord::kShowKeyboardFlag,
                                                 TfrmVNTangentbord::kShowKeyboardSection);
        break;
    case Request::ShowSectionWithHideFlag:
        keyboard.ApplicationEvents1SettingChange(edit, TfrmVNTangentbord::kHideKeyboardFlag,
                                                 TfrmVNTangentbord::kShowKeyboardSection);
        break;
    case Request::ShowFlagWithOtherSection:
        keyboard.ApplicationEvents1SettingChange(edit, TfrmVNTangentbord::kShowKeyboardFlag,
                                                 TfrmVNTangentbord::kHideKeyboardSection);
        break;
    case Request::ApplicationAsSender:
        keyboard.ApplicationEvents1SettingChange(qApp, TfrmVNTangentbord::kShowKeyboardFlag,
                                                 TfrmVNTangentbord::kShowKeyboardSection);
        break;
    case Request::NotAnEdit:
        RequestShowKeyboard(new QToolButton(&host));
        break;
    }
    // Besides raising nothing, an ignored request must leave the keyboard hidden and record no
    // served edit.
    QCOMPARE(raised, 0);
    QVERIFY(keyboard.isHidden());
    QVERIFY(!keyboard.FLastActivatedControl);
}

void TstKeyboard::showRaisesEventsAndServesTheEdit()
{
    TfrmVNTangentbord keyboard;
    QStringList raised;
    keyboard.FBeforeShowKeyboardEvent = [&](QObject *sender, bool &, TfrmVNTangentbord *form,
                                            QString &tgbstyle) {
        // The form handed to the host is this keyboard, and the sender is the edit being served.
        QCOMPARE(form, &keyboard);
        QVERIFY(sender->inherits("QLineEdit"));
        raised << QStringLiteral("before");
        // Whatever the handler writes back here replaces the layout the keyboard chose.
        tgbstyle = TTouchKeyboard::kNumPad; // the host may change the layout
    };
    keyboard.FOnShowKeyboardEvent = [&](QObject *, TfrmVNTangentbord *form) {
        // The form must already be visible when this fires, so this event comes after showing.
        QVERIFY(form->isVisible());
        raised << QStringLiteral("shown");
    };
    auto *edit = new QLineEdit(QStringLiteral("abc"));
    EditWindow window(edit);
    // The caret starts at 0, so the check below shows that serving the edit moves it to the end of
    // "abc", at position 3.
    edit->setCursorPosition(0);
    RequestShowKeyboard(edit);
    QCOMPARE(raised, (QStringList{QStringLiteral("before"), QStringLiteral("shown")}));
    QCOMPARE(keyboard.TouchKeyboard1->Layout(), TTouchKeyboard::kNumPad);
    QCOMPARE(keyboard.FLastActivatedControl.data(), edit);
    QCOMPARE(edit->cursorPosition(), 3);

    // A veto leaves everything as it was.
    auto *other = new QLineEdit;
    EditWindow otherWindow(other, QRect(100, 150, 300, 60));
    // The keyboard is hidden first, so staying hidden proves the veto worked and is not left over
    // from before.
    keyboard.hide();
    keyboard.FBeforeShowKeyboardEvent = [](QObject *, bool &allowShow, TfrmVNTangentbord *,
                                           QString &) { allowShow = false; };
    RequestShowKeyboard(other);
    QVERIFY(keyboard.isHidden());
    // After a veto the previously served edit is still the one recorded, not the new one.
    QCOMPARE(keyboard.FLastActivatedControl.data(), edit);
}

void TstKeyboard::hideRequestRaisesAfterEvent()
{
    TfrmVNTangentbord keyboard;
    QList<QObject *> senders;
    keyboard.FAfterShowKeyboardEvent = [&](QObject *sender) { senders << sender; };
    auto *edit = new QLineEdit;
    EditWindow window(edit);
    RequestShowKeyboard(edit);
    QVERIFY(keyboard.isVisible());
    // A hide request from qApp hides the keyboard and raises the after-show event exactly once,
    // with the keyboard itself as sender rather than qApp.
    RequestHideKeyboard(qApp);
    QVERIFY(keyboard.isHidden());
    QCOMPARE(senders, QList<QObject *>{&keyboard});
}

void TstKeyboard::escapeAndClosePictureOnlyHide()
{
    TfrmVNTangentbord keyboard;
    int afterEvents = 0;
    keyboard.FAfterShowKeyboardEvent = [&](QObject *) { ++afterEvents; };
    auto *edit = new QLineEdit;
    EditWindow window(edit);

    RequestShowKeyboard(edit);
    // Waiting for exposure makes sure the key click reaches a mapped window.
    QVERIFY(QTest::qWaitForWindowExposed(&keyboard));
    QTest::keyClick(&keyboard, Qt::Key_Escape);
    QVERIFY(keyboard.isHidden());

    RequestShowKeyboard(edit);
    QTest::keyClick(keyboard.EditSomInteSkava, Qt::Key_Escape);
    QVERIFY(keyboard.isHidden());

    RequestShowKeyboard(edit);
    QVERIFY(QTest::qWaitForWindowExposed(&keyboard));
    // The touch on Image1 has to land inside a shown window, hence the wait above it.
    tap(keyboard.Image1);
    QVERIFY(keyboard.isHidden());
    // Unlike RequestHideKeyboard, none of these three ways of hiding raises the after-show event.
    QCOMPARE(afterEvents, 0);
}

void TstKeyboard::overlapFlipsAndFlipsBack()
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    TfrmVNTangentbord keyboard;
    // A new keyboard docks at the bottom.
    QCOMPARE(keyboard.Align(), Qt::AlignBottom);

    auto *low = new QLineEdit;
    // An edit 80 pixels above the bottom of the available area is expected to be covered by a
    // bottom keyboard, so the keyboard moves to the top edge at full width.
    EditWindow lowWindow(low, QRect(screen.left() + 50, screen.bottom() - 80, 300, 60));
    RequestShowKeyboard(low);
    QCOMPARE(keyboard.Align(), Qt::AlignTop);
    QCOMPARE(keyboard.geometry().top(), screen.top());
    QCOMPARE(keyboard.width(), screen.width());

    // Clear of the keyboard: it stays where it is.
    auto *middle = new QLineEdit;
    EditWindow middleWindow(middle, QRect(screen.left() + 50, screen.bottom() - 80, 300, 60));
    // Once at the top, the keyboard stays there for a second edit in the same low place.
    RequestShowKeyboard(middle);
    QCOMPARE(keyboard.Align(), Qt::AlignTop);

    auto *high = new QLineEdit;
    EditWindow highWindow(high, QRect(screen.left() + 50, screen.top() + 10, 300, 60));
    // An edit 10 pixels below the top would be covered by a top keyboard, so it goes back to the
    // bottom with its bottom edge on the screen's bottom edge.
    RequestShowKeyboard(high);
    QCOMPARE(keyboard.Align(), Qt::AlignBottom);
    QCOMPARE(keyboard.geometry().bottom(), screen.bottom());
}

void TstKeyboard::closePictureStaysCentred()
{
    TfrmVNTangentbord keyboard;
    // Odd and even widths test the integer halving on both sides; a panel 1091 wide has a half of
    // 545.
    for (const int width : {1091, 800, 333}) {
        keyboard.resize(width, 294);
        keyboard.show();
        QCOMPARE(keyboard.Image1->x(), keyboard.Panel1->width() / 2 - keyboard.Image1->width() / 2);
        // The panel keeps its fixed height whatever the width.
        QCOMPARE(keyboard.Panel1->height(), TfrmVNTangentbord::kPanelHeight);
    }
}

void TstKeyboard::everyKeyIsAFingertip_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QString>("layout");
    // Two screens by three layouts give six rows, each named by the screen size and then the
    // layout.
    for (const QSize screen : {QSize(1024, 768), QSize(1366, 768)}) {
        for (const QString &layout :
             {TTouchKeyboard::kStandard, TTouchKeyboard::kNumPad, TTouchKeyboard::kArabic}) {
            QTest::addRow("%dx%d %s", screen.width(), screen.height(), qPrintable(layout))
                << screen << layout;
        }
    }
}

// Docked at the foot of a kiosk screen, every key and the close picture are at least 9 mm on
// a 10-inch tablet (48 pixels) both ways.
void TstKeyboard::everyKeyIsAFingertip()
{
    QFETCH(QSize, screen);
    QFETCH(QString, layout);
    TfrmVNTangentbord keyboard;
    keyboard.TouchKeyboard1->SetLayout(layout);
    // Sized as it would be when docked: the full screen width and the height ClientHeightFor gives
    // for this layout.
    keyboard.resize(screen.width(),
                    TfrmVNTangentbord::ClientHeightFor(screen, screen.height(), layout));
    keyboard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&keyboard));
    QStringList faults;
    int keys = 0;
    // findChildren returns every tool button at any depth under the form; only the visible ones
    // count as keys.
    for (const QToolButton *key : keyboard.findChildren<QToolButton *>()) {
        if (!key->isVisible())
            continue;
        ++keys;
        // Every undersized key is collected, so one failure message lists them all instead of
        // stopping at the first.
        if (key->width() < 48 || key->height() < 48)
            faults << u"%1 is %2 x %3"_qs.arg(key->objectName())
                          .arg(key->width())
                          .arg(key->height());
    }
    if (keyboard.Image1->width() < 48 || keyboard.Image1->height() < 48)
        faults << u"the close picture is %1 x %2"_qs.arg(keyboard.Image1->width())
                      .arg(keyboard.Image1->height());
    // At least twelve visible keys are required, so a layout that failed to appear cannot pass
    // with nothing to measure.
    QVERIFY(keys >= 12);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u", ")));
}

void TstKeyboard::tappedKeysGoThroughTheMask()
{
    TfrmVNTangentbord keyboard;
    auto *edit = new TwwDBEdit;
    edit->setPictureMask(kPersonnummerPicture);
    EditWindow window(edit);
    // Waiting for activation lets the edit hold focus before the keyboard serves it.
    QVERIFY(QTest::qWaitForWindowActive(&window.window));
    RequestShowKeyboard(edit);
    QVERIFY(QTest::qWaitForWindowExposed(&keyboard));
    // Digits and letters: the full layout, whose digit keys are on its top row.
    QCOMPARE(keyboard.TouchKeyboard1->Layout(), TTouchKeyboard::kStandard);

    // Eight digits fill the first part, and the edit is expected to add the dash itself.
    tapKeys(keyboard, QStringLiteral("19121212"));
    QCOMPARE(edit->text(), QStringLiteral("19121212-"));
    // A lower-case t is expected to come out as a capital.
    tapKeys(keyboard, QStringLiteral("t121"));
    QCOMPARE(edit->text(), QStringLiteral("19121212-T121"));
    // Refused at the end, as a hardware key would be.
    tapKeys(keyboard, QStringLiteral("9"));
    QCOMPARE(edit->text(), QStringLiteral("19121212-T121"));
    // Backspace removes the last character typed.
    tap(keyboard.TouchKeyboard1->Key(TTouchKeyboard::kBackspaceKey));
    QCOMPARE(edit->text(), QStringLiteral("19121212-T12"));

    QSignalSpy returned(edit, &QLineEdit::returnPressed);
    // The Return key reaches the edit as a real Return and emits returnPressed once.
    tap(keyboard.TouchKeyboard1->Key(TTouchKeyboard::kReturnKey));
    QCOMPARE(returned.count(), 1);
}

void TstKeyboard::tappedLettersAndShiftInFreeText()
{
    TfrmVNTangentbord keyboard;
    auto *memo = new QPlainTextEdit;
    EditWindow window(memo);
    QVERIFY(QTest::qWaitForWindowActive(&window.window));
    RequestShowKeyboard(memo);
    QVERIFY(QTest::qWaitForWindowExposed(&keyboard));

    // Shift applies to the next letter only.
    tap(keyboard.TouchKeyboard1->Key(TTouchKeyboard::kShiftKey));
    QVERIFY(keyboard.TouchKeyboard1->Shifted());
    tapKeys(keyboard, QStringLiteral("åäö"));
    QVERIFY(!keyboard.TouchKeyboard1->Shifted()); // one capital only
    // Every space and punctuation mark here needs its own key on the standard layout, or tapKeys
    // fails.
    tapKeys(keyboard, QStringLiteral(" (t.ex.: 3/4-5, ja?)"));
    QCOMPARE(memo->toPlainText(), QStringLiteral("Åäö (t.ex.: 3/4-5, ja?)"));
}

void TstKeyboard::hiddenEditForwardsToTheServedEdit()
{
    TfrmVNTangentbord keyboard;
    auto *edit = new QLineEdit;
    EditWindow window(edit);
    RequestShowKeyboard(edit);
    // Keys typed into EditSomInteSkava are passed on to the served edit and leave EditSomInteSkava
    // itself empty.
    QTest::keyClicks(keyboard.EditSomInteSkava, QStringLiteral("hej"));
    QCOMPARE(edit->text(), QStringLiteral("hej"));
    QVERIFY(keyboard.EditSomInteSkava->text().isEmpty());
}

void TstKeyboard::keysReachAModalDialog()
{
    TfrmVNTangentbord keyboard;
    QDialog dialog;
    dialog.setGeometry(200, 50, 300, 80);
    auto *layout = new QVBoxLayout(&dialog);
    auto *edit = new QLineEdit(&dialog);
    layout->addWidget(edit);
    // A modal dialog blocks input to other top-level windows, yet taps on the keyboard must still
    // reach the dialog's edit.
    dialog.setModal(true);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // Focus is set after activation so that the edit holds it when the keyboard serves it.
    edit->setFocus();
    RequestShowKeyboard(edit);
    QVERIFY(QTest::qWaitForWindowExposed(&keyboard));
    tapKeys(keyboard, QStringLiteral("nej"));
    QCOMPARE(edit->text(), QStringLiteral("nej"));
}

VN_REGISTER_TEST(TstKeyboard)
#include "tst_keyboard.moc"
