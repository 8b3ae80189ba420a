/*
 * Keeps the kiosk's current language code and its loaded translator in one function-local State.
 * SetCurrentLanguage replaces both together, and TranslateKioskText reads the translator to turn
 * Swedish source texts into the current language. A switch emits Changed on the one LanguageEvents
 * object only when the chosen code differs from the stored one. DeclarationLanguageLine reads the
 * current code back to name that language in Swedish.
 */
#include "toolkit/kiosklanguage.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTranslator>
#include <memory>

namespace {

// The context of every kiosk text in the translation files.
constexpr const char *kContext = "Kiosk";

// Swedish keeps no translator, so while it is current TranslateKioskText hands every text back
// unchanged.
struct State
{
    QString code = kSwedishLanguage;
    std::unique_ptr<QTranslator> texts;
};

State &state()
{
    static State s;
    return s;
}

// An empty lookup result means no entry for this text, so the Swedish text itself stands.
QString lookUp(const QTranslator &texts, const QString &text)
{
    const QByteArray source = text.toUtf8();
    const QString found = texts.translate(kContext, source.constData());
    return found.isEmpty() ? text : found;
}

} // namespace

const QList<KioskLanguage> &KioskLanguages()
{
    static const QList<KioskLanguage> languages = {
        {kSwedishLanguage, QStringLiteral("Svenska"), QStringLiteral("svenska")},
        {QStringLiteral("en"), QStringLiteral("English"), QStringLiteral("engelska")},
        {QStringLiteral("ar"), QStringLiteral("العربية"), QStringLiteral("arabiska")},
        {QStringLiteral("fi"), QStringLiteral("Suomi"), QStringLiteral("finska")},
    };
    return languages;
}

KioskLanguage KioskLanguageOf(const QString &code)
{
    for (const KioskLanguage &language : KioskLanguages()) {
        if (language.code == code)
            return language;
    }
    // Any code not in the list, including an empty one, gets the first entry, Swedish.
    return KioskLanguages().first();
}

QString CurrentLanguage()
{
    return state().code;
}

bool SetCurrentLanguage(const QString &code)
{
    State &s = state();
    std::unique_ptr<QTranslator> texts;
    // The offered check comes first, so a code outside the list never reaches a translation-file
    // load.
    bool offered = false;
    for (const KioskLanguage &language : KioskLanguages())
        offered = offered || language.code == code;
    bool ok = offered;
    if (ok && code != kSwedishLanguage) {
        texts = std::make_unique<QTranslator>();
        ok = texts->load(QStringLiteral(":/i18n/halsodeklaration_") + code +
                         QStringLiteral(".qm"));
    }
    // Example: "de" is not offered, so ok is false, the chosen code is "sv", no translator is kept
    // and the call returns false.
    const QString chosen = ok ? code : kSwedishLanguage;
    if (!ok)
        texts.reset();
    // The change is judged before s.code is overwritten, so choosing the current language again
    // emits nothing.
    const bool changed = chosen != s.code;
    s.code = chosen;
    s.texts = std::move(texts);
    // qobject_cast gives null when the application is not a QGuiApplication, and the layout
    // direction is then left alone.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::setLayoutDirection(chosen == QLatin1String("ar") ? Qt::RightToLeft
                                                                           : Qt::LeftToRight);
    if (changed)
        emit LanguageEvents()->Changed(chosen);
    return ok;
}

QString TranslateKioskText(const QString &text)
{
    const State &s = state();
    if (!s.texts || text.isEmpty())
        return text;
    const QString whole = lookUp(*s.texts, text);
    // Example: "A\r\rB" with no whole-text entry splits into "A", "" and "B". Each piece is looked
    // up alone, the empty one stays empty, and the join keeps both separators.
    if (whole != text || !text.contains(u'\r'))
        return whole;
    // A composed message: its own sentence, "\r\r" and the failure's words, each line alone.
    QStringList lines = text.split(u'\r');
    for (QString &line : lines)
        line = lookUp(*s.texts, line);
    return lines.join(u'\r');
}

QString DeclarationLanguageLine()
{
    // SetCurrentLanguage stores only offered codes, so this always finds the current language.
    // Example: "en" gives "Hälsodeklarationen fylldes i på engelska (English)."
    const KioskLanguage language = KioskLanguageOf(CurrentLanguage());
    if (language.code == kSwedishLanguage)
        return {};
    return QStringLiteral("Hälsodeklarationen fylldes i på %1 (%2).")
        .arg(language.swedishName, language.name);
}

KioskLanguageEvents *LanguageEvents()
{
    // A single emitter for the whole process; every connection to Changed goes through this
    // address.
    static KioskLanguageEvents events;
    return &events;
}
