#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <functional>

// Plays the clinic's update server on a loopback port: every request the client sends is
// answered by the plan with chunks written one after the other, each after its own delay.
class StandInServer final : public QObject
{
    Q_OBJECT

public:
    struct Chunk
    {
        QByteArray bytes;
        int delayMs = 0;
    };
    using Plan = std::function<QList<Chunk>(const QString &request)>;

    explicit StandInServer(Plan plan, QObject *parent = nullptr);
    quint16 port() const { return m_server.serverPort(); }

    // Requests as received, in the client's 8-bit text.
    QStringList requests;

    // Reply texts in the protocol's framing.
    static QByteArray frame(const QString &keyword, const QString &value);
    static QByteArray fileReply(const QByteArray &payload);
    // The file reply cut into chunks of `size` bytes, `delayMs` apart.
    static QList<Chunk> chunked(const QByteArray &bytes, qsizetype size, int delayMs);

private:
    QTcpServer m_server;
    Plan m_plan;
};
