#pragma once

#include "update/updatestate.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// What the receiving asks of the update form: which waits are running, and where a whole file
// and a server's message go.
class UpdateReceiverListener
{
public:
    virtual ~UpdateReceiverListener() = default;
    // SocketTimer runs: a single question waits for its answer.
    virtual bool QueryWaiting() const = 0;
    // UpdateTimer runs: the update check waits.
    virtual bool CheckWaiting() const = 0;
    // A chunk of a file arrived: the check's 30 seconds start again.
    virtual void FileChunkArrived() = 0;
    // The whole enciphered payload of a file reply.
    virtual void FileArrived(QByteArray payload) = 0;
    // An error reply with an unknown code; the text is shown to the user.
    virtual void ShowServerMessage(const QString &text) = 0;
};

// The update server's replies as the socket delivers them, chunk by chunk. Framed replies
// ("#DATASTART#" ... "#DATAEND#") may span any number of chunks and markers may be split between
// chunks; a file reply inside the frame is collected without copying what came before. A reply
// is at most kMaxReplySize bytes.
class UpdateReceiver
{
public:
    static inline const QByteArray kDataStart = QByteArrayLiteral("#DATASTART#");
    static inline const QByteArray kDataEnd = QByteArrayLiteral("#DATAEND#");
    static constexpr qsizetype kMaxReplySize = qsizetype(256) << 20;

    UpdateReceiver(UpdateState &state, UpdateReceiverListener &listener)
        : m_state(state), m_listener(listener)
    {}

    // One chunk from the socket. Throws what handing over a file throws, and, for a reply past
    // kMaxReplySize, an error saying so; the rest of the connection is then ignored.
    void Receive(QByteArrayView chunk);
    // Forgets a reply begun and not finished (a new connection).
    void Reset();

    // A framed reply has begun and its end has not arrived.
    bool DataNotReady() const { return m_collecting; }
    // The framed reply being received is a file.
    bool DataIsNewFile() const { return m_kind == Kind::File; }

private:
    enum class Kind
    {
        Unknown,
        Text,
        File
    };

    // The frame's bytes begin at `at` in m_payload.
    void beginFrame(qsizetype at);
    // Looks at what the frame holds since `from`: new starts, the end, or neither.
    void continueFrame(qsizetype from);
    void decideKind();
    void finishFrame(qsizetype endAt);
    // Forgets the bytes of frames that were started again.
    void dropBeforeFrame();
    [[noreturn]] void refuseOversized();
    void handleText(QByteArrayView reply);

    UpdateState &m_state;
    UpdateReceiverListener &m_listener;
    bool m_collecting = false;
    bool m_discarding = false;
    Kind m_kind = Kind::Unknown;
    QByteArray m_payload;
    // Where the frame's bytes begin in m_payload, after its start marker.
    qsizetype m_frameAt = 0;
    // Where the file's bytes begin in m_payload, after its keyword; m_frameAt until known.
    qsizetype m_fileStart = 0;
    // The end of the previous chunk outside a frame, for a start marker split between chunks.
    QByteArray m_tail;
};
