/*
 * Shows progress through the launcher-entry D-Bus signal: each call sends one Update signal on the
 * session bus with a property map. Create returns nothing when no session bus is connected.
 */
#include "platform/taskbar.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace vn::platform {

namespace {

// The desktop's launcher-entry signal: the program's entry shows a progress bar while
// "progress-visible" is set.
class LauncherEntryProgress final : public TaskbarProgress
{
public:
    void SetNormal() override { send({{QStringLiteral("progress-visible"), true}}); }
    void SetValue(int done, int total) override
    {
        // The fraction runs from 0 to 1, so 3 of 12 gives 0.25; a total of 0 or less gives 0
        // instead of dividing by zero.
        const double fraction = total > 0 ? static_cast<double>(done) / total : 0.0;
        // progress-visible is sent with each value, so a value shows even without an earlier
        // SetNormal.
        send({{QStringLiteral("progress"), fraction}, {QStringLiteral("progress-visible"), true}});
    }
    void Clear() override { send({{QStringLiteral("progress-visible"), false}}); }

private:
    static void send(const QVariantMap &properties)
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/se/vennic/halsodeklaration"),
            QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
        signal << QStringLiteral("application://halsodeklaration.desktop") << properties;
        QDBusConnection::sessionBus().send(signal);
    }
};

} // namespace

// The window handle is ignored because the signal addresses the desktop entry and not a window.
std::unique_ptr<TaskbarProgress> TaskbarProgress::Create(quintptr /*masterWindow*/)
{
    if (!QDBusConnection::sessionBus().isConnected())
        return nullptr;
    return std::make_unique<LauncherEntryProgress>();
}

} // namespace vn::platform
