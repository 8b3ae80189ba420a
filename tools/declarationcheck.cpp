/*
 * Checks whether digitally signed health declarations still hold the answers their signature
 * documents were signed with. RunDeclarationCheck reads the options through parse and sets the
 * installation key and a credential cipher from the folder. It then opens the data link's
 * connection and selects the signed declarations. For each one, plainText and ReadDocumentText
 * read the checksum and the shown answers from the signature blob, the answer rows are reloaded,
 * and DeclarationCheckSum is recomputed and compared. On a mismatch, differingQuestions names the
 * questions whose stored answers the document does not show.
 */
#include "tools/declarationcheck.h"

#include "db/connectionsetup.h"
#include "db/datalinkfile.h"
#include "db/vnadoquery.h"
#include "db/vnconnection.h"
#include "platform/folders.h"
#include "questionnaire/declarationdocument.h"
#include "signature/rtfreader.h"
#include "toolkit/cipherkeys.h"
#include "toolkit/richtextblob.h"
#include "toolkit/settings.h"
#include "toolkit/textcipher.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QTextDocument>
#include <QTextStream>
#include <algorithm>
#include <exception>

namespace {

// Exit codes: 0 when every checked declaration is unchanged, 3 when any changed, 1 on bad input, a
// missing declaration or a connection or query failure.
constexpr int kUnchanged = 0;
constexpr int kError = 1;
constexpr int kChanged = 3;

// After parse, exactly one of declaration, patient and all is set, and since is valid only
// together with all.
struct Options
{
    QString datalink;
    QString folder;
    QString declaration;
    QString patient;
    bool all = false;
    QDate since;
};

// Every option except --all takes the next argument as its value, so an option with nothing after
// it fails here; "--datalink x --all" gives datalink "x" and all true.
bool parse(const QStringList &args, Options &options, QTextStream &err)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg == QLatin1String("--all")) {
            options.all = true;
            continue;
        }
        if (i + 1 >= args.size()) {
            err << "Okänt eller ofullständigt val: " << arg << "\n";
            return false;
        }
        const QString value = args[++i];
        if (arg == QLatin1String("--datalink")) {
            options.datalink = value;
        } else if (arg == QLatin1String("--folder")) {
            options.folder = value;
        } else if (arg == QLatin1String("--declaration")) {
            bool ok = false;
            // The integer is discarded; the call only rejects values such as "12a", and the text
            // is converted again when bound.
            value.toInt(&ok);
            if (!ok) {
                err << "--declaration ska vara ett nummer: " << value << "\n";
                return false;
            }
            options.declaration = value;
        } else if (arg == QLatin1String("--patient")) {
            options.patient = value;
        } else if (arg == QLatin1String("--since")) {
            options.since = QDate::fromString(value, Qt::ISODate);
            if (!options.since.isValid()) {
                err << "--since ska vara ett datum ÅÅÅÅ-MM-DD: " << value << "\n";
                return false;
            }
        } else {
            err << "Okänt val: " << arg << "\n";
            return false;
        }
    }
    // Counts the selection modes given; "--declaration 5 --all" gives 2 and is rejected.
    const int chosen = int(!options.declaration.isEmpty()) + int(!options.patient.isEmpty()) +
                       int(options.all);
    if (options.datalink.isEmpty() || chosen != 1 || (options.since.isValid() && !options.all)) {
        err << "Ange --datalink och ett av --declaration, --patient eller --all (--since bara "
               "med --all).\n";
        return false;
    }
    return true;
}

