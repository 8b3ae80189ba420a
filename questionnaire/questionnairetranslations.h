#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

// The clinic's translations of its questionnaire's texts (group headings, questions, column
// headings, list answers), since the journal holds them in Swedish only. The file is UTF-8 and
// tab-separated: a header line naming the languages, "sv" first ("sv\ten\tar\tfi"), then one
// Swedish text per line followed by its translations in the header's order. An empty or missing
// cell is a text without translation, which shows in Swedish.
class QuestionnaireTranslations
{
public:
    // Replaces what is held by the file's translations. A file that cannot be read or is not of
    // that form leaves no translations and says why in `error` (Swedish, naming the line).
    bool Load(const QString &path, QString *error);
    bool Parse(const QByteArray &data, QString *error);
    void Clear();

    bool IsEmpty() const { return m_rows.isEmpty(); }
    // The languages of the header, "sv" first.
    QStringList Languages() const { return m_languages; }
    // The Swedish texts in the file's order.
    QStringList SwedishTexts() const { return m_order; }
    // The translation of `swedish` into `language`, empty when there is none.
    QString Lookup(const QString &swedish, const QString &language) const;
    // The translation, or `swedish` itself where there is none.
    QString Text(const QString &swedish, const QString &language) const;

    // A file for `swedishTexts` (each once, in their order) in `languages` ("sv" first, added
    // when missing), keeping the translations `kept` holds; texts only `kept` knows follow at
    // the end, so that nothing a translator wrote is lost.
    static QByteArray Template(const QStringList &swedishTexts, QStringList languages,
                               const QuestionnaireTranslations &kept);

private:
    QStringList m_languages;
    QStringList m_order;
    QHash<QString, QStringList> m_rows; // Swedish text -> cells after it
};

// The kiosk's translations, loaded at start from the setting below.
QuestionnaireTranslations &ClinicTranslations();
// `swedish` in the patient's language (CurrentLanguage()), or unchanged.
QString TranslateQuestionnaireText(const QString &swedish);
