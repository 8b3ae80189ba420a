#pragma once

#include <QByteArray>
#include <QString>

// The one update state of the program, shared by the update form's operations, its socket and
// timer callbacks, and the update check.
struct UpdateState
{
    QString TargetFile;          // full path of the file being checked
    QString ReplyText;           // the answer of the last version request
    bool ReplyReady = false;     // a version answer (or, during a query, an error reply) arrived
    bool ServerFetching = false; // codes 209, 210
    bool ServerReady = false;    // code 212
    bool ServerRefused = false;  // code 213 or an unknown error
    bool SocketFailed = false;
    bool TimedOut = false;      // UpdateTimer ran out
    bool ReplyTimedOut = false; // SocketTimer ran out
    // A received file could not be deciphered or was too large: the wait for it ends, as a
    // failed check.
    bool DownloadFailed = false;
    // The check waits for the file it asked for; a file frame is taken only then.
    bool FileRequested = false;
    QString ServerErrorText; // texts of the error replies 209, 210, 212, 213, each ending in "\r"
    qint32 LastSocketError = 0;
    qint32 DownloadResult = 0; // 1, 2 or 3 once a received file was dealt with
    qint32 ServerVersionCache = -1;
    // The version number the server offered for the file being fetched; a received file must
    // carry it.
    qint64 OfferedVersion = 0;
};
