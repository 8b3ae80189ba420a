/*
 * Implements vnadmin's update commands. keygen creates an Ed25519 seed file and prints its public
 * key, and sign writes a program followed by its signature. verify checks a signature against
 * given or installed keys, forget clears the kiosk's record of a failed version, payload enciphers
 * a file with the login key, and ask puts the kiosk's version questions to a server. ask drives an
 * UpdateReceiver with a listener that only gathers server messages, over a blocking socket.
 * takeOption pulls named options out of a copy of the arguments so the positional ones left can be
 * counted.
 */
#include "tools/updatecommands.h"

#include "platform/folders.h"
#include "toolkit/ansitext.h"
#include "toolkit/cipherkeys.h"
#include "toolkit/settings.h"
#include "toolkit/textcipher.h"
#include "update/failedattempts.h"
#include "update/programcheck.h"
#include "update/tfrmupdateprogram.h"
#include "update/updatereceiver.h"
#include "update/updateserver.h"
#include "update/updatesignature.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTcpSocket>
#include <QTextStream>

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
// One limit, used both for connecting and for all the reads of one answer together.
constexpr int kWaitMs = 5000;

// Collects one reply; only questions are asked here, so every wait is a question's.
class QuestionListener final : public UpdateReceiverListener
{
public:
    // Kept for ask to report as a failure; the file callbacks do nothing since only questions are
    // sent.
    QStringList serverMessages;
    bool QueryWaiting() const override { return true; }
    bool CheckWaiting() const override { return true; }
    void FileChunkArrived() override {}
    void FileArrived(QByteArray) override {}
    void ShowServerMessage(const QString &text) override { serverMessages.append(text); }
};

// The answer text, or nothing with the reason in `error`.
std::optional<QString> ask(QTcpSocket &socket, const QString &text, QString *error)
{
    // Fresh state and receiver for each question, so nothing left from an earlier answer counts
    // toward this one; only the socket is shared between questions.
    UpdateState state;
    QuestionListener listener;
    UpdateReceiver receiver(state, listener);
    socket.write(vn::ToAnsi(text));
    // One deadline for the whole answer: each wait gets only what remains, so an answer arriving
    // over several reads still ends after 5 seconds in total.
    const QDeadlineTimer deadline(kWaitMs);
    while (!state.ReplyReady) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime()))) {
            *error = socket.state() == QAbstractSocket::ConnectedState
                         ? QStringLiteral("Inget svar inom 5 sekunder.")
                         : socket.errorString();
            return std::nullopt;
        }
        try {
            receiver.Receive(socket.readAll());
        } catch (const std::exception &failure) {
            *error = QString::fromUtf8(failure.what());
            return std::nullopt;
        }
    }
    // A reply that came with server messages or an error text counts as a failure: the messages
    // joined by spaces, followed by the trimmed error text.
    if (!listener.serverMessages.isEmpty() || !state.ServerErrorText.isEmpty()) {
        *error = listener.serverMessages.join(u' ') + state.ServerErrorText.trimmed();
        return std::nullopt;
    }
    return state.ReplyText;
}

std::optional<QByteArray> readAll(const QString &path, QTextStream &err)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        err << "Kan inte läsa filen " << path << ": " << file.errorString() << "\n";
        return std::nullopt;
    }
    return file.readAll();
}

// Takes "OPTION VALUE" out of `args`; nothing when absent, an empty text when the value is
// missing.
std::optional<QString> takeOption(QStringList &args, const QString &option)
{
    // Only the first occurrence is taken, so calling this in a loop takes each repeat in turn.
    // With the option last, e.g. ["f", "--key"], value() past the end gives an empty text and only
    // the option is removed.
    const qsizetype at = args.indexOf(option);
    if (at < 0)
        return std::nullopt;
    const QString value = args.value(at + 1);
    args.remove(at, at + 1 < args.size() ? 2 : 1);
    return value;
}

} // namespace

