/*
 * Reads RTF bytes into a QTextDocument through a QTextCursor, keeping text, character formats,
 * paragraph alignment and embedded pictures, and dropping everything else. RtfReader::run makes
 * one pass over the input. It sorts each byte into a group brace, a control word, a hex escape,
 * picture digits or plain text, and each GroupState on the stack carries the current destination,
 * format, font, alignment and unicode skip count. Text collects in a run that is written with one
 * format, and paragraph breaks wait until more content arrives. The font table fills m_fonts,
 * which later selects the code page for \'hh bytes. Picture bytes collect in m_picture and are
 * decoded into a document image resource when their group closes.
 */
#include "signature/rtfreader.h"

#include "toolkit/ansitext.h"

#include <QHash>
#include <QImage>
#include <QStringDecoder>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>
#include <QVariant>
#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace {

// Deeper nesting than this is read as skipped text: no real document comes near it, and the
// state stack stays bounded whatever the input.
constexpr int kMaxGroupDepth = 1024;
// A picture's encoded bytes, and the pixels of all decoded pictures of one read.
constexpr qsizetype kMaxPictureBytes = qsizetype(64) * 1024 * 1024;
// 8192 × 8192 is 67,108,864 pixels for one picture.
constexpr qint64 kMaxPicturePixels = qint64(8192) * 8192;
// The whole read may insert four pictures' worth of pixels; finishPicture adds to m_pixelsUsed and
// pixelsAllowed checks it.
constexpr qint64 kMaxDocumentPixels = qint64(4) * kMaxPicturePixels;
// Control words are at most 32 letters; a longer run is still consumed but never matches.
constexpr int kMaxWordLength = 32;
// At 15 twips per pixel, a \picwgoal of 1500 gives 100 pixels.
constexpr double kTwipsPerPixel = 15.0; // 1440 twips per inch at 96 pixels per inch

qint64 boundParam(qint64 low, qint64 value, qint64 high)
{
    return value < low ? low : value > high ? high : value;
}

// A picture is a hundred kilobytes of digits: each is looked up, not tested range by range.
constexpr std::array<signed char, 256> kHexValues = [] {
    // Every byte that is not a hex digit maps to -1, so callers test for a negative result; upper
    // and lower case letters give the same value.
    std::array<signed char, 256> values{};
    values.fill(-1);
    for (int d = 0; d < 10; ++d)
        values[size_t('0' + d)] = static_cast<signed char>(d);
    for (int d = 0; d < 6; ++d) {
        values[size_t('a' + d)] = static_cast<signed char>(10 + d);
        values[size_t('A' + d)] = static_cast<signed char>(10 + d);
    }
    return values;
}();

// Any uchar indexes the 256-entry table, so no byte can fall outside it.
int hexValue(uchar c)
{
    return kHexValues[c];
}

// Printable ASCII that is neither a group nor a control.
bool isPlainText(uchar c)
{
    // Control bytes such as CR, LF and tab, and every byte from 0x80 up, fall outside this and are
    // handled one at a time by textByte.
    return c >= 0x20 && c < 0x80 && c != '{' && c != '}' && c != '\\';
}

// Chooses the code page that a font's bytes are decoded with; for example, charset 204 gives 1251,
// and any charset not listed, 0 included, falls back to the document's \ansicpg page.
int codePageOfCharset(int charset, int ansiCodePage)
{
    switch (charset) {
    case 77:
        return 10000;
    case 128:
        return 932;
    case 129:
        return 949;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    default:
        return ansiCodePage;
    }
}

// Where the content of the current group goes: Text reaches the cursor, Skip drops it, FontTable
// gathers font names, and Picture gathers image bytes into m_picture.
enum class Destination
{
    Text,
    Skip,
    FontTable,
    Picture
};

// Set by the picture's format word; decodePicture builds an image only for Dib, Ddb, Png and Jpeg.
enum class PictureType
{
    None,
    Dib,
    Ddb,
    Png,
    Jpeg,
    Other
};

// One entry per open group; openGroup copies the parent's entry, so whatever a group sets ends at
// its closing brace.
struct GroupState
{
    Destination destination = Destination::Text;
    QTextCharFormat format;
    int unicodeSkip = 1;
    // -1 when no \f applies, in which case currentCodePage uses the ansi page.
    int font = -1;
    Qt::Alignment alignment = Qt::AlignLeft;
    bool ignorable = false; // "\*" seen, waiting for the destination word
    bool firstWord = true;  // the next control word may name a destination
};

struct FontEntry
{
    QString family;
    int charset = 0;
};

// The picture being collected. highNibble keeps an unpaired first digit between calls (-1 when
// there is none), and overflow records that bytes past kMaxPictureBytes were dropped, which makes
// finishPicture discard the picture.
struct Picture
{
    PictureType type = PictureType::None;
    QByteArray data;
    int highNibble = -1;
    bool overflow = false;
    // These come straight from control words and are 0 when no parameter is given; the wbm values
    // are read only by decodeDdb.
    qint64 picw = 0, pich = 0, goalw = 0, goalh = 0;
    // Percentages; 100 leaves the size as it is.
    qint64 scalex = 100, scaley = 100;
    qint64 bitsPixel = 1, planes = 1, widthBytes = 0;
};

// Shared by every reader in the process, so picture resource names never repeat, even across
// documents.
std::atomic<quint64> g_imageSerial{0};

// Used once: construct it over the input and a cursor, then call run. The reader holds a view and
// a reference, so both must outlive the call.
class RtfReader
{
public:
    RtfReader(QByteArrayView input, QTextCursor &cursor) : m_in(input), m_cursor(cursor) {}

