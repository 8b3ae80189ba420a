// The declaration's rich-text document: reading RTF from other writers, writing RTF that reads
// back the same, finding and replacing text around pictures, and the stored blob.

#include "signature/richtextdocument.h"
#include "signature/signdeclaration.h"
#include "testrunner.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QtEndian>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>

namespace {

// One picture found in a document: the decoded image plus the size it is laid out at, so tests can
// check the pixels and the scaling separately.
struct ShownPicture
{
    QImage image;
    QSizeF shown; // the display size in pixels
};

// Walks every fragment of every block and adds one entry for each character that carries an image
// format. A fragment of n identical image characters adds n entries, so the list length matches
// the number of object-replacement characters in the plain text.
QList<ShownPicture> picturesOf(const QTextDocument &document)
{
    QList<ShownPicture> pictures;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat())
                continue;
            const QTextImageFormat image = format.toImageFormat();
            // The picture is fetched from the document's resources under the format's name, so a
            // format whose resource was never added yields a null image.
            const QImage picture =
                document.resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>();
            // A width or height of zero or less in the format means none was set, so the image's
            // own pixel size is used; e.g. a 3x2 picture with no format size is shown as 3x2.
            const QSizeF shown(image.width() > 0 ? image.width() : picture.width(),
                               image.height() > 0 ? image.height() : picture.height());
            for (int n = 0; n < it.fragment().length(); ++n)
                pictures.append({picture, shown});
        }
    }
    return pictures;
}

// Returns an empty array when the file cannot be opened, which callers catch with an emptiness
// check before parsing.
QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(VN_TEST_DATA_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The capture's picture fragment for a 1x1 picture of one colour: a bottom-up 24-bit DIB.
QByteArray onePixelFragment(QRgb colour)
{
    // Built by hand so the test does not depend on the code under test to produce picture data.
    QByteArray dib;
    // Appends the low `bytes` bytes of v, least significant first, as DIB headers are
    // little-endian.
    const auto put = [&dib](quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            dib.append(char((v >> (8 * i)) & 0xFF));
    };
    // The eleven fields follow the 40-byte DIB header: size, width 1, height 1, one plane, 24 bits
    // per pixel, no compression, 4 bytes of image data, and zeros for the rest.
    put(40, 4);
    put(1, 4);
    put(1, 4);
    put(1, 2);
    put(24, 2);
    put(0, 4);
    put(4, 4);
    put(0, 4);
    put(0, 4);
    put(0, 4);
    put(0, 4);
    // Pixels are stored blue, green, red; the trailing zero pads the 3-byte row to the 4-byte row
    // alignment DIBs require, matching the image size of 4 given above.
    dib.append(char(qBlue(colour)))
        .append(char(qGreen(colour)))
        .append(char(qRed(colour)))
        .append('\0');
    // The hex digits are uppercased, so pictureData comparisons see the same text either way.
    return "{\\rtf1 {\\pict\\picw1\\pich1\\dibitmap0 " + dib.toHex().toUpper() + " }}";
}

// Reports in `bold` whether the character at `position` is bold (demi-bold or heavier) and returns
// that character.
QString characterAt(const TRichTextDocument &document, int position, bool *bold)
{
    QTextCursor cursor(document.document());
    // A cursor reports the format of the character before it, so it is placed one past `position`
    // to read that character's format.
    cursor.setPosition(position + 1);
    *bold = cursor.charFormat().fontWeight() >= QFont::DemiBold;
    return document.PlainText().mid(position, 1);
}

} // namespace

// Each slot is one Qt Test case; the _data slots feed rows to the slot of the same name.
class TestRichText : public QObject
{
    Q_OBJECT

private slots:
    void readsFixtures_data();
    void readsFixtures();
    void decodesDibBottomUp();
    void pictureKinds_data();
    void pictureKinds();
    void escapesAndSkipping_data();
    void escapesAndSkipping();
    void malformedInputShowsReadablePart_data();
    void malformedInputShowsReadablePart();
    void randomInputNeverBreaks();
    void roundTripKeepsTextFormatsAndPictures();
    void roundTripKeepsFixtures_data();
    void roundTripKeepsFixtures();
    void dibPicturesAreWrittenAsDib_data();
    void dibPicturesAreWrittenAsDib();
    void findsTextAroundPictures();
    void replacesEveryPlaceholderWithPicture();
    void blobRoundTrip_data();
    void blobRoundTrip();
    void blobThatIsNoDocument();
};

