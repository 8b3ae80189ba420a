#pragma once

#include <QList>
#include <QObject>
#include <QString>

// The language the patient reads the kiosk in. Swedish is the source of every text, the default
// and what is stored; another language lasts for one patient. The kiosk's own texts come from
// the translation files built into the program, the layout direction follows the language.

inline const QString kSwedishLanguage = QStringLiteral("sv");

struct KioskLanguage
{
    QString code; // "sv", "en", "ar", "fi"
    QString name; // written in the language itself
    QString swedishName; // as the Swedish journal names it ("engelska")
};

// The languages offered, Swedish first.
const QList<KioskLanguage> &KioskLanguages();
// The language of `code`, or Swedish for a code not offered.
KioskLanguage KioskLanguageOf(const QString &code);

QString CurrentLanguage();
// Switches the kiosk's texts and layout direction to `code`; false (and Swedish) for a code
// that is not offered or whose texts are missing from the program.
bool SetCurrentLanguage(const QString &code);

// `text` (Swedish) in the current language; unchanged where no translation exists. A text made
// of lines (a message and the failure's own words) is translated line by line.
QString TranslateKioskText(const QString &text);

// The signed document's line naming the language the declaration was filled in, in Swedish;
// empty for Swedish, whose documents stay as they always were.
QString DeclarationLanguageLine();

// Tells those who show texts that the language changed.
class KioskLanguageEvents final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void Changed(const QString &code);
};
KioskLanguageEvents *LanguageEvents();
