#pragma once

// Enciphered settings, plug-in options and cache-index lines: a text becomes Base64 of the
// Blowfish encipherment (block by block, little-endian words, last block zero-filled) of its
// byte length (32-bit little-endian) followed by its UTF-8 bytes.
//
// The key text is the cipher key (config.def key "cipher_key", the built-in default when
// absent) followed by the key suffix; only its first 56 bytes key the cipher.

#include <QString>

#include <stdexcept>

namespace kv {

// The config.def key that names the cipher key.
inline constexpr char kCipherKeySetting[] = "cipher_key";

// A cipher text that is no Base64 of whole blocks or whose record runs past its bytes.
class EReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QString EncryptAppString(const QString& text);
// Raises EReadError for a malformed or truncated cipher text. A text enciphered with another
// key comes back as garbage or raises.
QString DecryptAppString(const QString& cipherText);

// Called by start-up after reading config.def; an empty key restores the built-in default.
void SetAppCipherKey(const QString& key);
// Set by the settings store when it starts, emptied when it ends.
void SetAppCipherKeySuffix(const QString& suffix);
// The built-in key: 64 lower-case hexadecimal characters.
QString DefaultAppCipherKey();

} // namespace kv
