/*
 * Drives a questionnaire page with synthetic touch events to check three things: a finger swipe
 * scrolls the page's scroll area through QScroller, a tap on an answer box's button still opens
 * its list, and a swipe inside the open list scrolls only the list. The helpers map widget-local
 * points into the top-level window and send press, move and release sequences from one shared
 * touch device. The tests then wait until the viewport's scroller is Inactive before they read
 * scroll bar values. Each test builds its own PageFixture on the Sqlite backend and opens the
 * standard demo questionnaire.
 */
#include "demo/demojournal.h"
#include "pagefixture.h"
#include "questionnaire/answerbox.h"
#include "questionnaire/bettfyspanel.h"
#include "testrunner.h"

#include <QListWidget>
#include <QPointingDevice>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QTest>

using dbtest::Backend;

namespace {

QPointingDevice *touchScreen()
{
    // The device is created on the first call and reused, so every touch sequence in the test
    // process comes from the same device.
    static QPointingDevice *device = QTest::createTouchDevice();
    return device;
}

// A finger put down on `target` at `from`, moved in steps to `to` and lifted there.
void swipe(QWidget *target, QPoint from, QPoint to)
{
    // Ten moves split the path evenly. From y=380 to y=40, step 5 sends 380 + (40 - 380) * 5 / 10
    // = 210. Multiplying before dividing keeps the rounding to one step instead of letting it pile
    // up.
    constexpr int kSteps = 10;
    QWidget *window = target->window();
    const QPoint start = target->mapTo(window, from);
    const QPoint end = target->mapTo(window, to);
    // Touch events go to the top-level window in its coordinates, hence the mapping above. Point
    // id 0 is used for the press, every move and the release, so they form one touch.
    QTest::touchEvent(window, touchScreen()).press(0, start, window);
    for (int step = 1; step <= kSteps; ++step)
        QTest::touchEvent(window, touchScreen())
            .move(0, start + (end - start) * step / kSteps, window);
    QTest::touchEvent(window, touchScreen()).release(0, end, window);
}

void tap(QWidget *target, QPoint at)
{
    QWidget *window = target->window();
    const QPoint point = target->mapTo(window, at);
    // Press and release at the same point with no move in between, so the scroller sees no drag
    // and the widget gets a plain tap.
    QTest::touchEvent(window, touchScreen()).press(0, point, window);
    QTest::touchEvent(window, touchScreen()).release(0, point, window);
}

bool settled(QWidget *viewport)
{
    // Inactive means neither the drag nor the kinetic flick after it is still running, so scroll
    // bar values read afterward are final.
    return QScroller::scroller(viewport)->state() == QScroller::Inactive;
}

// The first visible row whose answer box offers its list behind a button.
TAnswerBox *listBoxInSight(PageFixture &f)
{
    QWidget *viewport = f.scrollBox()->viewport();
    for (TBettFysPanel *row : f.rows()) {
        TAnswerBox *box = row->LeftComboBox();
        // Only a shown box with its button visible and at least one item can be tapped open or
        // dropped down, so every other row is skipped.
        if (!box || !box->isVisible() || !box->ButtonVisible() || box->Count() == 0)
            continue;
        // The box's rectangle in viewport coordinates must lie wholly inside the viewport, so a
        // tap on its button lands on visible pixels.
        const QRect inViewport(box->mapTo(viewport, QPoint(0, 0)), box->size());
        if (viewport->rect().contains(inViewport))
            return box;
    }
    return nullptr;
}

} // namespace

class TestSwipeScroll : public QObject
{
    Q_OBJECT

private slots:
    void swipeScrollsThePage();
    void tapStillOpensTheList();
    void swipeOnTheListScrollsTheList();
};

void TestSwipeScroll::swipeScrollsThePage()
{
    PageFixture f(Backend::Sqlite);
    // A 400-pixel-high window keeps the questionnaire taller than the viewport, which the next
    // check relies on: the scroll bar needs a range above zero.
    f.window()->resize(800, 400);
    f.open(demojournal::kAdultPatient, demojournal::kStandardQuestionnaire);
    QScrollArea *page = f.scrollBox();
    QScrollBar *bar = page->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QWidget *viewport = page->viewport();
    const int middle = viewport->width() / 2;

    // Finger up: the page follows it down towards its end, and keeps going after the finger
    // lifts until it comes to rest.
    swipe(viewport, QPoint(middle, viewport->height() - 20), QPoint(middle, 40));
    // QTRY_VERIFY keeps the event loop running, so the kinetic scroll can continue after the
    // finger lifts until it stops.
    QTRY_VERIFY(settled(viewport));
    const int down = bar->value();
    QVERIFY(down > 0);

    // The finger moves down this time, so the page must move back toward its top. The check only
    // asks for a value below the first one, not zero.
    swipe(viewport, QPoint(middle, 40), QPoint(middle, viewport->height() - 20));
    QTRY_VERIFY(settled(viewport));
    QVERIFY(bar->value() < down);
}

void TestSwipeScroll::tapStillOpensTheList()
{
    PageFixture f(Backend::Sqlite);
    f.open(demojournal::kAdultPatient, demojournal::kStandardQuestionnaire);
    TAnswerBox *box = listBoxInSight(f);
    QVERIFY(box);
    // The page position is taken before the tap, so a tap that the scroller turned into a scroll
    // would fail the last comparison.
    const int before = f.scrollBox()->verticalScrollBar()->value();
    auto *button = box->findChild<QWidget *>(QStringLiteral("answerButton"));
    QVERIFY(button && button->isVisible());
    tap(button, button->rect().center());
    QTRY_VERIFY(box->IsDroppedDown());
    QCOMPARE(f.scrollBox()->verticalScrollBar()->value(), before);
}

void TestSwipeScroll::swipeOnTheListScrollsTheList()
{
    PageFixture f(Backend::Sqlite);
    f.open(demojournal::kAdultPatient, demojournal::kStandardQuestionnaire);
    TAnswerBox *box = listBoxInSight(f);
    QVERIFY(box);
    // Forty extra items make the list longer than its popup, so the list's scroll bar gets a range
    // to scroll in.
    for (int i = 0; i < 40; ++i)
        box->AddItem(QStringLiteral("Svar %1").arg(i), 9000 + i);
    const int pageBefore = f.scrollBox()->verticalScrollBar()->value();
    // The list shows in a window of its own, which must be exposed before touch events sent to it
    // are delivered.
    box->DropDown();
    auto *list = box->findChild<QListWidget *>(QStringLiteral("answerList"));
    QVERIFY(list);
    QVERIFY(QTest::qWaitForWindowExposed(list->window()));
    QScrollBar *listBar = list->verticalScrollBar();
    QVERIFY(listBar->maximum() > 0);
    // A swipe that picked an item would change this index.
    const int itemBefore = box->ItemIndex();

    QWidget *viewport = list->viewport();
    const int middle = viewport->width() / 2;
    // The finger moves up from near the bottom to a third of the height, which scrolls the list
    // toward its end.
    swipe(viewport, QPoint(middle, viewport->height() - 10),
          QPoint(middle, viewport->height() / 3));
    QTRY_VERIFY(settled(viewport));
    QVERIFY(listBar->value() > 0);
    // The swipe picked nothing and left the page where it was.
    QVERIFY(box->IsDroppedDown());
    QCOMPARE(box->ItemIndex(), itemBefore);
    QCOMPARE(f.scrollBox()->verticalScrollBar()->value(), pageBefore);
}

VN_REGISTER_TEST(TestSwipeScroll)
#include "tst_swipescroll.moc"
