#pragma once

#include <QStringList>

class QTextStream;

// vnadmin's commands for the update server: the enciphered form of a program file as the
// server sends it, and a question to a server as the kiosk asks it.
int RunUpdatePayload(const QStringList &args, QTextStream &out, QTextStream &err);
int RunUpdateAsk(const QStringList &args, QTextStream &out, QTextStream &err);

inline const QString kUpdatePayloadHelp = QStringLiteral(
    "Krypterar programfilen IN till den form uppdateringsservern skickar den i (inloggnings-\n"
    "nyckeln, utan Base64) och skriver den till filen UT.");
inline const QString kUpdateAskHelp = QStringLiteral(
    "Frågar uppdateringsservern VÄRD (namn eller IPv4-adress, port 5021 om ingen anges) efter\n"
    "dess version och, med FIL, efter senaste versionen av filen FIL, så som kiosken frågar.\n"
    "Slutkoden är 1 när servern inte kan nås eller inte svarar inom 5 sekunder.");
