#include "tools/updatecommands.h"

#include "toolkit/ansitext.h"
#include "toolkit/cipherkeys.h"
#include "toolkit/textcipher.h"
#include "update/tfrmupdateprogram.h"
#include "update/updatereceiver.h"
#include "update/updateserver.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSaveFile>
#include <QTcpSocket>
#include <QTextStream>

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kWaitMs = 5000;

// Collects one reply; only questions are asked here, so every wait is a question's.
class QuestionListener final : public UpdateReceiverListener
{
public:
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
    UpdateState state;
    QuestionListener listener;
    UpdateReceiver receiver(state, listener);
    socket.write(vn::ToAnsi(text));
    const QDeadlineTimer deadline(kWaitMs);
    while (!state.ReplyReady) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime()))) {
            *error = socket.state() == QAbstractSocket::ConnectedState
                         ? QStringLiteral("Inget svar inom 5 sekunder.")
                         : socket.errorString();
            return std::nullopt;
        }
        receiver.Receive(socket.readAll());
    }
    if (!listener.serverMessages.isEmpty() || !state.ServerErrorText.isEmpty()) {
        *error = listener.serverMessages.join(u' ') + state.ServerErrorText.trimmed();
        return std::nullopt;
    }
    return state.ReplyText;
}

} // namespace

int RunUpdatePayload(const QStringList &args, QTextStream &out, QTextStream &err)
{
    QFile in(args[0]);
    if (!in.open(QIODevice::ReadOnly)) {
        err << "Kan inte läsa filen " << args[0] << ": " << in.errorString() << "\n";
        return kFailed;
    }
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
