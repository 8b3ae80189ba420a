/*
 * Holds the suite's two cipher keys process-wide and lets an installation replace the built-in
 * ones. A single KeysInUse, created on first use inside keysInUse(), carries both keys and the
 * rich-text cipher built from one of them, and the accessors return references into it.
 * ParseCipherKey turns 32 hex digits into a key, ReadConfiguredCipherKey reads and parses one
 * value from the machine hive, and LoadInstallationCipherKeys reads both values before changing
 * anything, so a malformed value leaves the keys in use as they were.
 */
#include "toolkit/cipherkeys.h"

#include "platform/hivestore.h"

#include <QStringList>

namespace {

// Two hex digits per byte, so 32 digits make the 16-byte key.
constexpr qsizetype kKeyHexDigits = 32;

// richText is declared before richTextCipher, so it is already set when the cipher is constructed
// from it.
struct KeysInUse
{
    TextCipher::Key credential = BuiltInCredentialKey();
    TextCipher::Key richText = BuiltInRichTextKey();
    TextCipher richTextCipher{richText};
};

KeysInUse &keysInUse()
{
    // Created on the first call of any accessor or setter, so the built-in keys are in place
    // before anything asks.
    static KeysInUse keys;
    return keys;
}

} // namespace

TextCipher::Key BuiltInCredentialKey()
{
    TextCipher::Key k;
    k[0] = 0x56;
    k[1] = 0x9E;
    k[2] = 0x31;
    k[3] = 0xC4;
    k[4] = 0x7A;
    k[5] = 0x0D;
    k[6] = 0xE8;
    k[7] = 0x52;
    k[8] = 0xB3;
    k[9] = 0x16;
    k[10] = 0x6F;
    k[11] = 0xA9;
    k[12] = 0x24;
    k[13] = 0xD7;
    k[14] = 0x8B;
    k[15] = 0x40;
    return k;
}

TextCipher::Key BuiltInRichTextKey()
{
    TextCipher::Key k;
    k[0] = 0xE1;
    k[1] = 0x4B;
    k[2] = 0x92;
    k[3] = 0x07;
    k[4] = 0x6C;
    k[5] = 0xD5;
    k[6] = 0x38;
    k[7] = 0xAF;
    k[8] = 0x13;
    k[9] = 0x7E;
    k[10] = 0xC0;
    k[11] = 0x59;
    k[12] = 0xA4;
    k[13] = 0x2D;
    k[14] = 0xF6;
    k[15] = 0x81;
    return k;
}

// The reference stays valid, but its contents change with SetCipherKeys.
const TextCipher::Key &CredentialKey()
{
    return keysInUse().credential;
}

const TextCipher::Key &RichTextKey()
{
    return keysInUse().richText;
}

const TextCipher &RichTextCipher()
{
    return keysInUse().richTextCipher;
}

void SetCipherKeys(const TextCipher::Key &credential, const TextCipher::Key &richText)
{
    KeysInUse &keys = keysInUse();
    keys.credential = credential;
    // The cipher is re-keyed only when the rich-text key really changes; the credential key is
    // just a value and is always overwritten.
    if (keys.richText != richText) {
        keys.richText = richText;
        keys.richTextCipher.SetKey(richText);
    }
}

std::optional<TextCipher::Key> ParseCipherKey(const QString &text)
{
    // Blanks around the digits are allowed, so " 00…0 " with 32 digits still parses; 31 or 33
    // digits after trimming give nothing.
    const QString hex = text.trimmed();
    if (hex.size() != kKeyHexDigits)
        return std::nullopt;
    const auto digitOf = [](char16_t c) {
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
        return -1;
    };
    // Zero-initialized so the shifting below starts from empty bytes.
    TextCipher::Key key{};
    for (qsizetype i = 0; i < kKeyHexDigits; ++i) {
        const int digit = digitOf(hex.at(i).unicode());
        if (digit < 0)
            return std::nullopt;
        // Digits i and i+1 (i even) share byte i/2: "A3" gives 0x0A after 'A', then 0x0A << 4 | 3
        // = 0xA3.
        quint8 &byte = key[size_t(i / 2)];
        byte = quint8(byte << 4 | digit);
    }
    return key;
}

// Three outcomes: nothing set gives an empty result, a good value gives the key, a bad value gives
// only the Swedish error text.
ConfiguredCipherKey ReadConfiguredCipherKey(const QString &valueName)
{
    const std::optional<QString> value =
        vn::platform::ReadHiveValue(vn::platform::Hive::LocalMachine, kCipherKeysPath, valueName);
    if (!value)
        return {};
    if (const std::optional<TextCipher::Key> key = ParseCipherKey(*value))
        return {key, {}};
    return {std::nullopt,
            QStringLiteral("Krypteringsnyckeln %1 under HKEY_LOCAL_MACHINE\\%2 är felaktig: den ska "
                           "bestå av 32 hexadecimala tecken (0-9, A-F).")
                .arg(valueName, kCipherKeysPath)};
}

bool LoadInstallationCipherKeys(QString *error)
{
    const ConfiguredCipherKey credential = ReadConfiguredCipherKey(kCredentialKeyValue);
    const ConfiguredCipherKey richText = ReadConfiguredCipherKey(kRichTextKeyValue);
    QStringList problems;
    // Both values are checked before either is applied, so one bad key stops both.
    for (const ConfiguredCipherKey *key : {&credential, &richText}) {
        if (!key->error.isEmpty())
            problems.append(key->error);
    }
    if (!problems.isEmpty()) {
        // The problems are joined with '\r', then a blank line and the closing advice; a null
        // error pointer just skips the text.
        if (error)
            *error = problems.join(u'\r')
                     + QStringLiteral("\r\rProgrammet kan inte starta: med fel nyckel går varken "
                                      "den lagrade inloggningen eller signerade dokument att läsa. "
                                      "Rätta värdet eller ta bort det.");
        return false;
    }
    // A value the installation leaves unset falls back to its built-in key.
    SetCipherKeys(credential.key.value_or(BuiltInCredentialKey()),
                  richText.key.value_or(BuiltInRichTextKey()));
    return true;
}
