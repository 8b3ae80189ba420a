#pragma once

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

// The picture in force for the whole run, chosen at start-up.
void SetPersonnummerPictureInUse(const QString &picture);
QString PersonnummerPictureInUse();

// The text without tab, line feed, carriage return, '!', '&', '-', '/' and '\'.
QString RemoveSeparators(const QString &text);

// The number a patient typed, taken only when it is a whole one: the separators (and blanks)
// dropped, ten or twelve characters left, digits but for the last four, which may also hold the
// letters of a reserve number when the picture allows letters. It comes back in the stored form
// the picture wants: a dash before the last four when the picture has one. Anything else gives
// nothing, so that a partial number never reaches the search, which matches anywhere.
std::optional<QString> WholePersonnummer(const QString &typed, const QString &picture);

// The check digit of a whole number (either form, with or without the dash) by the Luhn sum
// over its last ten digits. Numbers with letters are not checked and pass; so do co-ordination
// numbers, whose check digit is computed the same way.
bool PersonnummerCheckDigitValid(const QString &number);
