#pragma once

// The Blowfish block cipher (64-bit blocks, keys of 1 to 56 bytes) and its block-by-block
// (ECB) use over byte buffers in which each block is read as two little-endian 32-bit words,
// the form the program's stored enciphered texts have.

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

namespace kv {

class TBlowfish {
public:
    // Key bytes beyond the 56th take no part; an empty key raises std::invalid_argument.
    explicit TBlowfish(QByteArrayView key);

    void EncryptBlock(std::uint32_t& left, std::uint32_t& right) const;
    void DecryptBlock(std::uint32_t& left, std::uint32_t& right) const;

    // Enciphers `data` block by block, the last block filled up with zero bytes.
    QByteArray EncryptEcb(QByteArrayView data) const;
    // Deciphers whole blocks; the size must be a multiple of 8 (std::invalid_argument else).
    QByteArray DecryptEcb(QByteArrayView data) const;

    static constexpr int kMaxKeyBytes = 56;

private:
    using BlockOperation = void (TBlowfish::*)(std::uint32_t&, std::uint32_t&) const;
    void ApplyEcb(QByteArray& data, BlockOperation operation) const;
    std::uint32_t F(std::uint32_t x) const;

    std::uint32_t m_p[18];
    std::uint32_t m_s[4][256];
};

} // namespace kv
