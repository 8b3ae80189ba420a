/*
 * Tests the kiosk's patient identification step. They cover how the masked personnummer edit and
 * WholePersonnummer turn typed text into a whole number, how TypedBirthYear and
 * StoredPersonnummerFits choose a century, and how PersonnummerCheckDigitValid judges the last
 * digit. They also check what the main window shows after a search. The rule functions are tested
 * on their own, while the window tests build a kiosk with KIOSK_FIXTURE, type into oedit5, click
 * SpeedButton3 and read Label1, Label2 and PageControl1. The identification rows run once for each
 * backend in dbtest::kAllBackends, and the last two tests close or break the counter connection
 * and expect a reconnect or a bounded number of repeats.
 */
#include "app/personnummer.h"
#include "app/identification.h"
#include "app/idlereset.h"
#include "app/tfrmhalsodekmain.h"
#include "db/vnconnection.h"
#include "demo/demojournal.h"
#include "kioskfixture.h"
#include "testrunner.h"
#include "toolkit/settings.h"
#include "widgets/maskededit.h"

#include <QApplication>
#include <QDate>
#include <QKeyEvent>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using dbtest::Backend;

namespace {

// The message Label2 must show after a successful search; it is compared character for character,
// so any change to the window's wording has to be copied here.
const QString kFoundText =
    u"Fyll i hälsodeklarationen och tryck på Spara (knappen med blåa disketten på)."_s;
// Expected when more than one stored number contains the typed text; the row typing 6411032482
// relies on the demo journal holding two such numbers.
const QString kSeveralText =
    u"Flera patienter med valt personnummer! Kontakta personalen på kliniken."_s;
// Expected when FIELDCOUNTERS has no HALSODEKLARATION row; the patient is found, yet the page
// stays on identification.
const QString kNoStandardText =
    u"Ingen standardhälsodeklaration är vald! Kontakta personalen på kliniken."_s;

// Builds the not-found message around the number as the window reports it, normalised with the
// dash the edit adds: typing 199901011230 is reported as 19990101-1230, while a typed plus stays,
// as in 121212+1212.
QString notFoundText(const QString &searched)
{
    return u"Ingen patient funnen med personnummer "_s + searched +
           u"! Kontrollera att du skrivit rätt personnummer."_s;
}

} // namespace

// Each slot that has a _data partner runs once per row the partner adds, and QFETCH reads that
// row's columns by name.
class TestIdentification : public QObject
{
    Q_OBJECT

private slots:
    void wholeNumberAsTyped_data();
    void wholeNumberAsTyped();
    void birthYear_data();
    void birthYear();
    void century_data();
    void century();
    void checkDigit_data();
    void checkDigit();
    void identification_data();
    void identification();
    void returnKeySearches();
    void counterConnectionLost();
    void counterConnectionKeepsFailing();
};

