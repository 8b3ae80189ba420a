/*
 * Reads the user name and password kept in the first row of VENNICUSER and deciphers them. It
 * opens a connection with Windows integrated security and, if that open throws DatabaseError, with
 * the given user and password. Reading happens in a read-only query inside a transaction that is
 * rolled back before the connection closes. Any std::exception thrown on the way turns into an
 * empty optional instead of an error.
 */
#include "db/connectionsetup.h"
#include "db/databaseerror.h"
#include "db/vnadoquery.h"
#include "db/vnconnection.h"
#include "toolkit/ansitext.h"
#include "toolkit/textcipher.h"

namespace {

QString windowsLoginString(const QString &provider, const TDBConnection &db)
{
    return QStringLiteral("Provider=") + provider
           + QStringLiteral(";Integrated Security=SSPI;Persist Security Info=False;Initial Catalog=")
           + db.Databasename + QStringLiteral(";Data Source=") + db.ServerName;
}

QString databaseLoginString(const QString &provider, const QString &user, const QString &password,
                            const TDBConnection &db)
{
    return QStringLiteral("Provider=") + provider + QStringLiteral(";Password=") + password
           + QStringLiteral(";Persist Security Info=True;User ID=") + user
           + QStringLiteral(";Initial Catalog=") + db.Databasename + QStringLiteral(";Data Source=")
           + db.ServerName;
}

// Converts the stored text to the ANSI bytes the cipher works on, and the plain bytes back to
// text. Throws DatabaseError when no cipher is set up, or when decryption fails, carrying the
// cipher's own error text.
QString decipher(const QString &cipherText)
{
    const TextCipher *cipher = CredentialCipher();
    if (!cipher)
        throw DatabaseError(QStringLiteral("Ingen nyckel för inloggningsuppgifterna."));
    QString error;
    const std::optional<QByteArray> plain = cipher->DecryptString(vn::ToAnsi(cipherText), &error);
    if (!plain)
        throw DatabaseError(error);
    return vn::FromAnsi(*plain);
}

} // namespace

std::optional<StoredLogin> ReadStoredLogin(const QString &provider, const TDBConnection &db,
                                           const QString &user, const QString &password)
{
    try {
        TVNConnection connection;
        // Only a DatabaseError from the integrated-security attempt falls back to the database
        // login; any other exception goes straight to the outer catch.
        try {
            connection.Open(windowsLoginString(provider, db));
        } catch (const DatabaseError &) {
            connection.Open(databaseLoginString(provider, user, password, db));
        }
        connection.BeginTrans();
        StoredLogin login;
        {
            TVNAdoQuery query;
            query.SetConnection(&connection);
            query.SetLockType(LockType::ReadOnly);
            query.SQLAdd(QStringLiteral("SELECT * FROM VENNICUSER"));
            query.Open();
            // An empty table throws here, so the caller gets no login rather than empty
            // credentials.
            if (query.IsEmpty())
                throw DatabaseError(QStringLiteral("VENNICUSER är tom."));
            login.user = decipher(query.FieldByName(QStringLiteral("VNUSERNAME")).AsString());
            login.password = decipher(query.FieldByName(QStringLiteral("VNPASSWORD")).AsString());
            query.Close();
        }
        // Nothing was written, so the transaction is rolled back rather than committed.
        if (connection.InTransaction())
            connection.RollbackTrans();
        connection.Close();
        return login;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}
