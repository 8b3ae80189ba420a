// The kiosk's window as large as the screen it runs on (the test's screen is set by the
// platform's configuration file, see CMakeLists.txt): every control a patient taps is at least
// a fingertip both ways, and no text is cut off, at each of the questionnaire's text sizes.

#include "app/languagepicker.h"
#include "app/tfrmhalsodekmain.h"
#include "kioskfixture.h"
#include "questionnaire/answerbox.h"
#include "questionnaire/bettfyspanel.h"
#include "questionnaire/flowpanel.h"
#include "questionnaire/questionnairepage.h"
#include "testrunner.h"
#include "widgets/maskededit.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using dbtest::Backend;

namespace {

// A fingertip: 9 mm on a 10-inch tablet, about 48 pixels at 1366 x 768.
constexpr int kFinger = 48;
// A line entry's margins either side of its text, and its cursor.
constexpr int kEntryMargins = 8;

// Records a fault when either side is below kFinger, so a 48 x 40 button fails on its height
// alone; the widget's own geometry is read, so it must already be laid out in the shown window.
void checkTarget(const QWidget *target, const QString &name, QStringList &faults)
{
    if (target->width() < kFinger || target->height() < kFinger)
        faults << u"%1 is %2 x %3"_s.arg(name).arg(target->width()).arg(target->height());
}

// A wrapped label shows all its lines in its height, and no word is wider than a line.
void checkLabel(const QLabel *label, const QString &name, QStringList &faults)
{
    // contentsRect leaves out the frame and margins, so the width compared below is the room the
    // text really gets.
    const QRect room = label->contentsRect();
    const QFontMetrics metrics(label->font());
    // An unwrapped label shows one line, so the whole text's advance must fit; text of 320 pixels
    // in a 300-pixel room is a fault.
    if (!label->wordWrap()) {
        if (metrics.horizontalAdvance(label->text()) > room.width())
            faults << u"\"%1\" is cut off (%2)"_s.arg(label->text(), name);
        return;
    }
    // At the label's current width, heightForWidth gives the height all its wrapped lines need;
    // more than the label has means the lower lines are clipped.
    if (label->heightForWidth(label->width()) > label->height())
        faults << u"\"%1\" needs %2 pixels, has %3 (%4)"_s.arg(label->text())
                      .arg(label->heightForWidth(label->width()))
                      .arg(label->height())
                      .arg(name);
    // Wrapping breaks only at spaces, so one word wider than the room overflows even when the
    // height is enough; each word is measured on its own.
    for (const QString &word : label->text().split(u' ', Qt::SkipEmptyParts)) {
        if (metrics.horizontalAdvance(word) > room.width())
            faults << u"\"%1\" is wider than its label (%2)"_s.arg(word, name);
    }
}

// The box's entry, its list and clear buttons, and every answer of its list, whole beside a
// clear button of a fingertip.
void checkAnswerBox(const TAnswerBox *box, const QString &name, QStringList &faults)
{
    // The free-text memo is checked only for its size, as its text scrolls rather than being cut.
    if (const auto *memo = box->findChild<QPlainTextEdit *>(); memo && memo->isVisible())
        checkTarget(memo, name + u" (free text)"_s, faults);
    const auto *entry = box->findChild<QLineEdit *>(u"answerEdit"_s);
    // Without a visible entry named answerEdit the box has no buttons or answers shown, so nothing
    // more is checked.
    if (!entry || !entry->isVisible())
        return;
    checkTarget(entry, name, faults);
    for (const QToolButton *button : box->findChildren<QToolButton *>()) {
        if (button->isVisible())
            checkTarget(button, name + u" " + button->accessibleName(), faults);
    }
    // When the clear key shows it takes a square of at least kFinger at the entry's side; a 300 x
    // 40 entry with clearing leaves 300 - 48 = 252 pixels for an answer, without clearing all 300.
    const bool clears = box->AllowClearKey() && !box->ReadOnly();
    const int room = entry->width() - (clears ? std::max(kFinger, entry->height()) : 0);
    const QFontMetrics metrics(entry->font());
    for (int i = 0; i < box->Count(); ++i) {
        // Each answer is measured as it would stand in the entry, plus margins and cursor; a
        // 250-pixel answer needs 258 and fails in the 252 pixels above.
        const int needed = metrics.horizontalAdvance(box->ItemText(i)) + kEntryMargins;
        if (needed > room)
            faults << u"\"%1\" needs %2 pixels, has %3 (%4)"_s.arg(box->ItemText(i))
                          .arg(needed)
                          .arg(room)
                          .arg(name);
    }
}

} // namespace

class TstScreenFit : public QObject
{
    Q_OBJECT

private slots:
    void identificationPage();
    void questionnaire_data();
    void questionnaire();

private:
    std::unique_ptr<TfrmHalsoDekMain> fullScreenWindow(KioskFixture &kiosk);
};

// Returns null when the window never became active or did not get the whole screen, so the
// callers' QVERIFY stops before anything is measured at a wrong size.
std::unique_ptr<TfrmHalsoDekMain> TstScreenFit::fullScreenWindow(KioskFixture &kiosk)
{
    auto window = kiosk.makeWindow();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    window->setGeometry(screen);
    window->show();
    QApplication::setActiveWindow(window.get());
    if (!QTest::qWaitForWindowActive(window.get()) || window->size() != screen.size())
        return nullptr;
    return window;
}