void TestIdentification::wholeNumberAsTyped_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected"); // empty: not a whole number, no search
    // The two pictures the identification page can use; most rows send the same kind of typing
    // through each, so the two sets can be compared line by line.
    const QString twelve = kTwelveDigitPicture;
    const QString ten = kTenDigitPicture;
    // The edit puts in the dash after the eighth (sixth) digit itself.
    QTest::newRow("12-digit picture, 8 digits") << twelve << u"19780412"_s << QString();
    // Nine digits plus the dash the edit inserts make ten characters, yet that is no whole number:
    // ten characters only count when they are ten digits.
    QTest::newRow("12-digit picture, 9 digits: the auto-filled dash makes ten characters")
        << twelve << u"197804122"_s << QString();
    QTest::newRow("12-digit picture, 9 digits with the dash")
        << twelve << u"19780412-2"_s << QString();
    // Ten digits under the twelve-digit picture still give a whole number, shaped six digits,
    // dash, four digits, so a ten-digit number can be typed whatever the picture.
    QTest::newRow("12-digit picture, 10 digits: the dash goes before the last four")
        << twelve << u"7804122385"_s << u"780412-2385"_s;
    QTest::newRow("12-digit picture, 10 digits with the dash")
        << twelve << u"780412-2385"_s << u"780412-2385"_s;
    QTest::newRow("12-digit picture, 11 digits") << twelve << u"19780412238"_s << QString();
    QTest::newRow("12-digit picture, 11 digits with the dash")
        << twelve << u"19780412-238"_s << QString();
    QTest::newRow("12-digit picture, 12 digits")
        << twelve << u"197804122385"_s << u"19780412-2385"_s;
    QTest::newRow("12-digit picture, 12 digits with the dash")
        << twelve << u"19780412-2385"_s << u"19780412-2385"_s;
    // The thirteenth digit is dropped by the edit, not by WholePersonnummer, so the result equals
    // the twelve-digit row.
    QTest::newRow("12-digit picture, 13 digits: the edit refuses the last")
        << twelve << u"1978041223851"_s << u"19780412-2385"_s;
    // A reserve number may carry a letter in the last four places; the whole number shows it in
    // upper case.
    QTest::newRow("12-digit picture, reserve number with a letter, typed in lower case")
        << twelve << u"19780412t385"_s << u"19780412-T385"_s;
    QTest::newRow("10-digit picture, 8 digits") << ten << u"78041223"_s << QString();
    QTest::newRow("10-digit picture, 9 digits") << ten << u"780412238"_s << QString();
    QTest::newRow("10-digit picture, 9 digits with the dash")
        << ten << u"780412-238"_s << QString();
    QTest::newRow("10-digit picture, 10 digits") << ten << u"7804122385"_s << u"780412-2385"_s;
    QTest::newRow("10-digit picture, 10 digits with the dash")
        << ten << u"780412-2385"_s << u"780412-2385"_s;
    QTest::newRow("10-digit picture, 11 digits: no whole number")
        << ten << u"78041223851"_s << QString();
    // The ten-digit picture keeps only the last ten of twelve typed digits: 197804122385 becomes
    // 780412-2385.
    QTest::newRow("10-digit picture, 12 digits: the last ten")
        << ten << u"197804122385"_s << u"780412-2385"_s;
    QTest::newRow("10-digit picture, 13 characters with the dash: the last ten")
        << ten << u"19780412-2385"_s << u"780412-2385"_s;
    // The plus marks a person aged 100 or more; the whole number is written with a dash, and the
    // plus matters only for the century, as birthYear checks.
    QTest::newRow("10-digit picture, a person of 100 or more")
        << ten << u"121212+1212"_s << u"121212-1212"_s;
    QTest::newRow("12-digit picture, ten digits with the plus")
        << twelve << u"121212+1212"_s << u"121212-1212"_s;
    // The twelve-digit picture has already put its own dash after eight digits, so the typed plus
    // is refused and an ordinary twelve-digit number results.
    QTest::newRow("12-digit picture, a plus after the edit's own dash is refused")
        << twelve << u"19121212+1212"_s << u"19121212-1212"_s;
    // Full-width and Arabic-Indic characters are digits to QChar but not ASCII, so these rows
    // expect no whole number.
    QTest::newRow("12-digit picture, a full-width digit in the last four is no letter")
        << twelve << u"19780412238\uFF15"_s << QString();
    QTest::newRow("12-digit picture, a full-width digit in the date")
        << twelve << u"1978\uFF10412-2385"_s << QString();
    QTest::newRow("12-digit picture, Arabic-Indic digits")
        << twelve << u"\u0661\u0669\u0667\u0668\u0660\u0664\u0661\u0662\u0662\u0663\u0668\u0665"_s
        << QString();
    QTest::newRow("12-digit picture, a letter where the picture has none")
        << twelve << u"19780412-23T5"_s << QString();
    QTest::newRow("12-digit picture, a letter of another script")
        << twelve << u"19780412-\u0416385"_s << QString();
    // A picture of twelve # without a dash: the typed dash is dropped and the number is returned
    // without one.
    QTest::newRow("picture without a dash: stored without one")
        << u"############"_s << u"19480712-5176"_s << u"194807125176"_s;
}