void TestRichText::readsFixtures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("boldWord");
    QTest::addColumn<int>("pictures");
    QTest::addColumn<QSize>("pictureSize");
    QTest::addColumn<QSizeF>("shownSize");

    QTest::newRow("office suite, Swedish letters")
        << QStringLiteral("lo_swedish.rtf")
        << QStringLiteral("Hälsodeklaration för Åsa Ölund\nKära patient, svara på frågorna: "
                          "räksmörgås – ÅÄÖ åäö.")
        << QStringLiteral("Ölund") << 0 << QSize() << QSizeF();
    QTest::newRow("office suite, table as tabs and lines")
        << QStringLiteral("lo_table.rtf")
        << QStringLiteral("Före tabellen\nFråga\tSvar\nAllergi\tNej\nEfter tabellen") << QString()
        << 0 << QSize() << QSizeF();
    QTest::newRow("office suite, PNG picture scaled")
        << QStringLiteral("lo_picture.rtf") << QStringLiteral("Signatur: \uFFFC klar") << QString()
        << 1 << QSize(8, 6) << QSizeF(80, 60);
    QTest::newRow("word processor, DIB picture and escapes")
        << QStringLiteral("wordpad_dib.rtf")
        << QStringLiteral("Hälsodeklaration för Patient på kliniken\nSignatur: \uFFFC\nPris € 100")
        << QStringLiteral("Patient") << 1 << QSize(3, 2) << QSizeF(3, 2);
}

void TestRichText::readsFixtures()
{
    QFETCH(QString, file);
    QFETCH(QString, text);
    QFETCH(QString, boldWord);
    QFETCH(int, pictures);
    QFETCH(QSize, pictureSize);
    QFETCH(QSizeF, shownSize);

    const QByteArray rtf = fixture(file);
    QVERIFY(!rtf.isEmpty());
    TRichTextDocument document;
    document.LoadRtf(rtf);
    QCOMPARE(document.PlainText(), text);
    // QTextDocument counts one extra paragraph separator at the end, so the plain text must be
    // exactly one character shorter; this checks that plain-text positions line up with cursor
    // positions.
    QCOMPARE(document.PlainText().size(), document.document()->characterCount() - 1);

    if (!boldWord.isEmpty()) {
        const int at = document.FindText(boldWord);
        QVERIFY(at >= 0);
        bool bold = false;
        // Checks both that the bold word is bold and that the first character is not, so a reader
        // that made everything bold fails.
        characterAt(document, at, &bold);
        QVERIFY(bold);
        characterAt(document, 0, &bold);
        QVERIFY(!bold);
    }

    const QList<ShownPicture> shown = picturesOf(*document.document());
    QCOMPARE(shown.size(), pictures);
    if (pictures > 0) {
        QCOMPARE(shown[0].image.size(), pictureSize);
        QCOMPARE(shown[0].shown, shownSize);
    }
}

void TestRichText::decodesDibBottomUp()
{
    TRichTextDocument document;
    document.LoadRtf(fixture(QStringLiteral("wordpad_dib.rtf")));
    const QList<ShownPicture> shown = picturesOf(*document.document());
    QCOMPARE(shown.size(), 1);
    const QImage image = shown[0].image;
    // The file stores the bottom row first: blue, green, red; above it white, black, grey.
    QCOMPARE(image.pixel(0, 0), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(1, 0), qRgb(0, 0, 0));
    QCOMPARE(image.pixel(2, 0), qRgb(128, 128, 128));
    QCOMPARE(image.pixel(0, 1), qRgb(0, 0, 255));
    QCOMPARE(image.pixel(1, 1), qRgb(0, 255, 0));
    QCOMPARE(image.pixel(2, 1), qRgb(255, 0, 0));
}

