/*
 * Decides whether bytes from the update server may become the kiosk's program.
 * CheckReceivedProgram cuts off the signature trailer and then runs three checks in order: a
 * signature by a configured key when keys are required, a whole executable whose version record
 * gives the offered number, and a version newer than the installed one. The first check that fails
 * sets the verdict and a Swedish reason. After the caller writes the accepted bytes,
 * RecheckWrittenProgram reads the file back and repeats the byte, signature and wholeness checks.
 */
#include "update/programcheck.h"

#include "platform/hivestore.h"
#include "platform/launch.h"
#include "toolkit/cipherkeys.h"
#include "update/versionnumbers.h"
#include "widgets/versionrecord.h"

#include <QFile>
#include <QVersionNumber>
#include <QtEndian>

namespace {

// Yields nothing when any byte of the T would lie outside the image, so header fields from a
// malformed file never read past the buffer. For example, a quint32 at offset 10 of a 12-byte
// image is refused, since 10 + 4 > 12.
template <typename T>
std::optional<T> readAt(QByteArrayView image, qsizetype offset, bool littleEndian = true)
{
    if (offset < 0 || offset + qsizetype(sizeof(T)) > image.size())
        return std::nullopt;
    return littleEndian ? qFromLittleEndian<T>(image.data() + offset)
                        : qFromBigEndian<T>(image.data() + offset);
}

// Every section's bytes lie inside the image.
bool wholePe(QByteArrayView image)
{
    // The value at 0x3C is the offset of the PE signature "PE\0\0", which reads as 0x00004550
    // little-endian.
    const auto peAt = readAt<quint32>(image, 0x3C);
    if (!image.startsWith("MZ") || !peAt || readAt<quint32>(image, *peAt) != 0x00004550u)
        return false;
    // The COFF header follows the 4-byte signature: the section count is at +6 and the optional
    // header size at +20. The section table begins after the 20-byte COFF header and the optional
    // header, hence +24.
    const auto sections = readAt<quint16>(image, *peAt + 6);
    const auto optionalSize = readAt<quint16>(image, *peAt + 20);
    if (!sections || !optionalSize)
        return false;
    const qsizetype table = qsizetype(*peAt) + 24 + *optionalSize;
    // Each section entry is 40 bytes, with SizeOfRawData at +16 and PointerToRawData at +20. Their
    // sum is taken in 64 bits, so two large 32-bit values cannot wrap around and pass.
    for (int i = 0; i < *sections; ++i) {
        const auto rawSize = readAt<quint32>(image, table + 40 * i + 16);
        const auto rawAt = readAt<quint32>(image, table + 40 * i + 20);
        if (!rawSize || !rawAt || qint64(*rawAt) + *rawSize > image.size())
            return false;
    }
    return true;
}

// Every segment and section with bytes in the file lies inside the image (64-bit ELF, as the
// kiosk is built).
bool wholeElf(QByteArrayView image)
{
    // The literal is split so that the hex escape does not take in the "E" that follows. The check
    // requires a full 64-byte header and class byte 2 (64-bit). Byte 5 being 1 selects
    // little-endian for every field read below; any other value selects big-endian.
    if (!image.startsWith("\x7f"
                          "ELF") ||
        image.size() < 64 || image[4] != 2)
        return false;
    const bool little = image[5] == 1;
    const auto phoff = readAt<quint64>(image, 0x20, little);
    const auto shoff = readAt<quint64>(image, 0x28, little);
    const auto phentsize = readAt<quint16>(image, 0x36, little);
    const auto phnum = readAt<quint16>(image, 0x38, little);
    const auto shentsize = readAt<quint16>(image, 0x3A, little);
    const auto shnum = readAt<quint16>(image, 0x3C, little);
    if (!phoff || !shoff || !phentsize || !phnum || !shentsize || !shnum)
        return false;
    // Tests offset + size <= image size without forming the sum. The subtraction runs only after
    // offset <= size is known, so 64-bit fields from the file cannot overflow it.
    const auto inside = [&image](quint64 offset, quint64 size) {
        return offset <= quint64(image.size()) && size <= quint64(image.size()) - offset;
    };
    if (!inside(*phoff, quint64(*phentsize) * *phnum) ||
        !inside(*shoff, quint64(*shentsize) * *shnum))
        return false;
    for (quint16 i = 0; i < *phnum; ++i) {
        const qsizetype at = qsizetype(*phoff + quint64(i) * *phentsize);
        const auto offset = readAt<quint64>(image, at + 8, little);
        const auto size = readAt<quint64>(image, at + 32, little);
        if (!offset || !size || !inside(*offset, *size))
            return false;
    }
    // A section of this type holds no bytes in the file, so its offset and size are not held
    // against the image.
    constexpr quint32 kNoBits = 8;
    for (quint16 i = 0; i < *shnum; ++i) {
        const qsizetype at = qsizetype(*shoff + quint64(i) * *shentsize);
        const auto type = readAt<quint32>(image, at + 4, little);
        const auto offset = readAt<quint64>(image, at + 24, little);
        const auto size = readAt<quint64>(image, at + 32, little);
        if (!type || !offset || !size || (*type != kNoBits && !inside(*offset, *size)))
            return false;
    }
    return true;
}

// Accepts only text that is wholly a dotted number once trimmed. "1.2beta" parses as 1.2 with
// suffix index 3 of 7 and is refused. Normalizing drops trailing zeros, so 1.2.0 equals 1.2.
std::optional<QVersionNumber> dottedNumber(const QString &text)
{
    const QString trimmed = text.trimmed();
    qsizetype suffix = 0;
    const QVersionNumber number = QVersionNumber::fromString(trimmed, &suffix);
    if (number.isNull() || suffix != trimmed.size())
        return std::nullopt;
    return number.normalized();
}

// Of the trusted keys, the one that signed `program`.
std::optional<UpdatePublicKey> signerOf(QByteArrayView program, const UpdateSignature &signature,
                                        const QList<UpdatePublicKey> &keys)
{
    for (const UpdatePublicKey &key : keys) {
        if (VerifyUpdateSignature(program, signature, key))
            return key;
    }
    return std::nullopt;
}

} // namespace

