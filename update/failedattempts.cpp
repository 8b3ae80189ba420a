/*
 * Remembers, per name, one version that failed to install and how many times it failed, in the
 * update section of the settings. RecordFailedAttempt counts up for a repeated version and starts
 * again at one for a new version. MayTryVersion allows a version until its count exceeds kRetries.
 */
#include "update/failedattempts.h"

#include "toolkit/settings.h"

namespace {

const QString kSection = QStringLiteral("Uppdatering");

// "Forsokt <name>" holds the version, as it always has; the count is a value of its own, so a
// version remembered before counts as one failure.
QString versionValue(const QString &name)
{
    return QStringLiteral("Forsokt ") + name;
}

QString countValue(const QString &name)
{
    return QStringLiteral("Forsokt antal ") + name;
}

} // namespace

FailedAttempts ReadFailedAttempts(const QString &name)
{
    bool ok = false;
    // A missing, non-numeric or non-positive version counts as no record.
    const qint64 version = ReadSettingDef(kSection, versionValue(name), QString()).toLongLong(&ok);
    if (!ok || version <= 0)
        return {};
    const int count = ReadSettingDef(kSection, countValue(name), QString()).toInt(&ok);
    // A missing count still means one failure.
    return {version, ok && count > 0 ? count : 1};
}

void RecordFailedAttempt(const QString &name, qint64 version)
{
    const FailedAttempts before = ReadFailedAttempts(name);
    const int count = before.version == version ? before.count + 1 : 1;
    WriteSetting(kSection, versionValue(name), QString::number(version));
    WriteSetting(kSection, countValue(name), QString::number(count));
}

void ForgetFailedAttempts(const QString &name)
{
    // Empty values make ReadFailedAttempts find no version afterwards.
    WriteSetting(kSection, versionValue(name), QString());
    WriteSetting(kSection, countValue(name), QString());
}

bool MayTryVersion(const QString &name, qint64 version)
{
    const FailedAttempts failed = ReadFailedAttempts(name);
    // A version whose count equals kRetries may still be tried; one more failure blocks it.
    return failed.version != version || failed.count <= kRetries;
}
