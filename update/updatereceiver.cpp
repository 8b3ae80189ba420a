#include "update/updatereceiver.h"

#include "toolkit/ansitext.h"
#include "toolkit/dialogs.h"

#include <optional>
#include <stdexcept>

namespace {

const QByteArray kFileKeyword = vn::ToAnsi(u"¤RETNEWCLIENT:");
const QByteArray kFileEndKeyword = vn::ToAnsi(u":RETNEWCLIENT¤");
const QByteArray kInvalidInput = QByteArrayLiteral("Invalid input!");
// How far into a frame its keyword is looked for.
constexpr qsizetype kKeywordWindow = 64;

// Blank as the server's peers trim: nothing but characters up to and including the blank.
bool isBlank(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) > ' ')
            return false;
    }
    return true;
}

// Field 1 of the piece from `start` through the colon with which `end` begins; nothing when the
// reply holds no `start`.
std::optional<QString> versionField(const QString &reply, const QString &start, const QString &end)
{
    const qsizetype at = reply.indexOf(start);
    if (at < 0)
        return std::nullopt;
    const qsizetype endAt = reply.indexOf(end, at + start.size());
    const QString piece = endAt < 0 ? reply.mid(at) : reply.mid(at, endAt - at + 1);
    return piece.section(u':', 1, 1).trimmed();
}

} // namespace

void UpdateReceiver::Reset()
{
    m_collecting = false;
    m_discarding = false;
    m_kind = Kind::Unknown;
    m_payload.clear();
    m_frameAt = 0;
    m_fileStart = 0;
    m_tail.clear();
}

void UpdateReceiver::Receive(QByteArrayView chunk)
{
    // After an oversized reply nothing more of this connection is read.
    if (m_discarding)
        return;
    // Inside a frame every byte belongs to the payload, blanks too.
    if (!m_collecting && isBlank(chunk))
        return;
    // Servers that do not know a request say so; such a server counts as 1.26.0.
    if (m_kind != Kind::File && chunk.contains(kInvalidInput) && m_listener.QueryWaiting() &&
        !m_state.ReplyReady) {
        m_state.ReplyText = QStringLiteral("1.26.0");
        m_state.ReplyReady = true;
    }

    if (!m_collecting) {
        QByteArray view = m_tail + chunk;
        const qsizetype start = view.indexOf(kDataStart);
        if (start >= 0) {
            m_tail.clear();
            m_collecting = true;
            m_payload = std::move(view);
            beginFrame(start + kDataStart.size());
            continueFrame(m_frameAt);
        } else {
            m_tail = view.right(kDataStart.size() - 1);
            handleText(chunk);
        }
    } else {
        // The overlap finds a marker split between the previous chunk and this one.
        const qsizetype from =
            qMax(m_frameAt, m_payload.size() - (qMax(kDataStart.size(), kDataEnd.size()) - 1));
        m_payload.append(chunk);
        continueFrame(from);
    }
    if (m_collecting) {
        if (m_payload.size() - m_frameAt > kMaxReplySize)
            refuseOversized();
        dropBeforeFrame();
        if (m_kind == Kind::File)
            m_listener.FileChunkArrived();
    }
}

void UpdateReceiver::beginFrame(qsizetype at)
{
    m_kind = Kind::Unknown;
    m_frameAt = at;
    m_fileStart = at;
}

void UpdateReceiver::dropBeforeFrame()
{
    if (m_frameAt == 0)
        return;
    m_payload.remove(0, m_frameAt);
    m_fileStart -= m_frameAt;
    m_frameAt = 0;
}

void UpdateReceiver::refuseOversized()
{
    Reset();
    m_discarding = true;
    // The check's wait for a file ends at once rather than after its time limit.
    m_state.DownloadFailed = true;
    throw std::runtime_error(
        "Svaret från uppdateringsservern är större än 256 MiB och togs inte emot.");
}

void UpdateReceiver::decideKind()
{
    if (m_kind != Kind::Unknown)
        return;
    const QByteArrayView frame = QByteArrayView(m_payload).sliced(m_frameAt);
    const qsizetype keyword = frame.first(qMin(frame.size(), kKeywordWindow)).indexOf(kFileKeyword);
    if (keyword >= 0) {
        m_kind = Kind::File;
        m_fileStart = m_frameAt + keyword + kFileKeyword.size();
    } else if (frame.size() >= kKeywordWindow) {
        m_kind = Kind::Text;
    }
}

