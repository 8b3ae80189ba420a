#include "update/replacefile.h"

#include "db/connectionsetup.h"
#include "platform/launch.h"
#include "progress/progresswindow.h"
#include "toolkit/ansitext.h"
#include "toolkit/cipherkeys.h"
#include "toolkit/dialogs.h"
#include "toolkit/textcipher.h"
#include "toolkit/vennictools.h"
#include "update/failedattempts.h"
#include "update/programcheck.h"
#include "update/restartscript.h"
#include "update/tfrmupdateprogram.h"
#include "update/versionnumbers.h"
#include "widgets/versionrecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>
#include <QTimer>
#include <cstdlib>
#include <stdexcept>

namespace {

const QString kRestarting = QStringLiteral("RESTARTING=1");

ImmediateExit &immediateExit()
{
    static ImmediateExit exit;
    return exit;
}

void exitAtOnce(int code)
{
    if (immediateExit())
        immediateExit()(code);
    else
        std::_Exit(code);
}

bool sameFileName(const QString &a, const QString &b)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(a))
               .compare(QDir::cleanPath(QDir::fromNativeSeparators(b)), Qt::CaseInsensitive) == 0;
}

// A parameter that double quotes cannot carry whole: the quote would end the word early, and a
// line break would end the batch file's line.
bool quotable(const QString &parameter)
{
    return !parameter.contains(u'"') && !parameter.contains(u'\r') && !parameter.contains(u'\n') &&
           !parameter.contains(QChar(0));
}

// The suite folder when it exists as a folder of its own; empty otherwise, so that no file name
// ever becomes a bare name in the working folder, where the running program may live.
QString usableSuiteFolder()
{
    const QString folder = Toolkit().SuiteFolder;
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder) || !QFileInfo(folder).isDir())
        return {};
    return folder;
}

// Writes the checked program to `path` whole or not at all, then reads it back: only the
// program that was checked may stay there.
bool writeChecked(const QString &path, const CheckedProgram &checked, qint64 offeredVersion)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                        QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                        QFileDevice::ExeOther);
    if (file.write(checked.program) != checked.program.size() || !file.commit())
        return false;
    if (RecheckWrittenProgram(path, checked, offeredVersion))
        return true;
    QFile::remove(path);
    return false;
}

// The batch way: the new file beside the running suite copy, and the script that puts it in
// place once the process has ended. False, with nothing left behind, when any step fails.
bool startReplacementScript(const QString &suiteFolder, const QString &name,
                            const QString &parameters, const CheckedProgram &checked,
                            qint64 offeredVersion)
{
    const QString newFile = suiteFolder + QStringLiteral("new_") + name;
    QString folder;
    try {
        const bool batch = vn::platform::RestartScript() == vn::platform::RestartScriptKind::Batch;
        const QString tempFolder = GetTempFolder();
        if (!writeChecked(newFile, checked, offeredVersion))
            return false;
        folder = MakePrivateFolder(tempFolder);
        if (!folder.isEmpty()) {
            const QString script =
                QDir(folder).filePath(QStringLiteral("VN_Restart_") + name +
                                      (batch ? QStringLiteral(".bat") : QStringLiteral(".sh")));
            const QByteArray text =
                batch ? RestartBatchFile(suiteFolder, Toolkit().StartFolder, name, parameters)
                      : RestartShellScript(suiteFolder, Toolkit().StartFolder, name, parameters,
                                           vn::platform::CurrentProcessId(), folder);
            if (WritePrivateFile(script, text) &&
                vn::platform::StartRestartScript(script, tempFolder))
                return true;
        }
    } catch (const std::exception &) {
        // What follows is the same as for any other failure.
    }
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
    QFile::remove(newFile);
    return false;
}

// The version text of the program a received file would replace.
QString installedVersion(const QString &target, bool targetIsRunning)
{
    const QString path = targetIsRunning ? RunningProgramPath() : target;
    const std::optional<VersionRecord> record = ReadVersionRecord(path);
    return record ? record->value(QStringLiteral("ProductVersion")) : QString();
}

} // namespace

QString RunningProgramPath()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
}

ImmediateExit SetImmediateExit(ImmediateExit exit)
{
    return std::exchange(immediateExit(), std::move(exit));
}

bool IsRestart(const QStringList &parameters)
{
    return parameters.contains(kRestarting, Qt::CaseInsensitive);
}

QString BuildRestartParameters(const QStringList &parameters, const QString &loginUserName,
                               const QString &loginPassword, const TextCipher &cipher)
{
    QString text;
    for (const QString &parameter : parameters) {
        if (quotable(parameter))
            text += QStringLiteral(" \"") + parameter + u'"';
    }
    // A restarted copy passes its own on; the parameter never grows with each round.
    if (!IsRestart(parameters))
        text += QStringLiteral(" \"") + kRestarting + u'"';
    const auto appendEnciphered = [&](const QString &key, const QString &value) {
        if (value.isEmpty() || text.toUpper().contains(key))
            return;
        text += QStringLiteral(" \"") + key +
                QString::fromLatin1(cipher.EncryptString(vn::ToAnsi(value))) + u'"';
    };
    appendEnciphered(QStringLiteral("ENCRYPTEDUSNAME="), loginUserName);
    appendEnciphered(QStringLiteral("ENCRYPTEDPWORD="), loginPassword);
    return text;
}

