#include "app/config/appcipher.h"

#include "app/config/blowfish.h"

#include <QMutex>
#include <QtEndian>

#include <memory>

namespace kv {

namespace {

// The one place the built-in key lives. Texts enciphered with it can only be read with a key
// whose first 56 characters are the same.
constexpr char kDefaultCipherKey[] =
    "7c3e9a1f5b2d84e06f19c7a3b5d2e8f40a6c1e9b3d7f2a5c8e0b4d6f1a3c5e7b";
static_assert(sizeof kDefaultCipherKey == 65);

struct CipherKey {
    QMutex lock;
    QString key = QString::fromLatin1(kDefaultCipherKey);
    QString suffix;
    // The key schedule is costly; it is made once per key (a cache index holds thousands of
    // lines).
    std::shared_ptr<const TBlowfish> cipher;
};

CipherKey& Key()
{
    static CipherKey key;
    return key;
}

std::shared_ptr<const TBlowfish> MakeCipher()
{
    CipherKey& k = Key();
    QMutexLocker lock(&k.lock);
    if (!k.cipher)
        k.cipher = std::make_shared<const TBlowfish>((k.key + k.suffix).toUtf8().left(TBlowfish::kMaxKeyBytes));
    return k.cipher;
}

[[noreturn]] void FailRead()
{
    throw EReadError("Ошибка чтения потока");
}

} // namespace

void SetAppCipherKey(const QString& key)
{
    QMutexLocker lock(&Key().lock);
    Key().key = key.isEmpty() ? QString::fromLatin1(kDefaultCipherKey) : key;
    Key().cipher.reset();
}

void SetAppCipherKeySuffix(const QString& suffix)
{
    QMutexLocker lock(&Key().lock);
    Key().suffix = suffix;
    Key().cipher.reset();
}

QString DefaultAppCipherKey()
{
    return QString::fromLatin1(kDefaultCipherKey);
}

QString EncryptAppString(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    QByteArray record(4, '\0');
    qToLittleEndian(std::int32_t(bytes.size()), record.data());
    record += bytes;
    return QString::fromLatin1(MakeCipher()->EncryptEcb(record).toBase64());
}

QString DecryptAppString(const QString& cipherText)
{
    const auto decoded = QByteArray::fromBase64Encoding(
        cipherText.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray& bytes = *decoded;
    if (!decoded || bytes.size() < 8 || bytes.size() % 8 != 0)
        FailRead();
    const QByteArray plain = MakeCipher()->DecryptEcb(bytes);
    const auto length = qFromLittleEndian<std::int32_t>(plain.constData());
    if (length <= 0)
        return QString();
    if (length > plain.size() - 4)
        FailRead();
    return QString::fromUtf8(plain.constData() + 4, length);
}

} // namespace kv