    void run();

private:
    // m_stack is never empty: it starts with one base state, and closeGroup never pops the last
    // one.
    GroupState &state() { return m_stack.back(); }
    bool atEnd() const { return m_pos >= m_in.size(); }
    // Valid only when atEnd() is false.
    uchar peek() const { return uchar(m_in[m_pos]); }

    void openGroup();
    void closeGroup();
    // When hasParam is false, param is 0.
    void controlWord(QByteArrayView word, bool hasParam, qint64 param);
    void controlSymbol(uchar symbol);
    void hexByte(uchar byte);
    void textByte(uchar byte);
    // The digits of a picture up to the next group or control, in one pass.
    void pictureDigits();
    void binary(qint64 length);
    bool consumeUnicodeSkip();

    // Output. Paragraph breaks and cell tabs wait for the next content, so that a document's
    // closing \par leaves no empty line behind.
    void appendText(const QString &text);
    void appendChar(QChar c) { appendText(QString(c)); }
    // flushBytes decodes the waiting \'hh bytes, flushRun writes the run to the cursor,
    // emitPending writes the deferred breaks and cell tab, and paragraph only counts a break.
    void flushBytes();
    void flushRun();
    void emitPending();
    void paragraph();
    void applyAlignment();

    void commitFont();
    void finishPicture();
    QImage decodePicture(const Picture &picture) const;
    QImage decodeDib(const QByteArray &dib) const;
    QImage decodeDdb(const Picture &picture) const;
    bool pixelsAllowed(qint64 width, qint64 height) const;

    QString decode(const QByteArray &bytes, int codePage);
    int currentCodePage();

    // A view rather than a copy: the caller's bytes must stay alive for the whole of run().
    QByteArrayView m_in;
    qsizetype m_pos = 0;
    QTextCursor &m_cursor;
    std::vector<GroupState> m_stack{GroupState{}};
    int m_overflowDepth = 0; // groups past kMaxGroupDepth, read as skipped

    int m_ansiCodePage = 1252;
    int m_defaultFont = -1;
    QHash<int, FontEntry> m_fonts;
    // The entry being read in the font table; -1 means none is pending, in which case commitFont
    // stores nothing.
    int m_fontNumber = -1;
    int m_fontCharset = 0;
    QByteArray m_fontName;

    int m_skipChars = 0; // characters still to skip after \uN
    QByteArray m_bytes;  // \'hh bytes waiting to be decoded together
    // The code page the bytes in m_bytes were collected under; when it changes, the old bytes are
    // flushed first, so one decode never mixes two pages.
    int m_bytesCodePage = 1252;
    // Every character in the run shares m_runFormat, so the run goes to the cursor with a single
    // insertText.
    QString m_run;
    QTextCharFormat m_runFormat;
    // Paragraph marks not yet written; they become blocks only when more content follows.
    int m_pendingBreaks = 0;
    bool m_pendingCellTab = false;
    bool m_blockTouched = false; // the current block already has its paragraph format

    // Non-null while a \pict group is open. m_pictureDepth is the stack size at which that group
    // opened, and closeGroup finishes the picture only when that same group closes.
    std::unique_ptr<Picture> m_picture;
    size_t m_pictureDepth = 0;
    qint64 m_pixelsUsed = 0;

    // One decoder per code page, created the first time that page is needed.
    QHash<int, std::shared_ptr<QStringDecoder>> m_decoders;
};

// Moves m_pos forward until the input is used up; every branch consumes at least one byte, so the
// loop always ends.
void RtfReader::run()
{
    while (!atEnd()) {
        const uchar c = peek();
        if (c == '{') {
            ++m_pos;
            openGroup();
        } else if (c == '}') {
            ++m_pos;
            closeGroup();
        } else if (c == '\\') {
            ++m_pos;
            if (atEnd())
                break;
            const uchar next = peek();
            // A control word is a run of ASCII letters, followed by an optional signed number.
            if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z')) {
                const qsizetype start = m_pos;
                while (!atEnd() &&
                       ((peek() >= 'a' && peek() <= 'z') || (peek() >= 'A' && peek() <= 'Z')))
                    ++m_pos;
                QByteArrayView word = m_in.sliced(start, m_pos - start);
                // The letters are still consumed, so an over-long word costs nothing but is
                // ignored.
                if (word.size() > kMaxWordLength)
                    word = QByteArrayView("?"); // cannot match any known word
                bool hasParam = false;
                bool negative = false;
                qint64 param = 0;
                // A minus sign counts only when a digit follows it; otherwise it is left for the
                // next pass.
                if (!atEnd() && peek() == '-' && m_pos + 1 < m_in.size() &&
                    m_in[m_pos + 1] >= '0' && m_in[m_pos + 1] <= '9') {
                    negative = true;
                    ++m_pos;
                }
                while (!atEnd() && peek() >= '0' && peek() <= '9') {
                    hasParam = true;
                    // Once param passes 2^40, further digits are consumed but not added, so param
                    // stays below 11 × 2^40 and cannot overflow qint64.
                    if (param < (qint64(1) << 40)) // saturate: a silly number stays a big one
                        param = param * 10 + (peek() - '0');
                    ++m_pos;
                }
                if (negative)
                    param = -param;
                // One space after a control word only ends the word and is not text.
                if (!atEnd() && peek() == ' ')
                    ++m_pos;
                controlWord(word, hasParam, param);
            } else if (next == '\'') {
                ++m_pos;
                int value = 0;
                int digits = 0;
                while (digits < 2 && !atEnd() && hexValue(peek()) >= 0) {
                    value = value * 16 + hexValue(peek());
                    ++digits;
                    ++m_pos;
                }
                if (digits == 2)
                    hexByte(uchar(value));
            } else {
                ++m_pos;
                controlSymbol(next);
            }
        } else if (m_picture && m_overflowDepth == 0 &&
                   state().destination == Destination::Picture) {
            pictureDigits();
        } else if (isPlainText(c) && m_skipChars == 0 && m_overflowDepth == 0 &&
                   state().destination == Destination::Text) {
            // Plain text is taken in runs, up to the next control, group or other byte.
            qsizetype end = m_pos + 1;
            while (end < m_in.size() && isPlainText(uchar(m_in[end])))
                ++end;
            // Waiting \'hh bytes belong in front of this text.
            flushBytes();
            appendText(QString::fromLatin1(m_in.sliced(m_pos, end - m_pos)));
            m_pos = end;
        } else {
            ++m_pos;
            textByte(c);
        }
    }
    // An unbalanced document: close what is open so pictures and fonts are finished.
    while (m_stack.size() > 1 || m_overflowDepth > 0)
        closeGroup();
    flushBytes();
    // The last paragraph mark is dropped: "Hello\par}" ends without an empty line, while
    // "a\par\par}" still leaves one empty paragraph after "a".
    if (m_pendingBreaks > 0)
        --m_pendingBreaks; // the document's closing paragraph mark
    // A \cell with nothing after it adds no trailing tab.
    m_pendingCellTab = false;
    if (m_pendingBreaks > 0)
        emitPending();
    flushRun();
}

