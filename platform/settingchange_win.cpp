#include "platform/settingchange.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QPointer>
#include <memory>
#include <string>
#include <windows.h>

namespace vn::platform {

namespace {

// How long a broadcast waits for each other program's window before it moves on.
constexpr UINT kBroadcastTimeoutMs = 1000;

// The sender of the broadcast this program is sending: the message itself carries only the flag
// and the section, so our own copy learns its sender here.
QPointer<QObject> &ownSender()
{
    static QPointer<QObject> sender;
    return sender;
}

bool &sendingOwn()
{
    static bool sending = false;
    return sending;
}

class SettingChangeFilter final : public QAbstractNativeEventFilter
{
public:
    SettingChangeFilter(HWND window, SettingChangeHandler handler)
        : m_window(window), m_handler(std::move(handler))
    {}

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override
    {
        Q_UNUSED(result);
        if (eventType != "windows_generic_MSG" || !message)
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message != WM_SETTINGCHANGE)
            return false;
        // Every top-level window of the process gets the broadcast; one acts on it.
        if (m_window && msg->hwnd != m_window)
            return false;
        const QString section =
            msg->lParam ? QString::fromWCharArray(reinterpret_cast<const wchar_t *>(msg->lParam))
                        : QString();
        QObject *sender = sendingOwn() ? ownSender().data() : QCoreApplication::instance();
        const SettingChangeHandler handler = m_handler;
        if (handler)
            handler(sender, static_cast<quintptr>(msg->wParam), section);
        // Other listeners (Qt's own theme handling) see it too.
        return false;
    }

private:
    HWND m_window;
    SettingChangeHandler m_handler;
};

std::unique_ptr<SettingChangeFilter> &installedFilter()
{
    static std::unique_ptr<SettingChangeFilter> filter;
    return filter;
}

} // namespace

void SetSettingChangeHandler(quintptr window, SettingChangeHandler handler)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (installedFilter() && app)
        app->removeNativeEventFilter(installedFilter().get());
    installedFilter().reset();
    if (!handler || !app)
        return;
    installedFilter() =
        std::make_unique<SettingChangeFilter>(reinterpret_cast<HWND>(window), std::move(handler));
    app->installNativeEventFilter(installedFilter().get());
}

void BroadcastSettingChange(QObject *sender, quintptr flag, const QString &section)
{
    const std::wstring text = section.toStdWString();
    const QPointer<QObject> previous = ownSender();
    const bool wasSending = sendingOwn();
    ownSender() = sender;
    sendingOwn() = true;
    // Our own windows are on this thread: their copy is handled inside the call.
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, static_cast<WPARAM>(flag),
                        reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG,
                        kBroadcastTimeoutMs, nullptr);
    ownSender() = previous;
    sendingOwn() = wasSending;
}

} // namespace vn::platform
