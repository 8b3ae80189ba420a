/*
 * Qt Test cases that drive MaskedEditBehaviour and TwwDBEdit through real widgets and check the
 * text, caret, modified flag and `refused` signal. typing runs a table of pictures, starting texts
 * and selections through key clicks on a bare QLineEdit. leaving and the two-edit test show an
 * active window and move the focus away from an incomplete entry in several ways. The combo-box
 * cases attach the behaviour to an editable combo's line edit while the combo holds the focus, and
 * the last test feeds text by paste, key clicks and an input-method commit. Each QSignalSpy is
 * created after setup, so only refusals from the action under test are counted.
 */
#include "testrunner.h"
#include "widgets/maskededit.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Picture shared by most cases; the rows below expect eight digits, a dash the behaviour can fill
// in, then four characters of which a typed lower-case letter comes out upper-cased, within a
// maximum length of 15.
const QString twelveDigits = QStringLiteral("#[#][#][#][#][#][#][#]-[#,&][#,&][#][#,&]");

// How leaving() takes the focus from the masked edit; only TabKey and Click hand the focus to
// another widget.
enum class Leave
{
    TabKey,
    Click,
    Hide,
    Disable,
    Delete
};

} // namespace

class TstMaskedEdit : public QObject
{
    Q_OBJECT

private slots:
    void typing_data();
    void typing();
    void leaving_data();
    void leaving();
    void twoRefusingEditsDoNotPassTheFocusBackAndForth();
    void comboBoxLineEdit();
    void textFromOutsideGoesThroughThePicture_data();
    void textFromOutsideGoesThroughThePicture();
};

void TstMaskedEdit::typing_data()
{
    // Every row feeds the same ten columns, in the order listed here.
    QTest::addColumn<QString>("picture");
    QTest::addColumn<bool>("autoFill");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QString>("initial");
    QTest::addColumn<int>("selectionStart"); // the caret when nothing is selected
    QTest::addColumn<int>("selectionLength");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("refusals");

    const auto s = [](const char *text) { return QString::fromLatin1(text); };
    // Large enough that no row with this limit reaches the edit's maximum length.
    const int noLimit = 32767;

    QTest::newRow("personal number: dash filled after eight digits")
        << twelveDigits << true << 15 << QString() << 0 << 0 << s("19121212") << s("19121212-") << 9
        << 0;
    // With autoFill on and the caret after eight digits, a digit typed where the dash belongs is
    // refused, not used to fill the dash, so the text stays unchanged and refused fires once.
    QTest::newRow("personal number: ninth digit refused at the end")
        << twelveDigits << true << 15 << s("19121212") << 8 << 0 << s("9") << s("19121212") << 8
        << 1;
    QTest::newRow("personal number: lower-case letter upper-cased")
        << twelveDigits << true << 15 << QString() << 0 << 0 << s("19121212t123")
        << s("19121212-T123") << 13 << 0;
    // With autoFill off the dash is not added by itself; the typed blank is taken in its place.
    QTest::newRow("personal number: blank typed for the dash")
        << twelveDigits << false << 15 << QString() << 0 << 0 << s("19121212 ") << s("19121212-")
        << 9 << 0;
    QTest::newRow("character inside the text left to the edit")
        << s("###-##") << true << noLimit << s("123-4") << 1 << 0 << s("9") << s("1923-4") << 2
        << 0;
    // The text is already at maxLength 4, so QLineEdit drops the key itself; the behaviour does
    // not count it as a refusal.
    QTest::newRow("maximum length left to the edit")
        << s("*#") << true << 4 << s("1234") << 4 << 0 << s("5") << s("1234") << 4 << 0;
    // Three digits reach maxLength 3; the dash the picture would add next does not fit, so it is
    // left out without a refusal.
    QTest::newRow("filled literal that would pass the maximum length")
        << s("###-##") << true << 3 << QString() << 0 << 0 << s("123") << s("123") << 3 << 0;
    QTest::newRow("caret: whole text selected")
        << s("#####") << true << noLimit << s("1234") << 0 << 4 << s("5") << s("5") << 1 << 0;
    // Caret 2 in "1234", '9' inserted gives "12934"; the text grew by one, so the caret moves from
    // 2 to 3.
    QTest::newRow("caret: nothing selected, advances by the growth")
        << s("*#") << true << noLimit << s("1234") << 2 << 0 << s("9") << s("12934") << 3 << 0;
    // "12" plus '3' becomes "123-", two characters longer, so the caret moves from 2 to 4.
    QTest::newRow("caret: growth includes the filled literal")
        << s("###-##") << true << noLimit << s("12") << 2 << 0 << s("3") << s("123-") << 4 << 0;
    // "23" (start 1, length 2) replaced by '9' gives "194", which the picture leaves incomplete,
    // so the caret stays at 1.
    QTest::newRow("caret: part selected, incomplete, stays")
        << s("#####") << true << noLimit << s("1234") << 1 << 2 << s("9") << s("194") << 1 << 0;
    // "4" replaced by '5' gives "125", the dash is filled to "125-", longer than "124", so the
    // caret moves to 3.
    QTest::newRow("caret: part selected, complete and longer, advances")
        << s("###-") << true << noLimit << s("124") << 2 << 1 << s("5") << s("125-") << 3 << 0;
    QTest::newRow("caret: part selected, complete, not longer, stays")
        << s("####") << true << noLimit << s("1234") << 2 << 1 << s("9") << s("1294") << 2 << 0;
    // Replacing "34" with a letter against a digit-only picture is refused; the text is kept and
    // the caret ends at 4.
    QTest::newRow("selection reaching the end refused")
        << s("####") << true << noLimit << s("1234") << 2 << 2 << s("a") << s("1234") << 4 << 1;
    // An unclosed bracket makes the picture unusable; the row expects it to accept anything, like
    // no picture.
    QTest::newRow("malformed picture restricts nothing")
        << s("#[#") << true << noLimit << QString() << 0 << 0 << s("ab") << s("ab") << 2 << 0;
    QTest::newRow("no picture") << QString() << true << noLimit << QString() << 0 << 0 << s("ab")
                                << s("ab") << 2 << 0;
}

