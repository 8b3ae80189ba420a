/*
 * Implements the translations-template command. It reads every Swedish text patients see in the
 * clinic's active questionnaires from the journal database and writes them as a tab-separated
 * template for translators. The command line is parsed first, and an optional merge file is loaded
 * before any connection is made. The data link file must exist before the login cipher is
 * installed. The connection is open only around the queries in questionnaireTexts, and the
 * template built from the texts, the four languages and the kept translations is written through
 * QSaveFile, so the output appears only whole.
 */
#include "tools/translationcommand.h"

#include "db/connectionsetup.h"
#include "db/databaseerror.h"
#include "db/datalinkfile.h"
#include "db/vnconnection.h"
#include "platform/folders.h"
#include "questionnaire/questionnairetranslations.h"
#include "toolkit/cipherkeys.h"
#include "toolkit/settings.h"
#include "toolkit/textcipher.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

const QString kTranslationsTemplateCommand = QStringLiteral("translations-template");
const QString kTranslationsTemplateSynopsis =
    QStringLiteral("translations-template UT DATALÄNK [--merge FIL] [--folder KATALOG]");
const QString kTranslationsTemplateHelp = QStringLiteral(
    "Skriver översättningsfilen för klinikens frågeformulär till UT: UTF-8, tabbseparerad,\n"
    "första raden sv, en, ar, fi, sedan varje svensk text i de aktiva formulären (gruppernas\n"
    "rubriker och kolumnrubriker, frågorna och svarslistornas svar) på en egen rad. Anslutningen\n"
    "görs med DATALÄNK så som `datalink test` gör (inställningarna i KATALOG, annars den\n"
    "aktuella katalogen). Med --merge FIL behålls översättningarna i en befintlig fil, och\n"
    "dess språk; texter som bara finns i FIL står sist. Kiosken läser filen som inställningen\n"
    "Hälsodeklaration/Översättningar namnger.");

namespace {

// Exit codes: done, a failure reported on err, and a command line not understood.
constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Column order of the template's first row; sv comes first since every text read from the database
// is Swedish.
const QStringList kLanguages = {QStringLiteral("sv"), QStringLiteral("en"), QStringLiteral("ar"),
                                QStringLiteral("fi")};

// Rows of `statement`, each as the named columns' values.
QList<QVariantList> select(const QSqlDatabase &db, const QString &statement,
                           const QStringList &columns)
{
    // Forward-only, since each row is read once. Values are taken by column name, so the order of
    // `columns` sets the order in each row whatever the SELECT list says. A failed exec throws
    // DatabaseError, and an empty result gives an empty list.
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(statement))
        throw DatabaseError(DatabaseErrorText(query.lastError()));
    QList<QVariantList> rows;
    while (query.next()) {
        QVariantList row;
        for (const QString &column : columns)
            row.append(query.value(column));
        rows.append(row);
    }
    return rows;
}

// Every Swedish text a patient reads in the questionnaires in use: the standard one and every
// active one, groups by their order, then the answer lists' active answers.
QStringList questionnaireTexts(const QSqlDatabase &db)
{
    QStringList texts;
    // Keeps the first appearance of each exact text and drops empty or whitespace-only ones, so a
    // heading used in two questionnaires is listed once, where it is first met. Texts that differ
    // only in surrounding spaces stay separate rows.
    const auto add = [&texts](const QVariant &value) {
        const QString text = value.toString();
        if (!text.trimmed().isEmpty() && !texts.contains(text))
            texts.append(text);
    };
    // The standard questionnaire's number comes first, then each active one in HALSONR order that
    // is not already listed; e.g. standard 7 with active 3, 7, 9 gives 7, 3, 9.
    QList<int> questionnaires;
    for (const QVariantList &row :
         select(db, QStringLiteral("SELECT COUNTER FROM FIELDCOUNTERS WHERE TABLENAME = "
                                   "'HALSODEKLARATION' AND FIELDNAME = 'STANDARDPP'"),
                {QStringLiteral("COUNTER")}))
        questionnaires.append(row.at(0).toInt());
    for (const QVariantList &row :
         select(db, QStringLiteral("SELECT HALSONR FROM HALSOJOURNALER WHERE AKTIV = 'T' "
                                   "ORDER BY HALSONR"),
                {QStringLiteral("HALSONR")})) {
        if (!questionnaires.contains(row.at(0).toInt()))
            questionnaires.append(row.at(0).toInt());
    }
    QList<int> lists;
    // Groups are read per questionnaire in INDEXNR order, and each group's name and two column
    // headings are added before its questions.
    for (const int questionnaire : std::as_const(questionnaires)) {
        const QList<QVariantList> groups = select(
            db,
            QStringLiteral("SELECT GRUPPLOPNR, NAMN, COL1TEXT, COL2TEXT FROM HALSOGRUPPER WHERE "
                           "HALSONR = %1 AND AKTIV = 'T' ORDER BY INDEXNR ASC")
                .arg(questionnaire),
            {QStringLiteral("GRUPPLOPNR"), QStringLiteral("NAMN"), QStringLiteral("COL1TEXT"),
             QStringLiteral("COL2TEXT")});
        for (const QVariantList &group : groups) {
            add(group.at(1));
            add(group.at(2));
            add(group.at(3));
            const QList<QVariantList> questions = select(
                db,
                QStringLiteral("SELECT OVERSKRIFT, COL1TYP, COL2TYP, COL1LOOKUP, COL2LOOKUP FROM "
                               "HALSOVALUES WHERE GRUPPLOPNR = %1 ORDER BY INDEXNR ASC")
                    .arg(group.at(0).toInt()),
                {QStringLiteral("OVERSKRIFT"), QStringLiteral("COL1TYP"), QStringLiteral("COL2TYP"),
                 QStringLiteral("COL1LOOKUP"), QStringLiteral("COL2LOOKUP")});
            for (const QVariantList &question : questions) {
                add(question.at(0));
                // A column's COLnLOOKUP list is collected only when its COLnTYP is nonzero. List
                // numbers are gathered once each across all questionnaires, so their answers are
                // read afterwards and stand after every group and question text.
                for (int column = 0; column < 2; ++column) {
                    const int list = question.at(3 + column).toInt();
                    if (question.at(1 + column).toInt() != 0 && !lists.contains(list))
                        lists.append(list);
                }
            }
        }
    }
    // Only active answers, in LOPNR order, go through the same dedupe as the other texts.
    for (const int list : std::as_const(lists)) {
        for (const QVariantList &answer :
             select(db,
                    QStringLiteral("SELECT DROPDOWNTEXT FROM DROPDOWNVALUES WHERE GROUPLOPNR = %1 "
                                   "AND AKTIV = 'T' ORDER BY LOPNR")
                        .arg(list),
                    {QStringLiteral("DROPDOWNTEXT")}))
            add(answer.at(0));
    }
    return texts;
}

} // namespace

int RunTranslationsTemplateCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    // Output and data link are positional, and what follows must come in option–value pairs; e.g.
    // `ut.tsv a.udl --merge` fails at i = 2 for want of a value. A repeated option keeps its last
    // value, and --folder is made absolute against the current directory.
    if (args.size() < 2)
        return kUsage;
    const QString output = args.at(0);
    const QString dataLink = args.at(1);
    QString mergeFile;
    QString folder = vn::platform::CurrentFolder();
    for (qsizetype i = 2; i < args.size(); i += 2) {
        if (i + 1 >= args.size())
            return kUsage;
        if (args.at(i) == QLatin1String("--merge"))
            mergeFile = args.at(i + 1);
        else if (args.at(i) == QLatin1String("--folder"))
            folder = QFileInfo(args.at(i + 1)).absoluteFilePath();
        else
            return kUsage;
    }

    // The merge file is loaded before the database is touched, so a bad file fails at once;
    // without --merge `kept` stays default-constructed.
    QuestionnaireTranslations kept;
    if (!mergeFile.isEmpty()) {
        QString error;
        if (!kept.Load(mergeFile, &error)) {
            err << error << "\n";
            return kFailed;
        }
    }
    if (!QFileInfo(dataLink).isFile()) {
        err << "Datalänken " << dataLink << " finns inte.\n";
        return kFailed;
    }

    // As `datalink test`: the settings and the stored login of the kiosk started in `folder`.
    SetInstallationKey(InstallationKeyFromFolder(QDir::toNativeSeparators(folder)));
    // Only the Provider entry of the link's oledb section is read here; CompleteConnectionString
    // then completes the string.
    QString connectionString =
        QStringLiteral("Provider=") +
        ReadIniValue(dataLink, QStringLiteral("oledb"), QStringLiteral("Provider"));
    // The cipher lives in this stack frame, so the global pointer to it is cleared on both the
    // failure and the success path before returning.
    const TextCipher cipher(CredentialKey());
    SetCredentialCipher(&cipher);
    QStringList texts;
    // Any std::exception from completing, opening or reading ends the command with code 1 and its
    // message on err; the output file has not been opened at that point.
    try {
        TDBConnection db;
        CompleteConnectionString(connectionString, db, QString(), QString());
        TVNConnection connection;
        connection.Open(connectionString);
        texts = questionnaireTexts(connection.Database());
        connection.Close();
    } catch (const std::exception &error) {
        SetCredentialCipher(nullptr);
        err << "Det gick inte att läsa frågeformuläret: " << QString::fromUtf8(error.what())
            << "\n";
        return kFailed;
    }
    SetCredentialCipher(nullptr);

    // QSaveFile writes to a temporary file and replaces OUT only on commit, so a failure at any of
    // the three steps leaves an existing OUT untouched.
    QSaveFile file(output);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QuestionnaireTranslations::Template(texts, kLanguages, kept)) < 0 ||
        !file.commit()) {
        err << "Kan inte skriva filen " << output << ": " << file.errorString() << "\n";
        return kFailed;
    }
    // The count is of the database texts, not of rows kept only from the merge file.
    out << "Skrev " << texts.size() << " svenska texter till " << output << "\n";
    return kDone;
}
