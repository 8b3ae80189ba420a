/*
 * Runs a loopback TCP server for the update tests. Each readyRead is decoded from 8-bit text,
 * appended to requests and handed to the plan. The chunks the plan returns are written to that
 * socket by single-shot timers. The static helpers build reply bytes in the protocol's framing and
 * cut a reply into delayed chunks.
 */
#include "standinserver.h"

#include "toolkit/ansitext.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

StandInServer::StandInServer(Plan plan, QObject *parent) : QObject(parent), m_plan(std::move(plan))
{
    m_server.listen(QHostAddress::LocalHost);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                const QString request = vn::FromAnsi(socket->readAll());
                requests.append(request);
                int at = 0;
                QPointer<QTcpSocket> guarded = socket;
                for (const Chunk &chunk : m_plan(request)) {
                    // Delays add up, so each chunk is due after every earlier one: two chunks with
                    // 50 ms each go out 50 and 100 ms after the request.
                    at += chunk.delayMs;
                    // Precise: coarse timers (2 s and more) may fire out of order, and the
                    // chunks of a file must arrive in order.
                    QTimer::singleShot(at, Qt::PreciseTimer, this, [guarded, bytes = chunk.bytes] {
                        // The QPointer turns null once the socket is deleted, so a timer that
                        // fires later writes nothing.
                        if (guarded && guarded->state() == QAbstractSocket::ConnectedState) {
                            guarded->write(bytes);
                            guarded->flush();
                        }
                    });
                }
            });
        }
    });
}

QByteArray StandInServer::frame(const QString &keyword, const QString &value)
{
    return vn::ToAnsi(QString(u'¤' + keyword + u':' + value + u':' + keyword + u'¤'));
}

QByteArray StandInServer::fileReply(const QByteArray &payload)
{
    return QByteArrayLiteral("#DATASTART#") + vn::ToAnsi(u"¤RETNEWCLIENT:") + payload +
           vn::ToAnsi(u":RETNEWCLIENT¤") + QByteArrayLiteral("#DATAEND#\r\n");
}

QList<StandInServer::Chunk> StandInServer::chunked(const QByteArray &bytes, qsizetype size,
                                                   int delayMs)
{
    QList<Chunk> chunks;
    // size must be positive or at never advances; the last chunk holds the remainder, and empty
    // bytes give an empty list.
    for (qsizetype at = 0; at < bytes.size(); at += size)
        chunks.append({bytes.mid(at, size), delayMs});
    return chunks;
}
