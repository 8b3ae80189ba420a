#include "update/replacefile.h"

#include "db/connectionsetup.h"
#include "platform/folders.h"
#include "platform/launch.h"
#include "progress/progresswindow.h"
#include "toolkit/ansitext.h"
#include "toolkit/cipherkeys.h"
#include "toolkit/dialogs.h"
#include "toolkit/settings.h"
#include "toolkit/textcipher.h"
#include "toolkit/vennictools.h"
#include "update/tfrmupdateprogram.h"
#include "update/versionnumbers.h"
#include "widgets/versionrecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <cstdlib>
#include <stdexcept>

namespace {

const QString kSection = QStringLiteral("Uppdatering");

// Windows-1252 bytes 0x80 to 0xFF in code page 850.
constexpr unsigned char kAnsiToOem[128] = {
    0x3F, 0x3F, 0x3F, 0x9F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0xFF, 0xAD, 0xBD, 0x9C, 0xCF, 0xBE, 0xDD, 0xF5, 0xF9, 0xB8, 0xA6, 0xAE, 0xAA, 0xF0, 0xA9, 0xEE,
    0xF8, 0xF1, 0xFD, 0xFC, 0xEF, 0xE6, 0xF4, 0xFA, 0xF7, 0xFB, 0xA7, 0xAF, 0xAC, 0xAB, 0xF3, 0xA8,
    0xB7, 0xB5, 0xB6, 0xC7, 0x8E, 0x8F, 0x92, 0x80, 0xD4, 0x90, 0xD2, 0xD3, 0xDE, 0xD6, 0xD7, 0xD8,
    0xD1, 0xA5, 0xE3, 0xE0, 0xE2, 0xE5, 0x99, 0x9E, 0x9D, 0xEB, 0xE9, 0xEA, 0x9A, 0xED, 0xE8, 0xE1,
    0x85, 0xA0, 0x83, 0xC6, 0x84, 0x86, 0x91, 0x87, 0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B,
    0xD0, 0xA4, 0x95, 0xA2, 0x93, 0xE4, 0x94, 0xF6, 0x9B, 0x97, 0xA3, 0x96, 0x81, 0xEC, 0xE7, 0x98,
};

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

// Replaces `path` by `bytes`: the old file goes first, as a locked or read-only one makes the
// write fail. The new file may be run.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.close();
        return false;
    }
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                        QFileDevice::ExeOther);
    return file.flush();
}

