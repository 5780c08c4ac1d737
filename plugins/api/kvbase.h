#pragma once

// The binary ground both sides of the plug-in boundary share: identifiers, texts, the
// COM-like base interface. No Qt and no C++ library type crosses the boundary; the only
// allocator of texts is the one the host hands to the plug-in at creation.

#include <array>
#include <cstddef>
#include <cstdint>

namespace kv {

// An interface or plug-in identifier: 16 bytes in the in-memory order of a GUID (first three
// groups little-endian).
using KvGUID = std::array<std::uint8_t, 16>;

namespace detail {
constexpr std::uint8_t HexDigit(char c)
{
    return c >= '0' && c <= '9' ? std::uint8_t(c - '0')
           : c >= 'a' && c <= 'f' ? std::uint8_t(c - 'a' + 10)
           : c >= 'A' && c <= 'F' ? std::uint8_t(c - 'A' + 10)
                                  : throw "not a hexadecimal digit";
}
constexpr std::uint8_t HexByte(const char* text, std::size_t at)
{
    return std::uint8_t(HexDigit(text[at]) << 4 | HexDigit(text[at + 1]));
}
} // namespace detail

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (36 characters, no braces) as identifier bytes.
constexpr KvGUID MakeGUID(const char (&text)[37])
{
    // Offsets of each byte's two digits in the text, in memory order.
    constexpr std::size_t at[16] = {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34};
    KvGUID id{};
    for (std::size_t i = 0; i < 16; ++i)
        id[i] = detail::HexByte(text, at[i]);
    return id;
}

// Results of QueryInterface.
inline constexpr std::int32_t KV_S_OK = 0;
inline constexpr std::int32_t KV_E_NOINTERFACE = std::int32_t(0x80004002u);

// Booleans crossing the boundary: results are -1 or 0; any non-zero argument is true.
using KvBool = std::int32_t;
inline constexpr KvBool KvTrue = -1;
inline constexpr KvBool KvFalse = 0;

// A text: UTF-16 code units, terminated by a zero unit, with the length in bytes (without the
// terminator) as a 32-bit value right before the first unit. nullptr is the empty text.
using KvBSTR = char16_t*;

inline std::uint32_t KvBSTRByteLength(const char16_t* text)
{
    return text ? reinterpret_cast<const std::uint32_t*>(text)[-1] : 0;
}
inline std::uint32_t KvBSTRLength(const char16_t* text) { return KvBSTRByteLength(text) / 2; }

// The text allocator, made by the host and handed to every plug-in with its creation; either
// side may free or replace a text the other made.
struct TKvStringApi {
    // A new text of `length` units copied from `units` (zeros when `units` is nullptr).
    KvBSTR (*Alloc)(const char16_t* units, std::uint32_t length) noexcept;
    // Replaces *text by a new text of `length` units from `units`, freeing the old one; -1 on
    // success.
    KvBool (*ReAlloc)(KvBSTR* text, const char16_t* units, std::uint32_t length) noexcept;
    // Frees a text; nullptr is allowed.
    void (*Free)(KvBSTR text) noexcept;
};

// Operations are numbered from 1 after these three in every interface's table. No interface
// has a virtual destructor: an object is freed only by its own side.
class IUnknown {
public:
    static constexpr KvGUID IID = MakeGUID("00000000-0000-0000-C000-000000000046");
    virtual std::int32_t QueryInterface(const KvGUID* iid, void** out) noexcept = 0;
    virtual std::int32_t AddRef() noexcept = 0;
    virtual std::int32_t Release() noexcept = 0;

protected:
    ~IUnknown() = default;
};

} // namespace kv
