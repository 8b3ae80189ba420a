// kioskload: many kiosks on one journal at once. Each kiosk is a process of its own running the
// program's own main window (identification, questionnaire page, saving, and signing through the
// capture dialog over a scripted pad); every visit identifies a patient of its own who has no
// declaration yet, answers, saves and signs, so that every visit creates one declaration. The
// fixed pauses for the patient's eyes are left out. The journal is then checked: numbers handed
// out twice, declarations without their full set of answers. The last line of output is one JSON
// object with the figures.
//
//   kioskload --kiosks N --visits V [--think MS] (--pg CONNINFO | --sqlite FILE)
//
// Without --think the kiosks save back to back, all of them sharing this machine's processors
// for their windows as well; --think MS gives each visit a patient's time between the page
// opening and the save (between half and one and a half times MS).

#include "app/identification.h"
#include "app/startuphooks.h"
#include "app/tfrmhalsodekmain.h"
#include "db/datalinkfile.h"
#include "demo/demojournal.h"
#include "demo/pgconninfo.h"
#include "platform/folders.h"
#include "questionnaire/answerbox.h"
#include "questionnaire/bettfyspanel.h"
#include "questionnaire/flowpanel.h"
#include "questionnaire/questionnairepage.h"
#include "signature/padlayer.h"
#include "signature/scriptedpad.h"
#include "signature/tfrmepadsign.h"
#include "toolkit/dialogs.h"
#include "toolkit/settings.h"
#include "widgets/maskededit.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int kUsage = 2;
constexpr int kFailed = 1;

struct Options
{
    int kiosks = 1;
    int visits = 1;
    int thinkMs = 0;
    QString pg;     // libpq conninfo
    QString sqlite; // file
    // Worker mode: one kiosk.
    int worker = -1;
    int firstPatient = 0;
    QString dataLink;
};

const QString kUsageText =
    u"användning: kioskload --kiosks N --visits V [--think MS] (--pg ANSLUTNING | --sqlite FIL)\n"
    "Kör N kiosker mot en journal som har demojournalen, V besök var. ANSLUTNING skrivs som\n"
    "för libpq (\"host=... port=... user=... dbname=...\"). --think ger varje besök en\n"
    "patients tid (i genomsnitt MS millisekunder) mellan att formuläret öppnas och sparandet.\n"_s;

std::optional<Options> parseOptions(const QStringList &args, QString *error)
{
    Options options;
    for (int i = 1; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        const auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args.at(++i);
        };
        std::optional<QString> v;
        if (arg == u"--kiosks" && (v = value()))
            options.kiosks = v->toInt();
        else if (arg == u"--visits" && (v = value()))
            options.visits = v->toInt();
        else if (arg == u"--think" && (v = value()))
            options.thinkMs = v->toInt();
        else if (arg == u"--pg" && (v = value()))
            options.pg = *v;
        else if (arg == u"--sqlite" && (v = value()))
            options.sqlite = *v;
        else if (arg == u"--worker" && (v = value()))
            options.worker = v->toInt();
        else if (arg == u"--first-patient" && (v = value()))
            options.firstPatient = v->toInt();
        else if (arg == u"--datalink" && (v = value()))
            options.dataLink = *v;
        else {
            *error = u"okänt argument: "_s + arg;
            return std::nullopt;
        }
    }
    if (options.worker < 0 && (options.kiosks < 1 || options.visits < 1 || options.thinkMs < 0 ||
                               options.pg.isEmpty() == options.sqlite.isEmpty())) {
        *error = u"ange --kiosks, --visits och en av --pg och --sqlite"_s;
        return std::nullopt;
    }
    return options;
}

// --- the journal, as the tool itself sees it ----------------------------------------------------

