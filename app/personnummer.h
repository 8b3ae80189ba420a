#pragma once

#include <QDate>
#include <QString>
#include <optional>

// The personal identity number as the identification page takes it: the picture of the edit and
// the normalisation of a typed number to the form in which the clinic stores numbers.

// Sentinel of the PersonnummerMask setting for "no picture of the clinic's own".
inline const QString kNoPersonnummerMask = QStringLiteral("INGEN");
// Pictures for ten digits (format code 1) and for twelve digits.
inline const QString kTenDigitPicture = QStringLiteral("#[#][#][#][#][#]-[#][#][#][#]");
inline const QString kTwelveDigitPicture =
    QStringLiteral("#[#][#][#][#][#][#][#]-[#,&][#,&][#][#,&]");

// The picture for the clinic's PersonnummerMask setting and the counter table's format code.
QString PersonnummerPicture(const QString &maskSetting, int formatCode);

// The picture the identification edit types with. A ten-digit picture (one that cannot hold a
// century) is widened to take twelve digits as well, so that a patient who types the whole
// number loses none of it; WholePersonnummer keeps the last ten. Other pictures stay as they are.
QString PersonnummerTypingPicture(const QString &picture);

// The picture in force for the whole run, chosen at start-up.
void SetPersonnummerPictureInUse(const QString &picture);
QString PersonnummerPictureInUse();

// The text without tab, line feed, carriage return, '!', '&', '-', '/' and '\'.
QString RemoveSeparators(const QString &text);

// The number a patient typed, taken only when it is a whole one: the separators (and blanks)
// dropped, ten or twelve characters left, ASCII digits but for the last four, which may also
// hold the ASCII letters of a reserve number where the picture allows a letter. A "+" (a person
// of 100 years or more) may stand between date and number of the ten-digit form. It comes back
// in the stored form the picture wants: a dash before the last four when the picture has one,
// and the last ten of twelve under a ten-digit picture. Anything else gives nothing, so that a
// partial number never reaches the search, which matches anywhere.
std::optional<QString> WholePersonnummer(const QString &typed, const QString &picture);

// The birth year a whole typed number means on `today`: the century of twelve digits, or for
// ten, by the Swedish rule: a "+" before the last four means 100 years or older, a dash or no
// sign under 100. Nothing for a number that is not whole.
std::optional<int> TypedBirthYear(const QString &typed, const QDate &today);

// Whether a number stored in the journal can be the person whose birth year is `birthYear`: a
// stored twelve-digit number must carry that year, a stored ten-digit one with a sign must fit
// the sign's century; a ten-digit one without a sign cannot tell and fits.
bool StoredPersonnummerFits(const QString &stored, int birthYear, const QDate &today);

// The check digit of a whole number (either form, with or without the dash) by the Luhn sum
// over its last ten digits. Numbers with letters are not checked and pass; so do co-ordination
// numbers, whose check digit is computed the same way.
bool PersonnummerCheckDigitValid(const QString &number);
