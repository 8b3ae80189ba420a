#pragma once

#include <QString>
#include <QStringList>

class QTextStream;

// vnadmin declaration-check: whether the digitally signed declarations still hold what their
// documents say was signed. 0 all unchanged, 3 any changed, 1 a connection or input error.
int RunDeclarationCheck(const QStringList &args, QTextStream &out, QTextStream &err);

inline const QString kDeclarationCheckSynopsis = QStringLiteral(
    "declaration-check --datalink FIL [--folder KATALOG] (--declaration LOPNR | --patient "
    "PERSONNR | --all [--since ÅÅÅÅ-MM-DD])");
inline const QString kDeclarationCheckHelp = QStringLiteral(
    "Ansluter med datalänken så som kiosken i KATALOG gör, dekrypterar signaturdokumentet för\n"
    "varje digitalt signerad hälsodeklaration som väljs och räknar om kontrollsumman ur de lagrade\n"
    "svaren. En rad per deklaration: nummer, patient, datum och \"oförändrad\", \"ÄNDRAD EFTER\n"
    "SIGNERING\" med de frågor vars lagrade svar skiljer sig från dokumentet, eller \"saknar\n"
    "kontrollsumma\" för dokument signerade före kontrollsummorna. Slutkod 0 när alla är\n"
    "oförändrade, 3 när någon är ändrad, 1 vid fel i anslutning eller indata.");
