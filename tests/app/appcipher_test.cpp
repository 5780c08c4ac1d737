// The string cipher: the Blowfish core against the published vectors, the stored record's
// sizes and bytes, and cipher texts that are damaged.

#include "app/config/appcipher.h"
#include "app/config/blowfish.h"

#include <gtest/gtest.h>

#include <QtEndian>

using namespace kv;

namespace {

// The published vectors number the block's bytes big-endian; our buffers hold little-endian
// words, so each 4-byte group is turned round on the way in and out.
QByteArray SwapWords(QByteArray bytes)
{
    // The bound leaves a tail of one to three bytes untouched. 0123456789abcdef becomes
    // 67452301efcdab89, and a second pass restores it, so the same helper serves both directions.
    for (qsizetype at = 0; at + 4 <= bytes.size(); at += 4)
        std::reverse(bytes.begin() + at, bytes.begin() + at + 4);
    return bytes;
}

TEST(Blowfish, PublishedVectors)
{
    // The keys also vary in length: most have 8 bytes, one has a single byte and one has 24.
    const struct {
        const char* key;
        const char* plain;
        const char* cipher;
    } vectors[] = {
        {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
        {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
        {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
        {"1111111111111111", "1111111111111111", "2466dd878b963c9d"},
        {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
        {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
        {"f0", "fedcba9876543210", "f9ad597c49db005e"},
        {"f0e1d2c3b4a5968778695a4b3c2d1e0f0011223344556677", "fedcba9876543210", "05044b62fa52d080"},
    };
    for (const auto& v : vectors) {
        // The key goes in as published; turning round applies to the blocks alone.
        const TBlowfish cipher(QByteArray::fromHex(v.key));
        const QByteArray plain = SwapWords(QByteArray::fromHex(v.plain));
        const QByteArray enciphered = cipher.EncryptEcb(plain);
        EXPECT_EQ(SwapWords(enciphered).toHex(), QByteArray(v.cipher)) << v.key;
        // Deciphering takes the cipher's own output, not the turned one, so both sides of this
        // comparison are in the buffer's word order.
        EXPECT_EQ(cipher.DecryptEcb(enciphered), plain) << v.key;
    }
}

TEST(Blowfish, KeyBeyond56BytesTakesNoPart)
{
    QByteArray key56;
    for (int i = 1; i <= 56; ++i)
        key56 += char(i);
    const QByteArray block = SwapWords(QByteArray::fromHex("0123456789abcdef"));
    const QByteArray expected = QByteArray::fromHex("d08f329bfcfd1564");
    EXPECT_EQ(SwapWords(TBlowfish(key56).EncryptEcb(block)), expected);
    // This key has 61 bytes. Getting the same block as with 56 shows that the surplus is ignored
    // rather than refused or folded in.
    EXPECT_EQ(SwapWords(TBlowfish(key56 + "extra").EncryptEcb(block)), expected);
    EXPECT_THROW(TBlowfish{QByteArray()}, std::invalid_argument);
    // Seven bytes do not make a whole 8-byte block, so this has to throw instead of dropping or
    // padding the tail.
    EXPECT_THROW(TBlowfish("k").DecryptEcb(QByteArray(7, 'x')), std::invalid_argument);
}

class AppCipherTest : public ::testing::Test {
protected:
    // The key and suffix are set through free functions and outlive a test object, so each test
    // must hand them back. A null key selects the built-in one again; without this, a later test's
    // pinned values would depend on the order of running.
    void TearDown() override
    {
        SetAppCipherKey(QString());
        SetAppCipherKeySuffix(QString());
    }
};

TEST_F(AppCipherTest, RecordSizesAndBytes)
{
    EXPECT_EQ(DefaultAppCipherKey().size(), 64);
    const struct {
        QString text;
        int base64Length;
    } sizes[] = {{"", 12}, {"abcd", 12}, {"abcde", 24}, {"Пароль1", 32}, {QString(100, u'я'), 280}};
    // The record is a 4-byte length plus the UTF-8 bytes, rounded up to whole 8-byte blocks and
    // then put in Base64. "Пароль1" has 13 bytes: 17 with the length, 24 in blocks, 32 characters.
    // A hundred "я" have 200 bytes: 204, then 208, then 280.
    for (const auto& s : sizes) {
        const QString enciphered = EncryptAppString(s.text);
        EXPECT_EQ(enciphered.size(), s.base64Length) << s.text.toStdString();
        EXPECT_EQ(DecryptAppString(enciphered), s.text);
    }
    // Pinned values: texts stored by earlier runs must keep deciphering.
    EXPECT_EQ(EncryptAppString(""), "U+7U2gWH0A4=");
    // A changed key, padding or byte order could still pass the round trips above, since both
    // directions would change together; the fixed texts catch it.
    EXPECT_EQ(EncryptAppString("test"), "e0QvP0VifOM=");
    EXPECT_EQ(EncryptAppString("Пароль123"), "5JVwyfZw9bJ4i+Qi8w+3d1G4nFssomgv");
}

TEST_F(AppCipherTest, CyrillicLengthIsInBytes)
{
    const QString text = QStringLiteral("Абвгдежзий"); // 10 letters, 20 bytes
    const QString enciphered = EncryptAppString(text);
    EXPECT_EQ(enciphered.size(), 32);
    QByteArray key = DefaultAppCipherKey().toUtf8().left(56);
    // Opening the record with the bare cipher shows the length field, which DecryptAppString does
    // not return.
    const QByteArray plain = TBlowfish(key).DecryptEcb(QByteArray::fromBase64(enciphered.toLatin1()));
    EXPECT_EQ(qFromLittleEndian<std::int32_t>(plain.constData()), 20);
    EXPECT_EQ(DecryptAppString(enciphered), text);
}

TEST_F(AppCipherTest, KeyComesFromSettingAndOnly56BytesCount)
{
    const QString stored = EncryptAppString("секрет");
    SetAppCipherKeySuffix("abcdefghijk"); // the built-in key already fills 56 bytes
    EXPECT_EQ(EncryptAppString("секрет"), stored);

    // This key has 21 bytes, well under 56. The suffix set above stays in force, so the two calls
    // that follow still work under one and the same setting.
    SetAppCipherKey("другой ключ");
    const QString other = EncryptAppString("секрет");
    EXPECT_NE(other, stored);
    EXPECT_EQ(DecryptAppString(other), "секрет");
    // Under the wrong key the length field comes out arbitrary. Too large a value raises, while
    // another may give some different text, so both outcomes pass and only the original text
    // fails.
    try {
        EXPECT_NE(DecryptAppString(stored), "секрет");
    } catch (const EReadError&) {
    }

    SetAppCipherKey(QString()); // absent: the built-in key again
    EXPECT_EQ(DecryptAppString(stored), "секрет");
}

TEST_F(AppCipherTest, DamagedCipherTextsRaise)
{
    const QString good = EncryptAppString("abcdefghijklmnop"); // 20 bytes: 3 blocks
    ASSERT_EQ(good.size(), 32);
    // A record whose length field asks for more bytes than follow.
    QByteArray record(8, '\0');
    // The field claims 2147483632 bytes where four follow. The record is enciphered with the
    // built-in key, so it deciphers properly and the length check is what must refuse it.
    qToLittleEndian(std::int32_t(0x7FFFFFF0), record.data());
    const QByteArray key = DefaultAppCipherKey().toUtf8().left(56);
    const QString huge = QString::fromLatin1(TBlowfish(key).EncryptEcb(record).toBase64());

    // The cases fail at different stages. "AAAA" decodes to 3 bytes, and the two cuts of the good
    // text to 12 and 15, none of them whole blocks. The "@" and Cyrillic texts are outside the
    // Base64 alphabet, and the text ending in a line break is the valid record of the empty text
    // with one character too many.
    for (const QString& bad : {QString(), QStringLiteral("AAAA"), good.left(16), good.left(20),
                               QStringLiteral("@@@@@@@@@@@@"), QStringLiteral("U+7U2gWH0A4=\n"),
                               QStringLiteral("Пароль"), huge})
        EXPECT_THROW(DecryptAppString(bad), EReadError) << bad.toStdString();

    // A negative length reads as the empty text.
    qToLittleEndian(std::int32_t(-5), record.data());
    EXPECT_EQ(DecryptAppString(QString::fromLatin1(TBlowfish(key).EncryptEcb(record).toBase64())),
              QString());
}

} // namespace