int RunUpdateKeygen(const QStringList &args, QTextStream &out, QTextStream &err)
{
    // args[0] is indexed unchecked, so the caller must pass the secret file path; a missing random
    // source stops before any file is created.
    const std::optional<UpdateSecretSeed> seed = NewUpdateSecretSeed();
    if (!seed) {
        err << "Systemet gav ingen slumpkälla; ingen nyckel skapades.\n";
        return kFailed;
    }
    QFile file(args[0]);
    // Never over an existing key, and readable by its owner alone from the start.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        err << "Kan inte skapa filen " << args[0] << ": "
            << (file.exists() ? QStringLiteral("den finns redan") : file.errorString()) << "\n";
        return kFailed;
    }
    const QByteArray text = HexKey(*seed).toLatin1() + '\n';
    // Permissions are set before the key is written; on any failure the file is removed so no
    // partial key stays behind.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(text) != text.size() || !file.flush()) {
        err << "Kan inte skriva filen " << args[0] << ": " << file.errorString() << "\n";
        file.remove();
        return kFailed;
    }
    out << "Hemlig nyckel skriven till " << args[0] << ".\n";
    // The public key is derived from the seed again; it is the value the help says goes into
    // UpdateKeys.
    out << "Publik nyckel: " << HexKey(PublicKeyOf(*seed)) << "\n";
    return kDone;
}

int RunUpdateSign(const QStringList &allArgs, QTextStream &out, QTextStream &err)
{
    QStringList args = allArgs;
    // --secret may stand anywhere. After it is taken, exactly IN and OUT must remain, and a
    // --secret without a value is a usage error.
    const std::optional<QString> secretFile = takeOption(args, QStringLiteral("--secret"));
    if (!secretFile || secretFile->isEmpty() || args.size() != 2)
        return kUsage;
    const std::optional<QByteArray> secretText = readAll(*secretFile, err);
    if (!secretText)
        return kFailed;
    // The file is read as Latin-1 text and must parse as a hex seed like the one update-keygen
    // writes.
    const std::optional<UpdateSecretSeed> seed = ParseHexKey(QString::fromLatin1(*secretText));
    if (!seed) {
        err << "Filen " << *secretFile
            << " är ingen hemlig nyckel (64 hexadecimala tecken, som update-keygen skriver).\n";
        return kFailed;
    }
    const std::optional<QByteArray> program = readAll(args[0], err);
    if (!program)
        return kFailed;
    // An input that already carries a signature is refused, so one signature is never wrapped
    // inside another.
    if (SplitSignedFile(*program).signature) {
        err << "Filen " << args[0] << " är redan signerad; signera programfilen.\n";
        return kFailed;
    }
    const QByteArray signedFile = SignedFile(*program, SignUpdate(*program, *seed));
    QSaveFile file(args[1]);
    if (!file.open(QIODevice::WriteOnly) || file.write(signedFile) != signedFile.size() ||
        !file.commit()) {
        err << "Kan inte skriva filen " << args[1] << ": " << file.errorString() << "\n";
        return kFailed;
    }
    out << "Skrev " << args[1] << ", signerad med nyckeln " << HexKey(PublicKeyOf(*seed)) << ".\n";
    return kDone;
}

int RunUpdateVerify(const QStringList &allArgs, QTextStream &out, QTextStream &err)
{
    QStringList args = allArgs;
    QList<UpdatePublicKey> keys;
    // Each --key is parsed as it is taken, and one bad key makes the whole command a usage error;
    // afterwards exactly one positional argument, the file, must remain.
    while (const std::optional<QString> given = takeOption(args, QStringLiteral("--key"))) {
        const std::optional<UpdatePublicKey> key = ParseHexKey(*given);
        if (!key) {
            err << "--key ska vara 64 hexadecimala tecken (0-9, A-F).\n";
            return kUsage;
        }
        keys.append(*key);
    }
    if (args.size() != 1)
        return kUsage;
    // Without --key the installation's trusted keys are used; a read error or an installation that
    // does not require keys both end with code 1.
    if (keys.isEmpty()) {
        const TrustedUpdateKeys trusted = ReadTrustedUpdateKeys();
        if (!trusted.error.isEmpty()) {
            err << trusted.error << "\n";
            return kFailed;
        }
        if (!trusted.required) {
            err << "Installationen har inga nycklar (UpdateKeys under HKEY_LOCAL_MACHINE\\"
                << kCipherKeysPath << "); ange nyckeln med --key.\n";
            return kFailed;
        }
        keys = trusted.keys;
    }
    const std::optional<QByteArray> file = readAll(args[0], err);
    if (!file)
        return kFailed;
    const SignedFileParts parts = SplitSignedFile(*file);
    // An unsigned file is reported on out, not err, but still gives code 1, since only a matching
    // signature gives 0.
    if (!parts.signature) {
        out << "Filen " << args[0] << " är inte signerad.\n";
        return kFailed;
    }
    // The signature is checked over only the first programSize bytes, the program before the
    // signature.
    const QByteArrayView program = QByteArrayView(*file).first(parts.programSize);
    // Keys are tried in order, and the first that verifies is named.
    for (const UpdatePublicKey &key : std::as_const(keys)) {
        if (VerifyUpdateSignature(program, *parts.signature, key)) {
            out << "Filen " << args[0] << " är signerad med nyckeln " << HexKey(key) << ".\n";
            return kDone;
        }
    }
    out << "Filen " << args[0] << " har en signatur som inte stämmer med någon av nycklarna.\n";
    return kFailed;
}

