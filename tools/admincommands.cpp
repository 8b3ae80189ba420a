/*
 * Implements the vnadmin command-line tool. A static table maps each command name to its synopsis,
 * help text, argument-count range, handler and whether it needs cipher keys. RunAdminCommand looks
 * up the first argument, answers --help or -h anywhere after it with that command's help, strips
 * the key options and installs the keys for commands that use them, checks the remaining count
 * against the range, then runs the handler. Handlers write results to out and diagnostics to err,
 * and return 0 on success, 1 on failure or 2 for wrong usage; a usage code makes RunAdminCommand
 * print the command's synopsis.
 */
#include "tools/admincommands.h"

#include "db/connectionsetup.h"
#include "db/datalinkfile.h"
#include "db/datalinktest.h"
#include "platform/folders.h"
#include "signature/rtfreader.h"
#include "toolkit/ansitext.h"
#include "platform/hivestore.h"
#include "toolkit/cipherkeys.h"
#include "toolkit/exitpassword.h"
#include "toolkit/richtextblob.h"
#include "toolkit/settings.h"
#include "toolkit/textcipher.h"
#include "tools/declarationcheck.h"
#include "tools/democommand.h"
#include "tools/translationcommand.h"
#include "tools/updatecommands.h"
#include "widgets/picturevalidator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QTextStream>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <map>

namespace {

// Exit codes shared by every handler and by RunAdminCommand; kUsage additionally makes
// RunAdminCommand print the synopsis to err.
constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// One table entry. minArguments and maxArguments bound the count of arguments after the command
// name, once key options are removed; usesKeys makes RunAdminCommand install the cipher keys and
// append the key help.
struct Command
{
    QString synopsis;
    QString help;
    int minArguments;
    int maxArguments;
    std::function<int(const QStringList &, QTextStream &, QTextStream &)> run;
    bool usesKeys = false;
};

// Recognized in any position for every command, and removed before the argument count is checked.
const QString kCredentialKeyOption = QStringLiteral("--credential-key");
const QString kRichTextKeyOption = QStringLiteral("--richtext-key");

// Takes the key options out of `args` and puts the keys in use: the ones given, else the
// installation's (as the kiosk reads them), else the built-in ones. kDone, or the exit code.
int takeCipherKeys(QStringList &args, bool usesKeys, QTextStream &err)
{
    // The index does not advance after a match, because remove(i, 2) shifts the next argument into
    // position i. A repeated option overwrites the earlier value, so the last one wins. Example:
    // [a, --credential-key, K, b] becomes [a, b] with K stored for --credential-key.
    std::map<QString, QString> given;
    for (qsizetype i = 0; i < args.size();) {
        if (args[i] != kCredentialKeyOption && args[i] != kRichTextKeyOption) {
            ++i;
            continue;
        }
        // An option given as the last argument has no value and is a usage error, even for
        // commands that ignore keys.
        if (i + 1 >= args.size()) {
            err << args[i] << " saknar sitt värde (32 hexadecimala tecken).\n";
            return kUsage;
        }
        given[args[i]] = args[i + 1];
        args.remove(i, 2);
    }
    // Commands without keys still have the options stripped, so those never count as arguments,
    // but no key is parsed or installed.
    if (!usesKeys)
        return kDone;
    // Resolves one key in order. First comes the option's value, which must parse or the whole
    // call fails. Next is the installation's configured value, where a read error fails rather
    // than falling back. Last is the built-in key, used only when nothing is configured.
    const auto keyFor = [&](const QString &option, const QString &valueName,
                            TextCipher::Key builtIn) -> std::optional<TextCipher::Key> {
        if (const auto it = given.find(option); it != given.end()) {
            const std::optional<TextCipher::Key> key = ParseCipherKey(it->second);
            if (!key)
                err << option << " ska vara 32 hexadecimala tecken (0-9, A-F).\n";
            return key;
        }
        const ConfiguredCipherKey configured = ReadConfiguredCipherKey(valueName);
        if (!configured.error.isEmpty()) {
            err << configured.error << " Ange nyckeln med " << option << ".\n";
            return std::nullopt;
        }
        return configured.key.value_or(builtIn);
    };
    // Both keys are resolved before either result is checked, so problems with both options are
    // reported in one run.
    const std::optional<TextCipher::Key> credential =
        keyFor(kCredentialKeyOption, kCredentialKeyValue, BuiltInCredentialKey());
    const std::optional<TextCipher::Key> richText =
        keyFor(kRichTextKeyOption, kRichTextKeyValue, BuiltInRichTextKey());
    if (!credential || !richText)
        return kFailed;
    // Keys are installed only when both resolved, and installed together, so a failure leaves the
    // keys in use unchanged.
    SetCipherKeys(*credential, *richText);
    return kDone;
}

// True when the text survives a round trip through the ANSI code page unchanged; a character with
// no ANSI form comes back altered and fails the check.
bool representableInAnsi(const QString &text)
{
    return vn::FromAnsi(vn::ToAnsi(text)) == text;
}

// Reads the whole file into memory; on failure it reports the path and Qt's error text to err and
// returns nothing.
std::optional<QByteArray> readFile(const QString &path, QTextStream &err)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        err << "Kan inte läsa filen " << path << ": " << file.errorString() << "\n";
        return std::nullopt;
    }
    return file.readAll();
}

