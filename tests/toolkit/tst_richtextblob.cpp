/*
 * Checks how RTF is stored and read back. CopyRichEdittoBlob either returns the RTF unchanged or
 * compresses it with zlib and enciphers it with the rich-text key. CopyRichEditFromBlob reverses
 * that and reports through RichTextLoad::Source whether the input was taken as Plain, Deciphered
 * or AsStored. The tests peel the layers apart with TextCipher and qUncompress, compare the
 * chunked CompressRichText stream with a single-pass ZlibCompress, run malformed inputs through
 * the load rules, and check that ZlibInflate stops at its output limit.
 */
#include "testrunner.h"

#include "toolkit/cipherkeys.h"
#include "toolkit/richtextblob.h"
#include "toolkit/textcipher.h"

#include <QTest>
#include <QtEndian>

class TstRichTextBlob : public QObject
{
    Q_OBJECT

    static QByteArray sampleRtf()
    {
        // A small document with a Windows-1252 escape and a placeholder paragraph, reused by
        // several tests and repeated where bulk is needed.
        return QByteArrayLiteral("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Arial;}}\n"
                                 "\\f0\\fs24 H\\'e4lsodeklaration\\par [SIGNATURPATIENT]\\par}\n");
    }

private slots:
    void compressedRoundTrip()
    {
        // Fifty copies make the input highly repetitive, so compression has something to find and
        // the stored form clearly differs from the RTF.
        const QByteArray rtf = sampleRtf().repeated(50);
        const QByteArray blob = CopyRichEdittoBlob(rtf, true);
        // The compressed blob must not begin with the RTF prefix, because the loader would then
        // take it as Plain and skip deciphering.
        QVERIFY(!blob.startsWith("{\\rtf1"));
        const RichTextLoad load = CopyRichEditFromBlob(blob);
        QCOMPARE(load.source, RichTextLoad::Source::Deciphered);
        QCOMPARE(load.text, rtf);
    }

    // The stored bytes are, layer by layer, Base64 cipher text of a zlib stream at level 9.
    void compressedLayers()
    {
        const QByteArray rtf = sampleRtf();
        const QByteArray blob = CopyRichEdittoBlob(rtf, true);
        const std::optional<QByteArray> stream = TextCipher(RichTextKey()).DecryptString(blob);
        QVERIFY(stream);
        // The bytes 78 da are the zlib header that deflate at best compression writes, so this
        // pins level 9.
        QCOMPARE(stream->left(2).toHex(), QByteArray("78da"));
        // qUncompress needs a 4-byte big-endian length ahead of the zlib data, and the stored
        // stream has none, so the test builds that prefix from the known RTF size.
        QByteArray sized(4, '\0');
        qToBigEndian<quint32>(quint32(rtf.size()), sized.data());
        QCOMPARE(qUncompress(sized + *stream), rtf);
        // Deciphering with the credential key must not give the same stream, so the two keys
        // really are different.
        QVERIFY(TextCipher(CredentialKey()).DecryptString(blob).value_or(QByteArray()) != *stream);
    }

    // A long document (a signature's picture) is compressed in parts that make one stream; each
    // part draws on the input before it, as one pass would.
    void longDocuments_data()
    {
        QTest::addColumn<int>("size");
        // 32 * 1024 = 32768 bytes fills exactly one part, and the next row's 32769 puts a single
        // byte into a second part.
        QTest::newRow("one part exactly") << 32 * 1024;
        QTest::newRow("one byte into a second part") << 32 * 1024 + 1;
        QTest::newRow("a signed declaration") << 166 * 1024;
        QTest::newRow("many parts") << 1024 * 1024 + 7;
    }
    void longDocuments()
    {
        QFETCH(int, size);
        // Random text that repeats every 20 000 bytes: it compresses well only where the parts
        // see the window before them.
        QByteArray block(20000, Qt::Uninitialized);
        // A fixed seed and a linear congruential step make the block the same on every run; each
        // byte falls between '0' and '0' + 63.
        quint32 seed = 12345;
        for (char &c : block) {
            seed = seed * 1103515245u + 12345u;
            c = char('0' + (seed >> 16) % 64);
        }
        // For size 32768 this is 32768 / 20000 + 1 = 2 copies, giving 7 + 40000 bytes, which are
        // then cut to exactly 32768.
        const QByteArray rtf =
            QByteArray("{\\rtf1 " + block.repeated(size / block.size() + 1)).left(size);

        const QByteArray stream = CompressRichText(rtf);
        QCOMPARE(stream.left(2).toHex(), QByteArray("78da"));
        QByteArray sized(4, '\0');
        qToBigEndian<quint32>(quint32(rtf.size()), sized.data());
        QCOMPARE(qUncompress(sized + stream), rtf);
        QByteArray inflated;
        // A limit equal to the true output size must succeed, so the bound allows output of
        // exactly that size.
        QVERIFY(ZlibInflate(stream, inflated, rtf.size()));
        QCOMPARE(inflated, rtf);
        // Compressing the same input twice must give identical bytes.
        QCOMPARE(CompressRichText(rtf), stream);
        // The chunked stream may be at most 10% larger than one level-9 pass. For example, a
        // 1000-byte single pass allows at most 1099 bytes. Parts that lost the 20000-byte history
        // before them would miss the repeats and fail this.
        QVERIFY2(stream.size() < ZlibCompress(rtf, 9).size() * 11 / 10,
                 QByteArray::number(stream.size()));
        QCOMPARE(CopyRichEditFromBlob(CopyRichEdittoBlob(rtf, true)).text, rtf);
    }