// Sets up the edit the way the identification page does, feeds it the typed text one key at a
// time, and then checks what WholePersonnummer makes of the edit's text.
void TestIdentification::wholeNumberAsTyped()
{
    QFETCH(QString, picture);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    // The edit as the identification page sets it up.
    TwwDBEdit edit;
    edit.setMaxLength(15);
    QLabel messageLine;
    TIdentification identification(&edit, &messageLine, nullptr, nullptr, nullptr);
    // The picture decides which characters the edit accepts and where it inserts the dash, so it
    // has to be set before any typing.
    identification.SetPicture(picture);
    // As an input method or a keyboard of another script delivers them: text, no key code.
    for (const QChar c : typed) {
        // ASCII characters get the key code that QKeySequence parses from them; any other
        // character gets code 0, so the edit must act on the event text alone.
        QKeyEvent press(QEvent::KeyPress, c.unicode() < 128 ? QKeySequence(QString(c))[0].key() : 0,
                        Qt::NoModifier, QString(c));
        QApplication::sendEvent(&edit, &press);
    }
    // value_or turns "no whole number" into an empty string so it can be compared with the empty
    // expected column.
    QCOMPARE(WholePersonnummer(edit.text(), picture).value_or(QString()), expected);
    // Whatever got past the edit, the rule itself takes only ASCII digits and letters.
    if (expected.isEmpty() && typed.size() <= 15)
        QVERIFY(!WholePersonnummer(typed, picture));
}

void TestIdentification::birthYear_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("year");
    QTest::newRow("ten digits, no sign: under 100") << u"1212121212"_s << 2012;
    QTest::newRow("ten digits, dash: under 100") << u"121212-1212"_s << 2012;
    QTest::newRow("ten digits, plus: 100 or older") << u"121212+1212"_s << 1912;
    QTest::newRow("ten digits of last century") << u"7804122385"_s << 1978;
    QTest::newRow("born this year") << u"260101-1234"_s << 2026;
    QTest::newRow("a year ahead is a century back") << u"270101-1234"_s << 1927;
    QTest::newRow("twelve digits carry their century") << u"191212121212"_s << 1912;
}

void TestIdentification::birthYear()
{
    QFETCH(QString, typed);
    QFETCH(int, year);
    // The fixed date makes the century rule testable: with today in 2026, a two-digit year up to
    // 26 falls in this century and 27 or above in the previous one, so 270101 gives 1927.
    const QDate today(2026, 12, 13);
    QCOMPARE(TypedBirthYear(typed, today), std::optional<int>(year));
    // StoredPersonnummerFits compares a stored number with a birth year: a stored twelve-digit
    // number must carry that century, a stored plus form never fits 2012, and a stored ten-digit
    // form with a dash is still accepted for 1912.
    QVERIFY(StoredPersonnummerFits(u"19780412-2385"_s, 1978, today));
    QVERIFY(!StoredPersonnummerFits(u"19121212-1212"_s, 2012, today));
    QVERIFY(!StoredPersonnummerFits(u"121212+1212"_s, 2012, today));
    QVERIFY(StoredPersonnummerFits(u"121212-1212"_s, 1912, today));
    QVERIFY(StoredPersonnummerFits(u"1212121212"_s, 2012, today));
    // Twelve digits with a plus contradict each other, so they give neither a birth year nor a
    // whole number.
    QVERIFY(!TypedBirthYear(u"19121212+1212"_s, today));
    QVERIFY(!WholePersonnummer(u"19121212+1212"_s, kTwelveDigitPicture));
}

void TestIdentification::century_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("patient"); // empty: nobody
    const QString born1912 = u"19121212-1212"_s;
    const QString born2012 = u"20121212-1212"_s;
    // Ten digits without a sign mean a person under 100, so they are read as 2012, and the stored
    // 1912 patient is not opened.
    QTest::newRow("ten digits mean 2012, not the stored 1912")
        << QStringList{born1912} << u"1212121212"_s << QString();
    QTest::newRow("the plus means 1912") << QStringList{born1912} << u"121212+1212"_s
                                          << u"Hundra Åring"_s;
    QTest::newRow("the plus never opens 2012") << QStringList{born2012} << u"121212+1212"_s
                                                << QString();
    QTest::newRow("both stored: ten digits open 2012 only")
        << QStringList{born1912, born2012} << u"1212121212"_s << u"Tolv Åring"_s;
    // Here nobody is found, and century() checks that the not-found message still shows the plus
    // as typed.
    QTest::newRow("nobody of 100 or more: the message keeps the plus")
        << QStringList{born2012} << u"121212+1212"_s << QString();
    QTest::newRow("both stored: twelve digits open their own")
        << QStringList{born1912, born2012} << u"191212121212"_s << u"Hundra Åring"_s;
}

