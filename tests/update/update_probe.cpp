// A program that updates itself as the kiosk does at start: it runs the update check on its own
// file and writes what happened (its version, its parameters, the result and every message) to
// the file named by VN_PROBE_LOG.

#include "db/connectionsetup.h"
#include "toolkit/dialogs.h"
#include "update/tfrmupdateprogram.h"
#include "update/updatecheck.h"
#include "widgets/versionrecord.h"

#include <QApplication>
#include <QFile>

namespace {

void appendToLog(const QString &line)
{
    QFile log(qEnvironmentVariable("VN_PROBE_LOG"));
    if (log.open(QIODevice::Append))
        log.write((line + u'\n').toUtf8());
}

class LoggingPresenter final : public DialogPresenter
{
public:
    int showMessage(DialogKind, const QString &, const QString &text) override
    {
        appendToLog(QStringLiteral("message=") + QString(text).replace(u'\r', u' '));
        return mrOk;
    }
    void showBalloonHint(const QString &, const QString &, QWidget *) override {}
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    SetDialogPresenter(std::make_unique<LoggingPresenter>());
    const std::optional<VersionRecord> record =
        ReadVersionRecord(QCoreApplication::applicationFilePath());
    appendToLog(QStringLiteral("version=") +
                (record ? record->value(QStringLiteral("ProductVersion")) : QString()) +
                QStringLiteral(" arguments=") + QCoreApplication::arguments().mid(1).join(u'|'));
    ResolveStartupPaths(QCoreApplication::arguments());
    TfrmUpdateProgram form;
    SetUpdateProgram(&form);
    QString path;
    const int result = VNCheckForNewExeFile(path);
    appendToLog(QStringLiteral("result=") + QString::number(result));
    return result == kCheckHandedOver ? 1 : 0;
}
