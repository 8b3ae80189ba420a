// The signature picture on the capture dialog's full drawing area (575 x 222), the signed
// document of the demo questionnaire, and the save that follows the signature.
// Targets: the crop at most 0.5 ms, the RTF picture at most 1 ms; the document of the demo
// questionnaire's 65 answers with its picture, as the save stores it, at most 5 ms; on
// PostgreSQL the save's work after the signature (answers, document, flag, commit) at most
// 50 ms, without the pause that shows the save.

#include "benchjournal.h"
#include "benchworkstation.h"
#include "questionnaire/answerbox.h"
#include "questionnaire/bettfyspanel.h"
#include "questionnaire/declarationdocument.h"
#include "questionnaire/declarationsaver.h"
#include "questionnaire/flowpanel.h"
#include "signature/richtextdocument.h"
#include "signature/signdeclaration.h"
#include "toolkit/richtextblob.h"
#include "toolkit/settings.h"

#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int kWidth = 575;
constexpr int kHeight = 222;

// A white area with a signature-like scrawl in the default pen colour across its middle.
QImage signedArea(QImage::Format format)
{
    QImage area(kWidth, kHeight, format);
    area.fill(Qt::white);
    const QColor pen(0, 0, 250);
    for (int x = 60; x < 520; ++x) {
        const int y = 111 + int(60.0 * ((x % 90) - 45) / 45.0 * ((x / 90) % 2 ? 1 : -1));
        for (int dy = 0; dy < 2; ++dy)
            area.setPixelColor(x, y + dy, pen);
    }
    return area;
}

void cropSignature(benchmark::State &state, QImage::Format format)
{
    const QImage area = signedArea(format);
    for (auto _ : state) {
        QImage target;
        const bool found = CropSignature(area, target);
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(target);
    }
}

void BM_CropSignatureRgb888(benchmark::State &state)
{
    cropSignature(state, QImage::Format_RGB888);
}

void BM_CropSignatureRgb32(benchmark::State &state)
{
    cropSignature(state, QImage::Format_RGB32);
}

// A picture of the whole area's size: the largest a signature without widening gets.
void BM_BitmapToRtfPicture(benchmark::State &state)
{
    const QImage picture = signedArea(QImage::Format_RGB888);
    for (auto _ : state) {
        QByteArray stream;
        BitmapToRtfPicture(picture, stream);
        benchmark::DoNotOptimize(stream.data());
    }
    state.SetBytesProcessed(state.iterations() * picture.sizeInBytes());
}

QString g_sqliteConnection;
QString g_pgConnection;

// The demo questionnaire's questions under their group headings, in page order.
struct DemoQuestion
{
    QString group;
    int grupp = 0;
    int value = 0;
    QString text;
};

QList<DemoQuestion> demoQuestions()
{
    TVNConnection connection;
    connection.Open(g_sqliteConnection);
    QSqlQuery q(connection.Database());
    q.exec(QStringLiteral("SELECT G.NAMN, V.GRUPPLOPNR, V.LOPNR, V.OVERSKRIFT FROM HALSOVALUES V "
                          "JOIN HALSOGRUPPER G ON G.GRUPPLOPNR = V.GRUPPLOPNR WHERE G.HALSONR = %1 "
                          "ORDER BY G.INDEXNR, V.INDEXNR")
               .arg(demojournal::kStandardQuestionnaire));
    QList<DemoQuestion> questions;
    while (q.next())
        questions.append(
            {q.value(0).toString(), q.value(1).toInt(), q.value(2).toInt(), q.value(3).toString()});
    return questions;
}

// The document as the save builds it for the demo questionnaire's answers, signed in the
// document control as the kiosk signs it: the signed RTF.
QByteArray signedDemoDocument(const QList<DemoQuestion> &questions, TRichTextDocument &control)
{
    TDeclarationDocument document(QStringLiteral("Anna Lindqvist"), QStringLiteral("19780412-2385"),
                                  QDate(2026, 12, 13));
    QList<DeclarationAnswerRow> rows;
    QString group;
    for (const DemoQuestion &question : questions) {
        if (question.group != group)
            document.AddGroup(group = question.group);
        const QString answer = question.value % 3 == 0 ? QStringLiteral("Vårdcentralen Ekdalen")
                                                       : QStringLiteral("Nej");
        document.AddAnswer(question.text, DocumentAnswerText(answer, QString(), false), false,
                           question.value % 7 == 0 ? std::optional<QDate>(QDate(2025, 11, 3))
                                                   : std::nullopt);
        rows.append({question.grupp, question.value, answer, QString()});
    }
    control.LoadRtf(
        document.Finish(QStringLiteral("%patdigisign%"), DeclarationCheckSum(48, 10001, rows)));
    if (!SignDeclaration(control, QStringLiteral("Anna Lindqvist"), QString(), QString()))
        return {};
    return control.SaveRtf();
}