void TestRichText::pictureKinds_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSizeF>("shown");
    QTest::addColumn<QPoint>("probe");
    QTest::addColumn<QRgb>("colour");

    // A two-entry colour table with one green pixel at the bottom-right corner makes the probe
    // fail if the table or the row order is misread.
    QImage indexed(5, 3, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(255, 255, 255), qRgb(0, 128, 0)});
    indexed.fill(0);
    indexed.setPixel(4, 2, 1);
    // Encodes an image with Qt's writer for the given format; the result is the whole file,
    // headers included.
    const auto encoded = [](const QImage &image, const char *format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    };
    const QByteArray dib8 = encoded(indexed, "BMP").mid(14); // a packed DIB has no file header
    QTest::newRow("8-bit DIB with colour table")
        << "{\\rtf1 {\\pict\\dibitmap0 " + dib8.toHex() + "}}" << QSize(5, 3) << QSizeF(5, 3)
        << QPoint(4, 2) << qRgb(0, 128, 0);
    // Writers break the digits into lines of any length, even between the two of a byte.
    QByteArray brokenDigits = dib8.toHex().toUpper();
    // Working from the end keeps earlier insertion points valid. Odd positions fall between the
    // two digits of a byte and get a line break, even positions a blank, so both kinds of break
    // are covered.
    for (qsizetype at = brokenDigits.size() - 7; at > 0; at -= 7)
        brokenDigits.insert(at, at % 2 ? "\r\n" : " ");
    QTest::newRow("8-bit DIB, digits broken at odd places")
        << "{\\rtf1 {\\pict\\dibitmap0\n" + brokenDigits + "}}" << QSize(5, 3) << QSizeF(5, 3)
        << QPoint(4, 2) << qRgb(0, 128, 0);

    // 24 bits per pixel, the signature's kind: rows bottom-up, or top-down with a negative height.
    QImage colours(3, 2, QImage::Format_RGB32);
    colours.fill(Qt::white);
    colours.setPixel(2, 1, qRgb(10, 20, 30));
    const QByteArray bottomUp = encoded(colours, "BMP").mid(14);
    // Offset 14 of the DIB header holds the bits per pixel; this guards that Qt wrote a 24-bit
    // bitmap, which the rows below rely on.
    QCOMPARE(int(bottomUp[14]), 24);
    QTest::newRow("24-bit DIB")
        << "{\\rtf1 {\\pict\\dibitmap0 " + bottomUp.toHex() + "}}" << QSize(3, 2) << QSizeF(3, 2)
        << QPoint(2, 1) << qRgb(10, 20, 30);
    // With no colour table the pixel data is the two rows after the 40-byte header. For 3 pixels
    // at 3 bytes each a row is 9 bytes padded to 12, so rowSize is 12.
    const qsizetype rowSize = (bottomUp.size() - 40) / 2;
    // The rows are swapped and the height at offset 8 is made negative, describing the same
    // picture stored top-down; the probe must still find the coloured pixel at (2, 1).
    QByteArray topDown = bottomUp.left(40) + bottomUp.mid(40 + rowSize, rowSize) +
                         bottomUp.mid(40, rowSize);
    qToLittleEndian<qint32>(-2, topDown.data() + 8);
    QTest::newRow("24-bit DIB, top-down")
        << "{\\rtf1 {\\pict\\dibitmap0 " + topDown.toHex() + "}}" << QSize(3, 2) << QSizeF(3, 2)
        << QPoint(2, 1) << qRgb(10, 20, 30);
    // Dropping the last 4 bytes leaves the final row incomplete; the picture must still come out
    // at full size, and no pixel is probed because the missing part has no defined colour.
    QTest::newRow("24-bit DIB, rows cut short")
        << "{\\rtf1 {\\pict\\dibitmap0 " + bottomUp.left(bottomUp.size() - 4).toHex() + "}}"
        << QSize(3, 2) << QSizeF(3, 2) << QPoint(-1, -1) << QRgb(0);

    // Device-dependent bits: top row first, a set bit is white, rows two bytes apart.
    QTest::newRow("monochrome device bitmap")
        << QByteArray("{\\rtf1 {\\pict\\wbitmap0\\picw2\\pich2\\wbmbitspixel1\\wbmplanes1"
                      "\\wbmwidthbytes2 80004000}}")
        << QSize(2, 2) << QSizeF(2, 2) << QPoint(1, 1) << qRgb(255, 255, 255);

    QImage green(6, 4, QImage::Format_RGB32);
    green.fill(qRgb(0, 200, 0));
    // picscalex50 and picscaley50 halve the shown size from 6x4 to 3x2 while the image keeps its
    // pixels. JPEG is lossy, so no exact pixel is probed.
    QTest::newRow("JPEG scaled to half")
        << "{\\rtf1 {\\pict\\picscalex50\\picscaley50\\jpegblip " + encoded(green, "JPEG").toHex() +
               "}}"
        << QSize(6, 4) << QSizeF(3, 2) << QPoint(-1, -1) << QRgb(0);
    const QByteArray png = encoded(green, "PNG");
    // \bin gives a byte count followed by raw bytes. The goals are in twips at 15 per pixel, so
    // 180 x 60 twips are shown as 12 x 4 pixels, stretching the 6x4 image.
    QTest::newRow("PNG as binary data")
        << "{\\rtf1 {\\pict\\picwgoal180\\pichgoal60\\pngblip\\bin" +
               QByteArray::number(png.size()) + ' ' + png + "}}"
        << QSize(6, 4) << QSizeF(12, 4) << QPoint(5, 3) << qRgb(0, 200, 0);
}

void TestRichText::pictureKinds()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QSize, size);
    QFETCH(QSizeF, shown);
    QFETCH(QPoint, probe);
    QFETCH(QRgb, colour);

    TRichTextDocument document;
    document.LoadRtf(rtf);
    QCOMPARE(document.PlainText(), QStringLiteral("\uFFFC"));
    const QList<ShownPicture> pictures = picturesOf(*document.document());
    QCOMPARE(pictures.size(), 1);
    QCOMPARE(pictures[0].image.size(), size);
    QCOMPARE(pictures[0].shown, shown);
    // A negative probe x marks rows where only the sizes are checked.
    if (probe.x() >= 0)
        QCOMPARE(pictures[0].image.pixel(probe), colour);
}