void TestIdentification::century()
{
    QFETCH(QStringList, stored);
    QFETCH(QString, typed);
    QFETCH(QString, patient);
    KIOSK_FIXTURE(kiosk, Backend::Sqlite);
    // Patient numbers count up from 10100 so that each inserted row is distinct; a number starting
    // with 19 gets the first name Hundra, any other gets Tolv, which is what the patient column
    // names.
    int patientNumber = 10100;
    for (const QString &number : std::as_const(stored)) {
        const bool old = number.startsWith(u"19"_s);
        kiosk.db().exec(u"INSERT INTO KUNDER (PATIENTNR, PERSONNR, F_RNAMN, EFTERNAMN) "
                        "VALUES (%1, '%2', '%3', 'Åring')"_s.arg(patientNumber++)
                            .arg(number, old ? u"Hundra"_s : u"Tolv"_s));
    }
    auto window = kiosk.makeWindow();
    // Typed with keyClicks rather than setText, so the edit's picture shapes the number just as it
    // does for a patient.
    QTest::keyClicks(window->oedit5, typed);
    window->SpeedButton3->click();
    QCOMPARE(window->Label1->text(), patient);
    // Page 0 is identification and page 1 the questionnaire; a search that finds nobody stays on
    // page 0.
    QCOMPARE(window->PageControl1->currentIndex(), patient.isEmpty() ? 0 : 1);
    if (patient.isEmpty() && typed.contains(u'+'))
        QCOMPARE(window->Label2->text(), notFoundText(u"121212+1212"_s));
}

void TestIdentification::checkDigit_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("valid");
    QTest::newRow("12 digits with the dash") << u"19780412-2385"_s << true;
    QTest::newRow("12 digits") << u"197804122385"_s << true;
    QTest::newRow("10 digits with the dash") << u"780412-2385"_s << true;
    QTest::newRow("10 digits") << u"7804122385"_s << true;
    QTest::newRow("a child of the 2010s") << u"20140921-0422"_s << true;
    QTest::newRow("12 digits, last digit mistyped") << u"19780412-2386"_s << false;
    QTest::newRow("12 digits, two digits swapped") << u"19780412-3285"_s << false;
    QTest::newRow("10 digits, last digit mistyped") << u"780412-2384"_s << false;
    // The check digit covers only the last ten digits, so a changed century (20 instead of 19)
    // still passes.
    QTest::newRow("10 digits, century ignored: the ten digits decide")
        << u"20780412-2385"_s << true;
    // A co-ordination number adds 60 to the day, and the check digit is computed over the digits
    // as they stand, so day 72 needs a different final digit from day 12.
    QTest::newRow("co-ordination number (day + 60)") << u"19780472-2382"_s << true;
    QTest::newRow("co-ordination number, wrong check digit") << u"19780472-2385"_s << false;
    // A letter in the last four places skips the check and counts as valid.
    QTest::newRow("reserve number with a letter is not checked") << u"19780412-T385"_s << true;
}

void TestIdentification::checkDigit()
{
    QFETCH(QString, number);
    QFETCH(bool, valid);
    QCOMPARE(PersonnummerCheckDigitValid(number), valid);
}

