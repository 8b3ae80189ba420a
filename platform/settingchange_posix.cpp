#include "platform/settingchange.h"

namespace vn::platform {

namespace {

SettingChangeHandler &installedHandler()
{
    static SettingChangeHandler handler;
    return handler;
}

} // namespace

void SetSettingChangeHandler(quintptr window, SettingChangeHandler handler)
{
    Q_UNUSED(window);
    installedHandler() = std::move(handler);
}

void BroadcastSettingChange(QObject *sender, quintptr flag, const QString &section)
{
    // A copy: the handler may replace itself while it runs.
    const SettingChangeHandler handler = installedHandler();
    if (handler)
        handler(sender, flag, section);
}

} // namespace vn::platform
