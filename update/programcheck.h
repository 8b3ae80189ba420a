#pragma once

#include "update/updatesignature.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

// The trust decision over a program the update server sent: who signed it, whether it is a
// whole program of this platform carrying the version the server offered, and whether it is
// newer than the one it would replace. Everything that decides whether received bytes may
// become a program the kiosk runs is here.

// The publisher's public keys: one value in the machine hive, beside the cipher keys, holding
// 64 hexadecimal digits per key, several separated by ";" (a publisher rolling its key).
inline const QString kUpdateKeysValue = QStringLiteral("UpdateKeys");

struct TrustedUpdateKeys
{
    // The installation names keys: only files signed by one of them are taken. When it does not,
    // updates are not authenticated.
    bool required = false;
    QList<UpdatePublicKey> keys;
    // The value is set but holds something else than keys; nothing verifies then.
    QString error;
};
TrustedUpdateKeys ParseUpdateKeys(const QString &value);
// The installation's keys, from HKEY_LOCAL_MACHINE only.
TrustedUpdateKeys ReadTrustedUpdateKeys();

// A whole executable of this platform (PE on Windows, ELF elsewhere) whose version record
// gives `versionNumber`; anything else must never replace a program.
bool IsWholeExecutable(QByteArrayView image, qint64 versionNumber);
// The ProductVersion of an executable image's version record; empty when it has none.
QString ProductVersionOf(QByteArrayView image);
// Whether dotted version `candidate` comes after `installed`, part by part as numbers (1.0.10
// after 1.0.9; a missing part counts as 0). False when `candidate` is not a dotted number.
bool IsNewerVersion(const QString &candidate, const QString &installed);

// What a received program must be.
struct ProgramExpectation
{
    qint64 offeredVersion = 0; // the version number the server offered
    QString installedVersion;  // the version text of the program it replaces; empty when none
    TrustedUpdateKeys trust;
};

struct CheckedProgram
{
    enum class Verdict
    {
        Accepted,
        NotSigned, // no signature by a trusted key where one is required
        NotWhole,  // not a whole program of the offered version
        NotNewer,  // not newer than the program it replaces
    };
    Verdict verdict = Verdict::NotWhole;
    // The program without its signature trailer: exactly what is placed.
    QByteArray program;
    // The signature that verified, and its key.
    std::optional<UpdateSignature> signature;
    std::optional<UpdatePublicKey> signer;
    // Why a file was refused, for the user (Swedish); empty when accepted.
    QString reason;

    bool accepted() const { return verdict == Verdict::Accepted; }
};

// Checks a received (deciphered) file named `name`. The signature trailer is taken off in every
// case.
CheckedProgram CheckReceivedProgram(QByteArray file, const QString &name,
                                    const ProgramExpectation &expected);

// The file written at `path` is still the program that was checked: the same size and bytes,
// its signature verifies again, and it is a whole program of the version.
bool RecheckWrittenProgram(const QString &path, const CheckedProgram &checked,
                           qint64 offeredVersion);