void TestRichText::escapesAndSkipping_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");

    QTest::newRow("cp1252 by default")
        << QByteArray("{\\rtf1 \\'e5\\'e4\\'f6 \\'80}") << QStringLiteral("åäö €");
    QTest::newRow("code page 1250")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1250 \\'e8}") << QStringLiteral("č");
    QTest::newRow("font charset wins over code page")
        << QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset204 Arial Cyr;}}\\f1 "
                      "\\'e0\\f0 \\'e0}")
        << QStringLiteral("аà");
    QTest::newRow("\\u with one fallback")
        << QByteArray("{\\rtf1 a\\u229?b}") << QStringLiteral("aåb");
    QTest::newRow("\\u negative, surrogate pair")
        << QByteArray("{\\rtf1 \\u-10179?\\u-8704?}") << QStringLiteral("\U0001F600");
    QTest::newRow("\\uc2 skips escape and letter")
        << QByteArray("{\\rtf1\\uc2 \\u8364\\'80xy}") << QStringLiteral("€y");
    QTest::newRow("\\uc0 skips nothing")
        << QByteArray("{\\rtf1\\uc0 \\u228 a}") << QStringLiteral("äa");
    QTest::newRow("\\uc is per group")
        << QByteArray("{\\rtf1 {\\uc3 x}\\u228 ab}") << QStringLiteral("xäb");
    QTest::newRow("skip stops at a group end")
        << QByteArray("{\\rtf1 {\\uc5\\u228 a}b}") << QStringLiteral("äb");
    QTest::newRow("unknown control words")
        << QByteArray("{\\rtf1 a\\foo12 b\\barbaz c}") << QStringLiteral("abc");
    QTest::newRow("ignorable destination")
        << QByteArray("{\\rtf1 a{\\*\\mystery {x}y\\par}b}") << QStringLiteral("ab");
    QTest::newRow("known destinations")
        << QByteArray("{\\rtf1{\\colortbl;\\red0;}{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}}"
                      "{\\header H}{\\pntext 1.\\tab}x}")
        << QStringLiteral("x");
    QTest::newRow("field shows its result")
        << QByteArray("{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt l\\'e4nk}}}")
        << QStringLiteral("länk");
    // The \bin3 data is the three bytes " }{", which must not be read as group delimiters; the
    // reader skips them and continues to the closing brace.
    QTest::newRow("binary data skipped")
        << QByteArray("{\\rtf1 a{\\*\\blob\\bin3 }{}}b}") << QStringLiteral("ab");
    QTest::newRow("symbols and breaks")
        << QByteArray("{\\rtf1 a\\{\\}\\\\\\tab b\\line c\\~d\\emdash\\par e}")
        << QStringLiteral("a{}\\\tb\nc d—\ne");
    QTest::newRow("escaped letters stay before symbols and breaks")
        << QByteArray("{\\rtf1 p\\'e5\\~x \\'e4\\emdash\\'f6\\\nz}")
        << QStringLiteral("p\u00E5 x \u00E4\u2014\u00F6\nz"); // plain text shows \~ as a blank
    // The last \par of a document adds no line break of its own, so two marks give one newline.
    QTest::newRow("closing paragraph mark dropped once")
        << QByteArray("{\\rtf1 a\\par\\par}") << QStringLiteral("a\n");
    QTest::newRow("not RTF at all") << QByteArray("just text") << QStringLiteral("just text");
}

void TestRichText::escapesAndSkipping()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    TRichTextDocument document;
    document.LoadRtf(rtf);
    QCOMPARE(document.PlainText(), text);
}

