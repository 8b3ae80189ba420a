// Receiving a program from the update server over loopback: the file reply in the socket's
// chunks, deciphered, and checked as the kiosk checks it (a whole executable carrying the
// offered version, newer than the installed one), with the publisher's signature verified or,
// for comparison, without signatures required.

#include "db/connectionsetup.h"
#include "toolkit/cipherkeys.h"
#include "toolkit/settings.h"
#include "toolkit/textcipher.h"
#include "update/programcheck.h"
#include "update/tfrmupdateprogram.h"
#include "update/versionnumbers.h"
#include "widgets/versionrecord.h"

#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// This program padded to `size` bytes: still a whole executable with its version record.
QByteArray programOfSize(qsizetype size)
{
    // The benchmark's own executable is read, so the image carries a real version record; when it
    // cannot be opened the result is empty.
    QFile self(QCoreApplication::applicationFilePath());
    if (!self.open(QIODevice::ReadOnly))
        return {};
    QByteArray program = self.readAll();
    // The program is only padded with zero bytes, never cut: an executable larger than the
    // requested size is returned whole.
    if (program.size() < size)
        program.append(QByteArray(size - program.size(), '\0'));
    return program;
}

void BM_ReceiveProgram(benchmark::State &state)
{
    // The first argument is in MiB; shifting by 20 multiplies by 1,048,576, so 10 gives 10,485,760
    // bytes.
    const qsizetype size = state.range(0) << 20;
    const bool signedByPublisher = state.range(1) != 0;
    QTemporaryDir dir;
    // The variable points at a folder that lives only for this function; it is set before the
    // installation key and the settings below are written, and unset at the end.
    qputenv("VN_REGISTRY_DIR", dir.path().toLocal8Bit());
    SetInstallationKey(QStringLiteral("bench"));
    const QByteArray program = programOfSize(size);
    // The offered version is the program's own ProductVersion, or 0 when it cannot be read, and
    // the installed one is 0.9.0.
    const qint64 version =
        VersionNumberOf(ReadVersionRecordFromImage(program)->value(QStringLiteral("ProductVersion")))
            .value_or(0);
    const UpdateSecretSeed seed{7, 7, 7};
    ProgramExpectation expected{version, QStringLiteral("0.9.0"), {}};
    // Only in the signed case does the expectation trust the seed's public key; otherwise trust
    // stays empty.
    if (signedByPublisher)
        expected.trust = ParseUpdateKeys(HexKey(PublicKeyOf(seed)));
    const QByteArray file =
        signedByPublisher ? SignedFile(program, SignUpdate(program, seed)) : program;
    // The file is enciphered with CredentialKey, the same key the handler below deciphers with,
    // and framed by the data and RETNEWCLIENT markers, ending in CRLF.
    const QByteArray reply = QByteArrayLiteral("#DATASTART#") + QByteArray("\xA4RETNEWCLIENT:") +
                             TextCipher(CredentialKey()).EncryptBytes(file) +
                             QByteArray(":RETNEWCLIENT\xA4") + QByteArrayLiteral("#DATAEND#\r\n");

    // The server listens on loopback at a free port, which is then stored in the settings.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    QTcpSocket *serving = nullptr;
    // Every readyRead drains what the form sent and writes the whole reply, so each request in the
    // timed loop is answered with one full file.
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        serving = server.nextPendingConnection();
        QObject::connect(serving, &QTcpSocket::readyRead, serving,
                         [&] {
                             serving->readAll();
                             serving->write(reply);
                         });
    });
    // The server and port are stored before the form's socket is configured and opened below.
    WriteSetting(QStringLiteral("Uppdatering"), QStringLiteral("Server"), QStringLiteral("127.0.0.1"));
    WriteSetting(QStringLiteral("Uppdatering"), QStringLiteral("Port"),
                 QString::number(server.serverPort()));

    TfrmUpdateProgram form;
    bool whole = false;
    // The handler deciphers and checks the payload; `whole` becomes false when deciphering fails
    // or the check refuses the program.
    form.SetFileHandler([&](TfrmUpdateProgram &receiving, QByteArray payload) {
        std::optional<QByteArray> received =
            TextCipher(CredentialKey()).DecryptBytes(std::move(payload));
        whole = received &&
                CheckReceivedProgram(std::move(*received), QStringLiteral("halsodeklaration"),
                                     expected)
                    .accepted();
        // DownloadResult is set to 3 whether or not the program was accepted, so the wait below
        // ends either way and `whole` carries the outcome.
        receiving.State.DownloadResult = 3;
    });
    form.ConfigureUpdateSocket();
    form.OpenSocket();
    // The connection is made once, before the timed loop, so connecting is not measured.
    form.RestartUpdateTimer(std::chrono::seconds(30));
    form.WaitUntil([&] { return form.Connected() || form.State.TimedOut; });

    for (auto _ : state) {
        // Each iteration resets the result to 0 and restarts the 30-second timer, so the wait sees
        // only this request's reply.
        form.State.DownloadResult = 0;
        form.State.FileRequested = true;
        form.RestartUpdateTimer(std::chrono::seconds(30));
        form.Send(TfrmUpdateProgram::NewClientRequest(QStringLiteral("halsodeklaration")));
        form.WaitUntil([&] { return form.State.DownloadResult != 0 || form.State.TimedOut; });
        // The run stops at the first refused file or time-out rather than timing failures.
        if (!whole || form.State.TimedOut) {
            state.SkipWithError("the file did not arrive whole");
            break;
        }
    }
    // The requested size is counted, not the actual file size.
    state.SetBytesProcessed(state.iterations() * size);
    qunsetenv("VN_REGISTRY_DIR");
}
// Arguments: MiB, and 1 for a signed file (signatures required), 0 for none.
BENCHMARK(BM_ReceiveProgram)
    ->ArgNames({"MiB", "signed"})
    ->ArgsProduct({{10, 25, 50, 100}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The check alone, on a program already deciphered: what the signature adds.
void BM_CheckReceivedProgram(benchmark::State &state)
{
    const qsizetype size = state.range(0) << 20;
    const bool signedByPublisher = state.range(1) != 0;
    const QByteArray program = programOfSize(size);
    const qint64 version =
        VersionNumberOf(ReadVersionRecordFromImage(program)->value(QStringLiteral("ProductVersion")))
            .value_or(0);
    const UpdateSecretSeed seed{7, 7, 7};
    ProgramExpectation expected{version, QStringLiteral("0.9.0"), {}};
    if (signedByPublisher)
        expected.trust = ParseUpdateKeys(HexKey(PublicKeyOf(seed)));
    const QByteArray file =
        signedByPublisher ? SignedFile(program, SignUpdate(program, seed)) : program;
    for (auto _ : state) {
        // The copy is detached so each check gets its own buffer and `file` stays untouched for
        // the next iteration.
        QByteArray received = file;
        received.detach();
        if (!CheckReceivedProgram(std::move(received), QStringLiteral("halsodeklaration"), expected)
                 .accepted()) {
            state.SkipWithError("the program was refused");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_CheckReceivedProgram)
    ->ArgNames({"MiB", "signed"})
    ->ArgsProduct({{10, 50}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // The application object comes first: programOfSize uses applicationFilePath.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
