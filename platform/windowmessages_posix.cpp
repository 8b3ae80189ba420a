#include "platform/windowmessages.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLocalSocket>
#include <QPointer>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <signal.h>
#include <vector>

// The stand-in's wire: a message is a QDataStream (Qt 6.0 format) of a quint8 kind (0 sent,
// 1 posted), the message's registered name and its text (the atom's text, or the wParam in
// decimal). The receiver answers a sent message with one byte once it has handled it. All
// messages to one window travel over one connection, so they arrive in the order sent.
namespace vn::platform {

namespace {

constexpr unsigned kFirstRegisteredMessage = 0xC000;
constexpr unsigned kLastRegisteredMessage = 0xFFFF;
constexpr qsizetype kAtomTextLimit = 255;
constexpr int kConnectMs = 1000;
constexpr unsigned long kReadyPollMs = 10;
constexpr quint8 kSent = 0;
constexpr quint8 kPosted = 1;

struct MessageNames
{
    QHash<QString, unsigned> numbers; // by case-folded name
    QHash<unsigned, QString> names;   // as first registered
};

MessageNames &messageNames()
{
    static MessageNames registry;
    return registry;
}

// A found message window: the connection to it and the answers still owed on it.
struct Window
{
    QString className;
    QPointer<QLocalSocket> socket;
    int owedAnswers = 0;
};

// A window's handle is its index here plus one; a class keeps its handle for the whole run.
std::vector<Window> &windows()
{
    static std::vector<Window> known;
    return known;
}

Window *windowOf(quintptr handle)
{
    std::vector<Window> &known = windows();
    if (handle == 0 || handle > known.size())
        return nullptr;
    Window &window = known[handle - 1];
    return window.socket && window.socket->state() == QLocalSocket::ConnectedState ? &window
                                                                                   : nullptr;
}

bool stillConnected(QLocalSocket *socket)
{
    if (!socket || socket->state() != QLocalSocket::ConnectedState)
        return false;
    // Lets a closed peer show itself.
    socket->waitForReadyRead(0);
    return socket->state() == QLocalSocket::ConnectedState;
}

bool write(Window &window, quint8 kind, const QString &name, const QString &text)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << kind << name << text;
    if (window.socket->write(bytes) != bytes.size())
        return false;
    window.socket->flush();
    return true;
}

bool awaitAnswers(Window &window, int timeoutMs)
{
    QLocalSocket *socket = window.socket;
    const QDeadlineTimer deadline =
        timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
    while (window.owedAnswers > 0) {
        if (socket->bytesAvailable() > 0) {
            const QByteArray answers = socket->read(window.owedAnswers);
            window.owedAnswers -= static_cast<int>(answers.size());
            continue;
        }
        if (socket->state() != QLocalSocket::ConnectedState)
            return false;
        const qint64 remaining = deadline.remainingTime();
        if (remaining == 0 || !socket->waitForReadyRead(static_cast<int>(remaining))) {
            if (deadline.hasExpired() || socket->state() != QLocalSocket::ConnectedState)
                return false;
        }
    }
    return true;
}

bool send(quintptr handle, unsigned message, const QString &text, int timeoutMs)
{
    Window *window = windowOf(handle);
    const QString name = messageNames().names.value(message);
    if (!window || name.isEmpty() || !write(*window, kSent, name, text))
        return false;
    ++window->owedAnswers;
    return awaitAnswers(*window, timeoutMs);
}

bool running(qint64 pid)
{
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0)
        return false;
    // An ended program whose parent has not yet collected it still answers kill().
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype afterName = line.lastIndexOf(')');
    return afterName < 0 || line.mid(afterName + 2, 1) != "Z";
}

bool listening(const QString &className)
{
    QLocalSocket probe;
    probe.connectToServer(MessageWindowSocketName(className));
    return probe.waitForConnected(kConnectMs);
}

} // namespace

unsigned RegisterWindowMessageName(const QString &name)
{
    MessageNames &registry = messageNames();
    const QString key = name.toCaseFolded();
    const auto it = registry.numbers.constFind(key);
    if (it != registry.numbers.constEnd())
        return *it;
    const auto count = static_cast<unsigned>(registry.numbers.size());
    // Windows refuses further registrations in the same way once the range is used up.
    if (count > kLastRegisteredMessage - kFirstRegisteredMessage)
        return 0;
    const unsigned number = kFirstRegisteredMessage + count;
    registry.numbers.insert(key, number);
    registry.names.insert(number, name);
    return number;
}

quintptr FindWindowByClass(const QString &className)
{
    std::vector<Window> &known = windows();
    auto it = std::find_if(known.begin(), known.end(),
                           [&](const Window &window) { return window.className == className; });
    if (it == known.end())
        it = known.insert(known.end(), Window{className, {}, 0});
    const auto handle = static_cast<quintptr>(it - known.begin()) + 1;
    if (stillConnected(it->socket))
        return handle;
    delete it->socket;
    auto *socket = new QLocalSocket(QCoreApplication::instance());
    socket->connectToServer(MessageWindowSocketName(className));
    if (!socket->waitForConnected(kConnectMs)) {
        delete socket;
        return 0;
    }
    it->socket = socket;
    it->owedAnswers = 0;
    return handle;
}

bool SendTextMessage(quintptr window, unsigned message, const QString &text, int timeoutMs)
{
    // What a global atom cannot hold is not sent, as on Windows.
    if (text.isEmpty() || text.size() > kAtomTextLimit)
        return false;
    send(window, message, text, timeoutMs);
    return true;
}

bool SendValueMessage(quintptr window, unsigned message, quintptr value, int timeoutMs)
{
    return send(window, message, QString::number(value), timeoutMs);
}

void PostQuitTo(quintptr handle)
{
    if (Window *window = windowOf(handle))
        write(*window, kPosted, QStringLiteral("WM_QUIT"), QString());
}

bool StartProcessAndWaitIdle(const QString &commandLine, const QString &readyWindowClass)
{
    QStringList words = QProcess::splitCommand(commandLine);
    if (words.isEmpty())
        return false;
    const QString program = words.takeFirst();
    qint64 pid = 0;
    if (!QProcess::startDetached(program, words, QString(), &pid))
        return false;
    while (running(pid) && !listening(readyWindowClass))
        QThread::msleep(kReadyPollMs);
    return true;
}

QString MessageWindowSocketName(const QString &className)
{
    QString folder = qEnvironmentVariable("VN_MESSAGE_WINDOW_DIR");
    if (folder.isEmpty())
        folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A bare name lands in the temporary folder.
    return folder.isEmpty() ? className : QDir(folder).filePath(className);
}

} // namespace vn::platform