// QSaveFile replaces the target only when open, the full-length write and commit all succeed; on
// any failure the existing file is left as it was.
bool writeFile(const QString &path, const QByteArray &data, QTextStream &err)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        err << "Kan inte skriva filen " << path << ": " << file.errorString() << "\n";
        return false;
    }
    return true;
}

// The exact count of two arguments was checked by RunAdminCommand before this runs. Each value is
// converted to ANSI bytes, encrypted with the credential key installed by takeCipherKeys, and
// printed on its own line.
int encryptLogin(const QStringList &args, QTextStream &out, QTextStream &err)
{
    const QString &user = args[0];
    const QString &password = args[1];
    if (!representableInAnsi(user) || !representableInAnsi(password)) {
        err << "Användarnamn och lösenord får bara innehålla tecken ur Windows-1252.\n";
        return kFailed;
    }
    const TextCipher cipher(CredentialKey());
    out << "VNUSERNAME=" << cipher.EncryptString(vn::ToAnsi(user)) << "\n";
    out << "VNPASSWORD=" << cipher.EncryptString(vn::ToAnsi(password)) << "\n";
    return kDone;
}

// Decrypts with the credential key installed by takeCipherKeys and reads the plain bytes as ANSI
// text. A failure prints DecryptString's error text followed by a hint about its usual causes.
int decrypt(const QStringList &args, QTextStream &out, QTextStream &err)
{
    const TextCipher cipher(CredentialKey());
    QString error;
    const std::optional<QByteArray> plain = cipher.DecryptString(args[0].toLatin1(), &error);
    if (!plain) {
        err << "Texten kan inte dekrypteras: " << error
            << " (ogiltig Base64-text eller för kort för ett block).\n";
        return kFailed;
    }
    out << vn::FromAnsi(*plain) << "\n";
    return kDone;
}

// The text of an RTF document as the kiosk's reader takes it, a picture shown as "[bild BxH]".
QString documentText(QByteArrayView rtf)
{
    QTextDocument document;
    ReadRtf(rtf, document);
    QString text;
    // Each block is a paragraph; a newline goes between paragraphs but not before the first.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin())
            text += u'\n';
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Text fragments are copied as they are; an image fragment is replaced by its
            // placeholder.
            if (!fragment.charFormat().isImageFormat()) {
                text += fragment.text();
                continue;
            }
            // The size comes from the resource registered under the image format's name. If no
            // image is found, value<QImage>() yields a null image and the placeholder reads [bild
            // 0x0].
            const QImage picture =
                document.resource(QTextDocument::ImageResource,
                                  QUrl(fragment.charFormat().toImageFormat().name()))
                    .value<QImage>();
            // A single fragment can hold several adjacent image characters with the same format,
            // and each one gets its own placeholder. Example: a fragment of length 2 with a 40 x
            // 30 picture gives [bild 40x30][bild 40x30].
            for (int n = 0; n < fragment.length(); ++n)
                text += QStringLiteral("[bild %1x%2]").arg(picture.width()).arg(picture.height());
        }
    }
    // Line breaks within a paragraph.
    text.replace(QChar::LineSeparator, u'\n');
    // The text always ends with exactly one added newline, so an empty document prints a single
    // empty line.
    return text + u'\n';
}

// Only the opening {\rtf bytes are checked before the document goes to the reader.
int rtfText(const QStringList &args, QTextStream &out, QTextStream &err)
{
    const std::optional<QByteArray> rtf = readFile(args[0], err);
    if (!rtf)
        return kFailed;
    if (!rtf->startsWith("{\\rtf")) {
        err << "Filen " << args[0] << " är inte ett RTF-dokument (ska börja med {\\rtf).\n";
        return kFailed;
    }
    out << documentText(*rtf);
    return kDone;
}