void TestIdentification::identification_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("setupSql");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("patient");
    // Sets the personnummer picture to twelve # without a dash; like every SQL row, it runs before
    // the window is made.
    const QString twelveDigitPicture = u"INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) "
                                       "VALUES ('PersonnummerMask', '############', 0)"_s;
    const QString tenDigitPicture = u"INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) "
                                    "VALUES ('Personnummer', 'Mask', 1)"_s;
    // Not SQL: identification() splits this on spaces and passes words 1 to 3 to WriteSetting, so
    // section, key and value must contain no spaces.
    const QString checkDigitOff = u"SETTING Hälsodeklaration KontrolleraKontrollsiffra FALSE"_s;
    for (const Backend backend : dbtest::kAllBackends) {
        // NewBackendRow adds a row for this backend, so every case below runs once per backend in
        // kAllBackends.
        const auto row = [backend](const char *name) -> QTestData & {
            return dbtest::NewBackendRow(name, backend);
        };
        // The edit adds its dash after eight digits, making ten characters, yet nine digits still
        // get the length message and no search is made.
        row("nine digits: the dash the edit put in does not make a number, no search")
            << QString() << u"197804122"_s << u"Ange personnummer med 10 eller 12 tecken."_s
            << QString();
        row("eleven digits: the length message")
            << QString() << u"19780412238"_s << u"Ange personnummer med 10 eller 12 tecken."_s
            << QString();
        row("ten digits, ten-digit picture: matches the stored twelve")
            << tenDigitPicture << u"7804122385"_s << kFoundText << u"Anna Lindqvist"_s;
        // kCheckDigitText shows the normalised number with the dash the edit inserted; no search
        // is made.
        row("a mistyped digit fails the check digit: no search")
            << QString() << u"197804122386"_s
            << TIdentification::kCheckDigitText.arg(u"19780412-2386"_s) << QString();
        // With the check switched off, the mistyped number is searched and simply not found.
        row("check digit switched off: the search tells nobody was found")
            << checkDigitOff << u"197804122386"_s << notFoundText(u"19780412-2386"_s) << QString();
        row("eight digits, dash, four digits: found as typed")
            << QString() << u"19780412-2385"_s << kFoundText << u"Anna Lindqvist"_s;
        row("twelve digits: dash inserted after the eighth")
            << QString() << u"197804122385"_s << kFoundText << u"Anna Lindqvist"_s;
        row("ten digits: dash after the sixth, matches the stored twelve")
            << QString() << u"7804122385"_s << kFoundText << u"Anna Lindqvist"_s;
        row("picture without dash: dash removed, stored without dash")
            << twelveDigitPicture << u"19480712-5176"_s << kFoundText << u"Sven Nyström"_s;
        row("two stored numbers contain the text")
            << QString() << u"6411032482"_s << kSeveralText << QString();
        row("nobody: the normalised text in the message")
            << QString() << u"199901011230"_s << notFoundText(u"19990101-1230"_s) << QString();
        row("no standard questionnaire, although the patient exists")
            << u"DELETE FROM FIELDCOUNTERS WHERE TABLENAME = 'HALSODEKLARATION'"_s
            << u"19780412-2385"_s << kNoStandardText << QString();
    }
}

void TestIdentification::identification()
{
    QFETCH(Backend, backend);
    QFETCH(QString, setupSql);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(QString, patient);
    KIOSK_FIXTURE(kiosk, backend);
    // A SETTING row writes a setting, and any other non-empty row is run as SQL; both happen
    // before makeWindow, so the window starts with them.
    if (setupSql.startsWith(u"SETTING "_s)) {
        const QStringList setting = setupSql.split(u' ');
        WriteSetting(setting.at(1), setting.at(2), setting.at(3));
    } else if (!setupSql.isEmpty()) {
        kiosk.db().exec(setupSql);
    }
    auto window = kiosk.makeWindow();
    // Typed, so that the edit's picture does to the number what it does for a patient.
    QTest::keyClicks(window->oedit5, typed);
    window->SpeedButton3->click();

    QCOMPARE(window->Label2->text(), message);
    // None of these paths may show a dialog, because messages go only to Label2, and the wait
    // cursor must be gone afterwards.
    QCOMPARE(kiosk.dialogs.shown.size(), 0);
    QVERIFY(!QGuiApplication::overrideCursor());
    const bool found = !patient.isEmpty();
    QCOMPARE(window->PageControl1->currentIndex(), found ? 1 : 0);
    // Once a patient is opened, the search button hides and SpeedButton2 shows instead; after a
    // failed search it is the other way round.
    QCOMPARE(window->SpeedButton3->isVisibleTo(window.get()), !found);
    QCOMPARE(window->SpeedButton2->isVisibleTo(window.get()), found);
    QCOMPARE(window->Label1->text(), patient);
    if (found) {
        // The declaration work goes on in the transaction the search began.
        QVERIFY(window->Database1->InTransaction());
        QCOMPARE(window->standardhalsodeklaration, demojournal::kStandardQuestionnaire);
        // A second search on the questionnaire page does nothing.
        window->oedit5->setText(u"19610228-3469"_s);
        window->SpeedButton3->click();
        QCOMPARE(window->Label1->text(), patient);
    } else if (message != kNoStandardText) {
        // After a failed search the edit's whole text is selected, or the edit is empty, so the
        // patient's next typing replaces the old number.
        QVERIFY(window->oedit5->hasSelectedText() || window->oedit5->text().isEmpty());
        QCOMPARE(window->oedit5->selectedText(), window->oedit5->text());
    }
}