void UpdateReceiver::continueFrame(qsizetype from)
{
    // Iterative: a chunk full of start markers costs one pass over it, never a nesting or a
    // copy per marker.
    qsizetype end = -1;
    bool endKnown = false;
    for (;;) {
        decideKind();
        const qsizetype searchFrom = qMax(from, m_fileStart);
        if (!endKnown || (end >= 0 && end < searchFrom)) {
            end = m_payload.indexOf(kDataEnd, searchFrom);
            endKnown = true;
        }
        // Only a start that begins before the end counts.
        const QByteArrayView searched =
            end < 0 ? QByteArrayView(m_payload)
                    : QByteArrayView(m_payload).first(
                          qMin(m_payload.size(), end + kDataStart.size() - 1));
        const qsizetype start = searched.indexOf(kDataStart, searchFrom);
        if (start >= 0) {
            // A new start while collecting: what was collected is dropped.
            beginFrame(start + kDataStart.size());
            from = m_frameAt;
            continue;
        }
        if (end >= 0) {
            if (end - m_frameAt > kMaxReplySize)
                refuseOversized();
            finishFrame(end);
        }
        return;
    }
}

void UpdateReceiver::finishFrame(qsizetype endAt)
{
    m_collecting = false;
    if (m_kind == Kind::Unknown) {
        const QByteArrayView frame = QByteArrayView(m_payload).sliced(m_frameAt, endAt - m_frameAt);
        const qsizetype keyword = frame.indexOf(kFileKeyword);
        if (keyword >= 0) {
            m_kind = Kind::File;
            m_fileStart = m_frameAt + keyword + kFileKeyword.size();
        }
    }
    const Kind kind = m_kind;
    const qsizetype frameAt = m_frameAt;
    const qsizetype fileStart = m_fileStart;
    m_kind = Kind::Unknown;
    m_frameAt = 0;
    m_fileStart = 0;
    QByteArray payload = std::move(m_payload);
    m_payload = QByteArray();
    if (kind == Kind::File) {
        // The end marker may be followed by two characters of the server's; nothing after it
        // belongs to the file.
        payload.truncate(endAt);
        if (payload.endsWith(kFileEndKeyword))
            payload.chop(kFileEndKeyword.size());
        payload.remove(0, qMin(fileStart, payload.size()));
        m_listener.FileArrived(std::move(payload));
        return;
    }
    QByteArray reply = payload.sliced(frameAt, endAt - frameAt);
    reply.append(QByteArrayView(payload).sliced(endAt + kDataEnd.size()));
    handleText(reply);
}

void UpdateReceiver::handleText(QByteArrayView bytes)
{
    QString reply = vn::FromAnsi(bytes);
    if (const qsizetype at = reply.indexOf(QLatin1String(kDataStart)); at >= 0)
        reply.remove(at, kDataStart.size());
    if (const qsizetype at = reply.indexOf(QLatin1String(kDataEnd)); at >= 0)
        reply.remove(at, kDataEnd.size());

    const bool queryWaiting = m_listener.QueryWaiting();
    if (const auto version = versionField(reply, QStringLiteral("¤RETNEWVERSION:"),
                                          QStringLiteral(":RETNEWVERSION¤"))) {
        if ((queryWaiting || m_listener.CheckWaiting()) && !m_state.ReplyReady) {
            m_state.ReplyText = *version;
            m_state.ReplyReady = true;
        }
    }
    if (const auto version = versionField(reply, QStringLiteral("¤RETSERVERVERSION:"),
                                          QStringLiteral(":RETSERVERVERSION¤"))) {
        if (queryWaiting && !m_state.ReplyReady) {
            m_state.ReplyText = *version;
            m_state.ReplyReady = true;
        }
    }
    const qsizetype error = reply.indexOf(QStringLiteral("ERROR:"));
    if (error < 0)
        return;
    if (queryWaiting && !m_state.ReplyReady) {
        m_state.ReplyText.clear();
        m_state.ReplyReady = true;
    }
    // The character right after the colon is skipped.
    const QString text = reply.mid(error + 7);
    if (text.contains(u"210") || text.contains(u"209")) {
        m_state.ServerErrorText += text + u'\r';
        m_state.ServerFetching = true;
    } else if (text.contains(u"212")) {
        m_state.ServerErrorText += text + u'\r';
        m_state.ServerReady = true;
    } else if (text.contains(u"213")) {
        m_state.ServerErrorText += text + u'\r';
        m_state.ServerRefused = true;
    } else {
        m_listener.ShowServerMessage(
            Translate(QStringLiteral("Uppdateringsservern svarade med följande meddelande: ")) +
            text);
        m_state.ServerRefused = true;
    }
}
