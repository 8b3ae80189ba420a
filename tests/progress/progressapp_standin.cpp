// Plays the suite's progress application for the tests. It listens as the message window of the
// class its own version record selects, and writes to the log that VN_PROGRESSAPP_LOG names one
// line per event: "START", its class and its path; "ARG" and each parameter; then every message
// by name and text (line breaks written as \r and \n). A sent message is answered once its line
// is written; a posted WM_QUIT is logged and ends the program. It also ends when the log's folder
// is gone or after a long time without messages, so that a failed test leaves nothing behind.

#include "platform/windowmessages.h"
#include "widgets/versionrecord.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Decided here on its own, not by the code under test: from 4.1.0.6 on the application has a
// message window of its own.
QString ownWindowClass()
{
    const auto record = ReadVersionRecord(QCoreApplication::applicationFilePath());
    QString digits = record ? record->value(u"FileVersion"_s) : QString();
    digits.remove(u'.');
    return digits.toInt() >= 4106 ? u"TProgressAppMessageWindow"_s : u"TProgressAppMainForm"_s;
}

class Log
{
public:
    explicit Log(QString path) : m_path(std::move(path)) {}
    void write(const QString &kind, const QString &text) const
    {
        QString escaped = text;
        escaped.replace(u'\r', u"\\r"_s).replace(u'\n', u"\\n"_s);
        QFile file(m_path);
        if (file.open(QIODevice::Append))
            file.write((kind + u'\t' + escaped + u'\n').toUtf8());
    }
    bool folderExists() const { return QFileInfo(m_path).absoluteDir().exists(); }

private:
    QString m_path;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Log log(qEnvironmentVariable("VN_PROGRESSAPP_LOG"));
    const QString windowClass = ownWindowClass();

    QLocalServer server;
    const QString name = vn::platform::MessageWindowSocketName(windowClass);
    QLocalServer::removeServer(name);
    if (!server.listen(name))
        return 2;
    log.write(u"START"_s, windowClass + u' ' + QCoreApplication::applicationFilePath());
    for (const QString &argument : QCoreApplication::arguments().mid(1))
        log.write(u"ARG"_s, argument);

    QTimer idle;
    idle.setSingleShot(true);
    QObject::connect(&idle, &QTimer::timeout, &app, &QCoreApplication::quit);
    idle.start(120s);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [&log] {
        if (!log.folderExists())
            QCoreApplication::quit();
    });
    watch.start(1s);

    QObject::connect(&server, &QLocalServer::newConnection, &app, [&] {
        while (QLocalSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, &log, &idle] {
                QDataStream in(socket);
                in.setVersion(QDataStream::Qt_6_0);
                for (;;) {
                    in.startTransaction();
                    quint8 kind = 0;
                    QString message;
                    QString text;
                    in >> kind >> message >> text;
                    if (!in.commitTransaction())
                        return;
                    idle.start();
                    log.write(message, text);
                    if (message == u"WM_QUIT"_s) {
                        QCoreApplication::quit();
                        return;
                    }
                    if (kind == 0)
                        socket->write("\1");
                }
            });
        }
    });
    return app.exec();
}