void RtfReader::openGroup()
{
    flushBytes();
    m_skipChars = 0;
    // Past the depth limit, groups are only counted; until they close, everything is ignored
    // except \bin lengths.
    if (m_overflowDepth > 0 || m_stack.size() > size_t(kMaxGroupDepth)) {
        ++m_overflowDepth;
        return;
    }
    GroupState next = state();
    next.ignorable = false;
    next.firstWord = true;
    // Inside a picture or the font table a nested group is not text.
    if (next.destination == Destination::Picture)
        next.destination = Destination::Skip;
    m_stack.push_back(std::move(next));
}

// Waiting bytes are flushed while the closing group's font is still current.
void RtfReader::closeGroup()
{
    flushBytes();
    m_skipChars = 0;
    if (m_overflowDepth > 0) {
        --m_overflowDepth;
        return;
    }
    if (m_stack.size() <= 1)
        return; // a stray closing brace
    const Destination closing = state().destination;
    // Closing the font table commits the last entry, even one without a ';'.
    if (closing == Destination::FontTable)
        commitFont();
    // The picture is finished before the pop, so in finishPicture m_stack[size - 2] is still the
    // parent of the \pict group.
    if (m_picture && m_stack.size() == m_pictureDepth)
        finishPicture();
    m_stack.pop_back();
}

bool RtfReader::consumeUnicodeSkip()
{
    if (m_skipChars <= 0)
        return false;
    --m_skipChars;
    return true;
}

// "\*" does not use up a fallback character; every other symbol does.
void RtfReader::controlSymbol(uchar symbol)
{
    if (m_overflowDepth > 0)
        return;
    // Waiting \'hh bytes come before whatever the symbol adds.
    flushBytes();
    if (symbol == '*') {
        state().ignorable = true;
        return;
    }
    if (consumeUnicodeSkip())
        return;
    if (state().destination != Destination::Text) {
        // In the font table an escaped brace or backslash becomes part of the font name.
        if (state().destination == Destination::FontTable &&
            (symbol == '\\' || symbol == '{' || symbol == '}'))
            m_fontName.append(char(symbol));
        return;
    }
    switch (symbol) {
    case '\\':
    case '{':
    case '}':
        appendChar(QLatin1Char(char(symbol)));
        break;
    case '~':
        appendChar(QChar(0x00A0));
        break;
    case '_':
        appendChar(QChar(0x2011));
        break;
    // A backslash followed by a line break is a paragraph mark, the same as \par.
    case '\n':
    case '\r':
        paragraph();
        break;
    default:
        break; // \- (optional hyphen), \: and others show nothing
    }
}

// In text, the bytes collect in m_bytes and are decoded together later, so a multibyte character
// written as two \'hh escapes comes out as one character.
void RtfReader::hexByte(uchar byte)
{
    if (m_overflowDepth > 0)
        return;
    if (consumeUnicodeSkip())
        return;
    switch (state().destination) {
    case Destination::Text:
        // For example, bytes written under a font with charset 204 and then under one with charset
        // 0 are decoded as two separate pieces.
        if (!m_bytes.isEmpty() && m_bytesCodePage != currentCodePage())
            flushBytes();
        m_bytesCodePage = currentCodePage();
        m_bytes.append(char(byte));
        break;
    // Font-name bytes stay raw until commitFont decodes them with that font's charset.
    case Destination::FontTable:
        m_fontName.append(char(byte));
        break;
    default:
        break;
    }
}

