/*
 * Reads, edits and writes data-link files. UpdateInitString turns settings into an init string: it
 * edits only the seven properties the editor shows and keeps every other segment exactly as
 * written. DataLinkSettingsOf reads the settings back through ParseInitString. DataLinkFileBytes
 * wraps the string in the file layout and encodes it, and WriteDataLinkFile saves those bytes.
 * ReadDataLinkInitString finds the Provider line again in any of three encodings.
 */
#include "db/datalinkfile.h"

#include "db/providermapping.h"

#include "toolkit/ansitext.h"

#include <QFile>
#include <QSaveFile>

namespace {

const QString kProvider = QStringLiteral("Provider");
const QString kPassword = QStringLiteral("Password");
const QString kPersist = QStringLiteral("Persist Security Info");
const QString kUser = QStringLiteral("User ID");
const QString kIntegrated = QStringLiteral("Integrated Security");
const QString kCatalog = QStringLiteral("Initial Catalog");
const QString kSource = QStringLiteral("Data Source");

// The properties the editor shows, in the order the Windows editor writes them, with the value
// each gets from the settings; an empty value leaves the property out.
QList<std::pair<QString, QString>> shownProperties(const DataLinkSettings &settings)
{
    // With integrated security the user and password are empty, so UpdateInitString drops any User
    // ID and Password the string held, and Persist Security Info is always False.
    if (settings.integratedSecurity)
        return {{kProvider, settings.provider}, {kIntegrated, QStringLiteral("SSPI")},
                {kPersist, QStringLiteral("False")}, {kPassword, {}}, {kUser, {}},
                {kCatalog, settings.database}, {kSource, settings.server}};
    // Persist Security Info is True only when a password is set; Integrated Security is empty
    // here, so an existing one is removed.
    return {{kProvider, settings.provider},
            {kPassword, settings.password},
            {kPersist, settings.password.isEmpty() ? QStringLiteral("False") : QStringLiteral("True")},
            {kUser, settings.user},
            {kIntegrated, {}},
            {kCatalog, settings.database},
            {kSource, settings.server}};
}

struct Segment
{
    QString key; // trimmed
    QString text; // as written, without its ";"
};

// The properties of an init string as written, split where ParseInitString splits them.
QList<Segment> segmentsOf(const QString &initString)
{
    QList<Segment> segments;
    const qsizetype n = initString.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype start = i;
        const qsizetype eq = initString.indexOf(u'=', i);
        const qsizetype semi = initString.indexOf(u';', i);
        if (eq < 0 || (semi >= 0 && semi < eq)) {
            // No "=" before the next ";": ParseInitString keeps nothing of it, nor does this.
            if (semi < 0)
                break;
            i = semi + 1;
            continue;
        }
        qsizetype v = eq + 1;
        while (v < n && initString.at(v).isSpace())
            ++v;
        // A quoted value is skipped up to its closing quote, where a doubled quote does not close
        // it, so a ";" inside quotes does not end the segment. Password="a;b";X=1 gives the
        // segments Password="a;b" and X=1.
        if (v < n && (initString.at(v) == u'"' || initString.at(v) == u'\'')) {
            const QChar quote = initString.at(v++);
            while (v < n) {
                if (initString.at(v) == quote) {
                    if (v + 1 < n && initString.at(v + 1) == quote) {
                        v += 2;
                        continue;
                    }
                    ++v;
                    break;
                }
                ++v;
            }
        }
        const qsizetype next = initString.indexOf(u';', v);
        const qsizetype end = next < 0 ? n : next;
        // The text starts at the segment's start, so a blank after the previous ";" stays in it,
        // while the key is trimmed for matching. A segment with an empty key is dropped, as
        // ParseInitString drops it.
        const QString key = initString.mid(start, eq - start).trimmed();
        if (!key.isEmpty())
            segments.append({key, initString.mid(start, end - start)});
        i = next < 0 ? n : next + 1;
    }
    return segments;
}

} // namespace

