#pragma once

#include <QString>

// The setting that names the clinic's translation file of its questionnaire's texts.
inline const QString kTranslationsSection = QStringLiteral("Hälsodeklaration");
inline const QString kTranslationsValue = QStringLiteral("Översättningar");

// Loads the file the setting names into ClinicTranslations(). Without the setting there are no
// translations and nothing to say; a file that cannot be read or is malformed leaves none and
// returns the message for staff.
QString LoadClinicTranslations();
