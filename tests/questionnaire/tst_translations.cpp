/*
 * Tests the clinic's tab-separated translation table of questionnaire texts, whose header lists
 * language codes with "sv" first and whose rows map a Swedish text to its translations. It covers
 * parse rules and their error messages, and lookups through the global ClinicTranslations and the
 * current language, with fallback to Swedish. It also covers writing a template that keeps old
 * translations, the coverage of the bundled demo file, and how TAnswerBox keeps its shown text
 * apart from its stored text. The last test answers the demo questionnaire in English and Arabic
 * on each backend, saves it and reads the database back. cleanup resets the global language and
 * table after each test row, so no state passes between rows.
 */
#include "demo/demojournal.h"
#include "pagefixture.h"
#include "questionnaire/answerbox.h"
#include "questionnaire/bettfyspanel.h"
#include "questionnaire/questionnairepage.h"
#include "questionnaire/questionnairetranslations.h"
#include "testrunner.h"
#include "toolkit/kiosklanguage.h"

#include <QFile>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using dbtest::Backend;

namespace {

// Shared table. The "Nej" row has only two cells, so Arabic and Finnish are missing. The diabetes
// question has an empty Arabic cell. The lookup rows use both gaps to show the fallback to
// Swedish.
const QByteArray kFile = "sv\ten\tar\tfi\n"
                         "Ja\tYes\tنعم\tKyllä\n"
                         "Nej\tNo\n"
                         "Har du diabetes?\tDo you have diabetes?\t\tOnko sinulla diabetes?\n";

// Joins every item's shown text with '|', so the number of '|' is one less than the item count. A
// box without items gives an empty string.
QString fromItems(const TAnswerBox *box)
{
    QStringList items;
    for (int i = 0; i < box->Count(); ++i)
        items.append(box->ItemText(i));
    return items.join(u'|');
}

// Matches on the shown text and returns the first match, or -1 when no item shows that text.
int itemOf(const TAnswerBox *box, const QString &text)
{
    for (int i = 0; i < box->Count(); ++i) {
        if (box->ItemText(i) == text)
            return i;
    }
    return -1;
}

} // namespace

// The clinic's translation file of the questionnaire's texts, and a questionnaire answered in
// another language whose answers are stored in Swedish.
class TestTranslations final : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        SetCurrentLanguage(kSwedishLanguage);
        ClinicTranslations().Clear();
    }

    void parse_data();
    void parse();
    void lookup_data();
    void lookup();
    void missingFile();
    void templateKeepsTranslations();
    void demoFileCoversTheDemoQuestionnaire();
    void answerBoxStoresItsOwnText();
    void answeredInAnotherLanguageStoredInSwedish_data();
    void answeredInAnotherLanguageStoredInSwedish();
};

void TestTranslations::parse_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("why");
    // A valid row expects no error, so its expected message is empty.
    QTest::newRow("four languages") << kFile << true << QString();
    QTest::newRow("byte order mark and CRLF")
        << QByteArray("\xEF\xBB\xBFsv\ten\r\nJa\tYes\r\n\r\n") << true << QString();
    // For an invalid row, the expected message is a substring that the parser's error text must
    // contain.
    QTest::newRow("header without sv first") << QByteArray("en\tsv\nYes\tJa\n") << false
                                             << u"rad 1"_s;
    QTest::newRow("header of Swedish alone") << QByteArray("sv\nJa\n") << false << u"rad 1"_s;
    QTest::newRow("language twice") << QByteArray("sv\ten\ten\nJa\tYes\tYes\n") << false
                                    << u"två gånger"_s;
    QTest::newRow("more cells than languages")
        << QByteArray("sv\ten\nJa\tYes\tKyllä\n") << false << u"rad 2 har 3 kolumner"_s;
    QTest::newRow("no Swedish text") << QByteArray("sv\ten\n\tYes\n") << false
                                     << u"rad 2 saknar"_s;
    // The row holds a byte that is not valid UTF-8 on its own.
    QTest::newRow("not UTF-8") << QByteArray("sv\ten\nJ\xE4\tYes\n") << false << u"UTF-8"_s;
    QTest::newRow("empty") << QByteArray() << false << u"saknar raden"_s;
}