QString QuoteInitStringValue(const QString &value)
{
    // For example, a;b becomes "a;b" and say "hi" becomes "say ""hi""". Single quotes are not
    // doubled, because inside double quotes they do not end the value.
    const bool plain = !value.contains(u';') && !value.contains(u'"') && !value.contains(u'\'')
                       && value.trimmed() == value;
    if (plain)
        return value;
    QString quoted = value;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString BuildInitString(const DataLinkSettings &settings)
{
    // An empty string has no segments, so every non-empty property is appended in the editor's
    // order. Provider SQLOLEDB.1, user sa, no password, catalog x and server srv give
    // Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;Initial Catalog=x;Data
    // Source=srv.
    return UpdateInitString(QString(), settings);
}

QString UpdateInitString(const QString &initString, const DataLinkSettings &settings)
{
    QList<std::pair<QString, QString>> pending = shownProperties(settings);
    // take removes the property it returns. A second segment with the same key therefore finds
    // nothing and is kept as written, and InitStringValue reads only the first.
    const auto take = [&pending](const QString &key) -> std::optional<QString> {
        for (qsizetype i = 0; i < pending.size(); ++i) {
            if (pending[i].first.compare(key, Qt::CaseInsensitive) == 0)
                return pending.takeAt(i).second;
        }
        return std::nullopt;
    };
    QStringList parts;
    for (const Segment &segment : segmentsOf(initString)) {
        // A shown property with an empty value is left out, which removes it from the string; the
        // key keeps the case it was written in.
        const std::optional<QString> value = take(segment.key);
        if (!value)
            parts.append(segment.text); // not shown by the editor: kept as written
        else if (!value->isEmpty())
            parts.append(segment.key + u'=' + QuoteInitStringValue(*value));
    }
    // Properties the string did not have yet, in the editor's order; the provider leads.
    for (const auto &[key, value] : std::as_const(pending)) {
        if (value.isEmpty())
            continue;
        const QString part = key + u'=' + QuoteInitStringValue(value);
        // A new Provider goes first even when other segments were kept. ReadDataLinkInitString
        // only returns a line whose first key is Provider.
        if (key == kProvider)
            parts.prepend(part);
        else
            parts.append(part);
    }
    return parts.join(u';');
}

DataLinkSettings DataLinkSettingsOf(const QString &initString)
{
    const InitStringPairs pairs = ParseInitString(initString);
    DataLinkSettings settings;
    settings.provider = InitStringValue(pairs, kProvider);
    settings.server = InitStringValue(pairs, kSource);
    settings.database = InitStringValue(pairs, kCatalog);
    settings.user = InitStringValue(pairs, kUser);
    settings.password = InitStringValue(pairs, kPassword);
    // Only SSPI, in any case, counts as integrated; True or Yes read as false.
    settings.integratedSecurity =
        InitStringValue(pairs, kIntegrated).compare(QLatin1String("SSPI"), Qt::CaseInsensitive) == 0;
    return settings;
}

QByteArray DataLinkFileBytes(const QString &initString)
{
    const QString text = QStringLiteral("[oledb]\r\n; Everything after this line is an OLE DB "
                                        "initstring\r\n")
                         + initString + QStringLiteral("\r\n");
    // The mark FF FE comes first, then each UTF-16 code unit with its low byte first. A character
    // outside the basic plane is already two code units in QString and comes out as a surrogate
    // pair.
    QByteArray bytes("\xFF\xFE", 2);
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

bool WriteDataLinkFile(const QString &path, const QString &initString, QString *error)
{
    QSaveFile file(path);
    const QByteArray bytes = DataLinkFileBytes(initString);
    // QSaveFile replaces path only on commit, so after any failed step path stays as it was.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

QString ReadDataLinkInitString(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QString text;
    // The encoding is chosen by a UTF-16LE mark, a UTF-8 mark or neither. After a UTF-16 mark, an
    // odd last byte is dropped by the division.
    if (bytes.startsWith("\xFF\xFE"))
        text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2),
                                  (bytes.size() - 2) / 2);
    else if (bytes.startsWith("\xEF\xBB\xBF"))
        text = QString::fromUtf8(bytes.mid(3));
    else
        text = vn::FromAnsi(bytes);
    // Only lines under a header starting with [oledb] count, and any other header ends the
    // section. Trimming also removes the CR of each CRLF.
    bool inSection = false;
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(u'[')) {
            inSection = line.startsWith(QLatin1String("[oledb]"), Qt::CaseInsensitive);
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // The first line whose key before its first "=" is Provider is returned whole after that
        // "=", so later ";" and quotes come back as written.
        if (inSection && equals > 0
            && line.left(equals).trimmed().compare(QLatin1String("Provider"), Qt::CaseInsensitive) == 0)
            return QStringLiteral("Provider=") + line.mid(equals + 1).toString();
    }
    return {};
}
