#pragma once

#include "toolkit/textcipher.h"

#include <QString>

#include <optional>

// The suite's two cipher keys. Every program that shares the journal database must use the
// same ones, so a clinic's installation supplies its own in the machine hive; the built-in
// keys serve the demo and the tests.

// Where an installation keeps its keys: one key for the whole suite, not per installation, and
// only in the machine hive, which a user cannot change. Each value holds 32 hexadecimal digits.
inline const QString kCipherKeysPath = QStringLiteral("SOFTWARE\\Vennic\\Nycklar");
inline const QString kCredentialKeyValue = QStringLiteral("CredentialKey");
inline const QString kRichTextKeyValue = QStringLiteral("RichTextKey");

// The keys in use: the built-in ones until SetCipherKeys or LoadInstallationCipherKeys.
const TextCipher::Key &CredentialKey();
const TextCipher::Key &RichTextKey();
// The cipher of the stored rich-text documents, with RichTextKey().
const TextCipher &RichTextCipher();
void SetCipherKeys(const TextCipher::Key &credential, const TextCipher::Key &richText);

// The keys the program carries, assembled at run time rather than kept as one constant.
TextCipher::Key BuiltInCredentialKey();
TextCipher::Key BuiltInRichTextKey();

// 32 hexadecimal digits (blanks around them allowed); nothing for anything else.
std::optional<TextCipher::Key> ParseCipherKey(const QString &text);

// One configured key: the key, or an error text for a value that is set but malformed, or
// neither when the installation does not set it.
struct ConfiguredCipherKey
{
    std::optional<TextCipher::Key> key;
    QString error;
};
ConfiguredCipherKey ReadConfiguredCipherKey(const QString &valueName);

// Puts the installation's keys in use, the built-in one for a key it does not set. False, with
// the Swedish message in `error` and the keys in use unchanged, when a configured key is
// malformed: documents written with a guessed key could not be read by the other programs.
bool LoadInstallationCipherKeys(QString *error);
