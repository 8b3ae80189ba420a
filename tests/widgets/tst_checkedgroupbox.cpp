/*
 * Tests TCheckedGroupBox in both styled and classic painting: where the check box and caption sit,
 * how the checked state and the CheckedDisables inversion enable or disable the contents, and when
 * OnCheckStateChanged fires. StyleHook switches the style hook for a single test and puts the
 * earlier setting back when it goes out of scope. Contents gives each box one direct child edit
 * and one edit inside a panel, so every check also covers grandchildren. Nested boxes show that an
 * outer box's rule reaches through an inner box without erasing the inner box's own checked state.
 */
#include "testrunner.h"
#include "widgets/checkedgroupbox.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Paints through the style or in the classic look for one test only.
class StyleHook
{
public:
    // Saves the registration state before changing it, so the destructor can restore it and one
    // data row's look does not leak into later tests.
    explicit StyleHook(bool registered) : m_was(CheckedGroupBoxStyleHookRegistered())
    {
        registered ? RegisterCheckedGroupBoxStyleHook() : UnregisterCheckedGroupBoxStyleHook();
    }
    ~StyleHook()
    {
        m_was ? RegisterCheckedGroupBoxStyleHook() : UnregisterCheckedGroupBoxStyleHook();
    }
    // A copy would restore the saved state a second time.
    Q_DISABLE_COPY_MOVE(StyleHook)

private:
    bool m_was;
};

// A box holding an edit directly and another inside a panel.
struct Contents
{
    // deep is a child of panel, not of the box, so the enable rule must reach past direct children
    // to pass.
    explicit Contents(TCheckedGroupBox &box)
        : direct(new QLineEdit(&box)), panel(new QWidget(&box)), deep(new QLineEdit(panel))
    {
        auto *layout = new QVBoxLayout(&box);
        layout->addWidget(direct);
        layout->addWidget(panel);
    }
    // enabled() and disabled() are not opposites: a mixed state, with one edit on and one off,
    // fails both.
    bool enabled() const { return direct->isEnabled() && deep->isEnabled(); }
    bool disabled() const { return !direct->isEnabled() && !deep->isEnabled(); }
    QLineEdit *direct;
    QWidget *panel;
    QLineEdit *deep;
};

} // namespace

class TstCheckedGroupBox : public QObject
{
    Q_OBJECT

private slots:
    void newBox_data();
    void newBox();
    void captionPlace_data();
    void captionPlace();
    void checkedDisablesInverts();
    void disabledBoxDisablesEverything();
    void nestedBoxKeepsItsOwnRule();
    void settingTheSameStateRaisesNothing();
    void checkBoxFollowsTheBottomEdge();
};

void TstCheckedGroupBox::newBox_data()
{
    QTest::addColumn<bool>("styled");
    QTest::addColumn<int>("captionLeft");
    // The two looks place the caption one pixel apart, 26 when styled and 27 when classic.
    QTest::newRow("styled") << true << 26;
    QTest::newRow("classic") << false << 27;
}

void TstCheckedGroupBox::newBox()
{
    QFETCH(bool, styled);
    QFETCH(int, captionLeft);
    const StyleHook hook(styled);
    TCheckedGroupBox box;
    box.setTitle(QStringLiteral("Allergier"));
    Contents contents(box);
    box.resize(300, 120);
    QVERIFY(box.Checked());
    QVERIFY(box.Enabled());
    QVERIFY(!box.CheckedDisables());
    QVERIFY(contents.enabled());
    // The check box is a 15 by 15 widget with no text at x 8, and the caption is placed separately
    // beside it.
    QCOMPARE(box.FCBox->geometry(), QRect(8, 0, 15, 15));
    QVERIFY(box.FCBox->text().isEmpty());
    QCOMPARE(box.CaptionRect().left(), captionLeft);
    QCOMPARE(box.CaptionRect().top(), 0);
    // Painting goes through the same entry either way.
    QVERIFY(!box.grab().isNull());
}

void TstCheckedGroupBox::captionPlace_data()
{
    QTest::addColumn<bool>("styled");
    QTest::addColumn<int>("checkBox");
    QTest::addColumn<int>("caption");
    QTest::addColumn<int>("left");
    QTest::addColumn<bool>("atBottom");
    using B = TCheckedGroupBox;
    QTest::newRow("styled, both at the bottom")
        << true << int(B::cbpBottomLeft) << int(B::cpBottomLeft) << 26 << true;
    // With the check box at the bottom and the caption at the top, the caption no longer has to
    // clear the box and starts at 8.
    QTest::newRow("styled, check box on the other corner")
        << true << int(B::cbpBottomLeft) << int(B::cpTopLeft) << 8 << false;
    QTest::newRow("classic, both at the bottom")
        << false << int(B::cbpBottomLeft) << int(B::cpBottomLeft) << 27 << true;
    QTest::newRow("classic, check box on the other corner")
        << false << int(B::cbpTopLeft) << int(B::cpBottomLeft) << 8 << true;
}

