/*
 * Implements the update form's socket client: one QTcpSocket owned by the form, a SocketTimer that
 * limits the wait for a query's answer, and an UpdateTimer that limits connecting and the check's
 * exchanges. Questions go out as ANSI bytes through Send. Incoming bytes go from readAvailable
 * into the UpdateReceiver, which sets flags in State and calls back through the listener overrides
 * at the end of the file. Each wait runs events until a State flag changes, and the timer slots
 * set TimedOut or ReplyTimedOut so that the wait ends. The registered form and both durations live
 * in function-local statics shared by every caller.
 */
#include "update/tfrmupdateprogram.h"

#include "progress/progresswindow.h"
#include "toolkit/ansitext.h"
#include "toolkit/dialogs.h"
#include "toolkit/vennictools.h"
#include "update/replacefile.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>
#include <exception>

namespace {

// Returned by reference so that SetUpdateProgram and the destructor can reassign it; it starts
// null.
TfrmUpdateProgram *&theForm()
{
    static TfrmUpdateProgram *form = nullptr;
    return form;
}

// SetDurations changes these for every later timer start, because the waits pass replyTime() and
// fetchTime() explicitly instead of relying on the intervals set in the constructor.
std::chrono::milliseconds &replyTime()
{
    static std::chrono::milliseconds value = TfrmUpdateProgram::kReplyTime;
    return value;
}

std::chrono::milliseconds &fetchTime()
{
    static std::chrono::milliseconds value = TfrmUpdateProgram::kFetchTime;
    return value;
}

// Frames a question as ¤keyword, then the fields joined by colons, then keyword¤. For example,
// ServerVersionRequest yields ¤GETSERVERVERSION:<workstation>:21:GETSERVERVERSION¤.
QString request(const QString &keyword, const QStringList &fields)
{
    return u'¤' + keyword + u':' + fields.join(u':') + u':' + keyword + u'¤';
}

QString productNumber()
{
    return QString::number(TfrmUpdateProgram::kProductNumber);
}

} // namespace

TfrmUpdateProgram *UpdateProgram()
{
    return theForm();
}

void SetUpdateProgram(TfrmUpdateProgram *form)
{
    theForm() = form;
}

// The listed Qt errors map to the WinSock numbers shown in the connection error message; any other
// error is returned as its Qt enum value.
int SocketErrorNumber(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return 10061;
    case QAbstractSocket::RemoteHostClosedError:
        return 10054;
    case QAbstractSocket::HostNotFoundError:
        return 11001;
    case QAbstractSocket::SocketTimeoutError:
        return 10060;
    case QAbstractSocket::NetworkError:
        return 10051;
    case QAbstractSocket::SocketAccessError:
        return 10013;
    case QAbstractSocket::SocketResourceError:
        return 10055;
    case QAbstractSocket::AddressInUseError:
        return 10048;
    default:
        return static_cast<int>(error);
    }
}

void TfrmUpdateProgram::SetDurations(std::chrono::milliseconds reply,
                                     std::chrono::milliseconds fetch)
{
    replyTime() = reply;
    fetchTime() = fetch;
}

std::chrono::milliseconds TfrmUpdateProgram::ReplyTime()
{
    return replyTime();
}

std::chrono::milliseconds TfrmUpdateProgram::FetchTime()
{
    return fetchTime();
}

// m_receiver keeps State and this form as its listener, so State must already exist; members
// initialise in declaration order, and State is declared before m_receiver.
TfrmUpdateProgram::TfrmUpdateProgram(QObject *parent)
    : QObject(parent), SocketTimer(new QTimer(this)), UpdateTimer(new QTimer(this)),
      m_receiver(State, *this), m_fileHandler(PlaceReceivedFile)
{
    setObjectName(QStringLiteral("frmUpdateProgram"));
    SocketTimer->setObjectName(QStringLiteral("SocketTimer"));
    SocketTimer->setInterval(replyTime());
    UpdateTimer->setObjectName(QStringLiteral("UpdateTimer"));
    UpdateTimer->setInterval(replyTime());
    connect(SocketTimer, &QTimer::timeout, this, &TfrmUpdateProgram::SocketTimerTimer);
    connect(UpdateTimer, &QTimer::timeout, this, &TfrmUpdateProgram::UpdateTimerTimer);
    // UpdateSocket is still null here, so this only creates and wires the first socket and resets
    // the receiver.
    ReplaceUpdateSocket();
}

TfrmUpdateProgram::~TfrmUpdateProgram()
{
    SocketTimer->stop();
    UpdateTimer->stop();
    if (UpdateSocket)
        UpdateSocket->abort();
    // Unregisters only when this form is still the registered one, so destroying an older form
    // leaves a newer registration in place.
    if (theForm() == this)
        theForm() = nullptr;
}