// The document's plain text as the kiosk's reader takes it.
QString plainText(const QByteArray &blob)
{
    // A load that comes back as stored is not read as rich text and gives an empty string.
    const RichTextLoad load = CopyRichEditFromBlob(blob);
    if (load.source == RichTextLoad::Source::AsStored)
        return {};
    QTextDocument document;
    ReadRtf(load.text, document);
    QString text = document.toPlainText();
    // toPlainText leaves soft line breaks as U+2028; turning them into newlines makes them read
    // like paragraph breaks.
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

// The questions whose stored answers the document does not show.
QStringList differingQuestions(const DocumentContents &document,
                               const QMultiMap<QString, QString> &stored)
{
    // Stored headings first, then those only the document has, so a question missing on either
    // side is still compared.
    QStringList questions = stored.uniqueKeys();
    for (const QString &question : document.answers.uniqueKeys()) {
        if (!questions.contains(question))
            questions.append(question);
    }
    QStringList differing;
    for (const QString &question : std::as_const(questions)) {
        QStringList shown = document.answers.values(question);
        QStringList now = stored.values(question);
        // An unanswered question may be left out of the document.
        shown.removeAll(QString());
        now.removeAll(QString());
        std::sort(shown.begin(), shown.end());
        std::sort(now.begin(), now.end());
        if (shown != now)
            differing.append(question);
    }
    return differing;
}

} // namespace

