/*
 * Checks, one row per language, which layout the keyboard settles on for a requested one, that a
 * letter key of that layout exists, how the Return key reads, and that clicking the letter types
 * it into a line edit.
 */
#include "testrunner.h"
#include "toolkit/kiosklanguage.h"
#include "touch/touchkeyboard.h"

#include <QLineEdit>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

// The keyboard in the patient's language: Arabic letters while the kiosk is in Arabic, the
// Swedish keys for every other language, and the Return key named in the language.
class TestKeyboardLanguage final : public QObject
{
    Q_OBJECT

private slots:
    // Puts Swedish back after every row, so a row in another language cannot carry over into later
    // rows or tests.
    void cleanup() { SetCurrentLanguage(kSwedishLanguage); }

    void layoutByLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("requested");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("returnFace");
        QTest::newRow("Swedish") << u"sv"_s << TTouchKeyboard::kStandard
                                 << TTouchKeyboard::kStandard << u"å"_s << u"Retur"_s;
        QTest::newRow("English keeps the Swedish keys")
            << u"en"_s << TTouchKeyboard::kStandard << TTouchKeyboard::kStandard << u"ö"_s
            << u"Enter"_s;
        QTest::newRow("Finnish keeps the Swedish keys")
            << u"fi"_s << TTouchKeyboard::kStandard << TTouchKeyboard::kStandard << u"ä"_s
            << u"Enter"_s;
        QTest::newRow("Arabic") << u"ar"_s << TTouchKeyboard::kStandard << TTouchKeyboard::kArabic
                                << u"ض"_s << u"إدخال"_s;
        // A requested numeric pad stays the numeric pad even in Arabic.
        QTest::newRow("Arabic, digits only")
            << u"ar"_s << TTouchKeyboard::kNumPad << TTouchKeyboard::kNumPad << u"7"_s
            << u"إدخال"_s;
    }

    void layoutByLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, requested);
        QFETCH(QString, layout);
        QFETCH(QString, letter);
        QFETCH(QString, returnFace);
        // Fails the row at once if the language cannot be set.
        QVERIFY(SetCurrentLanguage(language));
        TTouchKeyboard keyboard;
        QLineEdit edit;
        // The edit is never shown or focused, so the click's text is expected to reach it only
        // through the fallback target.
        keyboard.SetFallbackTarget(&edit);
        keyboard.SetLayout(requested);
        QCOMPARE(keyboard.Layout(), layout);
        QToolButton *key = keyboard.Key(letter);
        QVERIFY(key);
        QCOMPARE(keyboard.Key(TTouchKeyboard::kReturnKey)->text(), returnFace);
        // click() presses the button directly rather than by touch, so this checks what the key
        // types, not the touch path.
        key->click();
        QCOMPARE(edit.text(), letter);
    }
};

VN_REGISTER_TEST(TestKeyboardLanguage)
#include "tst_keyboardlanguage.moc"