TfrmUpdateProgram::FileHandler TfrmUpdateProgram::SetFileHandler(FileHandler handler)
{
    // The previous handler is returned so that a test can restore it. An empty handler falls back
    // to PlaceReceivedFile, so m_fileHandler is never empty and FileArrived can call it without a
    // check.
    FileHandler previous = std::move(m_fileHandler);
    m_fileHandler = handler ? std::move(handler) : FileHandler(PlaceReceivedFile);
    return previous;
}

QString TfrmUpdateProgram::ServerVersionRequest()
{
    return request(QStringLiteral("GETSERVERVERSION"), {GetWorkstationName(), productNumber()});
}

QString TfrmUpdateProgram::NewVersionRequest(const QString &fileName)
{
    return request(QStringLiteral("GETNEWVERSION"),
                   {fileName, GetWorkstationName(), productNumber()});
}

QString TfrmUpdateProgram::NewClientRequest(const QString &fileName)
{
    return request(QStringLiteral("GETNEWCLIENT"),
                   {fileName, GetWorkstationName(), productNumber()});
}

void TfrmUpdateProgram::ConfigureUpdateSocket()
{
    // The settings are reread on each call, so a changed server is used at the next connection.
    // Exactly one of m_address and m_hostName is set, and OpenSocket chooses between them by
    // whether m_address is null.
    m_server = ReadUpdateServerAddress();
    if (IsIPv4Address(m_server.host)) {
        m_address = QHostAddress(m_server.host);
        m_hostName.clear();
    } else {
        m_address.clear();
        m_hostName = m_server.host;
    }
}

bool TfrmUpdateProgram::ServerConfigured() const
{
    return ReadUpdateServerAddress().configured();
}

void TfrmUpdateProgram::ReplaceUpdateSocket()
{
    if (UpdateSocket) {
        // Disconnecting first keeps the abort's error signal from reaching UpdateSocketError and
        // setting SocketFailed again; deleteLater leaves the deletion to the event loop.
        UpdateSocket->disconnect(this);
        UpdateSocket->abort();
        UpdateSocket->deleteLater();
    }
    UpdateSocket = new QTcpSocket(this);
    UpdateSocket->setObjectName(QStringLiteral("UpdateSocket"));
    connect(UpdateSocket, &QTcpSocket::readyRead, this, &TfrmUpdateProgram::readAvailable);
    connect(UpdateSocket, &QTcpSocket::errorOccurred, this, &TfrmUpdateProgram::UpdateSocketError);
    m_receiver.Reset();
}

void TfrmUpdateProgram::OpenSocket()
{
    // Drops any half-received frame from an earlier connection so it cannot merge with bytes of
    // the new one.
    m_receiver.Reset();
    if (!m_address.isNull())
        UpdateSocket->connectToHost(m_address, m_server.port);
    else
        UpdateSocket->connectToHost(m_hostName, m_server.port);
}

void TfrmUpdateProgram::CloseSocket()
{
    UpdateSocket->abort();
}

bool TfrmUpdateProgram::Connected() const
{
    return UpdateSocket->state() == QAbstractSocket::ConnectedState;
}

void TfrmUpdateProgram::Send(const QString &text)
{
    // Converted to ANSI to match vn::FromAnsi on the receiving side; flush writes what it can
    // without waiting for the event loop.
    UpdateSocket->write(vn::ToAnsi(text));
    UpdateSocket->flush();
}

void TfrmUpdateProgram::RestartUpdateTimer(std::chrono::milliseconds interval)
{
    UpdateTimer->start(interval);
}