void TstMaskedEdit::typing()
{
    QFETCH(QString, picture);
    QFETCH(bool, autoFill);
    QFETCH(int, maxLength);
    QFETCH(QString, initial);
    QFETCH(int, selectionStart);
    QFETCH(int, selectionLength);
    QFETCH(QString, keys);
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(int, refusals);

    QLineEdit edit;
    edit.setMaxLength(maxLength);
    auto *behaviour = new MaskedEditBehaviour(&edit);
    behaviour->setPictureMask(picture);
    behaviour->setAutoFill(autoFill);
    edit.setText(initial);
    // A zero length means a bare caret, set with setCursorPosition since setSelection would need a
    // length.
    if (selectionLength > 0)
        edit.setSelection(selectionStart, selectionLength);
    else
        edit.setCursorPosition(selectionStart);
    QSignalSpy refused(behaviour, &MaskedEditBehaviour::refused);

    QTest::keyClicks(&edit, keys);

    QCOMPARE(edit.text(), text);
    QCOMPARE(edit.cursorPosition(), caret);
    QCOMPARE(refused.count(), refusals);
    // The modified flag must follow a real change only, so refused keys leave it false.
    QCOMPARE(edit.isModified(), text != initial);
}

void TstMaskedEdit::leaving_data()
{
    QTest::addColumn<bool>("allowInvalidExit");
    QTest::addColumn<QString>("entry");
    // A program-set entry is not marked modified, and the rows expect it to be let go.
    QTest::addColumn<bool>("typed"); // else set by the program
    QTest::addColumn<Leave>("leave");
    // True when the edit refuses the leave: it keeps the focus, selects its entry and emits
    // refused once.
    QTest::addColumn<bool>("kept");

    const QString incomplete = QStringLiteral("1912");
    QTest::newRow("incomplete entry, Tab") << false << incomplete << true << Leave::TabKey << true;
    QTest::newRow("incomplete entry, click elsewhere")
        << false << incomplete << true << Leave::Click << true;
    QTest::newRow("incomplete entry, invalid exit allowed")
        << true << incomplete << true << Leave::TabKey << false;
    QTest::newRow("complete entry")
        << false << QStringLiteral("19121212") << true << Leave::TabKey << false;
    QTest::newRow("incomplete entry set by the program")
        << false << incomplete << false << Leave::TabKey << false;
    QTest::newRow("incomplete entry, edit hidden")
        << false << incomplete << true << Leave::Hide << false;
    QTest::newRow("incomplete entry, edit disabled")
        << false << incomplete << true << Leave::Disable << false;
    QTest::newRow("incomplete entry, edit deleted")
        << false << incomplete << true << Leave::Delete << false;
}

