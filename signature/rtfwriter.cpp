/*
 * Converts a QTextDocument into an RTF byte string. WriteRtf walks the blocks twice. The first
 * pass gathers a font table, with the document's default family put at index 0 when it is new. The
 * second pass writes each block as a \pard paragraph, and each fragment either as a braced group
 * of format words and escaped text or as \pict groups. Pictures come from the document's image
 * resources. They are written as a packed 24-bit DIB when the image format carries
 * kRtfPictureWasDib, otherwise as PNG, in lowercase hex wrapped at 128 digits.
 */
#include "signature/rtfwriter.h"

#include "signature/hexdigits.h"
#include "signature/rtfreader.h"
#include "toolkit/ansitext.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>

#include <cstring>

namespace {

constexpr double kTwipsPerPixel = 15.0; // 1440 twips per inch at 96 pixels per inch
// Counted in hex digits, so each full line holds 64 bytes of picture data.
constexpr int kHexLineLength = 128;

QString familyOf(const QTextCharFormat &format)
{
    const QStringList families = format.fontFamilies().toStringList();
    // Only the first family counts; an empty result means no \f word is written for the fragment.
    return families.isEmpty() ? QString() : families.constFirst();
}

// Windows-1252 byte for a character, 0 when it has none: the fallback after \uN for readers
// that do not know Unicode.
char cp1252Byte(char16_t c)
{
    const char b = vn::ToAnsiByte(c);
    // A '?' returned for any character other than '?' itself is taken to mean there is no
    // Windows-1252 byte.
    return b == '?' && c != u'?' ? 0 : b;
}

void appendHexByte(QByteArray &out, uchar byte)
{
    static constexpr char digits[] = "0123456789abcdef";
    out.append(digits[byte >> 4]);
    out.append(digits[byte & 15]);
}

// RTF names a font in the table with its text up to ';', so those characters cannot appear.
QByteArray fontName(const QString &family)
{
    QByteArray out;
    for (const QChar c : family) {
        const char16_t u = c.unicode();
        // These are dropped rather than escaped, since the name ends at ';' and braces or
        // backslashes would break the group.
        if (u == ';' || u == '{' || u == '}' || u == '\\' || u < 0x20)
            continue;
        if (u < 0x80) {
            out.append(char(u));
        } else if (const char b = cp1252Byte(u)) {
            out.append("\\'");
            appendHexByte(out, uchar(b));
        }
    }
    return out;
}

void appendText(QByteArray &out, const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case '\\':
            out.append("\\\\");
            continue;
        case '{':
            out.append("\\{");
            continue;
        case '}':
            out.append("\\}");
            continue;
        case '\t':
            out.append("\\tab ");
            continue;
        case '\n':
        case QChar::LineSeparator:
            out.append("\\line ");
            continue;
        case QChar::Nbsp:
            out.append("\\~");
            continue;
        case QChar::ObjectReplacementCharacter:
            continue; // a picture without its resource
        default:
            break;
        }
        // Any other control character is dropped.
        if (u < 0x20)
            continue;
        if (u < 0x80) {
            out.append(char(u));
            continue;
        }
        out.append("\\u");
        out.append(QByteArray::number(qint16(u))); // RTF takes the UTF-16 unit as signed
        const char fallback = cp1252Byte(u);
        if (fallback) {
            out.append("\\'");
            appendHexByte(out, uchar(fallback));
        } else {
            out.append('?');
        }
    }
}

QImage imageOf(const QTextDocument &document, const QTextImageFormat &format)
{
    // The resource is looked up by the format's name; without an image resource the result is null
    // and the caller writes no picture.
    const QVariant resource = document.resource(QTextDocument::ImageResource, QUrl(format.name()));
    if (resource.canConvert<QImage>())
        return resource.value<QImage>();
    return {};
}

// A packed device-independent bitmap as the signing inserts it: the 40-byte header, 24 bits per
// pixel, no compression, rows bottom-up in blue, green, red order, each padded to 4 bytes.
QByteArray packedDib(const QImage &picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB888);
    // Rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes, rounded up to 16.
    const qsizetype rowSize = (qsizetype(image.width()) * 3 + 3) & ~qsizetype(3);
    const qsizetype imageSize = rowSize * image.height();
    constexpr qsizetype kHeaderSize = 40;
    // Zero-filled, so the header fields not set below (compression, resolution, colour counts) and
    // the row padding are all zero.
    QByteArray dib(kHeaderSize + imageSize, '\0');
    const auto put = [&dib](qsizetype at, quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            dib[at + i] = char((value >> (8 * i)) & 0xFF);
    };
    put(0, quint32(kHeaderSize), 4);
    put(4, quint32(image.width()), 4);
    put(8, quint32(image.height()), 4);
    put(12, 1, 2);
    put(14, 24, 2);
    put(20, quint32(imageSize), 4);
    const int width = image.width();
    const int height = image.height();
    char *const pixels = dib.data() + kHeaderSize;
    for (int y = 0; y < height; ++y) {
        // Row 0 of the DIB is the image's last row, and each RGB888 triple is stored as blue,
        // green, red.
        const uchar *from = image.constScanLine(height - 1 - y);
        char *to = pixels + rowSize * y;
        for (int x = 0; x < width; ++x, from += 3, to += 3) {
            to[0] = char(from[2]);
            to[1] = char(from[1]);
            to[2] = char(from[0]);
        }
    }
    return dib;
}