class Journal
{
public:
    explicit Journal(const Options &options)
        : m_name(u"kioskload-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        QSqlDatabase db;
        if (!options.pg.isEmpty()) {
            db = QSqlDatabase::addDatabase(u"QPSQL"_s, m_name);
            QString error;
            const auto info = ParsePgConnInfo(options.pg, &error);
            if (!info) {
                m_error = error;
                return;
            }
            ApplyPgConnInfo(db, *info);
            m_initString = u"Provider=PostgreSQL;Data Source=%1%2;Initial Catalog=%3;User ID=%4;"
                           "Password=%5"_s.arg(
                               info->host.isEmpty() ? u"localhost"_s : info->host,
                               info->port > 0 ? u":"_s + QString::number(info->port) : QString(),
                               info->dbname, info->user,
                               // A login without a password would make the kiosk
                               // read the stored one; a server that trusts the
                               // host ignores it.
                               info->password.isEmpty() ? u"kioskload"_s : info->password);
        } else {
            db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_name);
            db.setDatabaseName(options.sqlite);
            m_initString = u"Provider=SQLite;Data Source="_s +
                           QDir::toNativeSeparators(QFileInfo(options.sqlite).absoluteFilePath());
        }
        if (!db.open())
            m_error = db.lastError().text();
    }
    ~Journal()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    Q_DISABLE_COPY_MOVE(Journal)

    QString error() const { return m_error; }
    QString initString() const { return m_initString; }

    QVariant scalar(const QString &sql)
    {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        if (!query.exec(sql) || !query.next()) {
            m_error = query.lastError().text();
            return {};
        }
        return query.value(0);
    }
    bool exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        query.prepare(sql);
        for (const QVariant &value : values)
            query.addBindValue(value);
        if (query.exec())
            return true;
        m_error = query.lastError().text() + u" ("_s + sql + u')';
        return false;
    }
    bool transaction() { return QSqlDatabase::database(m_name, false).transaction(); }
    bool commit() { return QSqlDatabase::database(m_name, false).commit(); }

private:
    QString m_name;
    QString m_error;
    QString m_initString;
};

// A valid twelve-digit personal number of its own for every patient number: a birth date between
// 1940 and 1999 and a serial, with the check digit.
QString personnrOf(int patientnr)
{
    const QDate born = QDate(1940, 1, 1).addDays(patientnr % 21900);
    const int serial = (patientnr / 21900) % 1000;
    const QString digits =
        born.toString(u"yyMMdd"_s) + u"%1"_s.arg(serial, 3, 10, QLatin1Char('0'));
    int sum = 0;
    for (int i = 0; i < digits.size(); ++i) {
        int d = digits.at(i).digitValue() * (i % 2 == 0 ? 2 : 1);
        sum += d > 9 ? d - 9 : d;
    }
    const int check = (10 - sum % 10) % 10;
    return born.toString(u"yyyyMMdd"_s) + u'-' + digits.mid(6) + QString::number(check);
}

// --- one kiosk ---------------------------------------------------------------------------------

// Every message is a failure of the visit; the kiosk answers no and goes on.
class CountingPresenter final : public DialogPresenter
{
public:
    int showMessage(DialogKind, const QString &, const QString &text) override
    {
        shown.append(text);
        return mrNo;
    }
    void showBalloonHint(const QString &, const QString &, QWidget *) override {}
    QStringList shown;
};

const QString kScriptedPadClass = u"{4B10AD00-0001}"_s;

// The capture dialog signs over a scripted pad: one stroke, then OK, as soon as the dialog has
// opened its pad. The dialog makes its pad when it becomes active; the stroke follows as a
// posted call, so that no timer of this tool's own counts as the save's time.
class PadSigner final : public QObject
{
public:
    PadSigner(TfrmePadSign *dialog, TScriptedPad *pad) : QObject(pad), m_dialog(dialog), m_pad(pad)
    {
        QMetaObject::invokeMethod(this, &PadSigner::sign, Qt::QueuedConnection);
    }

private:
    void sign()
    {
        if (!m_dialog->isVisible() || m_pad->openDevice < 0) {
            // Not open yet: look again shortly.
            QTimer::singleShot(1, this, &PadSigner::sign);
            return;
        }
        m_pad->Replay();
        m_dialog->BitBtn2->click();
    }

    TfrmePadSign *m_dialog;
    TScriptedPad *m_pad;
};

void signWithScriptedPad()
{
    SetPadFactory([](QWidget *dialog, QWidget *) {
        auto *scripted = new TScriptedPad(dialog);
        scripted->providers = {{kScriptedPadClass, u"Skriptad padda"_s, 1, true}};
        scripted->reports = {{2000, 3000, 0, false},
                             {2000, 3000, 0, true},
                             {8000, 6000, 0, true},
                             {8000, 6000, 0, false}};
        if (auto *capture = qobject_cast<TfrmePadSign *>(dialog))
            new PadSigner(capture, scripted);
        return static_cast<TGIIEPad *>(scripted);
    });
}

// The processor time this process has used, in nanoseconds (the C library's clock, which on
// Windows counts wall time instead).
qint64 processorTime()
{
    return static_cast<qint64>(std::clock()) * (1000000000 / CLOCKS_PER_SEC);
}