void TestRichText::malformedInputShowsReadablePart_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pictures");

    const QByteArray picture = onePixelFragment(qRgb(1, 2, 3));
    QTest::newRow("cut in an escape")
        << QByteArray("{\\rtf1 Hej d\\'e") << QStringLiteral("Hej d") << 0;
    QTest::newRow("cut after a backslash")
        << QByteArray("{\\rtf1 Hej\\") << QStringLiteral("Hej") << 0;
    QTest::newRow("cut in picture data")
        << QByteArray("{\\rtf1 Text {\\pict\\picw1\\pich1\\dibitmap0 2800000001")
        << QStringLiteral("Text ") << 0;
    // Cutting off the closing " }}" and adding one digit leaves an odd number of hex digits; the
    // picture must still be read and the text after it kept.
    QTest::newRow("odd hex digit count")
        << picture.left(picture.size() - 3) + "A }} efter" << QStringLiteral("\uFFFC efter") << 1;
    QTest::newRow("stray closing braces")
        << QByteArray("}}{\\rtf1 a}}}b}") << QStringLiteral("ab") << 0;
    // Parameters far past the int range and negative counts must be clamped or ignored without
    // losing the surrounding letters.
    QTest::newRow("huge and negative numbers")
        << QByteArray(
               "{\\rtf1 \\fs-99999999999999999999 a\\uc99999999999 {b}\\bin-5 c\\u99999999999 }")
        << QStringLiteral("abc") << 0;
    QTest::newRow("picture claims a huge size")
        << QByteArray(
               "{\\rtf1 x{\\pict\\wbitmap0\\picw100000\\pich100000\\wbmbitspixel1\\wbmwidthbytes2 "
               "00}y}")
        << QStringLiteral("xy") << 0;
    // 1000 nested groups are still read, while at 5000 the deeply nested text is dropped; in both
    // cases the text after the groups is kept.
    QTest::newRow("nesting within the limit")
        << QByteArray(1000, '{') + "djup" + QByteArray(1000, '}') + "efter"
        << QStringLiteral("djupefter") << 0;
    QTest::newRow("nesting past the limit")
        << QByteArray(5000, '{') + "djup" + QByteArray(5000, '}') + "efter"
        << QStringLiteral("efter") << 0;
    QTest::newRow("DIB header lies about its size")
        << QByteArray("{\\rtf1 {\\pict\\dibitmap0 ffffff7f0100000001000000010018000000}z}")
        << QStringLiteral("z") << 0;
}

void TestRichText::malformedInputShowsReadablePart()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QFETCH(int, pictures);
    TRichTextDocument document;
    document.LoadRtf(rtf);
    // Only containment is required: damaged input may add or lose text around the readable part,
    // but that part must survive.
    QVERIFY2(document.PlainText().contains(text), qPrintable(document.PlainText()));
    QCOMPARE(picturesOf(*document.document()).size(), pictures);
}

void TestRichText::randomInputNeverBreaks()
{
    // Random bytes, random RTF-ish tokens, and damaged copies of the fixtures; the document must
    // stay consistent (positions = plain text) and the writer must accept whatever was read.
    const QList<QByteArray> seeds = {fixture(QStringLiteral("lo_picture.rtf")),
                                     fixture(QStringLiteral("wordpad_dib.rtf")),
                                     fixture(QStringLiteral("lo_table.rtf"))};
    static const char *const tokens[] = {"{",
                                         "}",
                                         "\\par ",
                                         "\\u-3",
                                         "\\uc2",
                                         "\\'e5",
                                         "\\'",
                                         "\\pict",
                                         "\\dibitmap0 ",
                                         "\\pngblip ",
                                         "\\bin4 ",
                                         "\\*",
                                         "\\fonttbl",
                                         "\\f1",
                                         "\\cell",
                                         "\\row",
                                         "28",
                                         "00",
                                         "\\wbitmap0\\picw2\\pich2",
                                         "text ",
                                         "\\"};
    // A fixed seed makes every round repeat exactly, so a failing input can be reproduced.
    QRandomGenerator random(20261210);
    for (int round = 0; round < 400; ++round) {
        QByteArray input;
        // The rounds cycle through three kinds of input: pure random bytes, random sequences of
        // RTF tokens, and real fixtures with a few bytes overwritten and then cut at a random
        // length.
        switch (round % 3) {
        case 0:
            for (int i = random.bounded(200); i > 0; --i)
                input.append(char(random.bounded(256)));
            break;
        case 1:
            for (int i = random.bounded(80); i > 0; --i)
                input.append(tokens[random.bounded(int(std::size(tokens)))]);
            break;
        default:
            input = seeds[random.bounded(seeds.size())];
            for (int i = random.bounded(1, 8); i > 0; --i)
                input[random.bounded(input.size())] = char(random.bounded(256));
            // bounded(size + 1) includes the full length, so some damaged copies stay uncut.
            input.truncate(random.bounded(input.size() + 1));
            break;
        }
        TRichTextDocument document;
        document.LoadRtf(input);
        QCOMPARE(document.PlainText().size(), document.document()->characterCount() - 1);
        TRichTextDocument copy;
        // Reading back what the writer produced must give the same plain text, whatever state the
        // damaged input left the document in.
        copy.LoadRtf(document.SaveRtf());
        QCOMPARE(copy.PlainText(), document.PlainText());
    }
}