// Takes the single bytes that run's fast path leaves: control bytes, 8-bit bytes, text in non-Text
// destinations, and text while a fallback skip is active.
void RtfReader::textByte(uchar byte)
{
    // Bare CR and LF mean nothing anywhere; a line break counts only as "\" followed by a newline.
    if (byte == '\r' || byte == '\n' || m_overflowDepth > 0)
        return;
    switch (state().destination) {
    case Destination::Skip:
        return;
    case Destination::Picture: {
        Picture &p = *m_picture;
        const int nibble = hexValue(byte);
        if (nibble < 0)
            return;
        if (p.highNibble < 0) {
            p.highNibble = nibble;
        } else {
            if (p.data.size() < kMaxPictureBytes)
                p.data.append(char(p.highNibble * 16 + nibble));
            else
                p.overflow = true;
            p.highNibble = -1;
        }
        return;
    }
    // ';' ends a font entry, and control bytes are left out of the name.
    case Destination::FontTable:
        if (byte == ';')
            commitFont();
        else if (byte >= 0x20)
            m_fontName.append(char(byte));
        return;
    case Destination::Text:
        break;
    }
    // The fallback count is checked only for Text, so bytes in other destinations do not use it
    // up.
    if (consumeUnicodeSkip())
        return;
    if (byte == '\t') {
        flushBytes();
        appendChar(QLatin1Char('\t'));
        return;
    }
    if (byte < 0x20)
        return;
    // An 8-bit byte is taken as if it were written as \'hh, so it is decoded with the current
    // font's code page.
    if (byte >= 0x80) { // raw 8-bit text, as some writers leave it
        hexByte(byte);
        return;
    }
    flushBytes();
    appendChar(QLatin1Char(char(byte)));
}

// Sizes p.data in advance to the most bytes the rest of the input could yield, capped by the room
// left, writes decoded bytes in place, and trims the unused tail at the end.
void RtfReader::pictureDigits()
{
    // A signature's picture is a hundred kilobytes of digits: decoded in place, not appended.
    Picture &p = *m_picture;
    const qsizetype before = p.data.size();
    const qsizetype room = qMax<qsizetype>(0, kMaxPictureBytes - before);
    // With 10 input bytes left, this reserves 10 / 2 + 1 = 6, enough for 5 pairs even when a
    // waiting high nibble joins the first digit.
    p.data.resize(before + qMin<qsizetype>((m_in.size() - m_pos) / 2 + 1, room));
    char *to = p.data.data() + before;
    const char *const full = p.data.constData() + p.data.size();
    const char *from = m_in.data() + m_pos;
    const char *const last = m_in.data() + m_in.size();
    int high = p.highNibble;
    while (from < last) {
        if (high < 0) {
            // Whole pairs, the bulk of a line, without the checks a lone digit needs.
            while (last - from >= 2 && to < full) {
                const int upper = hexValue(uchar(from[0]));
                const int lower = hexValue(uchar(from[1]));
                // A negative value in either digit makes the bitwise OR negative.
                if ((upper | lower) < 0)
                    break;
                *to++ = char(upper * 16 + lower);
                from += 2;
            }
            if (from == last)
                break;
        }
        const uchar c = uchar(*from);
        const int nibble = hexValue(c);
        if (nibble < 0) {
            // Stopping here leaves m_pos on the brace or backslash, so run() handles the group or
            // control word.
            if (c == '{' || c == '}' || c == '\\')
                break;
            ++from;
            continue; // line breaks, and what no writer should have put there
        }
        ++from;
        if (high < 0) {
            high = nibble;
            continue;
        }
        // Once the buffer is full, the rest of the digits are consumed but dropped, and overflow
        // is set so the picture is discarded.
        if (to < full)
            *to++ = char(high * 16 + nibble);
        else
            p.overflow = true;
        high = -1;
    }
    m_pos = from - m_in.data();
    // A digit left unpaired at the end of this stretch waits for the next stretch, for example one
    // that follows a control word.
    p.highNibble = high;
    p.data.truncate(to - p.data.constData());
}

// \binN makes the next N raw bytes data rather than syntax. They are consumed in every destination
// and even past the depth limit, so binary bytes are never read as braces. In a picture they are
// kept, up to kMaxPictureBytes.
void RtfReader::binary(qint64 length)
{
    const qint64 available = m_in.size() - m_pos;
    // A negative length consumes nothing, and a length past the end consumes only what remains.
    const qsizetype n = qsizetype(boundParam(0, length, available));
    if (m_overflowDepth == 0 && state().destination == Destination::Picture) {
        Picture &p = *m_picture;
        const qsizetype room = kMaxPictureBytes - p.data.size();
        if (n > room)
            p.overflow = true;
        p.data.append(m_in.sliced(m_pos, qMin(n, room)));
    }
    m_pos += n;
}

