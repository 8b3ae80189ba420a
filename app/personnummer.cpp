#include "app/personnummer.h"

namespace {

const QChar kDash = QLatin1Char('-');

QString &pictureInUse()
{
    static QString picture;
    return picture;
}

bool isSeparator(QChar c)
{
    switch (c.unicode()) {
    case u'\t':
    case u'\n':
    case u'\r':
    case u'!':
    case u'&':
    case u'-':
    case u'/':
    case u'\\':
        return true;
    default:
        return false;
    }
}

bool pictureAllowsLetters(const QString &picture)
{
    for (const QChar c : picture) {
        switch (c.unicode()) {
        case u'?':
        case u'&':
        case u'~':
        case u'@':
        case u'!':
            return true;
        default:
            break;
        }
    }
    return false;
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isLetter(QChar c)
{
    // As the pictures count letters: A to Z in either case, or any character above 128.
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c.unicode() > 128;
}

} // namespace

QString PersonnummerPicture(const QString &maskSetting, int formatCode)
{
    if (maskSetting != kNoPersonnummerMask)
        return maskSetting;
    return formatCode == 1 ? kTenDigitPicture : kTwelveDigitPicture;
}

void SetPersonnummerPictureInUse(const QString &picture)
{
    pictureInUse() = picture;
}

QString PersonnummerPictureInUse()
{
    return pictureInUse();
}

QString RemoveSeparators(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (!isSeparator(c))
            result.append(c);
    }
    return result;
}

std::optional<QString> WholePersonnummer(const QString &typed, const QString &picture)
{
    QString characters;
    for (const QChar c : RemoveSeparators(typed)) {
        if (!c.isSpace())
            characters.append(c);
    }
    if (characters.size() != 10 && characters.size() != 12)
        return std::nullopt;
    const qsizetype serialStart = characters.size() - 4;
    const bool lettersAllowed = pictureAllowsLetters(picture);
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const QChar c = characters.at(i);
        if (isAsciiDigit(c))
            continue;
        if (i < serialStart || !lettersAllowed || !isLetter(c))
            return std::nullopt;
        characters[i] = c.toUpper();
    }
    if (picture.contains(kDash))
        characters.insert(serialStart, kDash);
    return characters;
}

bool PersonnummerCheckDigitValid(const QString &number)
{
    QString digits = number;
    digits.remove(kDash);
    for (const QChar c : std::as_const(digits)) {
        if (!isAsciiDigit(c))
            return true;
    }
    if (digits.size() < 10)
        return false;
    // YYMMDDNNNC: from the left, every other digit doubled, the digits of the products summed.
    const QString ten = digits.right(10);
    int sum = 0;
    for (qsizetype i = 0; i < ten.size(); ++i) {
        int value = ten.at(i).unicode() - u'0';
        if (i % 2 == 0) {
            value *= 2;
            if (value > 9)
                value -= 9;
        }
        sum += value;
    }
    return sum % 10 == 0;
}