QString BuildRestartParameters()
{
    const TextCipher fallback(CredentialKey());
    const TextCipher *cipher = CredentialCipher() ? CredentialCipher() : &fallback;
    return BuildRestartParameters(QCoreApplication::arguments().mid(1), VennicUser().LoginUserName,
                                  VennicUser().LoginPassword, *cipher);
}

bool StartSuiteCopy(const QString &parameters)
{
    const QString program = Toolkit().SuiteFolder + QFileInfo(RunningProgramPath()).fileName();
    return vn::platform::StartProgram(program, parameters, Toolkit().StartFolder, false);
}

HandOver HandOverToSuiteCopy(const QString &parameters)
{
    const QString running = RunningProgramPath();
    const QString suiteFolder = usableSuiteFolder();
    const QString copy = suiteFolder + QFileInfo(running).fileName();
    if (suiteFolder.isEmpty() || sameFileName(copy, running))
        return HandOver::NotAllowed;
    if (IsRestart(QCoreApplication::arguments().mid(1)) &&
        PlainVersionNumber(copy) == PlainVersionNumber(running))
        return HandOver::NotAllowed;
    return StartSuiteCopy(parameters) ? HandOver::Started : HandOver::Failed;
}

void TellNotStored(const QString &name, const QString &reason)
{
    const QString suiteFolder =
        Toolkit().SuiteFolder.isEmpty() ? SuiteFolderPath() : Toolkit().SuiteFolder;
    QString text =
        Translate(QStringLiteral("Det fanns en ny version av")) + u' ' + name + u' ' +
        Translate(QStringLiteral("tillgänglig. Den gick dock inte att spara ner i katalogen ")) +
        u'\r' + suiteFolder + u'!';
    if (!reason.isEmpty())
        text += QStringLiteral("\r\r") + reason;
    ShowInfo(text);
}

void PlaceReceivedFile(TfrmUpdateProgram &form, QByteArray payload)
{
    UpdateState &state = form.State;
    form.UpdateTimer->stop();
    const QString parameters = BuildRestartParameters();

    QString error;
    const TextCipher fallback(CredentialKey());
    const TextCipher *cipher = CredentialCipher() ? CredentialCipher() : &fallback;
    std::optional<QByteArray> file = cipher->DecryptBytes(std::move(payload), &error);
    if (!file) {
        // Nothing else would end the check's wait for the file.
        state.DownloadFailed = true;
        throw std::runtime_error(error.toStdString());
    }

    const QString name = QFileInfo(state.TargetFile).fileName();
    const qint64 offered = state.OfferedVersion;
    const QString running = RunningProgramPath();
    const bool targetIsRunning = sameFileName(state.TargetFile, running);
    const auto notStored = [&](const QString &reason, bool remember) {
        if (remember)
            RecordFailedAttempt(name, offered);
        TellNotStored(name, reason);
        state.DownloadResult = 2;
    };

    const QString suiteFolder = usableSuiteFolder();
    if (suiteFolder.isEmpty()) {
        notStored({}, true);
        return;
    }
    const CheckedProgram checked = CheckReceivedProgram(
        std::move(*file), name,
        {offered, installedVersion(state.TargetFile, targetIsRunning), ReadTrustedUpdateKeys()});
    if (!checked.accepted()) {
        // Refusing what the publisher did not sign, or an old version, is no failed attempt:
        // the version the publisher signs may still come.
        notStored(checked.reason, checked.verdict == CheckedProgram::Verdict::NotWhole);
        return;
    }

    const QString suiteCopy = suiteFolder + name;
    if (targetIsRunning && sameFileName(state.TargetFile, suiteCopy)) {
        ShowProgressWindow(QStringLiteral("Startar ny version"),
                           Translate(QStringLiteral("Startar ny version av")) + u' ' + name +
                               QStringLiteral(". ") + Translate(QStringLiteral("Vänta")) +
                               Translate(QStringLiteral("...")));
        // Counted before the process ends: the next start tells whether the replacement took.
        RecordFailedAttempt(name, offered);
        if (startReplacementScript(suiteFolder, name, parameters, checked, offered)) {
            exitAtOnce(0);
            return;
        }
        CloseProgressWindow();
        // The suite copy is the running program: starting it again would only repeat this.
        TellNotStored(name);
        state.DownloadResult = 2;
        return;
    }

    const bool written = writeChecked(suiteCopy, checked, offered);
    if (!written)
        RecordFailedAttempt(name, offered);
    QThread::msleep(100);
    if (!QFileInfo::exists(suiteCopy)) {
        notStored({}, false);
        return;
    }
    if (!targetIsRunning) {
        // An older suite copy is still the one to use.
        state.DownloadResult = 3;
        return;
    }
    // An older suite copy may still take over when the new one could not be written.
    switch (HandOverToSuiteCopy(parameters)) {
    case HandOver::Started:
        state.DownloadResult = 1;
        return;
    case HandOver::NotAllowed:
        TellNotStored(name);
        break;
    case HandOver::Failed:
        if (written)
            RecordFailedAttempt(name, offered);
        TellNotStored(name, Translate(QStringLiteral("Den nya versionen gick inte att starta.")));
        break;
    }
    state.DownloadResult = 2;
}