void answerEveryQuestion(TfrmHalsoDekMain &window, int visit)
{
    for (TFlowPanel *container : window.Questionnaire->GroupContainers()) {
        for (auto *row : container->findChildren<TBettFysPanel *>(Qt::FindDirectChildrenOnly)) {
            if (!row->ShallBeSaved())
                continue;
            for (TAnswerBox *box : {row->LeftComboBox(), row->RightComboBox()}) {
                if (box->isHidden() || box->ReadOnly())
                    continue;
                if (box->Count() > 0)
                    box->SetItemIndex((visit + row->ValueLopnr) % box->Count());
                else if (box->PictureMask().isEmpty())
                    box->SetText(u"Svar %1"_s.arg(visit));
            }
        }
    }
}

int runKiosk(const Options &options)
{
    QTextStream out(stdout);
    auto presenter = std::make_unique<CountingPresenter>();
    CountingPresenter *dialogs = presenter.get();
    SetDialogPresenter(std::move(presenter));
    SetExitFunction([](int) {});
    TIdentification::SetSearchPause(0ms);
    TQuestionnairePage::SetSavePause(0ms);
    SetInstallationKey(
        InstallationKeyFromFolder(vn::platform::CurrentFolder() + QDir::separator()));
    WriteSetting(u"DataProvider"_s, u"DefaultDataProvider"_s, options.dataLink);
    WriteSetting(u"Hälsodeklaration"_s, u"PatSignDigitalt"_s, u"TRUE"_s);
    WriteSetting(u"Hälsodeklaration"_s, u"InaktivTid"_s, u"0"_s);
    WriteSetting(u"Hälsodeklaration"_s, u"Skärmtangentbord"_s, u"FALSE"_s);
    // Each kiosk would start a speech service of its own (and its voices) beside the visits.
    WriteSetting(u"Hälsodeklaration"_s, u"Uppläsning"_s, u"FALSE"_s);
    // A kiosk in service chose its pad at its first signing ever; that signing writes the choice
    // into the settings, durably, while the patient waits. These kiosks have chosen theirs.
    WriteSetting(u"ePad"_s, u"BrevDefaultClass"_s, kScriptedPadClass);
    WriteSetting(u"ePad"_s, u"BrevDefaultDeviceNr"_s, u"0"_s);
    signWithScriptedPad();

    auto window = std::make_unique<TfrmHalsoDekMain>(QStringList{u"halsodeklaration"_s});
    window->show();
    QCoreApplication::processEvents();
    if (window->closenow || window->PageControl1->currentIndex() != 0) {
        out << "error start " << dialogs->shown.join(u" | "_s) << '\n';
        return kFailed;
    }
    out << "ready\n";
    out.flush();
    QTextStream(stdin).readLine();

    // Patients of one kiosk take their own times, the same in every run.
    QRandomGenerator thinking(static_cast<quint32>(options.worker) + 1);
    for (int visit = 0; visit < options.visits; ++visit) {
        dialogs->shown.clear();
        const int patientnr = options.firstPatient + visit;
        QElapsedTimer timer;
        window->oedit5->setText(personnrOf(patientnr));
        timer.start();
        qint64 cpu = processorTime();
        window->SpeedButton3->click();
        const qint64 identifyNs = timer.nsecsElapsed();
        const qint64 identifyCpuNs = processorTime() - cpu;
        qint64 saveCpuNs = -1;
        bool ok = window->PageControl1->currentIndex() == 1 &&
                  window->Questionnaire->DeclarationOpen() && dialogs->shown.isEmpty();
        qint64 saveNs = -1;
        if (ok) {
            answerEveryQuestion(*window, visit);
            // A patient's taps are shown as they come; what the answers left to paint and lay
            // out is not the save's.
            QCoreApplication::processEvents();
            if (options.thinkMs > 0) {
                QEventLoop patient;
                QTimer::singleShot(
                    thinking.bounded(options.thinkMs / 2, options.thinkMs * 3 / 2 + 1), &patient,
                    &QEventLoop::quit);
                patient.exec();
            }
            timer.start();
            cpu = processorTime();
            window->SpeedButton2->click();
            saveNs = timer.nsecsElapsed();
            saveCpuNs = processorTime() - cpu;
            ok = window->Label2->text().startsWith(u"Hälsodeklarationen sparad."_s) &&
                 dialogs->shown.isEmpty();
        }
        out << "visit " << patientnr << ' ' << (ok ? "ok" : "failed") << ' ' << identifyNs << ' '
            << saveNs << ' ' << identifyCpuNs << ' ' << saveCpuNs;
        if (!ok)
            out << ' ' << window->Label2->text().replace(u'\r', u' ').replace(u'\n', u' ') << " | "
                << dialogs->shown.join(u" | "_s).replace(u'\r', u' ').replace(u'\n', u' ');
        out << '\n';
        out.flush();
        window->SpeedButton1->click();
        // Taps of the close button in quick succession are the staff's exit gesture.
        window->Timer3->stop();
        window->klickatpostang = 0;
        QCoreApplication::processEvents();
    }
    window.reset();
    return 0;
}

