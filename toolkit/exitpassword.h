#pragma once

#include <QByteArray>
#include <QString>

// The password that lets staff leave the kiosk. The program's own serves unless the
// installation sets its own in the machine hive, beside the cipher keys, where a user cannot
// change it; that value holds a salted hash, never the password itself:
//   pbkdf2-sha256$ITERATIONS$SALT$HASH   (salt and hash in hexadecimal digits)

inline const QString kExitPasswordValue = QStringLiteral("ExitPassword");
// The program's own password, printed in the README.
inline const QString kDefaultExitPassword = QStringLiteral("felmanta");

// The stored form of `password`, with a fresh random salt unless one is given.
QString HashExitPassword(const QString &password, const QByteArray &salt = {},
                         int iterations = 60000);
// Whether the text is a stored form HashExitPassword could have written.
bool IsExitPasswordHash(const QString &stored);
// Whether `password` is the one `stored` was made from; false for a malformed stored form.
bool ExitPasswordMatchesHash(const QString &password, const QString &stored);

// The installation's exit password: the stored form, or an empty one when the installation
// sets none; `error` names a value that is set but malformed.
struct ConfiguredExitPassword
{
    QString hash;
    QString error;
};
ConfiguredExitPassword ReadConfiguredExitPassword();

// Checks an entered password against the installation's (or the program's own).
class ExitPasswordCheck
{
public:
    ExitPasswordCheck() = default;
    explicit ExitPasswordCheck(QString hash) : m_hash(std::move(hash)) {}
    bool Matches(const QString &password) const;

private:
    QString m_hash; // empty: the program's own password
};
