#pragma once

#include "update/updatereceiver.h"
#include "update/updateserver.h"
#include "update/updatestate.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QObject>
#include <chrono>
#include <functional>

class QTcpSocket;
class QTimer;

// The client side of the update server: the program's one socket with its two timers, the
// update state, single questions with their time limit, and the handling of every chunk the
// socket delivers. Everything runs on the user-interface thread; waits let events run until a
// flag of the state changes, and every wait is bounded by a timer.
class TfrmUpdateProgram final : public QObject, private UpdateReceiverListener
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmUpdateProgram)

public:
    // The program's number in the protocol.
    static constexpr int kProductNumber = 21;
    // SocketTimer: the wait for the answer to a question. UpdateTimer: connecting and each
    // exchange of the update check; while the server fetches and while a file arrives, the
    // longer limit (30 seconds of silence). Tests shorten them; production never does.
    static constexpr std::chrono::milliseconds kReplyTime{5000};
    static constexpr std::chrono::milliseconds kFetchTime{30000};
    static void SetDurations(std::chrono::milliseconds reply, std::chrono::milliseconds fetch);
    static std::chrono::milliseconds ReplyTime();
    static std::chrono::milliseconds FetchTime();

    explicit TfrmUpdateProgram(QObject *parent = nullptr);
    ~TfrmUpdateProgram() override;

    UpdateState State;
    QTcpSocket *UpdateSocket = nullptr;
    QTimer *SocketTimer = nullptr;
    QTimer *UpdateTimer = nullptr;

    // The server from the settings, onto the socket: an IPv4 address as address, anything else
    // as a host name to resolve.
    void ConfigureUpdateSocket();
    // After a socket error: a new socket, configured at its next opening.
    void ReplaceUpdateSocket();
    // One question; the answer text, empty when none came in time. Tells the user when the
    // server cannot be reached.
    QString QueryUpdateServer(const QString &request);
    // The server's version number, asked once per run; 0 when there is no answer or no server
    // is configured.
    int GetUpdateServerVersion();

    // The update check's use of the socket.
    bool ServerConfigured() const;
    void OpenSocket();
    void CloseSocket();
    bool Connected() const;
    void Send(const QString &request);
    void RestartUpdateTimer(std::chrono::milliseconds interval);
    // Lets events run until `done` holds.
    void WaitUntil(const std::function<bool()> &done);

    // The request texts, with the workstation name and the program number.
    static QString ServerVersionRequest();
    static QString NewVersionRequest(const QString &fileName);
    static QString NewClientRequest(const QString &fileName);

    // The whole enciphered payload of a received file goes here (storing and restarting);
    // tests install their own. An empty function restores the default.
    using FileHandler = std::function<void(TfrmUpdateProgram &form, QByteArray payload)>;
    FileHandler SetFileHandler(FileHandler handler);

    // Receiving, exposed for the fuzz target and the benchmarks.
    void UpdateSocketRead(QByteArrayView chunk);
    const UpdateReceiver &Receiver() const { return m_receiver; }

private:
    void connectSocket();
    void UpdateSocketError(QAbstractSocket::SocketError error);
    void UpdateTimerTimer();
    void SocketTimerTimer();
    void readAvailable();

    bool QueryWaiting() const override;
    bool CheckWaiting() const override;
    void FileChunkArrived() override;
    void FileArrived(QByteArray payload) override;
    void ShowServerMessage(const QString &text) override;

    UpdateReceiver m_receiver;
    FileHandler m_fileHandler;
    UpdateServerAddress m_server;
    QHostAddress m_address;
    QString m_hostName;
};

// The program's update form, created at start and destroyed at the end; null outside.
TfrmUpdateProgram *UpdateProgram();
void SetUpdateProgram(TfrmUpdateProgram *form);

// A socket error as the number the suite's Windows programs report (WinSock codes).
int SocketErrorNumber(QAbstractSocket::SocketError error);