void TestTranslations::parse()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, valid);
    QFETCH(QString, why);
    QuestionnaireTranslations translations;
    // Something held before: a failed parse leaves nothing of it.
    QVERIFY(translations.Parse(kFile, nullptr));
    QString error;
    QCOMPARE(translations.Parse(data, &error), valid);
    if (valid) {
        QVERIFY(error.isEmpty());
        QCOMPARE(translations.Languages().first(), u"sv"_s);
        QCOMPARE(translations.Text(u"Ja"_s, u"en"_s), u"Yes"_s);
    } else {
        QVERIFY2(error.contains(why), qPrintable(error));
        QVERIFY(translations.IsEmpty());
        QVERIFY(translations.Languages().isEmpty());
        // Text falls back to the Swedish key when the table is empty.
        QCOMPARE(translations.Text(u"Ja"_s, u"en"_s), u"Ja"_s);
    }
}

void TestTranslations::lookup_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("swedish");
    QTest::addColumn<QString>("shown");
    // Each row is the chosen language, the Swedish key and the text expected on screen.
    QTest::newRow("question in English") << u"en"_s << u"Har du diabetes?"_s
                                         << u"Do you have diabetes?"_s;
    QTest::newRow("answer in Arabic") << u"ar"_s << u"Ja"_s << u"نعم"_s;
    // An empty cell, a missing cell and a text absent from the file all show the Swedish text.
    QTest::newRow("empty cell: Swedish") << u"ar"_s << u"Har du diabetes?"_s
                                         << u"Har du diabetes?"_s;
    QTest::newRow("missing cell: Swedish") << u"fi"_s << u"Nej"_s << u"Nej"_s;
    QTest::newRow("text not in the file: Swedish") << u"en"_s << u"Vet inte"_s << u"Vet inte"_s;
    QTest::newRow("Swedish chosen") << u"sv"_s << u"Ja"_s << u"Ja"_s;
}

void TestTranslations::lookup()
{
    QFETCH(QString, language);
    QFETCH(QString, swedish);
    QFETCH(QString, shown);
    QVERIFY(ClinicTranslations().Parse(kFile, nullptr));
    // The language stays set until cleanup restores Swedish.
    QVERIFY(SetCurrentLanguage(language));
    QCOMPARE(TranslateQuestionnaireText(swedish), shown);
    // Without a file every language shows Swedish.
    ClinicTranslations().Clear();
    QCOMPARE(TranslateQuestionnaireText(swedish), swedish);
}

void TestTranslations::missingFile()
{
    // The temporary directory starts empty, so the file asked for cannot exist.
    QTemporaryDir dir;
    QuestionnaireTranslations translations;
    QString error;
    QVERIFY(!translations.Load(dir.filePath(u"saknas.tsv"_s), &error));
    QVERIFY2(error.contains(u"kunde inte läsas"_s), qPrintable(error));
    QVERIFY(translations.IsEmpty());
}

void TestTranslations::templateKeepsTranslations()
{
    QuestionnaireTranslations kept;
    // The old file holds a language ("de") and a text that the questionnaire no longer asks for.
    QVERIFY(kept.Parse("sv\ten\tde\nJa\tYes\tJa\nBorttagen fråga\tRemoved question\n", nullptr));
    // The questionnaire texts include a duplicate "Ja", a text with a tab in it and one that is
    // only blanks, and the requested languages are sv, en, ar and fi.
    const QByteArray written = QuestionnaireTranslations::Template(
        {u"Ja"_s, u"Ny fråga\tmed tabb"_s, u"Ja"_s, u"  "_s},
        {u"sv"_s, u"en"_s, u"ar"_s, u"fi"_s}, kept);
    QuestionnaireTranslations read;
    QString error;
    QVERIFY2(read.Parse(written, &error), qPrintable(error));
    // The requested languages come first in their order, and then "de", which only the old file
    // had.
    QCOMPARE(read.Languages(),
             QStringList({u"sv"_s, u"en"_s, u"ar"_s, u"fi"_s, u"de"_s}));
    // The questionnaire's texts first, each once; what only the old file knew after them.
    QCOMPARE(read.SwedishTexts(),
             QStringList({u"Ja"_s, u"Ny fråga med tabb"_s, u"Borttagen fråga"_s}));
    // "Ja" keeps its old English and German cells. The new question's tab became a space, so the
    // file's columns stay intact. The blank text was left out.
    QCOMPARE(read.Lookup(u"Ja"_s, u"en"_s), u"Yes"_s);
    QCOMPARE(read.Lookup(u"Ja"_s, u"de"_s), u"Ja"_s);
    // Lookup gives an empty string for an untranslated cell, whereas Text and
    // TranslateQuestionnaireText fall back to Swedish.
    QCOMPARE(read.Lookup(u"Ny fråga med tabb"_s, u"en"_s), QString());
    QCOMPARE(read.Lookup(u"Borttagen fråga"_s, u"en"_s), u"Removed question"_s);
}