void TstMaskedEdit::leaving()
{
    QFETCH(bool, allowInvalidExit);
    QFETCH(QString, entry);
    QFETCH(bool, typed);
    QFETCH(Leave, leave);
    QFETCH(bool, kept);

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // TwwDBEdit brings its own behaviour, reached through behaviour() below.
    auto *masked = new TwwDBEdit(&window);
    masked->setMaxLength(15);
    masked->setPictureMask(twelveDigits);
    masked->setAllowInvalidExit(allowInvalidExit);
    auto *other = new QLineEdit(&window);
    layout->addWidget(masked);
    layout->addWidget(other);
    window.show();
    // Focus changes are only delivered to an active window, so the test waits for it before moving
    // focus.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    masked->setFocus();
    QVERIFY(masked->hasFocus());
    if (typed)
        QTest::keyClicks(masked, entry);
    else
        masked->setText(entry);
    // Created after the entry is in, so refusals while typing are not counted.
    QSignalSpy refused(masked->behaviour(), &MaskedEditBehaviour::refused);
    // Becomes null when the edit is deleted, so the later check never touches a destroyed widget.
    const QPointer<TwwDBEdit> alive(masked);

    switch (leave) {
    case Leave::TabKey:
        QTest::keyClick(masked, Qt::Key_Tab);
        break;
    case Leave::Click:
        QTest::mouseClick(other, Qt::LeftButton);
        break;
    case Leave::Hide:
        masked->hide();
        break;
    case Leave::Disable:
        masked->setEnabled(false);
        break;
    case Leave::Delete:
        // Deleting the focused edit must not raise a refusal or a refocus from a dead widget.
        delete masked;
        break;
    }

    if (kept) {
        // The kept edit is checked only in rows where it was not deleted.
        QVERIFY(masked->hasFocus());
        QCOMPARE(masked->selectedText(), entry);
        QVERIFY(masked->isModified());
        QCOMPARE(refused.count(), 1);
    } else {
        // Hidden, disabled or deleted edits cannot hold the focus; the QPointer covers the deleted
        // case.
        QVERIFY(!alive || !alive->hasFocus());
        if (leave == Leave::TabKey || leave == Leave::Click)
            QVERIFY(other->hasFocus());
        QCOMPARE(refused.count(), 0);
    }
}

// Two edits that both hold an incomplete entry: taking the focus back from the second must not
// make the second take it back in turn.
void TstMaskedEdit::twoRefusingEditsDoNotPassTheFocusBackAndForth()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *first = new TwwDBEdit(&window);
    auto *second = new TwwDBEdit(&window);
    for (TwwDBEdit *edit : {first, second}) {
        edit->setPictureMask(twelveDigits);
        layout->addWidget(edit);
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    first->setFocus();
    QTest::keyClicks(first, QStringLiteral("1912"));
    // The second edit gets modified text without ever having had the focus.
    QTest::keyClicks(second, QStringLiteral("1813")); // keys sent straight to it, unfocused
    QVERIFY(second->isModified());
    QSignalSpy firstRefused(first->behaviour(), &MaskedEditBehaviour::refused);
    QSignalSpy secondRefused(second->behaviour(), &MaskedEditBehaviour::refused);

    // Clicking the second edit makes the first one leave with "1912", which it refuses, so the
    // focus returns to it.
    QTest::mouseClick(second, Qt::LeftButton);

    QVERIFY(first->hasFocus());
    QCOMPARE(firstRefused.count(), 1);
    // The second edit never had the focus, so it never left it and must not refuse; its text stays
    // as typed.
    QCOMPARE(secondRefused.count(), 0);
    QCOMPARE(second->text(), QStringLiteral("1813"));
}

