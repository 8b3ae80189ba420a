#include "app/idlereset.h"
#include "app/idlewatch.h"
#include "app/readaloud.h"
#include "app/tfrmhalsodekmain.h"
#include "demo/demojournal.h"
#include "kioskfixture.h"
#include "questionnaire/answerbox.h"
#include "questionnaire/bettfyspanel.h"
#include "standinspeech.h"
#include "testrunner.h"
#include "toolkit/settings.h"
#include "widgets/maskededit.h"

#include <QApplication>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using dbtest::Backend;

namespace {

// Locate, through RowOf, the answer row that is focused and read.
constexpr int kGeneralGroup = 1;
constexpr int kDoctorQuestion = 105;

// The message line's text on the identification page; a first read starts with it.
const QString kPrompt = u"Ange personnummer nedan och tryck Retur eller klicka på knappen med den "
                        u"gröna pilen"_s;

} // namespace

class TestReadAloud : public QObject
{
    Q_OBJECT

private slots:
    void buttonOnlyWithSwedishVoice_data();
    void buttonOnlyWithSwedishVoice();
    void readsPromptAndSecondTapStops();
    void readsFocusedQuestionAndAnswer();
    void stopsWhenPatientLeaves_data();
    void stopsWhenPatientLeaves();
};

void TestReadAloud::buttonOnlyWithSwedishVoice_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("swedishVoice");
    QTest::addColumn<bool>("shown");
    QTest::newRow("voice, no setting") << QString() << true << true;
    QTest::newRow("voice, switched on") << u"TRUE"_s << true << true;
    QTest::newRow("voice, switched off") << u"FALSE"_s << true << false;
    QTest::newRow("no Swedish voice") << QString() << false << false;
}

// The rows cover no setting, TRUE, FALSE and no Swedish voice: only a voice with the setting not
// FALSE shows the button.
void TestReadAloud::buttonOnlyWithSwedishVoice()
{
    QFETCH(QString, setting);
    QFETCH(bool, swedishVoice);
    QFETCH(bool, shown);
    KIOSK_FIXTURE(kiosk, Backend::Sqlite);
    StandInSpeechScope speech(swedishVoice);
    if (!setting.isEmpty())
        WriteSetting(u"Hälsodeklaration"_s, u"Uppläsning"_s, setting);
    auto window = ShownWindow(kiosk);
    QVERIFY(window);
    // Switched off, no engine is asked at all.
    QCOMPARE(speech.engine != nullptr, setting != u"FALSE");
    // A zero wait lets queued events run before the visibility check.
    QTest::qWait(0);
    QTRY_COMPARE(window->ReadAloudButton->isVisible(), shown);
    QCOMPARE(window->ReadAloudButton->accessibleName(), u"Läs upp"_s);

    // Nothing else on the top bar moves for it; the three buttons keep their order.
    Identify(*window, demojournal::kAdultPersonnr);
    QTRY_COMPARE(window->PageControl1->currentIndex(), 1);
    QCOMPARE(window->ReadAloudButton->isVisible(), shown);
    QVERIFY(window->SpeedButton2->isVisible());
    // SpeedButton2 stays left of SpeedButton1 and the button sits in Panel4.
    QVERIFY(window->SpeedButton2->x() < window->SpeedButton1->x());
    QVERIFY(window->ReadAloudButton->parentWidget() == window->Panel4);
    // A hidden button's Click must say nothing, with or without an engine.
    if (!shown) {
        window->ReadAloud->Click();
        QVERIFY(!speech.engine || speech.engine->said.isEmpty());
    }
}

void TestReadAloud::readsPromptAndSecondTapStops()
{
    KIOSK_FIXTURE(kiosk, Backend::Sqlite);
    StandInSpeechScope speech(true);
    auto window = ShownWindow(kiosk);
    QVERIFY(window);
    QTRY_VERIFY(window->ReadAloudButton->isVisible());
    StandInSpeech &engine = *speech.engine;

    window->ReadAloudButton->click();
    QCOMPARE(engine.said.size(), 1);
    QVERIFY(engine.said.first().startsWith(kPrompt));
    // What is said is Label2's text with whitespace collapsed by simplified().
    QCOMPARE(engine.said.first(), window->Label2->text().simplified());
    QVERIFY(engine.Speaking());
    QCOMPARE(window->ReadAloudButton->text(), u"Sluta\nläsa"_s);
    // The tap leaves the focus in the number box.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(window->oedit5));

    window->ReadAloudButton->click();
    // The second tap stops without a new utterance: stops reaches 1 while said keeps one entry.
    QVERIFY(!engine.Speaking());
    QCOMPARE(engine.stops, 1);
    QCOMPARE(engine.said.size(), 1);
    QCOMPARE(window->ReadAloudButton->text(), u"Läs\nupp"_s);

    // Read to its end, the next tap reads again: what the message line says now.
    window->ReadAloudButton->click();
    // Finish ends the utterance as if read to its end; submitting "12" changes Label2 while
    // staying on page 0, so said reaches 3: the prompt twice, then the new line.
    engine.Finish();
    window->oedit5->setText(u"12"_s);
    window->SpeedButton3->click();
    QCOMPARE(window->PageControl1->currentIndex(), 0);
    window->ReadAloudButton->click();
    QCOMPARE(engine.said.size(), 3);
    QCOMPARE(engine.said.last(), window->Label2->text().simplified());
    QVERIFY(!engine.said.last().startsWith(kPrompt));
}