void TestTranslations::demoFileCoversTheDemoQuestionnaire()
{
    QFile file(u":/demo/questionnaire-translations.tsv"_s);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QuestionnaireTranslations demo;
    QString error;
    QVERIFY2(demo.Parse(file.readAll(), &error), qPrintable(error));
    QCOMPARE(demo.Languages(), QStringList({u"sv"_s, u"en"_s, u"ar"_s, u"fi"_s}));
    // Every Swedish text must have a non-empty cell in each of the other three languages. Texts
    // that parse as integers, such as years, are skipped.
    for (const QString &text : demo.SwedishTexts()) {
        bool number = false;
        text.toInt(&number);
        if (number)
            continue;
        for (const QString &language : {u"en"_s, u"ar"_s, u"fi"_s})
            QVERIFY2(!demo.Lookup(text, language).isEmpty(),
                     qPrintable(text + u" in "_s + language));
    }
}

void TestTranslations::answerBoxStoresItsOwnText()
{
    TAnswerBox box;
    // The third argument is the text to store. The item added without one stores what it shows.
    box.AddItem(u"Yes"_s, 521, u"Ja"_s);
    box.AddItem(u"No"_s, 522, u"Nej"_s);
    box.AddItem(u"2026"_s, 531);

    // SetStoredText finds the item by its stored text and shows that item's own text.
    box.SetStoredText(u"Nej"_s);
    QCOMPARE(box.Text(), u"No"_s);
    QCOMPARE(box.ItemIndex(), 1);
    QCOMPARE(box.StoredText(), u"Nej"_s);

    box.SetItemIndex(0);
    QCOMPARE(box.StoredText(), u"Ja"_s);
    // The patient types the shown answer: the item, stored in Swedish.
    box.SetText(u"No"_s);
    QCOMPARE(box.StoredText(), u"Nej"_s);
    // A typed text that is no answer is stored as typed, even the Swedish one.
    box.SetText(u"Ja tack"_s);
    QCOMPARE(box.StoredText(), u"Ja tack"_s);
    box.SetText(u"Ja"_s);
    // Typed text is matched against shown texts only, so typing the Swedish "Ja" selects no item
    // and is stored as typed.
    QCOMPARE(box.ItemIndex(), -1);
    QCOMPARE(box.StoredText(), u"Ja"_s);
    // An item without a text of its own stores what it shows.
    box.SetStoredText(u"2026"_s);
    QCOMPARE(box.ItemIndex(), 2);
    QCOMPARE(box.StoredText(), u"2026"_s);
    // A stored text that matches no item selects nothing and is shown unchanged.
    box.SetStoredText(u"Vet ej"_s);
    QCOMPARE(box.ItemIndex(), -1);
    QCOMPARE(box.Text(), u"Vet ej"_s);
}

void TestTranslations::answeredInAnotherLanguageStoredInSwedish_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("yes");
    QTest::addColumn<QString>("daily");
    // Each backend gets one English row and one Arabic row.
    for (const Backend backend : dbtest::kAllBackends) {
        dbtest::NewBackendRow("English", backend)
            << u"en"_s << u"Do you consider yourself healthy?"_s << u"Yes"_s << u"Yes, daily"_s;
        dbtest::NewBackendRow("Arabic", backend)
            << u"ar"_s << u"هل تعتبر نفسك بصحة جيدة؟"_s << u"نعم"_s << u"نعم، يوميًا"_s;
    }
}

