/*
 * Reads a tab-separated UTF-8 table of Swedish questionnaire texts and their translations, looks
 * up a text in a language, and writes a fresh table for translators. Parse builds the language
 * list, the row order and a map from Swedish text to its remaining cells in locals, and copies
 * them into the members only once the whole input has passed. Lookup and Text read those members.
 * Template merges new texts with a loaded instance, so its output can be loaded again.
 * ClinicTranslations holds the shared instance that TranslateQuestionnaireText consults.
 */
#include "questionnaire/questionnairetranslations.h"

#include "toolkit/kiosklanguage.h"

#include <QFile>
#include <QStringDecoder>

namespace {

// Header code of the source column; Parse requires it first, and Template always puts it first.
const QString kSwedishColumn = QStringLiteral("sv");

// Sets the optional error text and returns false, so each failure path is a single return.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// A cell as the file holds it: no tab or line break may end up inside one.
QString cell(const QString &text)
{
    // Template writes tabs and newlines as separators, so any inside a text would split its row or
    // its cell when read back.
    QString clean = text;
    clean.replace(u'\t', u' ').replace(u'\r', u' ').replace(u'\n', u' ');
    return clean;
}

} // namespace

void QuestionnaireTranslations::Clear()
{
    m_languages.clear();
    m_order.clear();
    m_rows.clear();
}

// Clear runs first, so a file that cannot be opened also leaves nothing loaded.
bool QuestionnaireTranslations::Load(const QString &path, QString *error)
{
    Clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("Översättningsfilen %1 kunde inte läsas: %2")
                               .arg(path, file.errorString()));
    const QByteArray data = file.readAll();
    QString why;
    if (!Parse(data, &why))
        return fail(error, QStringLiteral("Översättningsfilen %1 är felaktig: %2").arg(path, why));
    return true;
}

bool QuestionnaireTranslations::Parse(const QByteArray &data, QString *error)
{
    // Clears at once and fills the members only at the end, so any failure leaves the object
    // empty.
    Clear();
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(data);
    if (decoder.hasError())
        return fail(error, QStringLiteral("filen är inte UTF-8."));
    // A leading byte-order mark would otherwise become part of the "sv" code and fail the header
    // check.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = text.split(u'\n');

    QStringList languages;
    QStringList order;
    QHash<QString, QStringList> rows;
    qsizetype number = 0;
    for (const QString &line : lines) {
        ++number;
        // Blank lines, including the empty piece after a final newline, are skipped and never
        // count as the header.
        if (line.trimmed().isEmpty())
            continue;
        QStringList cells = line.split(u'\t');
        if (languages.isEmpty()) {
            // Header codes are trimmed and lower-cased, so "SV " passes the check; data cells keep
            // their spacing.
            for (QString &code : cells)
                code = code.trimmed().toLower();
            if (cells.size() < 2 || cells.first() != kSwedishColumn)
                return fail(error, QStringLiteral("rad %1: första raden ska namnge språken, "
                                                  "\"sv\" först (till exempel sv, en, ar, fi).")
                                       .arg(number));
            for (qsizetype i = 0; i < cells.size(); ++i) {
                // indexOf finds the first equal code, so any later copy of a code fails here.
                if (cells.at(i).isEmpty() || cells.indexOf(cells.at(i)) != i)
                    return fail(error, QStringLiteral("rad %1: språket i kolumn %2 saknas eller "
                                                      "finns två gånger.")
                                           .arg(number)
                                           .arg(i + 1));
            }
            languages = cells;
            continue;
        }
        // Fewer cells than languages are allowed; missing ones are padded with empty cells below.
        if (cells.size() > languages.size())
            return fail(error, QStringLiteral("rad %1 har %2 kolumner, men första raden namnger "
                                              "bara %3 språk.")
                                   .arg(number)
                                   .arg(cells.size())
                                   .arg(languages.size()));
        const QString swedish = cells.takeFirst();
        if (swedish.isEmpty())
            return fail(error, QStringLiteral("rad %1 saknar den svenska texten.").arg(number));
        // The first line of a text counts, as a reader from the top would take it.
        if (rows.contains(swedish))
            continue;
        // Padding gives every row one cell per non-Swedish language, so value(column - 1) in
        // Lookup stays in range.
        while (cells.size() < languages.size() - 1)
            cells.append(QString());
        order.append(swedish);
        rows.insert(swedish, cells);
    }
    if (languages.isEmpty())
        return fail(error, QStringLiteral("filen saknar raden som namnger språken."));
    m_languages = languages;
    m_order = order;
    m_rows = rows;
    return true;
}

QString QuestionnaireTranslations::Lookup(const QString &swedish, const QString &language) const
{
    const qsizetype column = m_languages.indexOf(language);
    // Index 0 is "sv" and -1 is an unknown language; neither has a translation column.
    if (column <= 0)
        return {};
    const auto found = m_rows.constFind(swedish);
    if (found == m_rows.cend())
        return {};
    return found->value(column - 1);
}

// Falls back to the Swedish text when Lookup finds no row, no column or an empty cell.
QString QuestionnaireTranslations::Text(const QString &swedish, const QString &language) const
{
    const QString translated = Lookup(swedish, language);
    return translated.isEmpty() ? swedish : translated;
}

// Example: texts ["Ja", "Nej", "Ja"], languages ["en"], and kept holding sv, fi with rows "Ja" and
// "Hej" give the header "sv\ten\tfi" and the rows Ja, Nej, Hej, with "fi" filled from kept.
QByteArray QuestionnaireTranslations::Template(const QStringList &swedishTexts,
                                               QStringList languages,
                                               const QuestionnaireTranslations &kept)
{
    languages.removeAll(kSwedishColumn);
    for (const QString &language : kept.Languages()) {
        if (language != kSwedishColumn && !languages.contains(language))
            languages.append(language);
    }
    // Swedish was removed first, so it appears exactly once and in front.
    languages.prepend(kSwedishColumn);

    QStringList texts;
    for (const QString &text : swedishTexts) {
        const QString clean = cell(text);
        // A text is compared after cleaning, so two texts that differ only in tabs or line breaks
        // give one row.
        if (!clean.trimmed().isEmpty() && !texts.contains(clean))
            texts.append(clean);
    }
    for (const QString &text : kept.SwedishTexts()) {
        if (!texts.contains(text))
            texts.append(text);
    }

    QString out = languages.join(u'\t') + u'\n';
    for (const QString &text : std::as_const(texts)) {
        QStringList cells{text};
        for (qsizetype i = 1; i < languages.size(); ++i)
            cells.append(cell(kept.Lookup(text, languages.at(i))));
        out += cells.join(u'\t') + u'\n';
    }
    return out.toUtf8();
}

QuestionnaireTranslations &ClinicTranslations()
{
    static QuestionnaireTranslations translations;
    return translations;
}

QString TranslateQuestionnaireText(const QString &swedish)
{
    const QString language = CurrentLanguage();
    // The Swedish language needs no table; its text is returned as it stands.
    if (language == kSwedishLanguage)
        return swedish;
    return ClinicTranslations().Text(swedish, language);
}