int RunUpdateForget(const QStringList &allArgs, QTextStream &out, QTextStream &)
{
    QStringList args = allArgs;
    const std::optional<QString> folder = takeOption(args, QStringLiteral("--folder"));
    // --folder without a value is a usage error; NAME must be the only positional argument.
    if ((folder && folder->isEmpty()) || args.size() != 1)
        return kUsage;
    // The kiosk's settings belong to the folder it starts in.
    const QString kioskFolder =
        folder ? QFileInfo(*folder).absoluteFilePath() : vn::platform::CurrentFolder();
    // The folder gets a trailing separator before the installation key is derived, e.g. C:\Kiosk
    // is used as C:\Kiosk\.
    SetInstallationKey(
        InstallationKeyFromFolder(QDir::toNativeSeparators(kioskFolder) + QDir::separator()));
    // The record is read before it is forgotten so the message can say what was cleared; version 0
    // means there was none, and the command still succeeds.
    const FailedAttempts failed = ReadFailedAttempts(args[0]);
    ForgetFailedAttempts(args[0]);
    if (failed.version == 0)
        out << "Inga misslyckade versioner av " << args[0] << " fanns att glömma.\n";
    else
        out << "Glömde " << failed.count << " misslyckade försök med version " << failed.version
            << " av " << args[0] << ".\n";
    return kDone;
}

int RunUpdatePayload(const QStringList &args, QTextStream &out, QTextStream &err)
{
    QFile in(args[0]);
    if (!in.open(QIODevice::ReadOnly)) {
        err << "Kan inte läsa filen " << args[0] << ": " << in.errorString() << "\n";
        return kFailed;
    }
    // The whole file is read into memory and enciphered in one call; args[0] and args[1] are
    // indexed unchecked.
    const QByteArray payload = TextCipher(CredentialKey()).EncryptBytes(in.readAll());
    QSaveFile file(args[1]);
    if (!file.open(QIODevice::WriteOnly) || file.write(payload) != payload.size() ||
        !file.commit()) {
        err << "Kan inte skriva filen " << args[1] << ": " << file.errorString() << "\n";
        return kFailed;
    }
    out << "Skrev " << payload.size() << " byte till " << args[1] << "\n";
    return kDone;
}

int RunUpdateAsk(const QStringList &args, QTextStream &out, QTextStream &err)
{
    QString host = args[0];
    quint16 port = UpdateServerAddress::kDefaultPort;
    // A port follows the last colon, e.g. "server:6000" gives host server and port 6000. A colon
    // at position 0 is not taken as a separator, and a port that is not a number from 1 to 65535
    // is a usage error.
    if (const qsizetype colon = host.lastIndexOf(u':'); colon > 0) {
        bool ok = false;
        const uint value = host.mid(colon + 1).toUInt(&ok);
        if (!ok || value == 0 || value > 65535) {
            err << "Ogiltig port: " << host.mid(colon + 1) << "\n";
            return kUsage;
        }
        port = static_cast<quint16>(value);
        host.truncate(colon);
    }
    QTcpSocket socket;
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(kWaitMs)) {
        err << "Kunde inte ansluta till " << host << ":" << port << ": " << socket.errorString()
            << "\n";
        return kFailed;
    }
    QString error;
    // Both questions go over this one connection, the file's only when a second argument is given;
    // the socket closes when it goes out of scope.
    const std::optional<QString> version =
        ask(socket, TfrmUpdateProgram::ServerVersionRequest(), &error);
    if (!version) {
        err << "Servern svarade inte på versionsfrågan: " << error << "\n";
        return kFailed;
    }
    out << "Serverns version: " << *version << "\n";
    if (args.size() < 2)
        return kDone;
    const std::optional<QString> fileVersion =
        ask(socket, TfrmUpdateProgram::NewVersionRequest(args[1]), &error);
    if (!fileVersion) {
        err << "Servern svarade inte om " << args[1] << ": " << error << "\n";
        return kFailed;
    }
    out << "Senaste version av " << args[1] << ": " << *fileVersion << "\n";
    return kDone;
}
