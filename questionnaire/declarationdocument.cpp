/*
 * Builds a health declaration as an RTF document and reads its plain text back. The constructor
 * writes the title, patient and date into m_body. AddGroup, AddNote and AddAnswer then append one
 * paragraph each, and Finish wraps the body in the RTF header and adds a closing placeholder and
 * checksum line. DeclarationCheckSum hashes the answer rows with SHA-256. ReadDocumentText
 * recovers that checksum and the answers keyed by the text before each line's first tab.
 */
#include "questionnaire/declarationdocument.h"

#include "toolkit/ansitext.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace {

const QString kClosedGroupText = QStringLiteral("Gruppen är stängd.");
// Where the answer column begins, in twips, and the second box's column.
constexpr int kAnswerTab = 5200;
constexpr int kSecondAnswerTab = 7600;

// Backslash, tab and line breaks become two-character escapes, so a column's own tab or newline
// cannot pass for the separators in the hashed text; a tab inside col1 hashes as backslash and t.
QString escapedValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// "\r\n" is replaced before the single characters so that it gives one " / " rather than two. Tabs
// become spaces, so the only tabs left in a line are the ones the document adds, which
// ReadDocumentText splits on.
QString oneLine(const QString &text)
{
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral(" / "));
    out.replace(u'\r', QStringLiteral(" / "));
    out.replace(u'\n', QStringLiteral(" / "));
    out.replace(QChar::LineSeparator, QStringLiteral(" / "));
    out.replace(QChar::ParagraphSeparator, QStringLiteral(" / "));
    out.replace(u'\t', u' ');
    return out;
}

// RTF text: the escapes of the syntax, a tab of an answer as \tab, and everything outside ASCII
// as \uN with its Windows-1252 byte for readers that know no Unicode.
void appendText(QByteArray &out, const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\' || u == u'{' || u == u'}') {
            out.append('\\').append(char(u));
        } else if (u == u'\t') {
            out.append("\\tab ");
        } else if (u < 0x20) {
            continue;
        } else if (u < 0x80) {
            out.append(char(u));
        } else {
            out.append("\\u").append(QByteArray::number(qint16(u)));
            const char b = vn::ToAnsiByte(u);
            // A '?' fallback is written literally; any other byte is written as \' followed by two
            // hex digits.
            out.append(b == '?' ? QByteArray("?") : "\\'" + QByteArray(1, b).toHex());
        }
    }
}

const QRegularExpression &changedMark()
{
    // Matches the mark AddAnswer writes after a \tab at the end of an answer line, with or without
    // the tab that plain text keeps.
    static const QRegularExpression mark(
        QStringLiteral("\\t?\\s*\\(ändrat sedan \\d{4}-\\d{2}-\\d{2}\\)$"));
    return mark;
}

} // namespace

QString DeclarationCheckSum(int lopnr, int patientnr, QList<DeclarationAnswerRow> rows)
{
    // Sorting by (grupp, value) makes the sum independent of row order. The rows are taken by
    // value, so the caller's list is not reordered.
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) {
        return std::pair(a.grupp, a.value) < std::pair(b.grupp, b.value);
    });
    // With lopnr 12 and patientnr 7, the text starts "PATHALSODEK 12\nPATIENTNR 7\n", followed by
    // one tab-separated line per row.
    QString text = QStringLiteral("PATHALSODEK %1\nPATIENTNR %2\n").arg(lopnr).arg(patientnr);
    for (const DeclarationAnswerRow &row : rows)
        text += QStringLiteral("%1\t%2\t%3\t%4\n")
                    .arg(row.grupp)
                    .arg(row.value)
                    .arg(escapedValue(row.col1), escapedValue(row.col2));
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString DocumentAnswerText(const QString &left, const QString &right, bool twoBoxes)
{
    const QString l = oneLine(left).trimmed();
    const QString r = twoBoxes ? oneLine(right).trimmed() : QString();
    // When both boxes are empty the result is empty, so no lone tab is written.
    if (l.isEmpty() && r.isEmpty())
        return {};
    return twoBoxes ? l + u'\t' + r : l;
}

QString ChangedSinceMark(const QDate &since)
{
    return QStringLiteral("(ändrat sedan %1)").arg(since.toString(QStringLiteral("yyyy-MM-dd")));
}

TDeclarationDocument::TDeclarationDocument(const QString &patientName, const QString &personnr,
                                           const QDate &date)
{
    m_body += "\\pard\\sa120\\b\\fs32 ";
    appendText(m_body, QStringLiteral("Hälsodeklaration"));
    m_body += "\\b0\\fs20\\par\n\\pard ";
    appendText(m_body, oneLine(patientName) + QStringLiteral(", ") + oneLine(personnr));
    m_body += "\\par\n\\pard ";
    appendText(m_body, QStringLiteral("Datum: ") + date.toString(QStringLiteral("yyyy-MM-dd")));
    m_body += "\\par\n";
}

void TDeclarationDocument::AddGroup(const QString &heading)
{
    m_body += "\\pard\\sb240\\sa60\\b ";
    appendText(m_body, oneLine(heading));
    m_body += "\\b0\\par\n";
}

void TDeclarationDocument::AddClosedNote()
{
    AddNote(kClosedGroupText);
}

void TDeclarationDocument::AddNote(const QString &text)
{
    m_body += "\\pard\\i ";
    appendText(m_body, text);
    m_body += "\\i0\\par\n";
}

void TDeclarationDocument::AddAnswer(const QString &question, const QString &answer, bool bold,
                                     const std::optional<QDate> &changedSince)
{
    // Each answer paragraph sets its own tab stops. The tab that joins two answers becomes \tab
    // through appendText and lands in the second column.
    m_body += "\\pard\\tx" + QByteArray::number(kAnswerTab) + "\\tx" +
              QByteArray::number(kSecondAnswerTab) + (bold ? "\\b " : " ");
    appendText(m_body, oneLine(question));
    m_body += "\\tab ";
    appendText(m_body, answer);
    if (bold)
        m_body += "\\b0";
    if (changedSince) {
        m_body += "\\tab\\i ";
        appendText(m_body, ChangedSinceMark(*changedSince));
        m_body += "\\i0";
    }
    m_body += "\\par\n";
}

QByteArray TDeclarationDocument::Finish(const QString &placeholder, const QString &checkSum) const
{
    // The ANSI code page declared here matches the fallback bytes that appendText writes.
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\n"
                     "\\f0\\fs20\n";
    rtf += m_body;
    rtf += "\\pard\\sb360 ";
    appendText(rtf, placeholder);
    rtf += "\\par\n\\pard\\sb240 ";
    appendText(rtf, kCheckSumPrefix + checkSum);
    rtf += "\\par\n}";
    return rtf;
}

DocumentContents ReadDocumentText(const QString &plainText)
{
    DocumentContents contents;
    QStringList lines = plainText.split(u'\n');
    // Trailing blank lines are removed first, so the checksum line is found as the last line.
    while (!lines.isEmpty() && lines.constLast().trimmed().isEmpty())
        lines.removeLast();
    if (!lines.isEmpty() && lines.constLast().startsWith(kCheckSumPrefix))
        contents.checkSum = lines.takeLast().mid(kCheckSumPrefix.size()).trimmed();
    // Lines without a tab, such as the title, headings and notes, carry no answer and are skipped.
    for (QString line : std::as_const(lines)) {
        const qsizetype tab = line.indexOf(u'\t');
        if (tab < 0)
            continue;
        line.remove(changedMark());
        contents.answers.insert(line.left(tab), line.mid(tab + 1));
    }
    return contents;
}
