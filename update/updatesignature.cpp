/*
 * Signs and verifies program files with libsodium's Ed25519 detached signatures, and splits or
 * builds the trailer that carries the signature after the program bytes. Each function that calls
 * libsodium checks sodiumReady first. If the library fails to start, verifying returns false,
 * signing and key derivation return value-initialised arrays, and seed creation returns nothing.
 * Keys travel as text through ParseHexKey and HexKey.
 */
#include "update/updatesignature.h"

#include <cctype>
#include <cstring>
#include <sodium.h>

namespace {

bool sodiumReady()
{
    // Safe to call again and from any thread; 1 means "already initialised".
    static const bool ready = sodium_init() >= 0;
    return ready;
}

const unsigned char *bytesOf(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char *>(view.data());
}

// The secret key libsodium signs with: the seed followed by its public key.
std::array<unsigned char, crypto_sign_SECRETKEYBYTES> expanded(const UpdateSecretSeed &seed,
                                                               UpdatePublicKey *publicKey)
{
    // libsodium's secret key is 64 bytes, the seed followed by the public key; each caller wipes
    // it with sodium_memzero once it is used.
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret{};
    UpdatePublicKey key{};
    crypto_sign_seed_keypair(key.data(), secret.data(), seed.data());
    if (publicKey)
        *publicKey = key;
    return secret;
}

static_assert(crypto_sign_BYTES == std::tuple_size_v<UpdateSignature>);
static_assert(crypto_sign_PUBLICKEYBYTES == std::tuple_size_v<UpdatePublicKey>);
static_assert(crypto_sign_SEEDBYTES == std::tuple_size_v<UpdateSecretSeed>);

} // namespace

SignedFileParts SplitSignedFile(QByteArrayView file)
{
    // A file shorter than the 80-byte trailer, or one not ending in the mark, is all program with
    // no signature.
    if (file.size() < kSignatureTrailerSize ||
        !file.endsWith(QByteArrayView(kSignatureMark, kSignatureMarkSize)))
        return {file.size(), std::nullopt};
    SignedFileParts parts;
    // For a 1000-byte signed file, the program is bytes 0 to 919, the signature is bytes 920 to
    // 983, and the 16-byte mark follows.
    parts.programSize = file.size() - kSignatureTrailerSize;
    UpdateSignature signature{};
    std::memcpy(signature.data(), file.data() + parts.programSize, signature.size());
    parts.signature = signature;
    return parts;
}

QByteArray SignedFile(QByteArrayView program, const UpdateSignature &signature)
{
    QByteArray file;
    file.reserve(program.size() + kSignatureTrailerSize);
    file.append(program);
    file.append(reinterpret_cast<const char *>(signature.data()), qsizetype(signature.size()));
    file.append(kSignatureMark, kSignatureMarkSize);
    return file;
}

bool VerifyUpdateSignature(QByteArrayView program, const UpdateSignature &signature,
                           const UpdatePublicKey &key)
{
    // crypto_sign_verify_detached returns 0 only for a valid signature of exactly these bytes
    // under this key.
    return sodiumReady() && crypto_sign_verify_detached(
                                signature.data(), bytesOf(program),
                                static_cast<unsigned long long>(program.size()), key.data()) == 0;
}

UpdateSignature SignUpdate(QByteArrayView program, const UpdateSecretSeed &seed)
{
    UpdateSignature signature{};
    if (!sodiumReady())
        return signature;
    auto secret = expanded(seed, nullptr);
    crypto_sign_detached(signature.data(), nullptr, bytesOf(program),
                         static_cast<unsigned long long>(program.size()), secret.data());
    sodium_memzero(secret.data(), secret.size());
    return signature;
}

UpdatePublicKey PublicKeyOf(const UpdateSecretSeed &seed)
{
    UpdatePublicKey key{};
    if (!sodiumReady())
        return key;
    auto secret = expanded(seed, &key);
    sodium_memzero(secret.data(), secret.size());
    return key;
}

std::optional<UpdateSecretSeed> NewUpdateSecretSeed()
{
    if (!sodiumReady())
        return std::nullopt;
    UpdateSecretSeed seed{};
    randombytes_buf(seed.data(), seed.size());
    return seed;
}

std::optional<std::array<quint8, 32>> ParseHexKey(const QString &text)
{
    const QByteArray hex = text.trimmed().toLatin1();
    // Exactly 64 characters are needed after trimming. A non-Latin-1 character becomes '?' in
    // toLatin1 and fails the digit check, so fromHex here always yields 32 bytes.
    if (hex.size() != 64)
        return std::nullopt;
    for (const char c : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    const QByteArray bytes = QByteArray::fromHex(hex);
    std::array<quint8, 32> key{};
    std::memcpy(key.data(), bytes.constData(), key.size());
    return key;
}

QString HexKey(const std::array<quint8, 32> &key)
{
    // Produces 64 lower-case hex digits, which ParseHexKey reads back.
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(key.data()), qsizetype(key.size())).toHex());
}