// The answer box's case: the combo box holds the focus and gets the keys, not its line edit.
void TstMaskedEdit::comboBoxLineEdit()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *combo = new QComboBox(&window);
    combo->setEditable(true);
    auto *other = new QLineEdit(&window);
    layout->addWidget(combo);
    layout->addWidget(other);
    // The behaviour hooks the combo's internal line edit while the keys go to the combo itself.
    auto *behaviour = new MaskedEditBehaviour(combo->lineEdit());
    behaviour->setPictureMask(QStringLiteral("{Ja,Nej}"));
    behaviour->setAutoFill(false);
    QSignalSpy refused(behaviour, &MaskedEditBehaviour::refused);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    combo->setFocus();

    QTest::keyClicks(combo, QStringLiteral("jx"));
    // 'j' is upper-cased to "J" as the start of "Ja", and 'x' fits no choice, giving one refusal.
    QCOMPARE(combo->currentText(), QStringLiteral("J"));
    QCOMPARE(refused.count(), 1);

    QTest::keyClick(combo, Qt::Key_Tab);
    // "J" is not a whole choice, so Tab is refused and the combo keeps the focus.
    QVERIFY(combo->hasFocus());
    QCOMPARE(refused.count(), 2);

    // End moves the caret past the selected entry, so the next key appends instead of replacing
    // it.
    QTest::keyClick(combo, Qt::Key_End); // the kept entry comes back selected
    QTest::keyClicks(combo, QStringLiteral("a"));
    QCOMPARE(combo->currentText(), QStringLiteral("Ja"));
    QTest::keyClick(combo, Qt::Key_Tab);
    // "Ja" is a complete choice, so Tab is let through with no further refusal.
    QVERIFY(other->hasFocus());
    QCOMPARE(refused.count(), 2);
}

void TstMaskedEdit::textFromOutsideGoesThroughThePicture_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("inCombo");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Each way is tried both on a TwwDBEdit and on a combo box's line edit, twelve rows in all.
    for (const bool inCombo : {false, true}) {
        const QByteArray where = inCombo ? " (answer box)" : "";
        for (const char *way : {"paste", "drop", "input method"}) {
            // Stray characters are dropped and the dash is filled, so both texts end up as the
            // same formatted number.
            QTest::newRow(QByteArray(way).append(": what the picture refuses is left out").append(where))
                << QString::fromLatin1(way) << inCombo << QStringLiteral("1978**0412;;2385!")
                << QStringLiteral("19780412-2385");
            QTest::newRow(QByteArray(way).append(": a whole number as typed").append(where))
                << QString::fromLatin1(way) << inCombo << QStringLiteral("197804122385")
                << QStringLiteral("19780412-2385");
        }
    }
}

void TstMaskedEdit::textFromOutsideGoesThroughThePicture()
{
    QFETCH(QString, way);
    QFETCH(bool, inCombo);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    QLineEdit *edit = nullptr;
    // The widget that gets the focus and the events; for the combo this differs from the edit
    // whose text is checked.
    QWidget *target = nullptr;
    if (inCombo) {
        auto *combo = new QComboBox(&window);
        combo->setEditable(true);
        layout->addWidget(combo);
        edit = combo->lineEdit();
        (new MaskedEditBehaviour(edit))->setPictureMask(twelveDigits);
        target = combo;
    } else {
        auto *masked = new TwwDBEdit(&window);
        masked->setPictureMask(twelveDigits);
        layout->addWidget(masked);
        edit = masked;
        target = masked;
    }
    // Set on the line edit in both cases so the formatted 13-character result fits.
    edit->setMaxLength(15);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    target->setFocus();

    if (way == u"paste") {
        QGuiApplication::clipboard()->setText(text);
        QTest::keySequence(target, QKeySequence::Paste);
    } else if (way == u"drop") {
        // Nothing can be dropped in.
        QVERIFY(!edit->acceptDrops());
        QTest::keyClicks(target, text);
    } else {
        // Only a commit string is set, the way a finished input-method composition arrives.
        QInputMethodEvent input;
        input.setCommitString(text);
        QApplication::sendEvent(target, &input);
    }
    QCOMPARE(edit->text(), expected);
}

VN_REGISTER_TEST(TstMaskedEdit)
#include "tst_maskededit.moc"