    void uncompressedFormIsTheRtf()
    {
        // With compression off, the stored form is byte-for-byte the RTF.
        QCOMPARE(CopyRichEdittoBlob(sampleRtf(), false), sampleRtf());
    }

    void loadRules_data()
    {
        QTest::addColumn<QByteArray>("blob");
        QTest::addColumn<int>("source");
        // For every row the loader must hand back the blob itself. Only the Source differs: Plain
        // for the RTF prefix and for inputs of six bytes or fewer, AsStored for anything longer
        // that fails to decipher or inflate.
        QTest::newRow("rtf prefix") << sampleRtf() << int(RichTextLoad::Source::Plain);
        QTest::newRow("rtf prefix, not even a whole document")
            << QByteArray("{\\rtf1 broken") << int(RichTextLoad::Source::Plain);
        QTest::newRow("six bytes") << QByteArray("abcdef") << int(RichTextLoad::Source::Plain);
        QTest::newRow("empty") << QByteArray() << int(RichTextLoad::Source::Plain);
        QTest::newRow("seven bytes of garbage") << QByteArray("abcdefg")
                                                << int(RichTextLoad::Source::AsStored);
        QTest::newRow("plain text") << QByteArray("Patienten har signerat på papper.")
                                    << int(RichTextLoad::Source::AsStored);
        QTest::newRow("enciphered but not zlib")
            << TextCipher(RichTextKey()).EncryptString("no zlib stream here")
            << int(RichTextLoad::Source::AsStored);
        // qCompress output with its 4-byte length dropped is a valid zlib stream, but it is
        // enciphered under the credential key, so the rich-text key cannot recover it.
        QTest::newRow("enciphered with the other key")
            << TextCipher(CredentialKey()).EncryptString(qCompress(sampleRtf()).mid(4))
            << int(RichTextLoad::Source::AsStored);
        // Dropping the last 6 bytes removes the 4-byte Adler-32 trailer and some data, so
        // inflating must fail even though deciphering works.
        const QByteArray stream = qCompress(sampleRtf(), 9).mid(4);
        QTest::newRow("cut zlib stream")
            << TextCipher(RichTextKey()).EncryptString(stream.left(stream.size() - 6))
            << int(RichTextLoad::Source::AsStored);
    }
    void loadRules()
    {
        QFETCH(QByteArray, blob);
        QFETCH(int, source);
        const RichTextLoad load = CopyRichEditFromBlob(blob);
        QCOMPARE(int(load.source), source);
        QCOMPARE(load.text, blob);
    }

    void inflatingIsBounded()
    {
        // One MiB of zeros compresses to a tiny stream, so a small output limit is quickly
        // exceeded.
        const QByteArray zeros(1 << 20, '\0');
        const QByteArray stream = ZlibCompress(zeros, 9);
        QByteArray out;
        // Inflating must fail once output would pass 4096 bytes, and must not grow the buffer
        // beyond that limit.
        QVERIFY(!ZlibInflate(stream, out, 4096));
        QVERIFY(out.size() <= 4096);
        // The same buffer reused with a large enough limit ends up holding exactly the output, so
        // earlier partial content is not left in front of it.
        QVERIFY(ZlibInflate(stream, out, zeros.size()));
        QCOMPARE(out, zeros);
    }
};

VN_REGISTER_TEST(TstRichTextBlob)
#include "tst_richtextblob.moc"