void TestReadAloud::readsFocusedQuestionAndAnswer()
{
    KIOSK_FIXTURE(kiosk, Backend::Sqlite);
    StandInSpeechScope speech(true);
    auto window = ShownWindow(kiosk);
    QVERIFY(window);
    QTRY_VERIFY(window->ReadAloudButton->isVisible());
    StandInSpeech &engine = *speech.engine;
    Identify(*window, demojournal::kAdultPersonnr);
    QTRY_COMPARE(window->PageControl1->currentIndex(), 1);

    TBettFysPanel *doctor = RowOf(*window, kGeneralGroup, kDoctorQuestion);
    QVERIFY(doctor);
    TAnswerBox *box = doctor->LeftComboBox();
    const QString question = box->AccessibleName();
    QVERIFY(!question.isEmpty());
    // An emptied answer makes the read end in the no-answer phrase.
    box->SetText(QString());
    box->setFocus();
    QTRY_VERIFY(QApplication::focusWidget() &&
                (QApplication::focusWidget() == box || box->isAncestorOf(QApplication::focusWidget())));

    window->ReadAloudButton->click();
    QCOMPARE(engine.said.size(), 1);
    QVERIFY2(engine.said.last().startsWith(question.simplified()), qPrintable(engine.said.last()));
    QVERIFY2(engine.said.last().endsWith(u" Inget svar"_s), qPrintable(engine.said.last()));
    window->ReadAloudButton->click();

    // The CR LF inside the answer is read as a single space.
    box->SetText(u"Vårdcentralen\r\nEkdalen"_s);
    window->ReadAloudButton->click();
    QVERIFY2(engine.said.last().startsWith(question.simplified()), qPrintable(engine.said.last()));
    QVERIFY2(engine.said.last().endsWith(u" Vårdcentralen Ekdalen"_s), qPrintable(engine.said.last()));
    // Between question and answer one pause, never a "?." or "..".
    QVERIFY(!engine.said.last().contains(u"?."_s) && !engine.said.last().contains(u".."_s));
    window->ReadAloudButton->click();

    // With no answer box focused, the page's instruction on the message line.
    window->setFocus();
    window->ReadAloudButton->click();
    QCOMPARE(engine.said.last(), window->Label2->text().simplified());
}

void TestReadAloud::stopsWhenPatientLeaves_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("red cross") << u"close"_s;
    QTest::newRow("idle reset") << u"idle"_s;
    QTest::newRow("red cross on the identification page") << u"close on identification"_s;
}

// The last row taps the close button on page 0 with no patient opened; speech must stop there too.
void TestReadAloud::stopsWhenPatientLeaves()
{
    QFETCH(QString, way);
    KIOSK_FIXTURE(kiosk, Backend::Sqlite);
    StandInSpeechScope speech(true);
    auto window = ShownWindow(kiosk);
    QVERIFY(window);
    QTRY_VERIFY(window->ReadAloudButton->isVisible());
    StandInSpeech &engine = *speech.engine;
    if (way != u"close on identification") {
        Identify(*window, demojournal::kAdultPersonnr);
        QTRY_COMPARE(window->PageControl1->currentIndex(), 1);
    }
    window->ReadAloudButton->click();
    QVERIFY(engine.Speaking());

    if (way == u"idle") {
        // ShortIdle lives only in this branch, with the watch timeout cut to 50 ms so the reset
        // comes within the QTRY wait.
        const ShortIdle idle(50ms, 50ms);
        window->IdleWatch->SetTimeout(50ms);
        window->IdleWatch->Start();
        QTRY_COMPARE(window->PageControl1->currentIndex(), 0);
    } else {
        window->SpeedButton1->click();
        QCOMPARE(window->PageControl1->currentIndex(), 0);
    }
    QVERIFY(!engine.Speaking());
    QVERIFY(engine.stops >= 1);
    // The button stays for the next patient.
    QVERIFY(window->ReadAloudButton->isVisible());
}

VN_REGISTER_TEST(TestReadAloud)
#include "tst_readaloud.moc"
