#include "toolkit/richtextblob.h"

#include "toolkit/cipherkeys.h"
#include "toolkit/textcipher.h"

#include <future>
#include <vector>
#include <zlib.h>

namespace {

constexpr int kStoredCompressionLevel = 9;
constexpr qsizetype kMaxDocumentSize = qsizetype(256) * 1024 * 1024;

// Level 9 searches deep, which makes compressing a signed document (its picture is some hundred
// thousand hexadecimal digits) the longest step of a save. Its parts are compressed side by side
// and joined into one stream, each part seeing the window of input before it, as one deflate
// would. Parts are cut at fixed sizes, so the same document always gives the same bytes.
constexpr qsizetype kPartSize = 32 * 1024;
constexpr qsizetype kWindowSize = 32 * 1024;
// A long document (several signatures) uses no more threads than this.
constexpr qsizetype kMostWorkers = 8;

// One part of a raw deflate stream. Every part but the last ends on a byte boundary (an empty
// stored block), so that the next part's bytes can follow it.
QByteArray deflatePart(QByteArrayView history, QByteArrayView part, bool last)
{
    z_stream z{};
    if (deflateInit2(&z, kStoredCompressionLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        return {};
    bool ok = history.isEmpty() ||
              deflateSetDictionary(&z, reinterpret_cast<const Bytef *>(history.data()),
                                   static_cast<uInt>(history.size())) == Z_OK;
    // The bound leaves room for a block's end and the empty stored block of a flush.
    QByteArray out(qsizetype(deflateBound(&z, static_cast<uLong>(part.size()))) + 16,
                   Qt::Uninitialized);
    if (ok) {
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(part.data()));
        z.avail_in = static_cast<uInt>(part.size());
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        const int status = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        ok = (last ? status == Z_STREAM_END : status == Z_OK && z.avail_out > 0) &&
             z.avail_in == 0;
        out.truncate(qsizetype(z.total_out));
    }
    deflateEnd(&z);
    return ok ? out : QByteArray();
}

} // namespace

QByteArray ZlibCompress(QByteArrayView data, int level)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
    const int status = compress2(reinterpret_cast<Bytef *>(out.data()), &size,
                                 reinterpret_cast<const Bytef *>(data.data()),
                                 static_cast<uLong>(data.size()), level);
    if (status != Z_OK)
        return {};
    out.truncate(static_cast<qsizetype>(size));
    return out;
}

bool ZlibInflate(QByteArrayView stream, QByteArray &out, qsizetype maxSize)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    out.clear();
    qsizetype produced = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        if (produced == out.size()) {
            const qsizetype grown = qMax<qsizetype>(4096, out.size() * 2);
            if (out.size() >= maxSize)
                break;
            out.resize(qMin(grown, maxSize));
        }
        z.next_out = reinterpret_cast<Bytef *>(out.data() + produced);
        z.avail_out = static_cast<uInt>(out.size() - produced);
        status = inflate(&z, Z_NO_FLUSH);
        produced = out.size() - z.avail_out;
        if (status == Z_BUF_ERROR && z.avail_in == 0)
            break; // the stream is cut short
    }
    inflateEnd(&z);
    out.truncate(produced);
    return status == Z_STREAM_END;
}

QByteArray CopyRichEdittoBlob(QByteArrayView rtf, bool compressed)
{
    if (!compressed)
        return rtf.toByteArray();
    return EncipherCompressedRichText(CompressRichText(rtf));
}

QByteArray CompressRichText(QByteArrayView rtf)
{
    if (rtf.size() <= kPartSize)
        return ZlibCompress(rtf, kStoredCompressionLevel);
    const qsizetype partCount = (rtf.size() + kPartSize - 1) / kPartSize;
    std::vector<QByteArray> parts(static_cast<size_t>(partCount));
    // Each worker takes every `step`-th part from `first`; this thread is the first worker.
    const auto compressParts = [rtf, partCount, &parts](qsizetype first, qsizetype step) {
        for (qsizetype part = first; part < partCount; part += step) {
            const qsizetype start = part * kPartSize;
            const qsizetype historyStart = qMax<qsizetype>(0, start - kWindowSize);
            parts[static_cast<size_t>(part)] =
                deflatePart(rtf.sliced(historyStart, start - historyStart),
                            rtf.sliced(start, qMin(kPartSize, rtf.size() - start)),
                            part == partCount - 1);
        }
    };
    const qsizetype workers = qMin(partCount, kMostWorkers);
    {
        std::vector<std::future<void>> helpers;
        for (qsizetype worker = 1; worker < workers; ++worker)
            helpers.push_back(std::async(std::launch::async | std::launch::deferred,
                                         compressParts, worker, workers));
        compressParts(0, workers);
        for (std::future<void> &helper : helpers)
            helper.get();
    }
    const uLong checksum = adler32(adler32(0, nullptr, 0),
                                   reinterpret_cast<const Bytef *>(rtf.data()),
                                   static_cast<uInt>(rtf.size()));

    // The zlib header of a level 9 stream with a 32 KiB window, the parts, and the Adler-32 of
    // the whole document.
    QByteArray stream("\x78\xDA", 2);
    for (const QByteArray &part : parts) {
        if (part.isEmpty()) // out of memory: one pass needs less
            return ZlibCompress(rtf, kStoredCompressionLevel);
        stream += part;
    }
    for (int shift = 24; shift >= 0; shift -= 8)
        stream += char((checksum >> shift) & 0xFF);
    return stream;
}

QByteArray EncipherCompressedRichText(QByteArrayView compressed)
{
    return RichTextCipher().EncryptString(compressed);
}

RichTextLoad CopyRichEditFromBlob(QByteArrayView blob)
{
    if (blob.size() < 7 || blob.startsWith("{\\rtf1"))
        return {blob.toByteArray(), RichTextLoad::Source::Plain};
    const std::optional<QByteArray> compressed = RichTextCipher().DecryptString(blob);
    QByteArray rtf;
    if (compressed && ZlibInflate(*compressed, rtf, kMaxDocumentSize))
        return {rtf, RichTextLoad::Source::Deciphered};
    return {blob.toByteArray(), RichTextLoad::Source::AsStored};
}