// Every --text, wherever it appears, is removed before the count check, so exactly IN and OUT must
// remain; any other shape is a usage error.
int blobDecode(const QStringList &allArgs, QTextStream &out, QTextStream &err)
{
    QStringList args = allArgs;
    const bool asText = args.removeAll(QStringLiteral("--text")) > 0;
    if (args.size() != 2)
        return kUsage;
    const std::optional<QByteArray> blob = readFile(args[0], err);
    if (!blob)
        return kFailed;
    // AsStored means the bytes are neither RTF nor the encrypted and compressed form, so nothing
    // is written. Plain means the bytes were already RTF; they are written unchanged and a notice
    // is printed. Any other source writes the decoded document.
    const RichTextLoad load = CopyRichEditFromBlob(*blob);
    if (load.source == RichTextLoad::Source::AsStored) {
        err << "Filen " << args[0]
            << " är varken RTF eller ett krypterat och komprimerat dokument; ingenting skrevs.\n";
        return kFailed;
    }
    // With --text the written bytes are the document's text in UTF-8; otherwise they are the RTF
    // bytes as loaded.
    if (!writeFile(args[1], asText ? documentText(load.text).toUtf8() : load.text, err))
        return kFailed;
    if (load.source == RichTextLoad::Source::Plain)
        out << "Dokumentet var lagrat som RTF och skrevs oförändrat.\n";
    return kDone;
}

// Input that does not start with {\rtf is rejected before encoding; out is unused, so success
// prints nothing.
int blobEncode(const QStringList &args, QTextStream &, QTextStream &err)
{
    const std::optional<QByteArray> rtf = readFile(args[0], err);
    if (!rtf)
        return kFailed;
    if (!rtf->startsWith("{\\rtf")) {
        err << "Filen " << args[0] << " är inte ett RTF-dokument (ska börja med {\\rtf).\n";
        return kFailed;
    }
    return writeFile(args[1], CopyRichEdittoBlob(*rtf, true), err) ? kDone : kFailed;
}

// The exit dialog takes at most this many characters.
constexpr int kExitPasswordMaxLength = 10;

// --write may appear anywhere; once it is removed, exactly the password must remain.
int exitPassword(const QStringList &args, QTextStream &out, QTextStream &err)
{
    const bool write = args.contains(QStringLiteral("--write"));
    QStringList positional = args;
    positional.removeAll(QStringLiteral("--write"));
    if (positional.size() != 1)
        return kUsage;
    const QString password = positional[0];
    // QString::size counts UTF-16 code units, so the accepted length is 1 to
    // kExitPasswordMaxLength of those units.
    if (password.isEmpty() || password.size() > kExitPasswordMaxLength) {
        err << "Lösenordet ska ha 1 till " << kExitPasswordMaxLength
            << " tecken: kioskens dialog tar inte fler.\n";
        return kFailed;
    }
    // Only this hash is ever printed or stored, never the password itself.
    const QString hash = HashExitPassword(password);
    if (write) {
        const vn::platform::HiveWriteResult written = vn::platform::WriteHiveValue(
            vn::platform::Hive::LocalMachine, kCipherKeysPath, kExitPasswordValue, hash);
        // A failed write reports the key error, or "access denied" when that error text is empty.
        if (!written.written) {
            err << "Kan inte skriva HKEY_LOCAL_MACHINE\\" << kCipherKeysPath << "\\"
                << kExitPasswordValue << ": "
                << (written.keyError.isEmpty() ? QStringLiteral("åtkomst nekad") : written.keyError)
                << "\n";
            return kFailed;
        }
        out << "Skrev " << kExitPasswordValue << " under HKEY_LOCAL_MACHINE\\" << kCipherKeysPath
            << "\n";
        return kDone;
    }
    // Without --write the hash is printed as a quoted "name"="value" line in registry-file style.
    out << "\"" << kExitPasswordValue << "\"=\"" << hash << "\"\n";
    return kDone;
}

// Auto-fill is on unless --no-autofill appears. The validator may rewrite text, so the second
// printed line is the normalized text and the first is the result name. The exit code is 0 for
// every result.
int maskTest(const QStringList &args, QTextStream &out, QTextStream &)
{
    const bool autoFill = !args.contains(QStringLiteral("--no-autofill"));
    QStringList positional = args;
    positional.removeAll(QStringLiteral("--no-autofill"));
    if (positional.size() != 2)
        return kUsage;
    QString text = positional[1];
    const TwwPictureValidator validator(positional[0]);
    const PictureResult result = validator.Picture(text, autoFill);
    out << PictureResultName(result) << "\n" << text << "\n";
    return kDone;
}

