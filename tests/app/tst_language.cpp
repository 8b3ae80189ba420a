/*
 * Tests for the language picker on the identification page. They check its place below the
 * personal-number edit and its four buttons. They check that a chosen language changes the kiosk's
 * texts and writing direction for one patient only: once that patient is done, by the close
 * button, by an idle reset on the questionnaire or by idling before any search, the kiosk is back
 * in Swedish. They also check how a clinic translation file named in the settings is loaded at
 * start. cleanup puts the language back to Swedish and clears the clinic translations, so no test
 * sees another's state.
 */
#include "app/idlereset.h"
#include "app/idlewatch.h"
#include "app/languagepicker.h"
#include "app/tfrmhalsodekmain.h"
#include "app/translationsetting.h"
#include "demo/demojournal.h"
#include "kioskfixture.h"
#include "questionnaire/bettfyspanel.h"
#include "questionnaire/questionnairetranslations.h"
#include "testrunner.h"
#include "toolkit/kiosklanguage.h"
#include "toolkit/settings.h"
#include "widgets/maskededit.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using dbtest::Backend;

namespace {

// The identification prompt expected in Swedish, both at start and after a return by the close
// button or an idle before search.
const QString kSwedishPrompt = u"Ange personnummer nedan och tryck Retur eller klicka på knappen "
                               "med den gröna pilen."_s;

// Where the test's translation file of the questionnaire lies, and what it holds.
QString writeTranslations(const QTemporaryDir &dir, const QByteArray &content)
{
    // An empty return means the file could not be opened or not every byte was written; empty
    // content still succeeds, since writing zero bytes matches a size of zero.
    const QString path = dir.filePath(u"oversattningar.tsv"_s);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return {};
    return path;
}

} // namespace

// The patient's language on the identification page: chosen with a tap, for one patient only.
class TestLanguage final : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test function and every data row, so a language chosen in one row never
    // carries into the next.
    void cleanup()
    {
        SetCurrentLanguage(kSwedishLanguage);
        ClinicTranslations().Clear();
    }

    void pickerBelowTheNumberBox();
    void languageLastsForOnePatient_data();
    void languageLastsForOnePatient();
    void translationFileAtStart_data();
    void translationFileAtStart();
};

// The picker's top, in window coordinates, must be at or below the bottom of oedit5. Each button
// is checked in the order sv, en, ar, fi for its native name and minimum height, and only the
// Swedish one starts checked.
void TestLanguage::pickerBelowTheNumberBox()
{
    KioskFixture kiosk;
    auto window = ShownWindow(kiosk);
    QVERIFY(window);
    TLanguagePicker *picker = window->LanguagePicker;
    QVERIFY(picker && picker->isVisible());
    QVERIFY(picker->mapTo(window.get(), QPoint()).y() >=
            window->oedit5->mapTo(window.get(), QPoint()).y() + window->oedit5->height());
    const QStringList names{u"Svenska"_s, u"English"_s, u"العربية"_s, u"Suomi"_s};
    const QStringList codes{u"sv"_s, u"en"_s, u"ar"_s, u"fi"_s};
    for (qsizetype i = 0; i < codes.size(); ++i) {
        QPushButton *button = picker->Button(codes.at(i));
        QVERIFY(button && button->isVisible());
        QCOMPARE(button->text(), names.at(i));
        QVERIFY(button->height() >= TLanguagePicker::kButtonHeight);
        QCOMPARE(button->isChecked(), i == 0);
    }
}

// Three languages times three ways gives nine rows, named for example "ar, idle reset".
void TestLanguage::languageLastsForOnePatient_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("way");
    const QList<std::pair<QString, QString>> languages{
        {u"en"_s, u"Enter your personal identity number below and press Return or tap the button "
                  "with the green arrow."_s},
        {u"ar"_s, u"أدخل رقمك الشخصي أدناه واضغط على زر الإدخال أو على الزر ذي السهم الأخضر."_s},
        {u"fi"_s, u"Kirjoita henkilötunnuksesi alle ja paina Enter tai kosketa vihreää "
                  "nuolipainiketta."_s}};
    for (const auto &[language, prompt] : languages) {
        for (const QString &way : {u"red cross"_s, u"idle reset"_s, u"idle before search"_s})
            QTest::addRow("%s, %s", qPrintable(language), qPrintable(way))
                << language << prompt << way;
    }
}