QString shellQuoted(const QString &word)
{
    QString quoted = word;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

template <typename T>
std::optional<T> readAt(QByteArrayView image, qsizetype offset, bool littleEndian = true)
{
    if (offset < 0 || offset + qsizetype(sizeof(T)) > image.size())
        return std::nullopt;
    return littleEndian ? qFromLittleEndian<T>(image.data() + offset)
                        : qFromBigEndian<T>(image.data() + offset);
}

// Every section's bytes lie inside the image.
bool wholePe(QByteArrayView image)
{
    const auto peAt = readAt<quint32>(image, 0x3C);
    if (!image.startsWith("MZ") || !peAt || readAt<quint32>(image, *peAt) != 0x00004550u)
        return false;
    const auto sections = readAt<quint16>(image, *peAt + 6);
    const auto optionalSize = readAt<quint16>(image, *peAt + 20);
    if (!sections || !optionalSize)
        return false;
    const qsizetype table = qsizetype(*peAt) + 24 + *optionalSize;
    for (int i = 0; i < *sections; ++i) {
        const auto rawSize = readAt<quint32>(image, table + 40 * i + 16);
        const auto rawAt = readAt<quint32>(image, table + 40 * i + 20);
        if (!rawSize || !rawAt || qint64(*rawAt) + *rawSize > image.size())
            return false;
    }
    return true;
}

// Every segment and section with bytes in the file lies inside the image (64-bit ELF, as the
// kiosk is built).
bool wholeElf(QByteArrayView image)
{
    if (!image.startsWith("\x7f"
                          "ELF") ||
        image.size() < 64 || image[4] != 2)
        return false;
    const bool little = image[5] == 1;
    const auto phoff = readAt<quint64>(image, 0x20, little);
    const auto shoff = readAt<quint64>(image, 0x28, little);
    const auto phentsize = readAt<quint16>(image, 0x36, little);
    const auto phnum = readAt<quint16>(image, 0x38, little);
    const auto shentsize = readAt<quint16>(image, 0x3A, little);
    const auto shnum = readAt<quint16>(image, 0x3C, little);
    if (!phoff || !shoff || !phentsize || !phnum || !shentsize || !shnum)
        return false;
    const auto inside = [&image](quint64 offset, quint64 size) {
        return offset <= quint64(image.size()) && size <= quint64(image.size()) - offset;
    };
    if (!inside(*phoff, quint64(*phentsize) * *phnum) ||
        !inside(*shoff, quint64(*shentsize) * *shnum))
        return false;
    for (quint16 i = 0; i < *phnum; ++i) {
        const qsizetype at = qsizetype(*phoff + quint64(i) * *phentsize);
        const auto offset = readAt<quint64>(image, at + 8, little);
        const auto size = readAt<quint64>(image, at + 32, little);
        if (!offset || !size || !inside(*offset, *size))
            return false;
    }
    constexpr quint32 kNoBits = 8;
    for (quint16 i = 0; i < *shnum; ++i) {
        const qsizetype at = qsizetype(*shoff + quint64(i) * *shentsize);
        const auto type = readAt<quint32>(image, at + 4, little);
        const auto offset = readAt<quint64>(image, at + 24, little);
        const auto size = readAt<quint64>(image, at + 32, little);
        if (!type || !offset || !size || (*type != kNoBits && !inside(*offset, *size)))
            return false;
    }
    return true;
}

QString notStoredText(const QString &name, const QString &suiteFolder)
{
    return Translate(QStringLiteral("Det fanns en ny version av")) + u' ' + name + u' ' +
           Translate(QStringLiteral("tillgänglig. Den gick dock inte att spara ner i katalogen ")) +
           u'\r' + suiteFolder + u'!';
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

QString BuildRestartParameters(const QStringList &parameters, const QString &loginUserName,
                               const QString &loginPassword, const TextCipher &cipher)
{
    QString text;
    for (const QString &parameter : parameters)
        text += QStringLiteral(" \"") + parameter + u'"';
    text += QStringLiteral(" \"RESTARTING=1\"");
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

QString GetTempFolder()
{
    const QString folder = vn::platform::TempFolder();
    if (folder.isEmpty())
        throw std::runtime_error("Unable to generate temporary path");
    return folder + QDir::separator();
}

QByteArray ConvertToOem(QByteArrayView ansi)
{
    QByteArray oem(ansi.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < ansi.size(); ++i) {
        const auto c = static_cast<unsigned char>(ansi[i]);
        oem[i] = static_cast<char>(c < 0x80 ? c : kAnsiToOem[c - 0x80]);
    }
    return oem;
}

QByteArray RestartBatchFile(const QString &suiteFolder, const QString &startFolder,
                            const QString &name, const QString &parameters)
{
    const QByteArray crlf("\r\n");
    const QByteArray nameBytes = vn::ToAnsi(name);
    QByteArray batch;
    batch += "@echo off" + crlf;
    batch += "PING 10.0.0.0 -n 1 -w 3000 >NUL" + crlf;
    batch += vn::ToAnsi(suiteFolder.left(2)) + crlf;
    batch += "cd \"" + ConvertToOem(vn::ToAnsi(suiteFolder)) + '"' + crlf;
    batch += "erase " + nameBytes + crlf;
    batch += "ren new_" + nameBytes + ' ' + nameBytes + crlf;
    batch += "start /D \"" + ConvertToOem(vn::ToAnsi(startFolder)) + "\" " + nameBytes + ' ' +
             ConvertToOem(vn::ToAnsi(parameters)) + crlf;
    return batch;
}

QByteArray RestartShellScript(const QString &suiteFolder, const QString &startFolder,
                              const QString &name, const QString &parameters, qint64 processId)
{
    QStringList words;
    for (const QString &word : QProcess::splitCommand(parameters))
        words.append(shellQuoted(word));
    const QString suite = QDir::fromNativeSeparators(suiteFolder);
    QString script;
    script += QStringLiteral("#!/bin/sh\n");
    script +=
        QStringLiteral("# Replaces the kiosk by the version it received, once it has ended.\n");
    script += QStringLiteral("i=0\nwhile kill -0 %1 2>/dev/null && [ $i -lt 300 ]; do sleep 0.1; "
                             "i=$((i+1)); done\n")
                  .arg(processId);
    script += QStringLiteral("cd ") + shellQuoted(suite) + QStringLiteral(" || exit 1\n");
    script += QStringLiteral("mv -f ") + shellQuoted(QStringLiteral("new_") + name) + u' ' +
              shellQuoted(name) + u'\n';
    script += QStringLiteral("chmod +x ") + shellQuoted(name) + u'\n';
    script += QStringLiteral("cd ") + shellQuoted(QDir::fromNativeSeparators(startFolder)) +
              QStringLiteral(" || exit 1\n");
    script += QStringLiteral("exec ") + shellQuoted(suite + name);
    if (!words.isEmpty())
        script += u' ' + words.join(u' ');
    script += u'\n';
    return script.toUtf8();
}

bool IsWholeExecutable(QByteArrayView image, qint64 versionNumber)
{
    const bool whole = vn::platform::RestartScript() == vn::platform::RestartScriptKind::Batch
                           ? wholePe(image)
                           : wholeElf(image);
    if (!whole)
        return false;
    const std::optional<VersionRecord> record = ReadVersionRecordFromImage(image);
    return record &&
           VersionNumberOf(record->value(QStringLiteral("ProductVersion"))) == versionNumber;
}

qint64 AttemptedVersion(const QString &name)
{
    bool ok = false;
    const qint64 version =
        ReadSettingDef(kSection, QStringLiteral("Forsokt ") + name, QString()).toLongLong(&ok);
    return ok ? version : 0;
}

void RememberAttemptedVersion(const QString &name, qint64 versionNumber)
{
    WriteSetting(kSection, QStringLiteral("Forsokt ") + name, QString::number(versionNumber));
}

void PlaceReceivedFile(TfrmUpdateProgram &form, QByteArray payload)
{
    UpdateState &state = form.State;
    form.UpdateTimer->stop();
    const QString parameters = BuildRestartParameters();

    QString error;
    const TextCipher fallback(CredentialKey());
    const TextCipher *cipher = CredentialCipher() ? CredentialCipher() : &fallback;
    const std::optional<QByteArray> file = cipher->DecryptBytes(std::move(payload), &error);
    if (!file) {
        // Nothing else would end the check's wait for the file.
        state.DownloadFailed = true;
        throw std::runtime_error(error.toStdString());
    }

    const QString name = QFileInfo(state.TargetFile).fileName();
    const QString suiteFolder = Toolkit().SuiteFolder;
    const QString suiteCopy = suiteFolder + name;
    const QString running = RunningProgramPath();
    if (!IsWholeExecutable(*file, state.OfferedVersion)) {
        // A truncated or damaged download never replaces a program that works.
        RememberAttemptedVersion(name, state.OfferedVersion);
        ShowInfo(notStoredText(name, suiteFolder));
        state.DownloadResult = 2;
        return;
    }

    const bool batchWay =
        sameFileName(state.TargetFile, suiteCopy) && sameFileName(state.TargetFile, running);
    if (batchWay) {
        try {
            ShowProgressWindow(QStringLiteral("Startar ny version"),
                               Translate(QStringLiteral("Startar ny version av")) + u' ' + name +
                                   QStringLiteral(". ") + Translate(QStringLiteral("Vänta")) +
                                   Translate(QStringLiteral("...")));
            const bool batch =
                vn::platform::RestartScript() == vn::platform::RestartScriptKind::Batch;
            const QString tempFolder = GetTempFolder();
            const QString script = tempFolder + QStringLiteral("VN_Restart_") + name +
                                   (batch ? QStringLiteral(".bat") : QStringLiteral(".sh"));
            QFile::remove(script);
            if (writeFile(suiteFolder + QStringLiteral("new_") + name, *file)) {
                const QByteArray text =
                    batch ? RestartBatchFile(suiteFolder, Toolkit().StartFolder, name, parameters)
                          : RestartShellScript(suiteFolder, Toolkit().StartFolder, name, parameters,
                                               vn::platform::CurrentProcessId());
                if (writeFile(script, text) &&
                    vn::platform::StartRestartScript(script, tempFolder)) {
                    // The next start tells whether the replacement took.
                    RememberAttemptedVersion(name, state.OfferedVersion);
                    exitAtOnce(0);
                    return;
                }
            }
        } catch (const std::exception &) {
            // What follows depends only on the files there are.
        }
        CloseProgressWindow();
    } else {
        writeFile(suiteCopy, *file);
    }

    QThread::msleep(100);
    if (QFileInfo::exists(suiteCopy) && sameFileName(state.TargetFile, running)) {
        StartSuiteCopy(parameters);
        state.DownloadResult = 1;
    } else if (QFileInfo::exists(suiteCopy)) {
        state.DownloadResult = 3;
    } else {
        RememberAttemptedVersion(name, state.OfferedVersion);
        ShowInfo(notStoredText(name, suiteFolder));
        state.DownloadResult = 2;
    }
}