// datalink test FILE [--folder DIR]: connects as the kiosk started in DIR would.
int datalinkTest(const QStringList &args, QTextStream &out, QTextStream &err)
{
    // args still begins with the word test, so the accepted shapes are [test, FILE] and [test,
    // FILE, --folder, DIR].
    if (args.size() != 2 && !(args.size() == 4 && args[2] == QLatin1String("--folder")))
        return kUsage;
    const QString &file = args[1];
    if (!QFileInfo(file).isFile()) {
        err << "Datalänken " << file << " finns inte.\n";
        return kFailed;
    }
    // The kiosk's settings (the ODBC driver among them) belong to the folder it starts in.
    QString folder = args.size() == 4 ? QFileInfo(args[3]).absoluteFilePath()
                                      : vn::platform::CurrentFolder();
    // The installation key derived from the chosen folder decides which kiosk settings apply, so
    // it is set before the data link is read and tested.
    SetInstallationKey(InstallationKeyFromFolder(QDir::toNativeSeparators(folder)));
    const QString connectionString = ReadDataLinkInitString(file);
    const TextCipher cipher(CredentialKey());
    // The cipher lives in this stack frame; its pointer is handed over only for the TestDataLink
    // call and cleared right after, before the cipher goes out of scope.
    SetCredentialCipher(&cipher);
    const DataLinkTestResult result = TestDataLink(connectionString);
    SetCredentialCipher(nullptr);
    // Only the non-empty parts of the result are printed; the exit code is 1 exactly when no
    // connection was made.
    if (!result.driver.isEmpty())
        out << "Drivrutin: " << result.driver << "\n";
    if (!result.connection.isEmpty())
        out << "Anslutning: " << result.connection << "\n";
    if (!result.login.isEmpty())
        out << "Inloggning: " << result.login << "\n";
    if (!result.connected) {
        err << "Det gick inte att ansluta: " << result.error << "\n";
        return kFailed;
    }
    out << "Ansluten. Serverns version: " << result.serverVersion << "\n";
    return kDone;
}

// datalink write FILE --provider P --server S --database D [--user U --password W | --integrated]
int datalink(const QStringList &args, QTextStream &out, QTextStream &err)
{
    if (args.value(0) == QLatin1String("test"))
        return datalinkTest(args, out, err);
    if (args.value(0) != QLatin1String("write") || args.size() < 2)
        return kUsage;
    DataLinkSettings settings;
    bool hasPassword = false;
    // Maps each option that takes a value to the settings field it fills; a repeated option
    // overwrites the earlier value.
    const std::map<QString, QString *> options = {
        {QStringLiteral("--provider"), &settings.provider}, {QStringLiteral("--server"), &settings.server},
        {QStringLiteral("--database"), &settings.database}, {QStringLiteral("--user"), &settings.user},
        {QStringLiteral("--password"), &settings.password}};
    // Options start after the subcommand and FILE. --integrated takes no value, and every other
    // option needs a following value. Example: [write, x.udl, --server, db1, --integrated] sets
    // server to db1 and turns on integrated security.
    for (qsizetype i = 2; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--integrated")) {
            settings.integratedSecurity = true;
            continue;
        }
        const auto option = options.find(args[i]);
        if (option == options.end() || i + 1 >= args.size()) {
            err << "Okänt eller ofullständigt val: " << args[i] << "\n";
            return kUsage;
        }
        // Records that --password was given even when its value is empty, so --integrated combined
        // with an empty password is still rejected.
        hasPassword = hasPassword || args[i] == QLatin1String("--password");
        *option->second = args[++i];
    }
    // The database is optional, while both provider and server are required.
    if (settings.provider.isEmpty() || settings.server.isEmpty()) {
        err << "--provider och --server måste anges.\n";
        return kUsage;
    }
    if (settings.integratedSecurity && (!settings.user.isEmpty() || hasPassword)) {
        err << "--integrated kan inte kombineras med --user eller --password.\n";
        return kUsage;
    }
    // OLE DB initialization strings separate their entries with semicolons, so any value
    // containing one is refused before the string is built.
    for (const QString *value : {&settings.provider, &settings.server, &settings.database,
                                 &settings.user, &settings.password}) {
        if (value->contains(u';')) {
            err << "Värdena får inte innehålla semikolon: " << *value << "\n";
            return kFailed;
        }
    }
    QString error;
    if (!WriteDataLinkFile(args[1], BuildInitString(settings), &error)) {
        err << "Kan inte skriva filen " << args[1] << ": " << error << "\n";
        return kFailed;
    }
    out << "Skrev datalänken " << args[1] << "\n";
    return kDone;
}

