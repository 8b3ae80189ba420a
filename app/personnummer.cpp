#include "app/personnummer.h"

#include "widgets/picturevalidator.h"

namespace {

const QChar kDash = QLatin1Char('-');
const QChar kPlus = QLatin1Char('+');
// The default ten-digit picture widened by the century.
const QString kTenDigitTypingPicture = QStringLiteral("#[#][#][#][#][#][#][#]-[#][#][#][#]");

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

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// A picture that cannot hold a number with its century.
bool isTenDigitPicture(const QString &picture)
{
    const TwwPictureValidator validator(picture);
    for (QString twelve : {QStringLiteral("197804122385"), QStringLiteral("19780412-2385")}) {
        if (validator.Picture(twelve, false) == PictureResult::Complete)
            return false;
    }
    return true;
}

// What a patient typed, down to its characters: separators and blanks dropped, and the "+" of
// the ten-digit form, which must stand just before the last four, taken out.
struct TypedNumber
{
    QString characters;
    bool hundredOrOlder = false;
};

std::optional<TypedNumber> typedNumber(const QString &typed)
{
    TypedNumber number;
    qsizetype plusAt = -1;
    for (const QChar c : RemoveSeparators(typed)) {
        if (c.isSpace())
            continue;
        if (c == kPlus) {
            if (plusAt >= 0)
                return std::nullopt;
            plusAt = number.characters.size();
            continue;
        }
        number.characters.append(c);
    }
    const qsizetype size = number.characters.size();
    if (size != 10 && size != 12)
        return std::nullopt;
    if (plusAt >= 0) {
        if (size != 10 || plusAt != size - 4)
            return std::nullopt;
        number.hundredOrOlder = true;
    }
    return number;
}

// The year in which someone of this two-digit year was born, by the Swedish rule.
int birthYearOfTenDigits(int yy, bool hundredOrOlder, const QDate &today)
{
    int latest = today.year() - (hundredOrOlder ? 100 : 0);
    int year = latest - ((latest % 100 - yy + 100) % 100);
    return year;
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

QString PersonnummerTypingPicture(const QString &picture)
{
    return picture == kTenDigitPicture ? kTenDigitTypingPicture : picture;
}

std::optional<QString> WholePersonnummer(const QString &typed, const QString &picture)
{
    const std::optional<TypedNumber> number = typedNumber(typed);
    if (!number)
        return std::nullopt;
    QString characters = number->characters;
    const qsizetype serialStart = characters.size() - 4;
    bool letters = false;
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const QChar c = characters.at(i);
        if (isAsciiDigit(c))
            continue;
        // Only ASCII: a full-width digit or a letter of another script is no reserve number.
        if (i < serialStart || !isAsciiLetter(c))
            return std::nullopt;
        characters[i] = c.toUpper();
        letters = true;
    }
    if (characters.size() == 12 && isTenDigitPicture(picture))
        characters.remove(0, 2);
    if (picture.contains(kDash))
        characters.insert(characters.size() - 4, kDash);
    if (letters) {
        // Letters only where the picture has a place for one.
        QString check = characters;
        if (TwwPictureValidator(picture).Picture(check, false) != PictureResult::Complete)
            return std::nullopt;
    }
    return characters;
}

std::optional<int> TypedBirthYear(const QString &typed, const QDate &today)
{
    const std::optional<TypedNumber> number = typedNumber(typed);
    if (!number)
        return std::nullopt;
    const QString &characters = number->characters;
    bool ok = false;
    if (characters.size() == 12) {
        const int year = characters.left(4).toInt(&ok);
        return ok ? std::optional<int>(year) : std::nullopt;
    }
    const int yy = characters.left(2).toInt(&ok);
    if (!ok || !isAsciiDigit(characters.at(0)) || !isAsciiDigit(characters.at(1)))
        return std::nullopt;
    return birthYearOfTenDigits(yy, number->hundredOrOlder, today);
}

bool StoredPersonnummerFits(const QString &stored, int birthYear, const QDate &today)
{
    const std::optional<TypedNumber> number = typedNumber(stored.trimmed());
    if (!number)
        return true; // a number of another shape: the search's match decides, as it always did
    if (number->characters.size() == 12) {
        bool ok = false;
        const int year = number->characters.left(4).toInt(&ok);
        return !ok || year == birthYear;
    }
    // A stored sign was right when the number was registered: a "+" stays right, a dash may
    // have become a "+" since.
    return !number->hundredOrOlder || birthYear <= today.year() - 100;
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
