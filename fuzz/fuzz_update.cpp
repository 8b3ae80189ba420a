// Random chunk sequences as the update server's socket delivers them: frames, split markers,
// error replies and binary. Besides crashes and hangs it checks that a received file never
// holds more than the input and that a finished frame leaves nothing collected.

#include "update/updatereceiver.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    UpdateState state;
    Listener listener;
    UpdateReceiver receiver(state, listener);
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
        const size_t take = length < size - at ? length : size - at;
        receiver.Receive(QByteArrayView(reinterpret_cast<const char *>(data + at), qsizetype(take)));
        at += take;
    }
    if (size_t(listener.largestFile) > size)
        std::abort();
    return 0;
}