TrustedUpdateKeys ParseUpdateKeys(const QString &value)
{
    TrustedUpdateKeys trusted;
    // Keys count as required as soon as the value exists, even when nothing in it parses. A
    // malformed value therefore refuses every signed check. One bad part also clears the keys read
    // before it, so "validkey;xyz" yields no keys and the error text.
    trusted.required = true;
    const QStringList parts = value.split(u';', Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part.trimmed().isEmpty())
            continue;
        const std::optional<std::array<quint8, 32>> key = ParseHexKey(part);
        if (!key) {
            trusted.keys.clear();
            break;
        }
        trusted.keys.append(*key);
    }
    if (trusted.keys.isEmpty())
        trusted.error =
            QStringLiteral("Värdet %1 under HKEY_LOCAL_MACHINE\\%2 är felaktigt: det ska "
                           "bestå av nycklar på 64 hexadecimala tecken (0-9, A-F), "
                           "åtskilda av \";\".")
                .arg(kUpdateKeysValue, kCipherKeysPath);
    return trusted;
}

// With no value in the hive, required stays false and received files are taken unsigned.
TrustedUpdateKeys ReadTrustedUpdateKeys()
{
    const std::optional<QString> value = vn::platform::ReadHiveValue(
        vn::platform::Hive::LocalMachine, kCipherKeysPath, kUpdateKeysValue);
    return value ? ParseUpdateKeys(*value) : TrustedUpdateKeys{};
}

// Batch platforms expect PE and others ELF. The version record's ProductVersion must convert to
// exactly the offered number.
bool IsWholeExecutable(QByteArrayView image, qint64 versionNumber)
{
    const bool whole = vn::platform::RestartScript() == vn::platform::RestartScriptKind::Batch
                           ? wholePe(image)
                           : wholeElf(image);
    return whole && VersionNumberOf(ProductVersionOf(image)) == versionNumber;
}

QString ProductVersionOf(QByteArrayView image)
{
    const std::optional<VersionRecord> record = ReadVersionRecordFromImage(image);
    return record ? record->value(QStringLiteral("ProductVersion")) : QString();
}

// A candidate that is not a dotted number is never newer. An installed text that is not one, such
// as "unknown", counts as older than any valid candidate.
bool IsNewerVersion(const QString &candidate, const QString &installed)
{
    const std::optional<QVersionNumber> newer = dottedNumber(candidate);
    if (!newer)
        return false;
    const std::optional<QVersionNumber> older = dottedNumber(installed);
    return !older || QVersionNumber::compare(*newer, *older) > 0;
}

CheckedProgram CheckReceivedProgram(QByteArray file, const QString &name,
                                    const ProgramExpectation &expected)
{
    CheckedProgram checked;
    const SignedFileParts parts = SplitSignedFile(file);
    // The trailer is never part of the program, whether or not signatures are required.
    file.truncate(parts.programSize);
    checked.program = std::move(file);

    if (expected.trust.required) {
        if (parts.signature)
            checked.signer = signerOf(checked.program, *parts.signature, expected.trust.keys);
        if (!checked.signer) {
            checked.verdict = CheckedProgram::Verdict::NotSigned;
            checked.reason = QStringLiteral("Filen %1 är inte signerad av utgivaren.").arg(name);
            if (!expected.trust.error.isEmpty())
                checked.reason += u' ' + expected.trust.error;
            return checked;
        }
        // Only the signature that verified is kept, with its key, for RecheckWrittenProgram.
        // Without required keys both stay empty and the recheck skips verification.
        checked.signature = parts.signature;
    }
    if (!IsWholeExecutable(checked.program, expected.offeredVersion)) {
        checked.verdict = CheckedProgram::Verdict::NotWhole;
        checked.reason = QStringLiteral("Filen %1 är inte ett helt program av den version som "
                                        "uppdateringsservern erbjöd.")
                             .arg(name);
        return checked;
    }
    // A signed old version must not replace a newer one, whatever the server says.
    const QString version = ProductVersionOf(checked.program);
    // With no installed version text, the newer check is skipped altogether.
    if (!expected.installedVersion.isEmpty() &&
        !IsNewerVersion(version, expected.installedVersion)) {
        checked.verdict = CheckedProgram::Verdict::NotNewer;
        checked.reason = QStringLiteral("Versionen %1 av %2 är inte nyare än den installerade %3.")
                             .arg(version, name, expected.installedVersion);
        return checked;
    }
    checked.verdict = CheckedProgram::Verdict::Accepted;
    return checked;
}

bool RecheckWrittenProgram(const QString &path, const CheckedProgram &checked,
                           qint64 offeredVersion)
{
    // A program that was not accepted, or a file of another size, is refused before the file is
    // read whole. The byte comparison then catches any change made after writing.
    QFile file(path);
    if (!checked.accepted() || !file.open(QIODevice::ReadOnly) ||
        file.size() != checked.program.size())
        return false;
    const QByteArray written = file.readAll();
    if (written != checked.program)
        return false;
    if (checked.signature && checked.signer &&
        !VerifyUpdateSignature(written, *checked.signature, *checked.signer))
        return false;
    return IsWholeExecutable(written, offeredVersion);
}
