/*
 * Reads the idle time and the check-digit switch from the "Hälsodeklaration" section; each falls
 * back to the protective choice when the value is missing or unreadable.
 */
#include "app/privacysettings.h"

#include "toolkit/settings.h"

namespace {

const QString kSection = QStringLiteral("Hälsodeklaration");

} // namespace

std::chrono::seconds IdleTime()
{
    const QString value = ReadSettingDef(kSection, QStringLiteral("InaktivTid"),
                                         QString::number(kDefaultIdleTime.count()));
    bool ok = false;
    // Example: " 90 " gives 90 seconds and "0" stays 0, while "-5" or "3m" gives kDefaultIdleTime.
    const int seconds = value.trimmed().toInt(&ok);
    // A value staff mistyped keeps the protection on.
    if (!ok || seconds < 0)
        return kDefaultIdleTime;
    return std::chrono::seconds(seconds);
}

bool CheckDigitRequired()
{
    const QString value = ReadSettingDef(kSection, QStringLiteral("KontrolleraKontrollsiffra"),
                                         QStringLiteral("TRUE"));
    // Only a clear "off" switches the check off.
    const QString trimmed = value.trimmed();
    return !(trimmed.compare(QStringLiteral("FALSE"), Qt::CaseInsensitive) == 0 || trimmed == u"0");
}