void TestTranslations::answeredInAnotherLanguageStoredInSwedish()
{
    QFETCH(Backend, backend);
    QFETCH(QString, language);
    QFETCH(QString, question);
    QFETCH(QString, yes);
    QFETCH(QString, daily);
    PAGE_FIXTURE(f, backend);
    QFile file(u":/demo/questionnaire-translations.tsv"_s);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The demo table and the language are set before the page opens, so the page is built
    // translated.
    QVERIFY(ClinicTranslations().Parse(file.readAll(), nullptr));
    QVERIFY(SetCurrentLanguage(language));
    // Choosing Arabic turns the whole application right-to-left.
    QCOMPARE(QGuiApplication::layoutDirection(),
             language == u"ar" ? Qt::RightToLeft : Qt::LeftToRight);

    f.open(demojournal::kSignedPatient, demojournal::kStandardQuestionnaire);
    // Rows are addressed by the same group and value numbers that the stored() query filters on.
    TBettFysPanel *healthy = f.row(1, 101);
    QVERIFY(healthy);
    QCOMPARE(healthy->Caption(), question);
    QCOMPARE(healthy->isRightToLeft(), language == u"ar");
    // One '|' means the question offers exactly two answers.
    QCOMPARE(fromItems(healthy->LeftComboBox()).count(u'|'), 1);
    QVERIFY(itemOf(healthy->LeftComboBox(), yes) >= 0);
    // The group heading and its column headings too; a year has no translation.
    QVERIFY(f.owner(0)->Caption() != u"Allmänt hälsotillstånd"_s);
    QVERIFY(f.owner(0)->LeftComboBox()->Text() != u"Svar"_s);

    healthy->LeftComboBox()->SetItemIndex(itemOf(healthy->LeftComboBox(), yes));
    // The switch question opens its group by the answer's number, whatever its text.
    TBettFysPanel *allergy = f.ownerOf(f.row(2, 202));
    allergy->LeftComboBox()->SetItemIndex(itemOf(allergy->LeftComboBox(), yes));
    QVERIFY(!allergy->Collapsed());
    TAnswerBox *habit = f.row(9, 902)->LeftComboBox();
    QVERIFY(itemOf(habit, daily) >= 0);
    habit->SetItemIndex(itemOf(habit, daily));
    // Free text typed by the patient has no Swedish form and is stored as typed.
    f.row(2, 205)->LeftComboBox()->SetText(u"Pollen, sneezing"_s);
    f.page().SpeedButton2Click();
    // The page must no longer be marked as modified after the click.
    QVERIFY(!f.page().FModified);

    // Reads the first column's value from the newest PATHALSODEK record, whose number is the
    // highest LOPNR, for one group and value.
    const auto stored = [&f](int grupp, int value) {
        return f.scalar(u"SELECT COL1VALUE FROM PATHALSODEKVALUES WHERE PATHALSODEKLOPNR = "
                        "(SELECT MAX(LOPNR) FROM PATHALSODEK) AND GRUPPLOPNR = %1 AND "
                        "VALUELOPNR = %2"_s.arg(grupp)
                            .arg(value))
            .toString();
    };
    QCOMPARE(stored(1, 101), u"Ja"_s);
    QCOMPARE(stored(2, 201), u"Ja"_s);
    // A default answer shown in the patient's language is stored in Swedish as well.
    QCOMPARE(stored(1, 102), u"Nej"_s);
    QCOMPARE(stored(2, 205), u"Pollen, sneezing"_s);
    // "Yes, daily" or its Arabic form is stored as the Swedish item text.
    QCOMPARE(stored(9, 902), u"Ja, dagligen"_s);

    // Opened again in the language: the Swedish answers show as the patient read them.
    f.open(demojournal::kSignedPatient, demojournal::kStandardQuestionnaire);
    // Reopening shows the patient's language, while the box still holds the Swedish text.
    QCOMPARE(f.row(1, 101)->LeftComboBox()->Text(), yes);
    QCOMPARE(f.row(1, 101)->LeftComboBox()->StoredText(), u"Ja"_s);
    // The group opens again from the stored answer's number.
    QVERIFY(!f.ownerOf(f.row(2, 202))->Collapsed());
    // And in Swedish, as every peer reads them.
    QVERIFY(SetCurrentLanguage(kSwedishLanguage));
    f.open(demojournal::kSignedPatient, demojournal::kStandardQuestionnaire);
    // In Swedish, the stored text and the original caption are shown as they are.
    QCOMPARE(f.row(1, 101)->LeftComboBox()->Text(), u"Ja"_s);
    QCOMPARE(f.row(1, 101)->Caption(), u"Anser du dig vara frisk?"_s);
}

VN_REGISTER_TEST(TestTranslations)
#include "tst_translations.moc"