// Built once, on first call. std::map orders entries by QString comparison of the names, so
// printUsage lists commands in that order rather than in the order written here. Each range counts
// the arguments after the command name once key options are removed.
const std::map<QString, Command> &commands()
{
    static const std::map<QString, Command> table = {
        {QStringLiteral("encrypt-login"),
         {QStringLiteral("encrypt-login ANVÄNDARE LÖSENORD"),
          QStringLiteral("Krypterar inloggningen till VENNICUSER: skriver raderna VNUSERNAME=... och\n"
                         "VNPASSWORD=... med de Base64-texter som ska stå i kolumnerna. Texterna\n"
                         "tas som Windows-1252."),
          2, 2, encryptLogin, true}},
        {QStringLiteral("decrypt"),
         {QStringLiteral("decrypt TEXT"),
          QStringLiteral("Dekrypterar en Base64-text krypterad med inloggningsnyckeln (till exempel\n"
                         "VENNICUSER.VNUSERNAME) och skriver klartexten."),
          1, 1, decrypt, true}},
        {QStringLiteral("blob-decode"),
         {QStringLiteral("blob-decode IN UT [--text]"),
          QStringLiteral("Läser lagrade PATDIGISIGNATUR-bytes ur filen IN och skriver RTF-dokumentet\n"
                         "till filen UT; med --text dokumentets text (UTF-8) så som kiosken läser\n"
                         "den, med varje bild som [bild BREDDxHÖJD]."),
          2, 3, blobDecode, true}},
        {QStringLiteral("rtf-text"),
         {QStringLiteral("rtf-text FIL"),
          QStringLiteral("Skriver texten i RTF-dokumentet FIL (UTF-8) så som kiosken läser den,\n"
                         "med varje bild som [bild BREDDxHÖJD]."),
          1, 1, rtfText}},
        {QStringLiteral("blob-encode"),
         {QStringLiteral("blob-encode IN UT"),
          QStringLiteral("Läser ett RTF-dokument ur filen IN och skriver det komprimerade och\n"
                         "krypterade lagringsformatet för PATDIGISIGNATUR till filen UT."),
          2, 2, blobEncode, true}},
        {QStringLiteral("datalink"),
         {QStringLiteral("datalink write FIL --provider P --server S [--database D] "
                         "[--user U --password W | --integrated] | datalink test FIL [--folder KATALOG]"),
          QStringLiteral("write skriver en datalänkfil (.udl) så som Windows datalänkredigerare gör:\n"
                         "UTF-16 med byte-ordningsmärke, avsnittet [oledb] och initieringssträngen.\n"
                         "Leverantörer: SQLOLEDB.1, MSOLEDBSQL, SQLNCLI11 (SQL Server), PostgreSQL\n"
                         "(server som värd[:port]) och SQLite (server som databasfil).\n\n"
                         "test ansluter med datalänken så som kiosken gör (inloggningen ur VENNICUSER\n"
                         "när datalänken saknar lösenord) och skriver drivrutinen, anslutningen med\n"
                         "lösenordet dolt och serverns version, eller drivrutinens felmeddelande.\n"
                         "Inställningarna (DataProvider/OdbcDriver) är kioskens i KATALOG, som annars\n"
                         "är den aktuella katalogen. Slutkoden är 1 när anslutningen misslyckas."),
          2, 14, datalink, true}},
        {QStringLiteral("declaration-check"),
         {kDeclarationCheckSynopsis, kDeclarationCheckHelp, 0, 10, RunDeclarationCheck, true}},
        {QStringLiteral("exit-password"),
         {QStringLiteral("exit-password LÖSENORD [--write]"),
          QStringLiteral("Skriver installationens eget lösenord för att avsluta kiosken som ett saltat\n"
                         "hashvärde (aldrig lösenordet självt), som raden \"ExitPassword\"=\"...\" för\n"
                         "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vennic\\Nycklar. Med --write skrivs värdet dit\n"
                         "direkt (kräver administratör). Lösenordet har högst 10 tecken."),
          1, 2, exitPassword}},
        {QStringLiteral("mask-test"),
         {QStringLiteral("mask-test MASK TEXT [--no-autofill]"),
          QStringLiteral("Prövar TEXT mot inmatningsmasken MASK. Skriver resultatet (complete,\n"
                         "incomplete, empty, error eller syntax) och på nästa rad den normaliserade\n"
                         "texten."),
          2, 3, maskTest}},
        {QStringLiteral("update-payload"),
         {QStringLiteral("update-payload IN UT"), kUpdatePayloadHelp, 2, 2, RunUpdatePayload,
          true}},
        {QStringLiteral("update-ask"),
         {QStringLiteral("update-ask VÄRD[:PORT] [FIL]"), kUpdateAskHelp, 1, 2, RunUpdateAsk}},
        {kTranslationsTemplateCommand,
         {kTranslationsTemplateSynopsis, kTranslationsTemplateHelp,
          kTranslationsTemplateMinArguments, kTranslationsTemplateMaxArguments,
          RunTranslationsTemplateCommand, true}},
        {QStringLiteral("update-keygen"),
         {QStringLiteral("update-keygen HEMLIG"), kUpdateKeygenHelp, 1, 1, RunUpdateKeygen}},
        {QStringLiteral("update-sign"),
         {QStringLiteral("update-sign IN UT --secret HEMLIG"), kUpdateSignHelp, 4, 4,
          RunUpdateSign}},
        {QStringLiteral("update-verify"),
         {QStringLiteral("update-verify FIL [--key HEX]"), kUpdateVerifyHelp, 1, 9,
          RunUpdateVerify}},
        {QStringLiteral("update-forget"),
         {QStringLiteral("update-forget NAMN [--folder KATALOG]"), kUpdateForgetHelp, 1, 3,
          RunUpdateForget}},
        {kDemoJournalCommand,
         {kDemoJournalSynopsis, kDemoJournalHelp, kDemoJournalMinArguments,
          kDemoJournalMaxArguments, RunDemoJournalCommand}},
    };
    return table;
}

