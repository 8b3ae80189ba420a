#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QMultiHash>
#include <QString>
#include <optional>

// The document a patient signs: the declaration as answered, the signature's placeholder and a
// check sum of the stored answers. Plain RTF (paragraphs, bold, tab stops) that every rich-edit
// control and office program reads. No widgets: the kiosk writes it, vnadmin reads it back.

// One PATHALSODEKVALUES row; a NULL value is an empty text.
struct DeclarationAnswerRow
{
    int grupp = 0;
    int value = 0;
    QString col1;
    QString col2;
};

// The beginning of the document's last line, followed by 64 lower-case hexadecimal digits.
inline const QString kCheckSumPrefix = QStringLiteral("Kontrollsumma (SHA-256): ");

// The SHA-256, in lower-case hexadecimal, of the declaration's stored form: "PATHALSODEK <lopnr>",
// "PATIENTNR <patientnr>", then one line per row ordered by GRUPPLOPNR and VALUELOPNR:
// "<grupp>\t<value>\t<col1>\t<col2>" with "\", tab, CR and LF escaped; every line ends with LF.
// Part of the stored format (the README describes it): never change it.
QString DeclarationCheckSum(int lopnr, int patientnr, QList<DeclarationAnswerRow> rows);

// An answer as the document shows it: line breaks and tabs of the boxes become " / " and a blank,
// and a question with two boxes shows both, separated by a tab. Empty when nothing was answered.
QString DocumentAnswerText(const QString &left, const QString &right, bool twoBoxes);

// " (ändrat sedan ÅÅÅÅ-MM-DD)"
QString ChangedSinceMark(const QDate &since);

class TDeclarationDocument final
{
public:
    TDeclarationDocument(const QString &patientName, const QString &personnr, const QDate &date);

    void AddGroup(const QString &heading);
    void AddClosedNote();
    // A line of its own, in italics (the language the patient read the questions in).
    void AddNote(const QString &text);
    // `answer` as DocumentAnswerText gives it; `changedSince` marks an answer that differs from
    // the patient's previous signed declaration.
    void AddAnswer(const QString &question, const QString &answer, bool bold,
                   const std::optional<QDate> &changedSince = std::nullopt);
    // The finished RTF: the placeholder, which the signing replaces by the picture, and last the
    // check line.
    QByteArray Finish(const QString &placeholder, const QString &checkSum) const;

private:
    QByteArray m_body;
};

// What a document's plain text shows: question text -> answer texts (without a change mark),
// from the lines that hold a question and its answer; and the check sum of its last line, empty
// when it has none.
struct DocumentContents
{
    QMultiHash<QString, QString> answers;
    QString checkSum;
};
DocumentContents ReadDocumentText(const QString &plainText);
