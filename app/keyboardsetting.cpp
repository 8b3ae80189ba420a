/*
 * Decides whether the on-screen keyboard is wanted: a readable TRUE/1 or FALSE/0 in the
 * installation's settings wins, and anything else leaves it to whether Qt reports a touch screen.
 */
#include "app/keyboardsetting.h"

#include "toolkit/settings.h"

#include <QInputDevice>
#include <algorithm>

namespace {

bool hasTouchScreen()
{
    const QList<const QInputDevice *> devices = QInputDevice::devices();
    // True as soon as any reported device is a touch screen; with no devices at all, false.
    return std::any_of(devices.cbegin(), devices.cend(), [](const QInputDevice *device) {
        return device->type() == QInputDevice::DeviceType::TouchScreen;
    });
}

} // namespace

bool OnScreenKeyboardWanted()
{
    const QString value =
        ReadSetting(QStringLiteral("Hälsodeklaration"), QStringLiteral("Skärmtangentbord"))
            .trimmed();
    if (value.compare(QStringLiteral("TRUE"), Qt::CaseInsensitive) == 0 || value == u"1")
        return true;
    if (value.compare(QStringLiteral("FALSE"), Qt::CaseInsensitive) == 0 || value == u"0")
        return false;
    // Not set, or a value staff mistyped: the machine decides.
    return hasTouchScreen();
}