void BM_SignedDemoDocument(benchmark::State &state)
{
    const QList<DemoQuestion> questions = demoQuestions();
    const QImage area = signedArea(QImage::Format_RGB888);
    const CaptureFunction oldCapture =
        SetCaptureFunction([&area](const QString &) { return std::optional<QImage>(area); });
    TRichTextDocument control;
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray rtf = signedDemoDocument(questions, control);
        if (rtf.isEmpty())
            state.SkipWithError("not signed");
        size = rtf.size();
    }
    SetCaptureFunction(oldCapture);
    state.counters["answers"] = static_cast<double>(questions.size());
    state.counters["rtf_bytes"] = static_cast<double>(size);
}

// The signed document compressed and enciphered, as the declaration row stores it.
void BM_StoredDemoDocument(benchmark::State &state)
{
    const QImage area = signedArea(QImage::Format_RGB888);
    const CaptureFunction oldCapture =
        SetCaptureFunction([&area](const QString &) { return std::optional<QImage>(area); });
    TRichTextDocument control;
    const QByteArray rtf = signedDemoDocument(demoQuestions(), control);
    SetCaptureFunction(oldCapture);
    qsizetype stored = 0;
    for (auto _ : state) {
        const QByteArray blob = CopyRichEdittoBlob(rtf, true);
        stored = blob.size();
        benchmark::DoNotOptimize(blob.data());
    }
    state.counters["stored_bytes"] = static_cast<double>(stored);
}

// The page's save with digital signing on, every answer changed, so that each save writes all
// of them and has the declaration signed again. Timed from the moment the capture dialog gives
// its drawing area to the end of the save; `whole_save_ms` adds the document built before it.
void BM_SaveAfterSignature(benchmark::State &state, const QString &connection)
{
    TQuestionnairePage::SetSavePause(std::chrono::milliseconds(0));
    WriteSetting(QStringLiteral("Hälsodeklaration"), QStringLiteral("PatSignDigitalt"),
                 QStringLiteral("TRUE"));
    Workstation ws(connection);
    ws.open(demojournal::kOpenDeclarationPatient);
    TRichTextDocument control;
    SetSignDeclaration([&control](const SignRequest &request, QByteArray *rtf) {
        control.LoadRtf(request.document);
        control.StoreCompressed = true;
        const bool signedAll =
            SignDeclaration(control, request.patientName, request.btext, request.malsman2);
        *rtf = control.SaveRtf();
        return signedAll;
    });
    const QImage area = signedArea(QImage::Format_RGB888);
    QElapsedTimer afterSignature;
    const CaptureFunction oldCapture = SetCaptureFunction([&](const QString &) {
        afterSignature.start();
        return std::optional<QImage>(area);
    });
    int round = 0;
    int written = 0;
    double wholeSaves = 0;
    for (auto _ : state) {
        const QString text = QStringLiteral("Svar %1").arg(++round);
        written = 0;
        for (QWidget *group : ws.page->GroupContainers()) {
            const QList<TBettFysPanel *> rows =
                group->findChildren<TBettFysPanel *>(Qt::FindDirectChildrenOnly);
            // The group's switch question stays, so that the same questions are saved each time.
            for (TBettFysPanel *row : rows.mid(1)) {
                TAnswerBox *box = row->LeftComboBox();
                if (!row->ShallBeSaved())
                    continue;
                const QString before = box->Text();
                if (box->Count() >= 2)
                    box->SetItemIndex(round % 2);
                else if (box->Count() == 0)
                    box->SetText(text);
                written += box->Text() != before ? 1 : 0;
            }
        }
        QElapsedTimer whole;
        whole.start();
        ws.page->SpeedButton2Click();
        wholeSaves += whole.nsecsElapsed() / 1e6;
        state.SetIterationTime(afterSignature.isValid() ? afterSignature.nsecsElapsed() / 1e9
                                                        : 0.0);
        afterSignature.invalidate();
    }
    SetCaptureFunction(oldCapture);
    SetSignDeclaration({});
    TQuestionnairePage::SetSavePause(TQuestionnairePage::kSavePause);
    state.counters["answers_changed"] = written;
    state.counters["whole_save_ms"] =
        state.iterations() ? wholeSaves / static_cast<double>(state.iterations()) : 0.0;
    if (CountingPresenter::shown)
        state.SkipWithError(qPrintable(CountingPresenter::last));
}

} // namespace

BENCHMARK(BM_CropSignatureRgb888)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CropSignatureRgb32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BitmapToRtfPicture)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The pen colour comes from the settings: read them from an empty store of our own.
    QTemporaryDir settings;
    qputenv("VN_REGISTRY_DIR", settings.path().toLocal8Bit());
    SetInstallationKey(InstallationKeyFromFolder(QStringLiteral("C:\\Bench\\")));
    SetDialogPresenter(std::make_unique<CountingPresenter>());

    const BenchJournals journals(QStringLiteral("signature"), LoadDemoJournal);
    g_sqliteConnection = journals.sqliteConnection();
    g_pgConnection = journals.postgresConnection();
    benchmark::RegisterBenchmark("SignedDemoDocument", BM_SignedDemoDocument)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("StoredDemoDocument", BM_StoredDemoDocument)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SaveAfterSignature/SQLite", BM_SaveAfterSignature,
                                 g_sqliteConnection)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    if (!g_pgConnection.isEmpty()) {
        benchmark::RegisterBenchmark("SaveAfterSignature/PostgreSQL", BM_SaveAfterSignature,
                                     g_pgConnection)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
