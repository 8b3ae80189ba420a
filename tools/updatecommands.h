/*
 * Declares vnadmin's update commands and their help texts. Each Run function takes the arguments
 * after the command name, writes its results to out, and returns 0 when done and 1 on failure.
 * Sign, verify, forget and ask also return 2 for a command line they do not accept.
 */
#pragma once

#include <QStringList>

class QTextStream;

// vnadmin's commands for the update server: the enciphered form of a program file as the
// server sends it, a question to a server as the kiosk asks it, the publisher's signing keys
// and signatures, and the kiosk's memory of failed versions.
int RunUpdatePayload(const QStringList &args, QTextStream &out, QTextStream &err);
// args: host with an optional :port, then an optional file name.
int RunUpdateAsk(const QStringList &args, QTextStream &out, QTextStream &err);
// args[0]: the secret key file to create.
int RunUpdateKeygen(const QStringList &args, QTextStream &out, QTextStream &err);
// args: IN and OUT, with --secret FILE anywhere among them.
int RunUpdateSign(const QStringList &args, QTextStream &out, QTextStream &err);
// args: the file to check, with any number of --key HEX.
int RunUpdateVerify(const QStringList &args, QTextStream &out, QTextStream &err);
// args: NAME, with an optional --folder DIR; nothing is written to err.
int RunUpdateForget(const QStringList &args, QTextStream &out, QTextStream &err);

// Help for RunUpdatePayload, which takes IN and OUT as args[0] and args[1].
inline const QString kUpdatePayloadHelp = QStringLiteral(
    "Krypterar programfilen IN till den form uppdateringsservern skickar den i (inloggnings-\n"
    "nyckeln, utan Base64) och skriver den till filen UT.");
inline const QString kUpdateAskHelp = QStringLiteral(
    "Frågar uppdateringsservern VÄRD (namn eller IPv4-adress, port 5021 om ingen anges) efter\n"
    "dess version och, med FIL, efter senaste versionen av filen FIL, så som kiosken frågar.\n"
    "Slutkoden är 1 när servern inte kan nås eller inte svarar inom 5 sekunder.");
inline const QString kUpdateKeygenHelp = QStringLiteral(
    "Skapar en ny hemlig signeringsnyckel (Ed25519) och skriver den till filen HEMLIG (64\n"
    "hexadecimala tecken, läsbar bara för ägaren; en befintlig fil skrivs aldrig över).\n"
    "Skriver den publika nyckeln, som ska in i värdet UpdateKeys under\n"
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vennic\\Nycklar på kioskerna.");
inline const QString kUpdateSignHelp = QStringLiteral(
    "Signerar programfilen IN med den hemliga nyckeln i filen HEMLIG och skriver den\n"
    "signerade filen till UT: programmet, signaturen (64 byte) och märket ~VN-ED25519-SIG~.\n"
    "Det är den filen uppdateringsservern ska lämna ut.");
inline const QString kUpdateVerifyHelp = QStringLiteral(
    "Säger om filen FIL är signerad och av vilken nyckel: nyckeln HEX som anges med --key,\n"
    "annars installationens nycklar (UpdateKeys). Slutkoden är 0 bara när signaturen stämmer.");
inline const QString kUpdateForgetHelp = QStringLiteral(
    "Glömmer att installationen av en version av filen NAMN (till exempel halsodeklaration)\n"
    "har misslyckats, så att kiosken försöker igen vid nästa start. Inställningarna är\n"
    "kioskens i KATALOG, som annars är den aktuella katalogen.");