// Handles the fallback skip, destinations, picture and font-table parameters, and then the
// document and character properties of text.
void RtfReader::controlWord(QByteArrayView word, bool hasParam, qint64 param)
{
    // Past the depth limit only \bin matters, because its bytes must still be stepped over.
    if (m_overflowDepth > 0) {
        if (word == "bin")
            binary(hasParam ? param : 0);
        return;
    }
    // Waiting \'hh bytes come before whatever the word adds; no word stands inside a character.
    flushBytes();
    GroupState &s = state();
    // Whether this is the group's first word, which "\*\word" depends on.
    const bool first = s.firstWord;
    s.firstWord = false;

    if (word == "bin") {
        binary(hasParam ? param : 0);
        return;
    }
    if (word == "u") {
        if (consumeUnicodeSkip())
            return;
        if (s.destination == Destination::Text && hasParam) {
            int unit = int(param % 65536);
            if (unit < 0)
                unit += 65536;
            // Controls and the picture mark have a meaning in the document that text cannot take.
            if ((unit >= 0x20 || unit == '\t') && unit != QChar::ObjectReplacementCharacter)
                appendChar(QChar(char16_t(unit)));
        }
        m_skipChars = s.unicodeSkip;
        return;
    }
    if (consumeUnicodeSkip())
        return;

    if (s.destination == Destination::Skip)
        return;

    // Destinations.
    static const QByteArrayView skipped[] = {"colortbl",
                                             "stylesheet",
                                             "info",
                                             "header",
                                             "headerl",
                                             "headerr",
                                             "headerf",
                                             "footer",
                                             "footerl",
                                             "footerr",
                                             "footerf",
                                             "pntext",
                                             "pntxta",
                                             "pntxtb",
                                             "pn",
                                             "listtext",
                                             "footnote",
                                             "annotation",
                                             "atnid",
                                             "atnauthor",
                                             "atndate",
                                             "fldinst",
                                             "nonshppict",
                                             "objdata",
                                             "objclass",
                                             "objname",
                                             "listtable",
                                             "listoverridetable",
                                             "revtbl",
                                             "rsidtbl",
                                             "filetbl",
                                             "xe",
                                             "tc",
                                             "txe",
                                             "comment",
                                             "author",
                                             "operator",
                                             "title",
                                             "subject",
                                             "keywords",
                                             "doccomm",
                                             "creatim",
                                             "revtim",
                                             "printim",
                                             "buptim",
                                             "template",
                                             "private",
                                             "shpinst",
                                             "datafield",
                                             "themedata",
                                             "colorschememapping",
                                             "latentstyles",
                                             "pgdsctbl",
                                             "userprops",
                                             "docvar",
                                             "bkmkstart",
                                             "bkmkend",
                                             "xmlnstbl",
                                             "generator",
                                             "passwordhash",
                                             "background",
                                             "falt",
                                             "panose",
                                             "picprop",
                                             "blipuid",
                                             "fchars",
                                             "lchars",
                                             "company",
                                             "category",
                                             "manager",
                                             "hlinkbase",
                                             "mmathPr",
                                             "wgrffmtfilter",
                                             "ftnsep",
                                             "ftnsepc",
                                             "ftncn",
                                             "aftnsep",
                                             "aftnsepc",
                                             "aftncn",
                                             "do"};

    if (word == "fonttbl") {
        s.destination = Destination::FontTable;
        return;
    }
    // A \pict in the font table, or while another picture is open, makes its group skipped.
    if (word == "pict") {
        if (m_picture || s.destination == Destination::FontTable) {
            s.destination = Destination::Skip;
            return;
        }
        s.destination = Destination::Picture;
        m_picture = std::make_unique<Picture>();
        m_pictureDepth = m_stack.size();
        return;
    }
    // These groups hold the displayed result of a field or shape and stay in the parent's
    // destination.
    if (word == "shppict" || word == "fldrslt" || word == "result" || word == "shprslt")
        return; // read as ordinary content
    for (const QByteArrayView d : skipped) {
        if (word == d) {
            s.destination = Destination::Skip;
            return;
        }
    }
    // Any other word right after "\*" that was not recognised above makes the group skipped.
    if (s.ignorable && first) {
        // {\*\unknown ...}: the writer says a reader that does not know it may skip it.
        s.destination = Destination::Skip;
        return;
    }

    // Picture properties; any other word inside a picture is ignored.
    if (s.destination == Destination::Picture) {
        Picture &p = *m_picture;
        if (word == "dibitmap")
            p.type = PictureType::Dib;
        else if (word == "wbitmap")
            p.type = PictureType::Ddb;
        else if (word == "pngblip")
            p.type = PictureType::Png;
        else if (word == "jpegblip")
            p.type = PictureType::Jpeg;
        else if (word == "wmetafile" || word == "emfblip" || word == "macpict" ||
                 word == "pmmetafile")
            p.type = PictureType::Other;
        else if (word == "picw")
            p.picw = param;
        else if (word == "pich")
            p.pich = param;
        else if (word == "picwgoal")
            p.goalw = param;
        else if (word == "pichgoal")
            p.goalh = param;
        else if (word == "picscalex")
            p.scalex = param;
        else if (word == "picscaley")
            p.scaley = param;
        else if (word == "wbmbitspixel")
            p.bitsPixel = param;
        else if (word == "wbmplanes")
            p.planes = param;
        else if (word == "wbmwidthbytes")
            p.widthBytes = param;
        return;
    }

    if (s.destination == Destination::FontTable) {
        if (word == "f") {
            commitFont();
            // \f in the font table first commits the previous entry, so entries separated only by
            // \f are kept apart.
            m_fontNumber = int(boundParam(-1, param, 1 << 20));
            m_fontCharset = 0;
        } else if (word == "fcharset") {
            m_fontCharset = int(boundParam(0, param, 255));
        }
        return;
    }

    // Document and character properties in text.
    if (word == "ansicpg") {
        // Out-of-range or missing values leave the code page at its previous value, 1252 at the
        // start.
        if (hasParam && param > 0 && param < 100000)
            m_ansiCodePage = int(param);
    } else if (word == "deff") {
        m_defaultFont = int(boundParam(-1, param, 1 << 20));
    } else if (word == "uc") {
        s.unicodeSkip = int(boundParam(0, param, 16));
    } else if (word == "par" || word == "sect" || word == "page") {
        paragraph();
    } else if (word == "line") {
        appendChar(QChar::LineSeparator);
    } else if (word == "tab") {
        appendChar(QLatin1Char('\t'));
    } else if (word == "cell" || word == "nestcell") {
        m_pendingCellTab = true;
    } else if (word == "row" || word == "nestrow") {
        m_pendingCellTab = false;
        paragraph();
    } else if (word == "pard") {
        s.alignment = Qt::AlignLeft;
    } else if (word == "ql") {
        s.alignment = Qt::AlignLeft;
    } else if (word == "qc") {
        s.alignment = Qt::AlignHCenter;
    } else if (word == "qr") {
        s.alignment = Qt::AlignRight;
    } else if (word == "qj") {
        s.alignment = Qt::AlignJustify;
    } else if (word == "plain") {
        s.format = QTextCharFormat();
        s.font = -1;
        if (m_defaultFont >= 0 && m_fonts.contains(m_defaultFont)) {
            s.font = m_defaultFont;
            s.format.setFontFamilies({m_fonts.value(m_defaultFont).family});
        }
    } else if (word == "b") {
        // \b and \b1 turn bold on, and \b0 turns it off; \i, underline and \strike follow the same
        // rule.
        s.format.setFontWeight(hasParam && param == 0 ? QFont::Normal : QFont::Bold);
    } else if (word == "i") {
        s.format.setFontItalic(!(hasParam && param == 0));
    } else if (word == "ul" || word == "uld" || word == "uldb" || word == "ulw" ||
               word == "uldash" || word == "ulth" || word == "ulwave" || word == "uldashd" ||
               word == "uldashdd") {
        s.format.setFontUnderline(!(hasParam && param == 0));
    } else if (word == "ulnone") {
        s.format.setFontUnderline(false);
    } else if (word == "strike") {
        s.format.setFontStrikeOut(!(hasParam && param == 0));
    } else if (word == "fs") {
        // \fs counts half points: \fs24 is 12 pt, and values are capped at 3276 half points.
        if (hasParam && param > 0)
            s.format.setFontPointSize(double(qMin<qint64>(param, 3276)) / 2.0);
    } else if (word == "f") {
        const int number = int(boundParam(-1, param, 1 << 20));
        // The font number is kept even when its family is unknown, because currentCodePage still
        // uses it.
        s.font = number;
        const auto it = m_fonts.constFind(number);
        if (it != m_fonts.constEnd() && !it->family.isEmpty())
            s.format.setFontFamilies({it->family});
    } else if (word == "emdash") {
        appendChar(QChar(0x2014));
    } else if (word == "endash") {
        appendChar(QChar(0x2013));
    } else if (word == "bullet") {
        appendChar(QChar(0x2022));
    } else if (word == "lquote") {
        appendChar(QChar(0x2018));
    } else if (word == "rquote") {
        appendChar(QChar(0x2019));
    } else if (word == "ldblquote") {
        appendChar(QChar(0x201C));
    } else if (word == "rdblquote") {
        appendChar(QChar(0x201D));
    } else if (word == "emspace") {
        appendChar(QChar(0x2003));
    } else if (word == "enspace") {
        appendChar(QChar(0x2002));
    }
    // Anything else changes nothing this document shows.
}