void TfrmUpdateProgram::WaitUntil(const std::function<bool()> &done)
{
    // Every wait has a running timer that ends it, so waiting for the next event cannot hang.
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// If not already connected, connects within UpdateTimer, whose time-out also aborts the socket. It
// then sends and waits for ReplyReady, limited by SocketTimer. Text is returned only when
// ReplyReady was set. The progress window is closed on the normal path and after a caught
// std::exception.
QString TfrmUpdateProgram::QueryUpdateServer(const QString &text)
{
    QString answer;
    ShowProgressWindow(
        QStringLiteral("Hämtar data"),
        Translate(QStringLiteral("Programmet frågar uppdateringsservern. Vänta...")));
    try {
        // Cleared before asking, so a reply left over from an earlier question cannot end this
        // wait.
        State.ReplyText.clear();
        State.ReplyReady = false;
        if (!Connected()) {
            ConfigureUpdateSocket();
            State.SocketFailed = false;
            OpenSocket();
            State.TimedOut = false;
            RestartUpdateTimer(replyTime());
            WaitUntil([this] { return State.TimedOut || Connected() || State.SocketFailed; });
            // Reset so that a later wait is not ended by this connection's time-out.
            State.TimedOut = false;
            UpdateTimer->stop();
        }
        if (Connected()) {
            // QueryWaiting reports whether SocketTimer is running, so the receiver accepts answer
            // fields only while this limit runs.
            SocketTimer->start(replyTime());
            State.ReplyTimedOut = false;
            Send(text);
            WaitUntil([this] { return State.ReplyReady || State.ReplyTimedOut; });
            SocketTimer->stop();
            State.ReplyTimedOut = false;
            if (State.ReplyReady)
                answer = State.ReplyText;
        } else {
            // The socket is replaced only after an error; after a time-out, UpdateTimerTimer has
            // already aborted it.
            if (State.SocketFailed)
                ReplaceUpdateSocket();
            ShowError(
                Translate(QStringLiteral("Det gick inte att ansluta till uppdateringsservern.")) +
                QStringLiteral("\rFelet är: ") + QString::number(State.LastSocketError) +
                QStringLiteral("\r\rKontrollera inställningarna i Systemregistret!"));
        }
    } catch (const std::exception &error) {
        ShowError(
            Translate(QStringLiteral("Det gick inte att hämta data från uppdateringsservern.")) +
            QStringLiteral("\r\r") + QString::fromUtf8(error.what()));
    }
    CloseProgressWindow();
    return answer;
}

int TfrmUpdateProgram::GetUpdateServerVersion()
{
    // Any value other than -1 is an earlier result, including a cached 0, so the server is asked
    // at most once while the cache holds.
    if (State.ServerVersionCache != -1)
        return State.ServerVersionCache;
    // Without a configured server nobody is asked: version 0, no message.
    const QString answer =
        ServerConfigured() ? QueryUpdateServer(ServerVersionRequest()) : QString();
    // Dots are removed before parsing, so 3.98.0 reads as 3980 and 1.26.0 reads as 1260. An empty
    // or non-numeric answer caches 0.
    QString digits = answer;
    digits.remove(u'.');
    bool ok = false;
    const int version = digits.trimmed().toInt(&ok);
    State.ServerVersionCache = ok ? version : 0;
    return State.ServerVersionCache;
}

void TfrmUpdateProgram::readAvailable()
{
    UpdateSocketRead(UpdateSocket->readAll());
}

void TfrmUpdateProgram::UpdateSocketRead(QByteArrayView chunk)
{
    // The receiver throws on an oversized reply; catching the exception here keeps it from leaving
    // a slot and entering the event loop.
    try {
        m_receiver.Receive(chunk);
    } catch (const std::exception &error) {
        ShowInfo(Translate(QStringLiteral("Error in UpdateSocketRead!")) + QStringLiteral("\r\r") +
                 QString::fromUtf8(error.what()));
    }
}

void TfrmUpdateProgram::UpdateSocketError(QAbstractSocket::SocketError error)
{
    // The wait lambdas in QueryUpdateServer and the update check read SocketFailed;
    // LastSocketError supplies the number in the message.
    State.SocketFailed = true;
    State.LastSocketError = SocketErrorNumber(error);
}

void TfrmUpdateProgram::UpdateTimerTimer()
{
    // Fires once per start, and aborting the socket makes a pending connection give up, so
    // Connected() is false when the wait ends.
    State.TimedOut = true;
    UpdateTimer->stop();
    UpdateSocket->abort();
}

void TfrmUpdateProgram::SocketTimerTimer()
{
    // Unlike UpdateTimerTimer, this leaves the connection open.
    State.ReplyTimedOut = true;
    SocketTimer->stop();
}

bool TfrmUpdateProgram::QueryWaiting() const
{
    return SocketTimer->isActive();
}

bool TfrmUpdateProgram::CheckWaiting() const
{
    return UpdateTimer->isActive();
}

void TfrmUpdateProgram::FileChunkArrived()
{
    // Outside a check no limit runs, and starting one would close the socket later; a file
    // nobody asked for never holds a wait open.
    if (UpdateTimer->isActive() && State.FileRequested)
        UpdateTimer->start();
}

void TfrmUpdateProgram::FileArrived(QByteArray payload)
{
    // A file nobody asked for is never placed, whenever a server sends it.
    if (!State.FileRequested)
        return;
    // Cleared before the handler runs, so a second file frame arriving during or after placement
    // is dropped.
    State.FileRequested = false;
    m_fileHandler(*this, std::move(payload));
}

void TfrmUpdateProgram::ShowServerMessage(const QString &text)
{
    ShowInfo(text);
}