void appendPicture(QByteArray &out, const QImage &image, const QTextImageFormat &format)
{
    const bool dib = format.boolProperty(kRtfPictureWasDib);
    QByteArray data;
    if (dib) {
        data = packedDib(image);
    } else {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        // If PNG encoding fails, nothing is written for this picture.
        if (!image.save(&buffer, "PNG"))
            return;
    }
    // The shown size comes from the format when it is set, otherwise from the pixel size; it is
    // converted to twips, so 100 pixels gives 1500.
    const double width = format.width() > 0 ? format.width() : image.width();
    const double height = format.height() > 0 ? format.height() : image.height();
    out.append("{\\pict\\picw" + QByteArray::number(image.width()) + "\\pich" +
               QByteArray::number(image.height()) + "\\picwgoal" +
               QByteArray::number(qRound(width * kTwipsPerPixel)) + "\\pichgoal" +
               QByteArray::number(qRound(height * kTwipsPerPixel)) +
               (dib ? "\\dibitmap0\n" : "\\pngblip\n"));
    // A signature's picture is a hundred kilobytes of digits: written in place, not appended.
    static constexpr auto kHexPairs = HexDigitPairs("0123456789abcdef");
    constexpr qsizetype bytesPerLine = kHexLineLength / 2;
    const qsizetype start = out.size();
    // Two digits per byte plus one break per full line. For example, 130 bytes give 260 digits and
    // 2 breaks, and 128 bytes give 256 digits and 2 breaks; this matches the breaks written below.
    out.resize(start + data.size() * 2 + data.size() / bytesPerLine);
    char *to = out.data() + start;
    const auto *from = reinterpret_cast<const uchar *>(data.constData());
    for (const uchar *const end = from + data.size(); from < end;) {
        // A whole line ends with a line break; a last, shorter one does not.
        const qsizetype left = end - from;
        for (const uchar *const lineEnd = from + std::min(bytesPerLine, left); from < lineEnd;
             ++from, to += 2)
            std::memcpy(to, kHexPairs[*from].data(), 2);
        // The test is made before this line's bytes are consumed, so a final line of exactly 64
        // bytes still ends with a break.
        if (left >= bytesPerLine)
            *to++ = '\n';
    }
    out.append("}");
}

QByteArray alignmentWord(Qt::Alignment alignment)
{
    // Center is tested first; left alignment gives no word, which is RTF's default.
    if (alignment & Qt::AlignHCenter)
        return "\\qc";
    if (alignment & Qt::AlignRight)
        return "\\qr";
    if (alignment & Qt::AlignJustify)
        return "\\qj";
    return {};
}

} // namespace

QByteArray WriteRtf(const QTextDocument &document)
{
    // The font table first: every family a fragment names, in order of appearance.
    QStringList families;
    // Fragments without a family add nothing; the family list keeps first-seen order, and a
    // family's index is its \fN number.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QString family = familyOf(it.fragment().charFormat());
            if (!family.isEmpty() && !families.contains(family))
                families.append(family);
        }
    }
    const QString defaultFamily = document.defaultFont().family();
    if (!defaultFamily.isEmpty() && !families.contains(defaultFamily))
        families.prepend(defaultFamily);

    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl";
    for (qsizetype i = 0; i < families.size(); ++i)
        out.append("{\\f" + QByteArray::number(i) + "\\fnil\\fcharset0 " + fontName(families[i]) +
                   ";}");
    out.append("}\n");

    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // \pard resets paragraph properties for each block, so alignment does not carry over; the
        // space ends the last control word.
        out.append("\\pard" + alignmentWord(block.blockFormat().alignment()) + ' ');
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat()) {
                const QTextImageFormat imageFormat = format.toImageFormat();
                const QImage image = imageOf(document, imageFormat);
                // One fragment holds every adjacent use of the same picture.
                for (qsizetype n = 0; !image.isNull() && n < fragment.length(); ++n)
                    appendPicture(out, image, imageFormat);
                continue;
            }
            out.append('{');
            // Remembered so that a separating space is added only when at least one control word
            // was written.
            const qsizetype wordsAt = out.size();
            const QString family = familyOf(format);
            if (families.contains(family))
                out.append("\\f" + QByteArray::number(families.indexOf(family)));
            if (format.fontPointSize() > 0)
                out.append("\\fs" + QByteArray::number(qRound(format.fontPointSize() * 2)));
            // DemiBold and heavier weights are written as bold; RTF has no finer weights.
            if (format.fontWeight() >= QFont::DemiBold)
                out.append("\\b");
            if (format.fontItalic())
                out.append("\\i");
            if (format.fontUnderline())
                out.append("\\ul");
            if (format.fontStrikeOut())
                out.append("\\strike");
            if (out.size() > wordsAt)
                out.append(' '); // ends the last control word; a space after '{' would be text
            appendText(out, fragment.text());
            out.append('}');
        }
        // \par closes every block, including the last one.
        out.append("\\par\n");
    }
    out.append('}');
    return out;
}