void TestRichText::roundTripKeepsTextFormatsAndPictures()
{
    TRichTextDocument document;
    QTextCursor cursor(document.document());
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    bold.setFontPointSize(14);
    bold.setFontFamilies({QStringLiteral("DejaVu Serif")});
    QTextCharFormat italicUnderline;
    italicUnderline.setFontItalic(true);
    italicUnderline.setFontUnderline(true);
    // Each run mixes properties (weight, size, family; italic, underline) so the reader must keep
    // them per run rather than per paragraph.
    cursor.insertText(QStringLiteral("Hälsodeklaration "), bold);
    // Braces, a backslash, a euro sign, a character outside the BMP and a tab all need escaping or
    // control words in RTF.
    cursor.insertText(QStringLiteral("Ärende {1} \\ € \U0001F600\tslut"), italicUnderline);
    cursor.insertBlock();
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    cursor.setBlockFormat(centred);
    cursor.insertText(QStringLiteral("Signatur: "), QTextCharFormat());
    // Hands the cursor back to the document so the next insertion happens after "Signatur: " in
    // the centred block.
    document.setTextCursor(cursor);
    document.InsertRtfAtSelection(onePixelFragment(qRgb(10, 20, 30)));
    // Typed text goes right after the inserted picture, as the expected plain text below shows.
    document.ReplaceSelection(QStringLiteral(" och "));
    QImage red(4, 2, QImage::Format_RGB32);
    red.fill(qRgb(200, 0, 0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    const QByteArray pngFragment =
        "{\\rtf1 {\\pict\\picwgoal300\\pichgoal150\\pngblip " + png.toHex() + "}}";
    document.InsertRtfAtSelection(pngFragment);

    const QByteArray rtf = document.SaveRtf();
    // Every non-ASCII character must have been written as an escape, so the output is plain 7-bit
    // text.
    for (const char c : rtf)
        QVERIFY2(uchar(c) < 0x80, "the writer emits 7-bit text only");

    TRichTextDocument copy;
    copy.LoadRtf(rtf);
    QCOMPARE(copy.PlainText(), document.PlainText());
    QCOMPARE(copy.PlainText(),
             QStringLiteral(
                 "Hälsodeklaration Ärende {1} \\ € \U0001F600\tslut\nSignatur: \uFFFC och \uFFFC"));

    QTextCursor at(copy.document());
    // Position 3 reads the character at index 2, inside the bold run "Hälsodeklaration " that
    // covers indexes 0 to 16.
    at.setPosition(3);
    QCOMPARE(at.charFormat().fontWeight(), int(QFont::Bold));
    QCOMPARE(at.charFormat().fontPointSize(), 14.0);
    QCOMPARE(at.charFormat().fontFamilies().toStringList().value(0),
             QStringLiteral("DejaVu Serif"));
    QVERIFY(!at.charFormat().fontItalic());
    // Position 20 reads index 19, inside the italic underlined run that starts at index 17.
    at.setPosition(20);
    QVERIFY(at.charFormat().fontItalic());
    QVERIFY(at.charFormat().fontUnderline());
    QVERIFY(at.charFormat().fontWeight() < QFont::DemiBold);
    QCOMPARE(copy.document()->lastBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
             Qt::AlignHCenter);

    const QList<ShownPicture> pictures = picturesOf(*copy.document());
    QCOMPARE(pictures.size(), 2);
    QCOMPARE(pictures[0].image.size(), QSize(1, 1));
    QCOMPARE(pictures[0].image.pixel(0, 0), qRgb(10, 20, 30));
    QCOMPARE(pictures[1].image.size(), QSize(4, 2));
    // picwgoal300 and pichgoal150 at 15 twips per pixel give a shown size of 20 x 10.
    QCOMPARE(pictures[1].shown, QSizeF(20, 10));
    QCOMPARE(pictures[1].image.pixel(3, 1), qRgb(200, 0, 0));
}

void TestRichText::roundTripKeepsFixtures_data()
{
    QTest::addColumn<QString>("file");
    for (const char *name : {"lo_swedish.rtf", "lo_table.rtf", "lo_picture.rtf", "wordpad_dib.rtf"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestRichText::roundTripKeepsFixtures()
{
    QFETCH(QString, file);
    TRichTextDocument original;
    original.LoadRtf(fixture(file));
    TRichTextDocument copy;
    copy.LoadRtf(original.SaveRtf());
    QCOMPARE(copy.PlainText(), original.PlainText());
    const QList<ShownPicture> before = picturesOf(*original.document());
    const QList<ShownPicture> after = picturesOf(*copy.document());
    QCOMPARE(after.size(), before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        QCOMPARE(after[i].shown, before[i].shown);
        // Both images are converted to one format first, so only their pixels are compared, not
        // the pixel format the reader chose.
        QCOMPARE(after[i].image.convertToFormat(QImage::Format_RGB32),
                 before[i].image.convertToFormat(QImage::Format_RGB32));
    }
}

namespace {

// The hexadecimal data of every picture of a kind in an RTF text, blanks and line breaks left out.
QList<QByteArray> pictureData(const QByteArray &rtf, const QByteArray &kind)
{
    // Each occurrence of `kind` is followed up to the next closing brace, assuming the picture
    // data ends the group.
    QList<QByteArray> found;
    for (qsizetype at = rtf.indexOf(kind); at >= 0; at = rtf.indexOf(kind, at + 1)) {
        const qsizetype end = rtf.indexOf('}', at);
        QByteArray hex = rtf.mid(at + kind.size(), end - at - kind.size());
        // Blanks and line breaks are dropped and the digits uppercased, so the comparison depends
        // only on the bytes, not on how the writer broke or cased the digits.
        hex.replace(' ', "").replace('\n', "").replace('\r', "");
        found.append(hex.toUpper());
    }
    return found;
}

} // namespace

void TestRichText::dibPicturesAreWrittenAsDib_data()
{
    QTest::addColumn<QSize>("size");
    // Widths whose rows need 1, 2 and 3 bytes of padding, and one that needs none.
    QTest::newRow("1x1") << QSize(1, 1);
    QTest::newRow("2x3") << QSize(2, 3);
    QTest::newRow("3x2") << QSize(3, 2);
    QTest::newRow("4x5") << QSize(4, 5);
    // At 3 bytes per pixel, widths 1, 2 and 3 give 3, 6 and 9 byte rows needing 1, 2 and 3 padding
    // bytes, width 4 gives 12 with none, and 213 gives 639 with 1.
    QTest::newRow("signature sized") << QSize(213, 131);
}

void TestRichText::dibPicturesAreWrittenAsDib()
{
    QFETCH(QSize, size);
    QImage picture(size, QImage::Format_RGB888);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x + y) % 256));
    }
    QByteArray fragment;
    BitmapToRtfPicture(picture, fragment);
    // value(0) yields an empty array if the fragment has no DIB, which then fails the comparisons
    // below.
    const QByteArray inserted = pictureData(fragment, "\\dibitmap0").value(0);

    TRichTextDocument document;
    document.SetText(QStringLiteral("Signatur: %patdigisign% slut"));
    // 13 is the placeholder's length, so the selection covers exactly the placeholder.
    document.SetSelection(document.FindText(QStringLiteral("%patdigisign%")), 13);
    document.ReplaceSelection(QString());
    document.InsertRtfAtSelection(fragment);
    QImage png(4, 2, QImage::Format_RGB32);
    png.fill(qRgb(200, 0, 0));
    QByteArray pngBytes;
    QBuffer buffer(&pngBytes);
    buffer.open(QIODevice::WriteOnly);
    png.save(&buffer, "PNG");
    document.InsertRtfAtSelection(QByteArray("{\\rtf1 {\\pict\\pngblip " + pngBytes.toHex() + "}}"));

    // Stored, read back by the kiosk and stored again: the signature keeps the very bytes the
    // signing wrote; a picture that came as PNG stays PNG.
    document.StoreCompressed = true;
    TRichTextDocument reloaded;
    QVERIFY(reloaded.FromBlob(document.ToBlob()));
    for (const TRichTextDocument *stored : {&document, &reloaded}) {
        const QByteArray rtf = stored->SaveRtf();
        QCOMPARE(pictureData(rtf, "\\dibitmap0"), QList<QByteArray>{inserted});
        QCOMPARE(pictureData(rtf, "\\pngblip").size(), 1);
        // The picture's pixel size is written as \picw and \pich directly next to each other.
        QVERIFY(rtf.contains(QByteArray("\\picw" + QByteArray::number(size.width()) + "\\pich"
                                        + QByteArray::number(size.height()))));
    }
    const QList<ShownPicture> pictures = picturesOf(*reloaded.document());
    QCOMPARE(pictures.size(), 2);
    QCOMPARE(pictures[0].image.convertToFormat(QImage::Format_RGB888), picture);
    QCOMPARE(pictures[0].shown, QSizeF(size));
}

void TestRichText::findsTextAroundPictures()
{
    TRichTextDocument document;
    document.SetText(QStringLiteral("Jag intygar\nSIGNATUR här och signatur där"));
    // Matching ignores case: "signatur" finds "SIGNATUR" right after the 12 characters of "Jag
    // intygar\n".
    QCOMPARE(document.FindText(QStringLiteral("signatur")), 12);
    QCOMPARE(document.FindText(QStringLiteral("signatur"), 13), 29);
    // The third argument bounds where a match may end: from 12 the 8 letters end at 20, so an end
    // of 20 finds it and 19 does not.
    QCOMPARE(document.FindText(QStringLiteral("signatur"), 0, 20), 12);
    QCOMPARE(document.FindText(QStringLiteral("signatur"), 0, 19), -1);
    QCOMPARE(document.FindText(QStringLiteral("signatur"), 13, 20), -1); // would end past the range
    QCOMPARE(document.FindText(QStringLiteral("HÄR")), 21);
    QCOMPARE(document.FindText(QStringLiteral("saknas")), -1);
    QCOMPARE(document.FindText(QString()), -1);
    // A start past the end finds nothing, and a negative start is treated as 0.
    QCOMPARE(document.FindText(QStringLiteral("där"), 1000), -1);
    QCOMPARE(document.FindText(QStringLiteral("Jag"), -5), 0);

    // A picture is one character: text after it is found where a cursor puts it.
    document.SetSelection(12, 8);
    // The 8 selected letters become one picture character, so everything after them moves 7 places
    // left: "och" goes from 25 to 18.
    document.InsertRtfAtSelection(onePixelFragment(qRgb(0, 0, 250)));
    QCOMPARE(document.PlainText(), QStringLiteral("Jag intygar\n\uFFFC här och signatur där"));
    const int found = document.FindText(QStringLiteral("och"));
    QCOMPARE(found, 18);
    document.SetSelection(found, 3);
    QCOMPARE(document.textCursor().selectedText(), QStringLiteral("och"));
    document.ReplaceSelection(QStringLiteral("samt"));
    QCOMPARE(document.PlainText(), QStringLiteral("Jag intygar\n\uFFFC här samt signatur där"));
    // A length of -1 selects to the end of the document.
    document.SetSelection(0, -1);
    QCOMPARE(document.textCursor().selectedText().size(), document.PlainText().size());
}

void TestRichText::replacesEveryPlaceholderWithPicture()
{
    // What the signing does: select each occurrence, empty it, insert the picture fragment.
    TRichTextDocument document;
    document.LoadRtf("{\\rtf1 Patient: %PatDigiSign%\\par Igen: %patdigisign% slut\\par}");
    const QString placeholder = QStringLiteral("%patdigisign%");
    const QByteArray fragment = onePixelFragment(qRgb(0, 0, 250));
    int replaced = 0;
    // Each search restarts at the beginning because the replaced occurrence no longer matches; the
    // check on the count stops an endless loop if a replacement left the placeholder in place.
    for (int at = document.FindText(placeholder); at >= 0; at = document.FindText(placeholder)) {
        document.SetSelection(at, int(placeholder.size()));
        document.ReplaceSelection(QString());
        document.InsertRtfAtSelection(fragment);
        QVERIFY(++replaced <= 2);
    }
    QCOMPARE(replaced, 2);
    // Both spellings of the placeholder are replaced, as matching ignores case, and the final \par
    // adds no trailing line break.
    QCOMPARE(document.PlainText(), QStringLiteral("Patient: \uFFFC\nIgen: \uFFFC slut"));
    const QList<ShownPicture> pictures = picturesOf(*document.document());
    QCOMPARE(pictures.size(), 2);
    QCOMPARE(pictures[1].image.pixel(0, 0), qRgb(0, 0, 250));
}

void TestRichText::blobRoundTrip_data()
{
    QTest::addColumn<bool>("compressed");
    QTest::newRow("compressed and enciphered") << true;
    QTest::newRow("plain RTF") << false;
}

void TestRichText::blobRoundTrip()
{
    QFETCH(bool, compressed);
    TRichTextDocument document;
    document.LoadRtf(fixture(QStringLiteral("lo_picture.rtf")));
    document.StoreCompressed = compressed;
    const QByteArray blob = document.ToBlob();
    // Only the uncompressed blob is RTF text; the compressed one must not start like RTF.
    QCOMPARE(blob.startsWith("{\\rtf1"), !compressed);

    TRichTextDocument loaded; // loading does not depend on the reader's own setting
    // The reader gets the opposite setting, so the blob must identify its own form.
    loaded.StoreCompressed = !compressed;
    QVERIFY(loaded.FromBlob(blob));
    QCOMPARE(loaded.PlainText(), document.PlainText());
    QCOMPARE(picturesOf(*loaded.document()).size(), 1);
    // The written RTF must also be identical, not just the plain text and picture count.
    QCOMPARE(loaded.SaveRtf(), document.SaveRtf());
}

void TestRichText::blobThatIsNoDocument()
{
    TRichTextDocument document;
    document.SetText(QStringLiteral("gammalt"));
    // A failed load still empties the document, so no earlier text remains.
    QVERIFY(!document.FromBlob("detta är ingen lagrad signatur"));
    QCOMPARE(document.PlainText(), QString());

    // A short text and an empty blob both load: the short text is shown as it is, and the empty
    // one gives an empty document.
    QVERIFY(document.FromBlob("kort"));
    QCOMPARE(document.PlainText(), QStringLiteral("kort"));
    QVERIFY(document.FromBlob(QByteArrayView()));
    QCOMPARE(document.PlainText(), QString());
}

VN_REGISTER_TEST(TestRichText)
#include "tst_richtext.moc"