// Called on \f, on ';' and when the table closes, so an entry ends at whichever comes first;
// resetting m_fontNumber keeps a second call from storing the entry again.
void RtfReader::commitFont()
{
    if (m_fontNumber >= 0) {
        QString name =
            decode(m_fontName, codePageOfCharset(m_fontCharset, m_ansiCodePage)).trimmed();
        if (name.endsWith(QLatin1Char(';')))
            name.chop(1);
        // An empty name never replaces an entry that is already stored.
        if (!name.isEmpty() || !m_fonts.contains(m_fontNumber))
            m_fonts.insert(m_fontNumber, FontEntry{name, m_fontCharset});
    }
    m_fontNumber = -1;
    m_fontName.clear();
}

// The charset of the group's current font decides the code page, and without a known font the
// \ansicpg page is used.
int RtfReader::currentCodePage()
{
    const int font = state().font;
    if (font >= 0) {
        const auto it = m_fonts.constFind(font);
        if (it != m_fonts.constEnd())
            return codePageOfCharset(it->charset, m_ansiCodePage);
    }
    return m_ansiCodePage;
}

// Code pages 0 and 1252, and any name QStringDecoder cannot open, go through vn::FromAnsi. Other
// pages get a cached decoder, for example "windows-1251" for 1251.
QString RtfReader::decode(const QByteArray &bytes, int codePage)
{
    if (codePage != 1252 && codePage != 0) {
        std::shared_ptr<QStringDecoder> &decoder = m_decoders[codePage];
        if (!decoder) {
            const QByteArray name = codePage == 65001   ? QByteArray("UTF-8")
                                    : codePage == 10000 ? QByteArray("macintosh")
                                                        : "windows-" + QByteArray::number(codePage);
            decoder = std::make_shared<QStringDecoder>(name.constData());
        }
        if (decoder->isValid()) {
            // The decoder is reused, so any partial sequence left from an earlier call is cleared
            // first.
            decoder->resetState();
            return decoder->decode(bytes);
        }
    }
    return vn::FromAnsi(bytes);
}

void RtfReader::flushBytes()
{
    if (m_bytes.isEmpty())
        return;
    // m_bytes is emptied before appendText runs, so the same bytes can never be emitted twice.
    const QByteArray bytes = std::exchange(m_bytes, {});
    QString text = decode(bytes, m_bytesCodePage);
    text.removeIf([](QChar c) {
        return (c.unicode() < 0x20 && c != QLatin1Char('\t')) ||
               c == QChar::ObjectReplacementCharacter;
    });
    appendText(text);
}

void RtfReader::flushRun()
{
    if (m_run.isEmpty())
        return;
    m_cursor.insertText(m_run, m_runFormat);
    m_run.clear();
}

