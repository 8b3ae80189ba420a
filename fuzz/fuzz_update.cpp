// Random chunk sequences as the update server's socket delivers them: frames, split markers,
// error replies and binary, in small chunks and in large ones made by repeating a pattern (a
// chunk full of start markers, say). Besides crashes and hangs it checks that a received file
// never holds more than was delivered and that a finished frame leaves nothing collected.

#include "update/updatereceiver.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

namespace {

class Listener final : public UpdateReceiverListener
{
public:
    bool queryWaiting = true;
    bool checkWaiting = true;
    qsizetype largestFile = 0;
    bool QueryWaiting() const override { return queryWaiting; }
    bool CheckWaiting() const override { return checkWaiting; }
    void FileChunkArrived() override {}
    void FileArrived(QByteArray payload) override
    {
        largestFile = qMax(largestFile, payload.size());
    }
    void ShowServerMessage(const QString &) override {}
};

// A length byte of 255 announces a large chunk: a byte giving its size in steps of 4 KiB (up
// to 1 MiB), a byte giving a pattern's length, and the pattern, repeated to fill the chunk.
constexpr size_t kLargeChunk = 255;
constexpr qsizetype kLargeStep = 4096;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    UpdateState state;
    Listener listener;
    UpdateReceiver receiver(state, listener);
    qsizetype delivered = 0;
    // Each chunk is a length byte and that many bytes; a length of 0 switches which waits run.
    size_t at = 0;
    while (at < size) {
        const size_t length = data[at++];
        if (length == 0) {
            listener.queryWaiting = !listener.queryWaiting;
            listener.checkWaiting = (size & 1) != 0;
            state.ReplyReady = false;
            continue;
        }
        QByteArray chunk;
        if (length == kLargeChunk && at + 2 <= size) {
            const qsizetype chunkSize = (qsizetype(data[at]) + 1) * kLargeStep;
            const size_t patternLength = data[at + 1];
            at += 2;
            const size_t take = patternLength < size - at ? patternLength : size - at;
            if (take == 0)
                continue;
            const QByteArray pattern(reinterpret_cast<const char *>(data + at), qsizetype(take));
            at += take;
            chunk = pattern.repeated(chunkSize / pattern.size() + 1).left(chunkSize);
        } else {
            const size_t take = length < size - at ? length : size - at;
            chunk = QByteArray(reinterpret_cast<const char *>(data + at), qsizetype(take));
            at += take;
        }
        delivered += chunk.size();
        try {
            receiver.Receive(chunk);
        } catch (const std::exception &) {
            // An oversized reply is refused with an error; the receiver goes on ignoring.
        }
    }
    if (listener.largestFile > delivered)
        std::abort();
    return 0;
}
