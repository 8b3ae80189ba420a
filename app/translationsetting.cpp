/*
 * Loads the questionnaire translations from the file the setting names and returns an empty string
 * on success or when unset, otherwise the load error followed by a notice for staff.
 */
#include "app/translationsetting.h"

#include "questionnaire/questionnairetranslations.h"
#include "toolkit/settings.h"

QString LoadClinicTranslations()
{
    QuestionnaireTranslations &translations = ClinicTranslations();
    // Cleared first, so that an unset setting leaves no translations from an earlier load.
    translations.Clear();
    // Trimmed, so a setting of only spaces counts as unset.
    const QString path = ReadSettingDef(kTranslationsSection, kTranslationsValue, QString()).trimmed();
    if (path.isEmpty())
        return {};
    QString error;
    if (translations.Load(path, &error))
        return {};
    return error + QStringLiteral("\r\rFrågorna visas på svenska för alla språk. Rätta filen eller "
                                  "inställningen Hälsodeklaration/Översättningar och starta om "
                                  "kiosken.");
}
