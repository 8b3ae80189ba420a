/*
 * Reads the update server's host and port from the installation settings, and checks whether a
 * host text is a plain dotted IPv4 address.
 */
#include "update/updateserver.h"

#include "toolkit/settings.h"

#include <QStringList>

namespace {

const QString kSection = QStringLiteral("Uppdatering");

} // namespace

UpdateServerAddress ReadUpdateServerAddress()
{
    UpdateServerAddress address;
    address.host = ReadSettingDef(kSection, QStringLiteral("Server"), QString()).trimmed();
    bool ok = false;
    const uint port = ReadSettingDef(kSection, QStringLiteral("Port"), QString()).toUInt(&ok);
    // A missing, non-numeric or out-of-range port, such as 0 or 70000, leaves kDefaultPort in
    // place.
    if (ok && port > 0 && port <= 65535)
        address.port = static_cast<quint16>(port);
    return address;
}

bool IsIPv4Address(const QString &text)
{
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return false;
        for (const QChar c : part) {
            if (c < u'0' || c > u'9')
                return false;
        }
        if (part.toInt() > 255)
            return false;
    }
    return true;
}