int RunDeclarationCheck(const QStringList &args, QTextStream &out, QTextStream &err)
{
    Options options;
    if (!parse(args, options, err)) {
        err << "Användning: vnadmin " << kDeclarationCheckSynopsis << "\n";
        return kError;
    }
    // Checked before the cipher is registered, so this early return has nothing to clear.
    if (!QFileInfo(options.datalink).isFile()) {
        err << "Datalänken " << options.datalink << " finns inte.\n";
        return kError;
    }
    // The folder decides the installation key; without --folder the current folder is used.
    const QString folder = options.folder.isEmpty() ? vn::platform::CurrentFolder()
                                                    : QFileInfo(options.folder).absoluteFilePath();
    SetInstallationKey(InstallationKeyFromFolder(QDir::toNativeSeparators(folder)));
    // The cipher lives on this stack frame, so each return after registering it first clears the
    // pointer with SetCredentialCipher(nullptr).
    const TextCipher cipher(CredentialKey());
    SetCredentialCipher(&cipher);
    int result = kUnchanged;
    try {
        QString connectionString = ReadDataLinkInitString(options.datalink);
        TDBConnection login;
        CompleteConnectionString(connectionString, login, QString(), QString());
        TVNConnection connection;
        connection.Open(connectionString);

        TVNAdoQuery declarations;
        declarations.SetConnection(&connection);
        declarations.SetLockType(LockType::ReadOnly);
        QStringList sql{QStringLiteral("SELECT D.LOPNR, D.PATIENTNR, D.DATUM, D.PATDIGISIGNATUR, "
                                       "K.PERSONNR FROM PATHALSODEK D LEFT JOIN KUNDER K ON "
                                       "K.PATIENTNR = D.PATIENTNR"),
                        QStringLiteral("WHERE D.PATDIGISIGN = 'T'")};
        // Each clause is added under the same condition as its parameter binding below, so a named
        // parameter is bound only when it is present in the SQL.
        if (!options.declaration.isEmpty())
            sql << QStringLiteral("AND D.LOPNR =:lopnr");
        if (!options.patient.isEmpty())
            sql << QStringLiteral("AND K.PERSONNR =:personnr");
        if (options.since.isValid())
            sql << QStringLiteral("AND D.DATUM >=:since");
        sql << QStringLiteral("ORDER BY D.LOPNR");
        declarations.SetSQL(sql);
        if (!options.declaration.isEmpty())
            declarations.ParamByName(QStringLiteral("lopnr")).SetAsInteger(options.declaration.toInt());
        if (!options.patient.isEmpty())
            declarations.ParamByName(QStringLiteral("personnr")).SetAsString(options.patient);
        // Bound as the start of that day, so declarations dated on the --since day itself are
        // included.
        if (options.since.isValid())
            declarations.ParamByName(QStringLiteral("since"))
                .SetValue(QVariant(options.since.startOfDay()));
        declarations.Open();
        // With --all an empty selection is not an error; the run prints nothing and returns 0.
        if (declarations.IsEmpty() && !options.all) {
            err << "Ingen digitalt signerad hälsodeklaration hittades.\n";
            SetCredentialCipher(nullptr);
            return kError;
        }

        // Prepared once and reopened for each declaration; Close comes before rebinding lopnr on
        // every pass.
        TVNAdoQuery answers;
        answers.SetConnection(&connection);
        answers.SetLockType(LockType::ReadOnly);
        answers.SetSQL({QStringLiteral("SELECT V.GRUPPLOPNR, V.VALUELOPNR, V.COL1VALUE, "
                                       "V.COL2VALUE, H.OVERSKRIFT, H.ANTALCOL FROM "
                                       "PATHALSODEKVALUES V LEFT JOIN HALSOVALUES H ON "
                                       "H.LOPNR = V.VALUELOPNR"),
                        QStringLiteral("WHERE V.PATHALSODEKLOPNR =:lopnr")});
        for (declarations.First(); !declarations.Eof(); declarations.Next()) {
            const int lopnr = declarations.FieldByName(QStringLiteral("LOPNR")).AsInteger();
            const int patientnr = declarations.FieldByName(QStringLiteral("PATIENTNR")).AsInteger();
            // Each declaration prints one tab-separated line: number, personal number, ISO date,
            // then its status.
            out << lopnr << "\t" << declarations.FieldByName(QStringLiteral("PERSONNR")).AsString()
                << "\t"
                << declarations.FieldByName(QStringLiteral("DATUM"))
                       .AsDateTime()
                       .date()
                       .toString(Qt::ISODate)
                << "\t";
            const DocumentContents document = ReadDocumentText(
                plainText(declarations.FieldByName(QStringLiteral("PATDIGISIGNATUR")).AsBytes()));
            // Documents without a checksum are reported but do not change the exit code.
            if (document.checkSum.isEmpty()) {
                out << "saknar kontrollsumma\n";
                continue;
            }
            answers.Close();
            answers.ParamByName(QStringLiteral("lopnr")).SetAsInteger(lopnr);
            answers.Open();
            QList<DeclarationAnswerRow> rows;
            QMultiMap<QString, QString> stored;
            for (answers.First(); !answers.Eof(); answers.Next()) {
                const DeclarationAnswerRow row{
                    answers.FieldByName(QStringLiteral("GRUPPLOPNR")).AsInteger(),
                    answers.FieldByName(QStringLiteral("VALUELOPNR")).AsInteger(),
                    answers.FieldByName(QStringLiteral("COL1VALUE")).AsString(),
                    answers.FieldByName(QStringLiteral("COL2VALUE")).AsString()};
                rows.append(row);
                // Answers are keyed by question heading and rendered through DocumentAnswerText,
                // with ANTALCOL 2 selecting the two-column form, so they compare as the document
                // shows them.
                stored.insert(answers.FieldByName(QStringLiteral("OVERSKRIFT")).AsString(),
                              DocumentAnswerText(
                                  row.col1, row.col2,
                                  answers.FieldByName(QStringLiteral("ANTALCOL")).AsInteger() == 2));
            }
            if (DeclarationCheckSum(lopnr, patientnr, rows) == document.checkSum) {
                out << "oförändrad\n";
                continue;
            }
            // A change sets exit code 3, but the loop goes on to check the remaining declarations.
            result = kChanged;
            out << "ÄNDRAD EFTER SIGNERING";
            const QStringList differing = differingQuestions(document, stored);
            // The checksum can differ while every shown answer matches; then only the marker is
            // printed.
            if (!differing.isEmpty())
                out << ": " << differing.join(QStringLiteral("; "));
            out << "\n";
        }
    } catch (const std::exception &error) {
        err << "Det gick inte att läsa hälsodeklarationerna: " << QString::fromUtf8(error.what())
            << "\n";
        result = kError;
    }
    SetCredentialCipher(nullptr);
    return result;
}