// --- the run -----------------------------------------------------------------------------------

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype index = std::clamp<qsizetype>(
        static_cast<qsizetype>(std::ceil(p * values.size())) - 1, 0, values.size() - 1);
    return values.at(index);
}

int runLoad(const Options &options, const QString &program)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    Journal journal(options);
    if (!journal.error().isEmpty()) {
        err << "Journalen kunde inte öppnas: " << journal.error() << '\n';
        return kFailed;
    }
    const int questions =
        journal
            .scalar(u"SELECT COUNT(*) FROM HALSOVALUES v JOIN HALSOGRUPPER g ON g.GRUPPLOPNR = "
                    "v.GRUPPLOPNR WHERE g.AKTIV = 'T' AND g.HALSONR = %1"_s.arg(
                        demojournal::kStandardQuestionnaire))
            .toInt();
    if (questions == 0) {
        err << "Journalen har inte demojournalens standardformulär. " << journal.error() << '\n';
        return kFailed;
    }

    // Patients of their own, registered, without a declaration.
    const int total = options.kiosks * options.visits;
    const int firstPatient =
        std::max(journal.scalar(u"SELECT COALESCE(MAX(PATIENTNR), 0) FROM KUNDER"_s).toInt(),
                 900000) +
        1;
    const int firstRegistration =
        journal.scalar(u"SELECT COALESCE(MAX(LOPNR), 0) FROM PATREG"_s).toInt() + 1;
    journal.transaction();
    for (int i = 0; i < total; ++i) {
        const int patientnr = firstPatient + i;
        const QString personnr = personnrOf(patientnr);
        if (!journal.exec(
                u"INSERT INTO KUNDER (PATIENTNR, PERSONNR, F_RNAMN, EFTERNAMN, "
                "FODELSEDAG) VALUES (?, ?, ?, ?, ?)"_s,
                {patientnr, personnr, u"Last"_s, u"Patient %1"_s.arg(patientnr),
                 QDateTime(QDate::fromString(personnr.left(8), u"yyyyMMdd"_s), QTime(0, 0))
                     .toString(u"yyyy-MM-dd HH:mm:ss"_s)}) ||
            !journal.exec(u"INSERT INTO PATREG (PATIENTNR, LOPNR, ORTODONTIST) VALUES (?, ?, 1)"_s,
                          {patientnr, firstRegistration + i})) {
            err << "Patienterna kunde inte läggas in: " << journal.error() << '\n';
            return kFailed;
        }
    }
    journal.commit();

    // One folder per kiosk: its settings, its data-link file, its own data.
    QTemporaryDir dir;
    std::vector<std::unique_ptr<QProcess>> kiosks;
    for (int k = 0; k < options.kiosks; ++k) {
        const QString home = dir.filePath(u"kiosk%1"_s.arg(k));
        const QString links = home + u"/common/System/Ole DB/Data Links"_s;
        QDir().mkpath(links);
        QString error;
        if (!WriteDataLinkFile(links + u"/Journal.udl"_s, journal.initString(), &error)) {
            err << error << '\n';
            return kFailed;
        }
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"VN_REGISTRY_DIR"_s, home + u"/registry"_s);
        env.insert(u"VN_COMMON_FILES_DIR"_s, home + u"/common"_s);
        env.insert(u"XDG_DATA_HOME"_s, home + u"/data"_s);
        env.insert(u"XDG_RUNTIME_DIR"_s, home);
        if (!env.contains(u"QT_QPA_PLATFORM"_s))
            env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(home);
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->start(program, {u"--worker"_s, QString::number(k), u"--visits"_s,
                                 QString::number(options.visits), u"--think"_s,
                                 QString::number(options.thinkMs), u"--first-patient"_s,
                                 QString::number(firstPatient + k * options.visits),
                                 u"--datalink"_s, u"Journal.udl"_s});
        kiosks.push_back(std::move(process));
    }
    // Every kiosk up and connected; then all start at once.
    for (auto &process : kiosks) {
        while (!process->canReadLine()) {
            if (process->state() == QProcess::NotRunning) {
                err << "En kiosk startade inte: " << process->readAllStandardError()
                    << process->readAllStandardOutput() << '\n';
                return kFailed;
            }
            process->waitForReadyRead(1000);
        }
        const QByteArray line = process->readLine().trimmed();
        if (line != "ready") {
            err << "En kiosk startade inte: " << line << '\n';
            return kFailed;
        }
    }
    QElapsedTimer wall;
    wall.start();
    // Written out at once: QProcess would otherwise hold each line until it waits for that
    // process, and the kiosks would run one after the other.
    for (auto &process : kiosks)
        process->write("go\n");
    for (auto &process : kiosks)
        process->waitForBytesWritten(10000);

    QList<double> identify;
    QList<double> save;
    QList<double> identifyCpu;
    QList<double> saveCpu;
    int completed = 0;
    int failures = 0;
    for (auto &process : kiosks) {
        process->waitForFinished(-1);
        const QList<QByteArray> lines = process->readAllStandardOutput().split('\n');
        int visits = 0;
        for (const QByteArray &line : lines) {
            if (!line.startsWith("visit "))
                continue;
            ++visits;
            const QList<QByteArray> parts = line.split(' ');
            if (parts.value(2) == "ok") {
                ++completed;
                identify.append(parts.value(3).toLongLong() / 1e6);
                save.append(parts.value(4).toLongLong() / 1e6);
                identifyCpu.append(parts.value(5).toLongLong() / 1e6);
                saveCpu.append(parts.value(6).toLongLong() / 1e6);
            } else {
                ++failures;
                err << line << '\n';
            }
        }
        failures += options.visits - visits;
        if (process->exitCode() != 0)
            err << process->readAllStandardError() << '\n';
    }
    const double seconds = wall.elapsed() / 1000.0;

    // The journal, row by row: every number once, every declaration of the run with one answer
    // row per question.
    const QString runPatients =
        u"PATIENTNR BETWEEN %1 AND %2"_s.arg(firstPatient).arg(firstPatient + total - 1);
    const int duplicates =
        journal
            .scalar(u"SELECT COUNT(*) FROM (SELECT LOPNR FROM PATHALSODEK GROUP BY LOPNR "
                    "HAVING COUNT(*) > 1) d"_s)
            .toInt();
    const int declarations =
        journal.scalar(u"SELECT COUNT(*) FROM PATHALSODEK WHERE "_s + runPatients).toInt();
    const int partial =
        journal
            .scalar(u"SELECT COUNT(*) FROM PATHALSODEK h WHERE h."_s + runPatients +
                    u" AND (SELECT COUNT(*) FROM PATHALSODEKVALUES v WHERE v.PATHALSODEKLOPNR = "
                    "h.LOPNR) <> %1"_s.arg(questions))
            .toInt();
    const int unsigned_ = journal
                              .scalar(u"SELECT COUNT(*) FROM PATHALSODEK WHERE "_s + runPatients +
                                      u" AND (PATDIGISIGN IS NULL OR PATDIGISIGN <> 'T')"_s)
                              .toInt();

    out << "kiosker " << options.kiosks << ", besök " << completed << " av " << total << " på "
        << seconds << " s; deklarationer " << declarations << ", osignerade " << unsigned_ << '\n';
    // Wall time includes waiting for the processor that the other kiosks on this machine use;
    // the processor time of the kiosk itself tells the two apart.
    out << "kioskens egen processortid, median: identifiering " << percentile(identifyCpu, 0.5)
        << " ms, sparande " << percentile(saveCpu, 0.5) << " ms\n";
    QJsonObject result{{u"kiosks"_s, options.kiosks},
                       {u"visits"_s, completed},
                       {u"think_ms"_s, options.thinkMs},
                       {u"failures"_s, failures},
                       {u"duplicates"_s, duplicates},
                       {u"partial"_s, partial},
                       {u"identify_p50_ms"_s, std::round(percentile(identify, 0.5) * 10) / 10},
                       {u"identify_p99_ms"_s, std::round(percentile(identify, 0.99) * 10) / 10},
                       {u"save_p50_ms"_s, std::round(percentile(save, 0.5) * 10) / 10},
                       {u"save_p99_ms"_s, std::round(percentile(save, 0.99) * 10) / 10}};
    out << QJsonDocument(result).toJson(QJsonDocument::Compact) << '\n';
    return failures == 0 && duplicates == 0 && partial == 0 ? 0 : kFailed;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QString error;
    const auto options = parseOptions(app.arguments(), &error);
    if (!options) {
        QTextStream(stderr) << error << '\n' << kUsageText;
        return kUsage;
    }
    if (options->worker >= 0)
        return runKiosk(*options);
    return runLoad(*options, QCoreApplication::applicationFilePath());
}
