#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

class QObject;

// The system's setting-change notification, which the suite's programs also use to ask for the
// on-screen keyboard. On Windows it is a broadcast to every top-level window; elsewhere it stays
// inside the process.
namespace vn::platform {

// `sender` is the object that sent the notification: for one sent by this program the object
// given to BroadcastSettingChange, for one from elsewhere the application object.
using SettingChangeHandler =
    std::function<void(QObject *sender, quintptr flag, const QString &section)>;

// Starts delivering notifications to `handler`, replacing an earlier one; an empty handler
// stops. `window` is the native handle of the window that receives the broadcast, so that it is
// handled once (Windows only; ignored elsewhere).
void SetSettingChangeHandler(quintptr window, SettingChangeHandler handler);

// Sends the notification. The handler has run for this program's own copy when this returns.
void BroadcastSettingChange(QObject *sender, quintptr flag, const QString &section);

} // namespace vn::platform
