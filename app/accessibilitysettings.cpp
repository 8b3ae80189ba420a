#include "app/accessibilitysettings.h"

#include "toolkit/settings.h"

namespace {

bool switchSetting(const QString &key)
{
    const QString value = ReadSetting(QStringLiteral("Hälsodeklaration"), key).trimmed();
    // Only a plain "off" switches it off: a missing or mistyped value leaves the help there.
    return value.compare(QStringLiteral("FALSE"), Qt::CaseInsensitive) != 0 && value != u"0";
}

} // namespace

bool TextSizeButtonWanted()
{
    return switchSetting(QStringLiteral("Textstorlek"));
}

bool ReadAloudWanted()
{
    return switchSetting(QStringLiteral("Uppläsning"));
}

bool LargeTargetsWanted()
{
    return switchSetting(QStringLiteral("StoraTryckytor"));
}