void TstCheckedGroupBox::captionPlace()
{
    QFETCH(bool, styled);
    QFETCH(int, checkBox);
    QFETCH(int, caption);
    QFETCH(int, left);
    QFETCH(bool, atBottom);
    const StyleHook hook(styled);
    TCheckedGroupBox box;
    box.setTitle(QStringLiteral("Mediciner"));
    box.resize(300, 120);
    box.SetCheckBoxPosition(TCheckedGroupBox::TCheckBoxPositions(checkBox));
    box.SetCaptionPosition(TCheckedGroupBox::TCaptionPositions(caption));
    const QRect rect = box.CaptionRect();
    QCOMPARE(rect.left(), left);
    // A bottom caption's top is the box height minus one font line, for example 120 minus the font
    // height.
    if (atBottom)
        QCOMPARE(rect.top(), box.height() - box.fontMetrics().height());
    else
        QCOMPARE(rect.top(), 0);

    // An empty title gives an empty caption rect in every placement.
    box.setTitle(QString());
    QVERIFY(box.CaptionRect().isEmpty());
}

void TstCheckedGroupBox::checkedDisablesInverts()
{
    TCheckedGroupBox box;
    Contents contents(box);
    int changes = 0;
    box.OnCheckStateChanged = [&](TCheckedGroupBox *sender) {
        QCOMPARE(sender, &box);
        ++changes;
    };
    // Turning on the inversion while checked disables the contents without firing the callback,
    // because the checked state itself has not changed.
    box.SetCheckedDisables(true);
    QVERIFY(contents.disabled());
    QCOMPARE(changes, 0);

    box.resize(200, 100);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // A real click needs the window shown and exposed first.
    QTest::mouseClick(box.FCBox, Qt::LeftButton);
    QVERIFY(!box.Checked());
    QVERIFY(contents.enabled());
    QCOMPARE(changes, 1);
}

void TstCheckedGroupBox::disabledBoxDisablesEverything()
{
    TCheckedGroupBox box;
    Contents contents(box);
    box.SetEnabled(false);
    QVERIFY(!box.FCBox->isEnabled());
    QVERIFY(contents.disabled());

    // Back on, unchecked and not inverted: the rule keeps the contents off.
    box.SetChecked(false);
    box.SetEnabled(true);
    QVERIFY(box.FCBox->isEnabled());
    QVERIFY(contents.disabled());
    // Checking the box alone brings the contents back once it is enabled again.
    box.SetChecked(true);
    QVERIFY(contents.enabled());
}

void TstCheckedGroupBox::nestedBoxKeepsItsOwnRule()
{
    TCheckedGroupBox outer;
    auto *inner = new TCheckedGroupBox(&outer);
    Contents innerContents(*inner);
    auto *sibling = new QLineEdit(&outer);
    inner->SetChecked(false);
    QVERIFY(innerContents.disabled());

    outer.SetEnabled(false);
    QVERIFY(!inner->FCBox->isEnabled());
    // Disabling the outer box changes the inner box's own Enabled(), not only what Qt reports.
    QVERIFY(!inner->Enabled());
    QVERIFY(innerContents.disabled());
    QVERIFY(!sibling->isEnabled());

    outer.SetEnabled(true);
    QVERIFY(inner->FCBox->isEnabled());
    QVERIFY(sibling->isEnabled());
    QVERIFY(innerContents.disabled()); // the inner box is still unchecked
    inner->SetChecked(true);
    QVERIFY(innerContents.enabled());

    // Unchecking the outer box reaches through the inner one's switch.
    outer.SetChecked(false);
    // Here the outer box's rule disables the inner box's check box, so the inner box's checked
    // state no longer decides anything.
    QVERIFY(!inner->FCBox->isEnabled());
    QVERIFY(innerContents.disabled());
}

void TstCheckedGroupBox::settingTheSameStateRaisesNothing()
{
    TCheckedGroupBox box;
    int changes = 0;
    box.OnCheckStateChanged = [&](TCheckedGroupBox *) { ++changes; };
    // A new box starts checked, so setting true again is no change and raises nothing.
    box.SetChecked(true);
    QCOMPARE(changes, 0);
    box.SetChecked(false);
    QCOMPARE(changes, 1);
    box.SetChecked(false);
    QCOMPARE(changes, 1);
}

void TstCheckedGroupBox::checkBoxFollowsTheBottomEdge()
{
    TCheckedGroupBox box;
    box.resize(200, 100);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.SetCheckBoxPosition(TCheckedGroupBox::cbpBottomLeft);
    // The y value is the box height minus the 15-pixel check box: 100 - 15 = 85, then 160 - 15 =
    // 145 after the resize.
    QCOMPARE(box.FCBox->pos(), QPoint(8, 85));
    box.resize(200, 160);
    QCOMPARE(box.FCBox->pos(), QPoint(8, 145));
    box.SetCheckBoxPosition(TCheckedGroupBox::cbpTopLeft);
    QCOMPARE(box.FCBox->pos(), QPoint(8, 0));
}

// The moc include is needed because Q_OBJECT is declared in this .cpp file.
VN_REGISTER_TEST(TstCheckedGroupBox)
#include "tst_checkedgroupbox.moc"