void TstScreenFit::identificationPage()
{
    KIOSK_FIXTURE(kiosk, Backend::Sqlite);
    const auto window = fullScreenWindow(kiosk);
    QVERIFY(window);
    QStringList faults;
    checkTarget(window->oedit5, u"the personal number"_s, faults);
    checkTarget(window->SpeedButton3, u"the search button"_s, faults);
    checkTarget(window->SpeedButton1, u"the close button"_s, faults);
    // Language buttons are found by their object-name prefix; the QVERIFY after it makes a page
    // without any fail instead of passing with nothing checked.
    const QList<QPushButton *> languages =
        window->findChildren<QPushButton *>(QRegularExpression(u"^LanguageButton_"_s));
    QVERIFY(!languages.isEmpty());
    for (const QPushButton *button : languages) {
        checkTarget(button, button->text(), faults);
        // A button does not wrap, so its caption plus the same margins as an entry must fit its
        // width.
        if (button->fontMetrics().horizontalAdvance(button->text()) + kEntryMargins >
            button->width())
            faults << u"\"%1\" is cut off"_s.arg(button->text());
    }
    // Faults are gathered first and reported in one message, so a run names every undersized
    // control instead of stopping at the first.
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"; ")));
}

void TstScreenFit::questionnaire_data()
{
    QTest::addColumn<int>("percent");
    // One data row per text scale the page offers, each named by its percentage.
    for (const int percent : TQuestionnairePage::kTextScales)
        QTest::addRow("%d %%", percent) << percent;
}

void TstScreenFit::questionnaire()
{
    QFETCH(int, percent);
    KIOSK_FIXTURE(kiosk, Backend::Sqlite);
    const auto window = fullScreenWindow(kiosk);
    QVERIFY(window);
    Identify(*window, u"19780412-2385");
    // The questionnaire's groups appear only after identification is handled, so this waits for
    // them before anything is clicked or measured.
    QTRY_VERIFY(!window->Questionnaire->GroupContainers().isEmpty());
    QVERIFY(window->TextSizeButton->isVisible());
    // Each click moves to another text scale; clicking until the scale equals the row's percent
    // reaches it from whichever scale the kiosk starts at.
    while (window->Questionnaire->TextScale() != percent)
        window->TextSizeButton->click();

    // Every group open, as the patient opens it.
    const QList<TBettFysPanel *> rows = window->findChildren<TBettFysPanel *>();
    for (TBettFysPanel *row : rows) {
        // Only a group's owner row opens or closes it; opening every owner makes the rows inside
        // visible to the checks below.
        if (row->IsGroupOwner())
            row->SetCollapsed(false);
    }
    // Lets the layouts settle at the new scale and with the groups open before any size is read.
    QApplication::processEvents();

    QStringList faults;
    for (const QToolButton *button :
         {window->SpeedButton1, window->SpeedButton2, window->TextSizeButton}) {
        checkTarget(button, button->accessibleName(), faults);
    }
    int boxes = 0;
    for (const TBettFysPanel *row : rows) {
        if (!row->isVisible())
            continue;
        const QString question = row->Caption().simplified();
        checkLabel(row->Label(), question, faults);
        for (const TAnswerBox *box : {row->LeftComboBox(), row->RightComboBox()}) {
            // Hidden boxes and boxes of rows that are not saved are left out of both the check and
            // the count.
            if (!box->isVisible() || !row->ShallBeSaved())
                continue;
            ++boxes;
            checkAnswerBox(box, question, faults);
        }
    }
    // More than 20 boxes proves a real questionnaire was laid out; a page with few answers would
    // otherwise pass without showing anything.
    QVERIFY(boxes > 20);

    // A list's entries, opened from the first box that has one.
    for (const TBettFysPanel *row : rows) {
        TAnswerBox *box = row->LeftComboBox();
        // The first visible row whose left box shows its list button and has at least two answers;
        // lists of fewer are skipped.
        if (!row->isVisible() || !box->ButtonVisible() || box->Count() < 2)
            continue;
        box->DropDown();
        // The list opens asynchronously, so this waits until the box reports it open.
        QTRY_VERIFY(box->IsDroppedDown());
        const auto *list = box->findChild<QListWidget *>(u"answerList"_s);
        QVERIFY(list);
        for (int i = 0; i < list->count(); ++i) {
            // visualItemRect is each entry's rectangle in the list's viewport, the area a tap on
            // it hits.
            const QRect item = list->visualItemRect(list->item(i));
            if (item.width() < kFinger || item.height() < kFinger)
                faults << u"list entry \"%1\" is %2 x %3"_s.arg(list->item(i)->text())
                              .arg(item.width())
                              .arg(item.height());
        }
        // The list is closed before leaving, so only this one box's list is ever opened.
        box->CloseUp();
        break;
    }

    // The message gives the total and at most the first 12 faults, to keep it readable at large
    // text scales.
    QVERIFY2(faults.isEmpty(),
             qPrintable(u"%1 faults: "_s.arg(faults.size()) + faults.mid(0, 12).join(u"; ")));
}

VN_REGISTER_TEST(TstScreenFit)
#include "tst_screenfit.moc"