void TestLanguage::languageLastsForOnePatient()
{
    QFETCH(QString, language);
    QFETCH(QString, prompt);
    QFETCH(QString, way);
    KioskFixture kiosk;
    auto window = ShownWindow(kiosk);
    QVERIFY(window);

    // A real mouse click, so the button's own signal path picks the language.
    QTest::mouseClick(window->LanguagePicker->Button(language), Qt::LeftButton);
    QCOMPARE(CurrentLanguage(), language);
    QVERIFY(window->LanguagePicker->Button(language)->isChecked());
    QVERIFY(!window->LanguagePicker->Button(kSwedishLanguage)->isChecked());
    QCOMPARE(window->Label2->text(), prompt);
    // Only Arabic turns the window right to left.
    QCOMPARE(window->isRightToLeft(), language == u"ar");
    QVERIFY(window->oedit5->placeholderText() != u"Ange ditt personnummer här"_s);

    // No patient is identified: the idle watch alone, with a 50 ms timeout, must bring the
    // language back to Swedish.
    if (way == u"idle before search") {
        const ShortIdle idle(50ms, 50ms);
        window->IdleWatch->SetTimeout(50ms);
        window->IdleWatch->Start();
        QTRY_COMPARE(CurrentLanguage(), kSwedishLanguage);
    } else {
        // After identification the journal's name in Label1 stays as stored, while Label2 must no
        // longer be the Swedish questionnaire instruction.
        Identify(*window, demojournal::kAdultPersonnr);
        QCOMPARE(window->PageControl1->currentIndex(), 1);
        // The kiosk's own texts in the language, the journal's name untouched.
        QVERIFY(window->Label2->text() !=
                u"Fyll i hälsodeklarationen och tryck på Spara (knappen med blåa disketten på)."_s);
        QCOMPARE(window->Label1->text(), u"Anna Lindqvist"_s);
        QCOMPARE(CurrentLanguage(), language);
        // The close button returns at once, since nothing on the questionnaire was changed.
        if (way == u"red cross") {
            window->SpeedButton1->click();
            QCOMPARE(window->PageControl1->currentIndex(), 0);
        } else {
            // The idle watch, set to 50 ms, takes the window back to the identification page by
            // itself.
            const ShortIdle idle(50ms, 50ms);
            window->IdleWatch->SetTimeout(50ms);
            window->IdleWatch->Start();
            QTRY_COMPARE(window->PageControl1->currentIndex(), 0);
        }
    }

    // The next patient meets the kiosk in Swedish.
    QCOMPARE(CurrentLanguage(), kSwedishLanguage);
    QVERIFY(window->LanguagePicker->Button(kSwedishLanguage)->isChecked());
    QVERIFY(!window->LanguagePicker->Button(language)->isChecked());
    QVERIFY(!window->isRightToLeft());
    QCOMPARE(window->oedit5->placeholderText(), u"Ange ditt personnummer här"_s);
    // Only an idle reset on the questionnaire leaves kIdleClosedText in Label2; the two other ways
    // show the ordinary Swedish prompt.
    if (way == u"red cross" || way == u"idle before search")
        QCOMPARE(window->Label2->text(), kSwedishPrompt);
    else
        QCOMPARE(window->Label2->text(), TfrmHalsoDekMain::kIdleClosedText);
    // None of the three ways may show a message to anyone.
    QVERIFY(kiosk.dialogs.shown.isEmpty());
}

// The good file has a header row naming the columns sv and en; the malformed one has the columns
// swapped. The missing row writes an empty file but then points the setting at a name that does
// not exist. message is a part the staff message must contain, and empty means no message at all.
void TestLanguage::translationFileAtStart_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("missing");
    QTest::addColumn<QString>("message");
    QTest::newRow("good file") << QByteArray("sv\ten\nJa\tYes\n") << false << QString();
    QTest::newRow("malformed") << QByteArray("en\tsv\nYes\tJa\n") << false << u"är felaktig"_s;
    QTest::newRow("missing") << QByteArray() << true << u"kunde inte läsas"_s;
}

void TestLanguage::translationFileAtStart()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, missing);
    QFETCH(QString, message);
    KioskFixture kiosk;
    QTemporaryDir dir;
    QString path = writeTranslations(dir, content);
    QVERIFY(!path.isEmpty());
    // The temporary file is written anyway so the check above holds for every row; only the
    // setting then names another file.
    if (missing)
        path = dir.filePath(u"finns-inte.tsv"_s);
    WriteSetting(kTranslationsSection, kTranslationsValue, path);

    // The window is built but not shown: loading the translations is part of construction.
    auto window = kiosk.makeWindow();
    // The kiosk starts whatever the file: without translations, after one message to staff.
    QVERIFY(!window->closenow);
    if (message.isEmpty()) {
        QVERIFY(kiosk.dialogs.shown.isEmpty());
        // Text looks up the Swedish "Ja" in the en column of the loaded file.
        QCOMPARE(ClinicTranslations().Text(u"Ja"_s, u"en"_s), u"Yes"_s);
    } else {
        QCOMPARE(kiosk.dialogs.shown.size(), 1);
        QVERIFY2(kiosk.dialogs.shown.first().text.contains(message),
                 qPrintable(kiosk.dialogs.shown.first().text));
        // Both failures name the configured path in the message, so staff can find the file.
        QVERIFY(kiosk.dialogs.shown.first().text.contains(path));
        QVERIFY(ClinicTranslations().IsEmpty());
    }
}

VN_REGISTER_TEST(TestLanguage)
#include "tst_language.moc"
