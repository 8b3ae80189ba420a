/*
 * Builds the scripts that put a received program in place once the running process has ended, and
 * the owner-only folder and file they are written to. The batch form pauses, erases the old file,
 * renames "new_<name>" over it, starts it and removes its own folder. The shell form waits for the
 * process ID to vanish, removes its folder, moves the new file in, makes it executable and execs
 * it. Batch text is converted to OEM bytes with "%" doubled, and shell words are single-quoted.
 */
#include "update/restartscript.h"

#include "platform/folders.h"
#include "toolkit/ansitext.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <stdexcept>

namespace {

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

// Inside single quotes sh expands nothing. Each embedded quote becomes '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s'.
QString shellQuoted(const QString &word)
{
    QString quoted = word;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

// Text that the command interpreter takes literally inside a batch line: "%" would expand.
QByteArray batchLiteral(QByteArray text)
{
    // A folder named 50% is written as 50%%, which cmd reads back as 50%.
    return text.replace("%", "%%");
}

constexpr QFileDevice::Permissions kOwnerOnly =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

} // namespace

QString GetTempFolder()
{
    const QString folder = vn::platform::TempFolder();
    if (folder.isEmpty())
        throw std::runtime_error("Unable to generate temporary path");
    return folder + QDir::separator();
}

// Bytes below 0x80 pass unchanged. Any higher byte c is replaced by table entry c - 0x80, so the
// result keeps the input's length.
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
    const QByteArray nameBytes = batchLiteral(vn::ToAnsi(name));
    QByteArray batch;
    batch += "@echo off" + crlf;
    // One ping with a 3000 ms timeout serves as a pause before the old file is touched.
    batch += "PING 10.0.0.0 -n 1 -w 3000 >NUL" + crlf;
    // For a drive path such as C:\Suite\, the first two characters switch to drive C:, since cd
    // alone does not change drive.
    batch += vn::ToAnsi(suiteFolder.left(2)) + crlf;
    batch += "cd \"" + batchLiteral(ConvertToOem(vn::ToAnsi(suiteFolder))) + '"' + crlf;
    // The old file is erased first because ren cannot overwrite an existing name.
    batch += "erase " + nameBytes + crlf;
    batch += "ren new_" + nameBytes + ' ' + nameBytes + crlf;
    batch += "start /D \"" + batchLiteral(ConvertToOem(vn::ToAnsi(startFolder))) + "\" " +
             nameBytes + ' ' + batchLiteral(ConvertToOem(vn::ToAnsi(parameters))) + crlf;
    // Ends the batch context first, so that removing its own file and folder raises nothing.
    batch += "(goto) 2>NUL & rd /s /q \"%~dp0\"" + crlf;
    return batch;
}

QByteArray RestartShellScript(const QString &suiteFolder, const QString &startFolder,
                              const QString &name, const QString &parameters, qint64 processId,
                              const QString &scriptFolder)
{
    // Splitting the parameters as QProcess reads a command line undoes their double quotes. Each
    // word is then single-quoted again for sh.
    QStringList words;
    for (const QString &word : QProcess::splitCommand(parameters))
        words.append(shellQuoted(word));
    const QString suite = QDir::fromNativeSeparators(suiteFolder);
    const QString cleanUp =
        QStringLiteral("rm -rf -- ") + shellQuoted(QDir::fromNativeSeparators(scriptFolder));
    QString script;
    script += QStringLiteral("#!/bin/sh\n");
    script +=
        QStringLiteral("# Replaces the kiosk by the version it received, once it has ended.\n");
    // Polls every 0.1 s while the process exists, at most 300 times, so the wait ends after about
    // 30 seconds in any case.
    script += QStringLiteral("i=0\nwhile kill -0 %1 2>/dev/null && [ $i -lt 300 ]; do sleep 0.1; "
                             "i=$((i+1)); done\n")
                  .arg(processId);
    // The folder can be removed while sh runs because the open script stays readable once
    // unlinked. The removal comes before exec, after which no further line would run.
    script += cleanUp + u'\n';
    // "|| exit 1" stops the script when the folder cannot be entered, so mv never runs elsewhere.
    script += QStringLiteral("cd ") + shellQuoted(suite) + QStringLiteral(" || exit 1\n");
    script += QStringLiteral("mv -f ") + shellQuoted(QStringLiteral("new_") + name) + u' ' +
              shellQuoted(name) + u'\n';
    script += QStringLiteral("chmod +x ") + shellQuoted(name) + u'\n';
    script += QStringLiteral("cd ") + shellQuoted(QDir::fromNativeSeparators(startFolder)) +
              QStringLiteral(" || exit 1\n");
    // exec replaces the shell by the new program in the same process.
    script += QStringLiteral("exec ") + shellQuoted(suite + name);
    if (!words.isEmpty())
        script += u' ' + words.join(u' ');
    script += u'\n';
    return script.toUtf8();
}

QString MakePrivateFolder(const QString &parent)
{
    // mkdtemp on POSIX: created anew, mode 0700; on Windows the user's temporary folder is
    // the user's own already.
    QTemporaryDir folder(QDir(parent).filePath(QStringLiteral("VN_Restart_XXXXXX")));
    if (!folder.isValid())
        return {};
    // Auto-removal is turned off because the folder must outlive this call for the script. If the
    // owner-only permissions fail, the folder is removed and an empty path reports the failure.
    folder.setAutoRemove(false);
    if (!QFile::setPermissions(folder.path(), kOwnerOnly)) {
        QDir(folder.path()).removeRecursively();
        return {};
    }
    return folder.path();
}

bool WritePrivateFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // NewOnly: exclusive creation, which also refuses a link planted under the name.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    // Permissions are narrowed before any byte is written. A failure after the file was created
    // removes it.
    const bool written =
        file.setPermissions(kOwnerOnly) && file.write(bytes) == bytes.size() && file.flush();
    file.close();
    if (!written)
        QFile::remove(path);
    return written;
}