// Appended to the general usage, and to the help of each command whose usesKeys is set.
const QString kKeysHelp = QStringLiteral(
    "\nNycklarna är installationens (HKEY_LOCAL_MACHINE\\SOFTWARE\\Vennic\\Nycklar, värdena\n"
    "CredentialKey och RichTextKey), annars de inbyggda. --credential-key HEX och\n"
    "--richtext-key HEX (32 hexadecimala tecken) anger dem i stället.\n");

// Prints one synopsis line per command, in the table's sorted order, followed by the key help.
void printUsage(QTextStream &stream)
{
    stream << "Användning: vnadmin KOMMANDO [ARGUMENT...]\n\nKommandon:\n";
    for (const auto &[name, command] : commands())
        stream << "  " << command.synopsis << "\n";
    stream << "\nvnadmin KOMMANDO --help visar hjälp för ett kommando.\n" << kKeysHelp;
}

bool isHelpOption(const QString &arg)
{
    return arg == QLatin1String("--help") || arg == QLatin1String("-h");
}

} // namespace

// No arguments prints the usage to err and returns 2; --help or -h as the first argument prints it
// to out and returns 0.
int RunAdminCommand(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    if (arguments.isEmpty()) {
        printUsage(err);
        return kUsage;
    }
    if (isHelpOption(arguments.first())) {
        printUsage(out);
        return kDone;
    }
    const auto found = commands().find(arguments.first());
    if (found == commands().end()) {
        err << "Okänt kommando: " << arguments.first() << "\n\n";
        printUsage(err);
        return kUsage;
    }
    const Command &command = found->second;
    QStringList args = arguments.mid(1);
    // A help option anywhere after the command name wins over everything else, including bad key
    // options or wrong counts, and returns 0.
    if (std::any_of(args.begin(), args.end(), isHelpOption)) {
        out << "Användning: vnadmin " << command.synopsis << "\n\n" << command.help << "\n";
        if (command.usesKeys)
            out << kKeysHelp;
        return kDone;
    }
    // Key options are removed first, so they never count toward the range; the count check and
    // handler run only after the keys were taken. Example: decrypt X --credential-key K leaves
    // [X], which fits the range 1 to 1.
    int code = takeCipherKeys(args, command.usesKeys, err);
    if (code == kDone)
        code = args.size() < command.minArguments || args.size() > command.maxArguments
                   ? kUsage
                   : command.run(args, out, err);
    // A usage code from key parsing, from the count check or from the handler itself always gets
    // the synopsis printed after it.
    if (code == kUsage)
        err << "Användning: vnadmin " << command.synopsis << "\n";
    return code;
}