// Runs once per block, taking the group's alignment at the block's first content; left alignment
// is the default, so nothing is set for it.
void RtfReader::applyAlignment()
{
    if (m_blockTouched)
        return;
    m_blockTouched = true;
    const Qt::Alignment alignment = state().alignment;
    if (alignment != Qt::AlignLeft) {
        QTextBlockFormat block = m_cursor.blockFormat();
        block.setAlignment(alignment);
        m_cursor.setBlockFormat(block);
    }
}

// The run is written before the new blocks, so its text stays in the earlier paragraph. Each new
// block gets a default block format and the cursor's character format, and is marked as not yet
// aligned.
void RtfReader::emitPending()
{
    if (m_pendingBreaks > 0) {
        flushRun();
        for (; m_pendingBreaks > 0; --m_pendingBreaks) {
            m_cursor.insertBlock(QTextBlockFormat(), m_cursor.charFormat());
            m_blockTouched = false;
        }
    }
    // The cell tab joins the run, taking the current format if the run is empty.
    if (m_pendingCellTab) {
        m_pendingCellTab = false;
        if (m_run.isEmpty())
            m_runFormat = state().format;
        m_run.append(QLatin1Char('\t'));
    }
}

// A paragraph mark cancels a pending cell tab; the count stops at INT_MAX.
void RtfReader::paragraph()
{
    m_pendingCellTab = false;
    if (m_pendingBreaks < INT_MAX)
        ++m_pendingBreaks;
}

// Empty text returns early, so deferred breaks stay deferred. Otherwise the pending breaks and tab
// come first, then a fresh block gets its alignment, and a change of format starts a new run.
void RtfReader::appendText(const QString &text)
{
    if (text.isEmpty())
        return;
    emitPending();
    if (!m_blockTouched) {
        // Anything the run holds is written before the block's format is set.
        flushRun();
        applyAlignment();
    }
    if (!m_run.isEmpty() && m_runFormat != state().format)
        flushRun();
    if (m_run.isEmpty())
        m_runFormat = state().format;
    m_run.append(text);
}

// Both sides must be 1–65535, and the product must fit both limits; for example, 10000 × 10000 =
// 100,000,000 is over the 67,108,864 per-picture limit.
bool RtfReader::pixelsAllowed(qint64 width, qint64 height) const
{
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535)
        return false;
    const qint64 pixels = width * height;
    return pixels <= kMaxPicturePixels && m_pixelsUsed + pixels <= kMaxDocumentPixels;
}

QImage RtfReader::decodeDib(const QByteArray &dib) const
{
    // A packed DIB: BITMAPINFOHEADER (or a later, longer header), colour table, bits.
    if (dib.size() < 16)
        return {};
    // Little-endian reads; the header size check below keeps every offset used within the data.
    const auto u32 = [&dib](int at) {
        return quint32(uchar(dib[at])) | quint32(uchar(dib[at + 1])) << 8 |
               quint32(uchar(dib[at + 2])) << 16 | quint32(uchar(dib[at + 3])) << 24;
    };
    const auto u16 = [&dib](int at) {
        return quint32(uchar(dib[at])) | quint32(uchar(dib[at + 1])) << 8;
    };
    const quint32 headerSize = u32(0);
    // The header must be 40 to 124 bytes and fit inside the data.
    if (headerSize < 40 || headerSize > 124 || qsizetype(headerSize) > dib.size())
        return {};
    const qint64 width = qint32(u32(4));
    // The sign of the height only gives the row order, so its magnitude is used.
    const qint64 height = qAbs(qint64(qint32(u32(8))));
    const quint32 bits = u16(14);
    const quint32 compression = u32(16);
    const quint32 used = u32(32);
    if (!pixelsAllowed(width, height))
        return {};
    // A colour count of 0 with 8 or fewer bits per pixel means a full table: 8 bits gives 256
    // entries.
    qint64 colours = used;
    if (colours == 0 && bits <= 8)
        colours = qint64(1) << bits;
    if (colours > 256)
        return {};
    // After a 40-byte header, compression 3 adds three 4-byte masks and compression 6 adds four.
    qint64 masks = (headerSize == 40 && (compression == 3 || compression == 6))
                       ? (compression == 3 ? 12 : 16)
                       : 0;
    // The offset counts from the start of a BMP file: with a 40-byte header, 8 bits and a full
    // table, 14 + 40 + 256 × 4 = 1078.
    const qint64 offset = 14 + headerSize + masks + colours * 4;
    if (offset > 14 + dib.size())
        return {};
    if (headerSize == 40 && bits == 24 && compression == 0 && colours == 0 && width > 0) {
        // The signature's own kind, read directly: the general reader takes several times as
        // long for the same pixels.
        const qint64 rowSize = (width * 3 + 3) & ~qint64(3);
        // When the data holds fewer bytes than the rows need, the general reader below is used
        // instead.
        if (dib.size() - 40 >= rowSize * height) {
            QImage image(int(width), int(height), QImage::Format_RGB32);
            if (image.isNull())
                return {};
            // A positive height means rows are stored bottom-up, so image row y reads stored row
            // height − 1 − y.
            const bool bottomUp = qint32(u32(8)) > 0;
            const char *const rows = dib.constData() + 40;
            for (int y = 0; y < image.height(); ++y) {
                const auto *from = reinterpret_cast<const uchar *>(
                    rows + rowSize * (bottomUp ? image.height() - 1 - y : y));
                auto *to = reinterpret_cast<QRgb *>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x, from += 3)
                    to[x] = qRgb(from[2], from[1], from[0]);
            }
            if (const qint32 x = qint32(u32(24)); x > 0)
                image.setDotsPerMeterX(x);
            if (const qint32 y = qint32(u32(28)); y > 0)
                image.setDotsPerMeterY(y);
            return image;
        }
    }
    // Every other DIB is given a 14-byte BMP file header ("BM", file size, zero, pixel offset) and
    // decoded by Qt's BMP reader.
    QByteArray file;
    file.reserve(14 + dib.size());
    const auto put32 = [&file](quint32 v) {
        for (int i = 0; i < 4; ++i)
            file.append(char((v >> (8 * i)) & 0xFF));
    };
    file.append("BM");
    put32(quint32(14 + dib.size()));
    put32(0);
    put32(quint32(offset));
    file.append(dib);
    return QImage::fromData(file, "BMP");
}