void TestIdentification::returnKeySearches()
{
    KIOSK_FIXTURE(kiosk, Backend::Sqlite);
    auto window = kiosk.makeWindow();
    // The window is shown and exposed so the edit can hold focus and receive the Return key, which
    // must run the same search as SpeedButton3.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->oedit5->setFocus();
    QTest::keyClicks(window->oedit5, u"197804122385"_s);
    QTest::keyClick(window->oedit5, Qt::Key_Return);
    QCOMPARE(window->Label1->text(), u"Anna Lindqvist"_s);
    QCOMPARE(window->PageControl1->currentIndex(), 1);
}

void TestIdentification::counterConnectionLost()
{
    // The counter connection went away (a server restart, say): the search reconnects both
    // connections and finds the patient once, without a message.
    KIOSK_FIXTURE(kiosk, Backend::Sqlite);
    auto window = kiosk.makeWindow();
    // Closing lopnrDatabase stands for the lost counter connection; the search has to open it
    // again instead of reporting an error.
    window->lopnrDatabase->Close();
    window->oedit5->setText(u"197804122385"_s);
    window->SpeedButton3->click();
    QCOMPARE(kiosk.dialogs.shown.size(), 0);
    QVERIFY(window->lopnrDatabase->Connected());
    QCOMPARE(window->PageControl1->currentIndex(), 1);
    QCOMPARE(window->Label2->text(), kFoundText);
}

void TestIdentification::counterConnectionKeepsFailing()
{
    // A server that drops every session reading the counters: the search repeats a bounded
    // number of times, then tells staff that the connection failed.
    KIOSK_FIXTURE(kiosk, Backend::Postgres);
    auto window = kiosk.makeWindow();
    // The kiosk's open transaction has read the table; the search begins a fresh one anyway.
    window->Database1->RollbackTrans();
    // The table is swapped for a view whose WHERE clause calls pg_terminate_backend on its own
    // session, so every read of the counters drops the connection; this works on PostgreSQL only,
    // hence that backend.
    kiosk.db().exec(u"ALTER TABLE FIELDCOUNTERS RENAME TO FIELDCOUNTERS_STORED"_s);
    kiosk.db().exec(u"CREATE VIEW FIELDCOUNTERS AS SELECT * FROM FIELDCOUNTERS_STORED "
                    "WHERE pg_terminate_backend(pg_backend_pid())"_s);
    window->oedit5->setText(u"197804122385"_s);
    window->SpeedButton3->click();

    // The last dialog must be the connection failure; before it, each failed counter read showed a
    // message of its own.
    QVERIFY(!kiosk.dialogs.shown.isEmpty());
    const DialogRecorder::Shown last = kiosk.dialogs.shown.last();
    QVERIFY2(last.text.startsWith(u"Det gick inte att ansluta till databasen "_s),
             qPrintable(last.text));
    int counterFailures = 0;
    for (const auto &shown : std::as_const(kiosk.dialogs.shown))
        counterFailures += shown.text.startsWith(u"Det gick inte att hämta värdet!"_s) ? 1 : 0;
    // The failure message appears once for the first try and once for each of kRepeats repeats:
    // with kRepeats 2 there would be three.
    QCOMPARE(counterFailures, TIdentification::kRepeats + 1);
    QCOMPARE(window->PageControl1->currentIndex(), 0);
    QVERIFY(!QGuiApplication::overrideCursor());

    // Once the server behaves, the next search works.
    kiosk.db().exec(u"DROP VIEW FIELDCOUNTERS"_s);
    kiosk.db().exec(u"ALTER TABLE FIELDCOUNTERS_STORED RENAME TO FIELDCOUNTERS"_s);
    // The edit still holds the number from the failed search, so a click on its own repeats the
    // search.
    window->SpeedButton3->click();
    QCOMPARE(window->PageControl1->currentIndex(), 1);
}

// Registers the class with the test runner; the moc include below is needed because the Q_OBJECT
// class is declared in this .cpp.
VN_REGISTER_TEST(TestIdentification)
#include "tst_identification.moc"
