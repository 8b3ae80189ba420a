/*
 * Keeps the kiosk's exit password as a string "pbkdf2-sha256$iterations$salt-hex$hash-hex" and
 * checks typed passwords against it. HashExitPassword derives a 32-byte PBKDF2-HMAC-SHA256 value,
 * drawing a random 16-byte salt when none is given. parse splits and validates a stored string,
 * and ExitPasswordMatchesHash recomputes with the stored salt and iteration count before
 * comparing. ReadConfiguredExitPassword reads the value from the same machine-hive key as the
 * cipher keys, and ExitPasswordCheck compares against the default password when it holds no hash.
 */
#include "toolkit/exitpassword.h"

#include "platform/hivestore.h"
#include "toolkit/cipherkeys.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QStringList>

#include <optional>

namespace {

const QString kScheme = QStringLiteral("pbkdf2-sha256");
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
// Bounds that keep a hand-edited value from stalling the kiosk's exit.
constexpr int kMinIterations = 1000;
constexpr int kMaxIterations = 2000000;

// U1 is the HMAC of salt plus block number; each later round HMACs the previous U and XORs it in,
// so 1000 iterations take 999 rounds after U1.
QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations)
{
    // One block of RFC 8018's PBKDF2: SHA-256 gives as many bytes as the hash keeps.
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
    mac.addData(salt);
    // The 32-bit big-endian block index 1; one block is enough for 32 bytes.
    mac.addData(QByteArray("\x00\x00\x00\x01", 4));
    QByteArray u = mac.result();
    QByteArray derived = u;
    for (int i = 1; i < iterations; ++i) {
        // reset() clears the data but keeps the password as the HMAC key.
        mac.reset();
        mac.addData(u);
        u = mac.result();
        for (int b = 0; b < derived.size(); ++b)
            derived[b] = char(derived[b] ^ u[b]);
    }
    return derived;
}

struct StoredForm
{
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;
};

std::optional<StoredForm> parse(const QString &stored)
{
    // "pbkdf2-sha256$1000$<32 hex>$<64 hex>" splits into exactly four parts; any other count or
    // scheme is rejected.
    const QStringList parts = stored.trimmed().split(u'$');
    if (parts.size() != 4 || parts[0] != kScheme)
        return std::nullopt;
    StoredForm form;
    bool ok = false;
    form.iterations = parts[1].toInt(&ok);
    // A non-number, or an iteration count outside 1000 to 2000000, rejects the whole value.
    if (!ok || form.iterations < kMinIterations || form.iterations > kMaxIterations)
        return std::nullopt;
    const auto hex = [](const QString &text, int bytes) -> std::optional<QByteArray> {
        // Two hex digits per byte: the salt needs 32 digits, the hash 64.
        if (text.size() != bytes * 2)
            return std::nullopt;
        for (const QChar c : text) {
            if (!c.isDigit() && !(c >= u'a' && c <= u'f') && !(c >= u'A' && c <= u'F'))
                return std::nullopt;
            // isDigit also accepts non-ASCII digits, which this check turns away before toLatin1.
            if (c.unicode() > 127)
                return std::nullopt;
        }
        return QByteArray::fromHex(text.toLatin1());
    };
    const auto salt = hex(parts[2], kSaltBytes);
    const auto hash = hex(parts[3], kHashBytes);
    if (!salt || !hash)
        return std::nullopt;
    form.salt = *salt;
    form.hash = *hash;
    return form;
}

} // namespace

QString HashExitPassword(const QString &password, const QByteArray &salt, int iterations)
{
    QByteArray useSalt = salt;
    // An empty salt is replaced by 16 system-random bytes, filled as four 32-bit words.
    if (useSalt.isEmpty()) {
        useSalt.resize(kSaltBytes);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(useSalt.data()),
                                              kSaltBytes / 4);
    }
    // The password is hashed as UTF-8, the same encoding the check below uses.
    const QByteArray hash = pbkdf2Sha256(password.toUtf8(), useSalt, iterations);
    return QStringLiteral("%1$%2$%3$%4")
        .arg(kScheme, QString::number(iterations), QString::fromLatin1(useSalt.toHex()),
             QString::fromLatin1(hash.toHex()));
}

bool IsExitPasswordHash(const QString &stored)
{
    const auto form = parse(stored);
    return form && form->salt.size() == kSaltBytes;
}

bool ExitPasswordMatchesHash(const QString &password, const QString &stored)
{
    const auto form = parse(stored);
    if (!form)
        return false;
    const QByteArray derived = pbkdf2Sha256(password.toUtf8(), form->salt, form->iterations);
    // Every byte compared, so that the time tells nothing of where they differ.
    int difference = 0;
    // Both sides are 32 bytes here: SHA-256 gives 32 and parse accepted only a 64-digit hash.
    for (int i = 0; i < kHashBytes; ++i)
        difference |= derived[i] ^ form->hash[i];
    return difference == 0;
}

ConfiguredExitPassword ReadConfiguredExitPassword()
{
    const std::optional<QString> value = vn::platform::ReadHiveValue(
        vn::platform::Hive::LocalMachine, kCipherKeysPath, kExitPasswordValue);
    // A blank value counts as unset, like a missing one.
    if (!value || value->trimmed().isEmpty())
        return {};
    if (IsExitPasswordHash(*value))
        return {value->trimmed(), {}};
    return {{},
            QStringLiteral("Avslutningslösenordet %1 under HKEY_LOCAL_MACHINE\\%2 är felaktigt: "
                           "skriv värdet med vnadmin exit-password.")
                .arg(kExitPasswordValue, kCipherKeysPath)};
}

bool ExitPasswordCheck::Matches(const QString &password) const
{
    // With no stored hash, only the built-in default password matches.
    if (m_hash.isEmpty())
        return password == kDefaultExitPassword;
    return ExitPasswordMatchesHash(password, m_hash);
}