// The size comes from \picw and \pich, and only single-plane pictures are read.
QImage RtfReader::decodeDdb(const Picture &p) const
{
    // Device-dependent bits: rows top-down, \wbmwidthbytes apart; 1 bit is white on black.
    if (!pixelsAllowed(p.picw, p.pich) || p.planes != 1)
        return {};
    QImage::Format format = QImage::Format_Invalid;
    switch (p.bitsPixel) {
    case 1:
        format = QImage::Format_Mono;
        break;
    case 16:
        format = QImage::Format_RGB555;
        break;
    case 24:
        format = QImage::Format_BGR888;
        break;
    case 32:
        format = QImage::Format_RGB32;
        break;
    default:
        return {};
    }
    // With picw 100 at 1 bit, a row is 13 bytes, and the default stride rounds it up to an even
    // 14.
    const qint64 rowBytes = (p.picw * p.bitsPixel + 7) / 8;
    const qint64 stride = p.widthBytes > 0 ? p.widthBytes : (rowBytes + 1) / 2 * 2;
    // Every row must fit in the data at the given stride.
    if (stride < rowBytes || stride * p.pich > p.data.size())
        return {};
    QImage image(int(p.picw), int(p.pich), format);
    if (image.isNull())
        return {};
    if (format == QImage::Format_Mono)
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < image.height(); ++y)
        memcpy(image.scanLine(y), p.data.constData() + stride * y, size_t(rowBytes));
    return image;
}

QImage RtfReader::decodePicture(const Picture &p) const
{
    switch (p.type) {
    case PictureType::Dib:
        return decodeDib(p.data);
    case PictureType::Ddb:
        return decodeDdb(p);
    case PictureType::Png:
    case PictureType::Jpeg: {
        // PNG and JPEG are checked for size only after Qt has decoded them.
        QImage image = QImage::fromData(p.data, p.type == PictureType::Png ? "PNG" : "JPEG");
        if (!image.isNull() && !pixelsAllowed(image.width(), image.height()))
            return {};
        return image;
    }
    case PictureType::None:
    case PictureType::Other:
        break;
    }
    return {};
}

void RtfReader::finishPicture()
{
    // Taking ownership empties m_picture on every path out of this method.
    const std::unique_ptr<Picture> picture = std::move(m_picture);
    m_pictureDepth = 0;
    if (picture->overflow)
        return;
    // Pictures within pictures and other destinations never reach here: only text shows them.
    if (m_stack.size() < 2 || m_stack[m_stack.size() - 2].destination != Destination::Text)
        return;
    QImage image = decodePicture(*picture);
    if (image.isNull())
        return;
    // Pixels are counted only for pictures that are actually inserted.
    m_pixelsUsed += qint64(image.width()) * image.height();

    // The display size starts from the image, is replaced by the goal size in twips, and is then
    // scaled: picwgoal 1500 with picscalex 50 gives 1500 / 15 = 100, then 100 × 50 / 100 = 50
    // pixels.
    double width = image.width();
    double height = image.height();
    if (picture->goalw > 0 && picture->goalw < 20000000)
        width = double(picture->goalw) / kTwipsPerPixel;
    if (picture->goalh > 0 && picture->goalh < 20000000)
        height = double(picture->goalh) / kTwipsPerPixel;
    if (picture->scalex > 0 && picture->scalex < 100000)
        width = width * double(picture->scalex) / 100.0;
    if (picture->scaley > 0 && picture->scaley < 100000)
        height = height * double(picture->scaley) / 100.0;

    // Each image is stored as a document resource under its own name, and the image format refers
    // to it by that name.
    const QString name = QStringLiteral("rtfpicture:%1").arg(g_imageSerial.fetch_add(1));
    m_cursor.document()->addResource(QTextDocument::ImageResource, QUrl(name), QVariant(image));
    QTextImageFormat format;
    format.setName(name);
    if (picture->type == PictureType::Dib)
        format.setProperty(kRtfPictureWasDib, true);
    // An explicit size is set only when the rounded display size differs from the image's own
    // size.
    if (qRound(width) != image.width() || qRound(height) != image.height()) {
        format.setWidth(width);
        format.setHeight(height);
    }
    // Pending breaks and the run come before the image, so it lands where the text order puts it.
    emitPending();
    flushRun();
    applyAlignment();
    m_cursor.insertImage(format);
}

} // namespace

// Does nothing on a null cursor; otherwise the whole read is one edit block, so Qt's undo treats
// it as one step.
void ReadRtf(QByteArrayView rtf, QTextCursor &cursor)
{
    if (cursor.isNull())
        return;
    cursor.beginEditBlock();
    RtfReader reader(rtf, cursor);
    reader.run();
    cursor.endEditBlock();
}

// Clears the document first, so the RTF replaces whatever it held.
void ReadRtf(QByteArrayView rtf, QTextDocument &document)
{
    document.clear();
    QTextCursor cursor(&document);
    ReadRtf(rtf, cursor);
}
