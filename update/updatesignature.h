#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <optional>

// Ed25519 signatures (RFC 8032, pure) of the program files the publisher hands the update
// server. The server only passes bytes on, so the signature travels at the end of the file:
// signed file = program bytes, the 64-byte signature of those bytes, the 16-byte mark.

using UpdatePublicKey = std::array<quint8, 32>;
using UpdateSecretSeed = std::array<quint8, 32>;
using UpdateSignature = std::array<quint8, 64>;

// The mark that ends a signed file.
inline constexpr char kSignatureMark[] = "~VN-ED25519-SIG~";
inline constexpr qsizetype kSignatureMarkSize = sizeof(kSignatureMark) - 1;
inline constexpr qsizetype kSignatureTrailerSize =
    qsizetype(std::tuple_size_v<UpdateSignature>) + kSignatureMarkSize;

// A received file taken apart: the program and, when the file ends in the mark, its signature.
struct SignedFileParts
{
    qsizetype programSize = 0;
    std::optional<UpdateSignature> signature;
};
SignedFileParts SplitSignedFile(QByteArrayView file);
// The program with its signature trailer.
QByteArray SignedFile(QByteArrayView program, const UpdateSignature &signature);

bool VerifyUpdateSignature(QByteArrayView program, const UpdateSignature &signature,
                           const UpdatePublicKey &key);
UpdateSignature SignUpdate(QByteArrayView program, const UpdateSecretSeed &seed);
UpdatePublicKey PublicKeyOf(const UpdateSecretSeed &seed);
// A new random secret key; nothing when the system gives no randomness.
std::optional<UpdateSecretSeed> NewUpdateSecretSeed();

// Keys as text: 64 hexadecimal digits (blanks around them allowed).
std::optional<std::array<quint8, 32>> ParseHexKey(const QString &text);
QString HexKey(const std::array<quint8, 32> &key);
