/*
 * Implements the text allocator shared with plug-ins, and builds the conversions to and from
 * QString on it. A text pointer addresses the first unit, with its byte length stored just before
 * it, so texts must be freed through this allocator. The error helpers turn a caught exception
 * into text and record it without throwing.
 */
#include "plugins/host/hostcom.h"

#include "app/data/unativesql.h"
#include "app/routines.h"
#include "app/sheet/uspreadsheet.h"
#include "plugins/host/pluginmanager.h"

#include <QUuid>

#include <cstdlib>
#include <cstring>

namespace kv {

namespace {

KvBSTR AllocText(const char16_t* units, std::uint32_t length) noexcept
{
    // For "abc" this is 4 bytes of length, 6 of text and 2 for the closing zero: 12 in all, with 6
    // stored as the length.
    auto* block = static_cast<std::uint32_t*>(std::malloc(sizeof(std::uint32_t) + (std::size_t(length) + 1) * 2));
    if (!block)
        return nullptr;
    block[0] = length * 2;
    auto* text = reinterpret_cast<char16_t*>(block + 1);
    if (units)
        std::memcpy(text, units, std::size_t(length) * 2);
    else
        std::memset(text, 0, std::size_t(length) * 2);
    text[length] = 0;
    return text;
}

void FreeText(KvBSTR text) noexcept
{
    if (text)
        std::free(reinterpret_cast<std::uint32_t*>(text) - 1);
}

KvBool ReAllocText(KvBSTR* target, const char16_t* units, std::uint32_t length) noexcept
{
    if (!target)
        return KvFalse;
    // The new text is made before the old one is freed, so units may point into the old text, and
    // a failed allocation leaves the target unchanged.
    KvBSTR made = AllocText(units, length);
    if (!made)
        return KvFalse;
    FreeText(*target);
    *target = made;
    return KvTrue;
}

const TKvStringApi kStringApi{&AllocText, &ReAllocText, &FreeText};

QUuid ToUuid(const KvGUID& id)
{
    // The first three fields are stored low byte first: bytes 33 22 11 00 give 0x00112233.
    const uint d1 = uint(id[0]) | uint(id[1]) << 8 | uint(id[2]) << 16 | uint(id[3]) << 24;
    const ushort d2 = ushort(id[4] | id[5] << 8);
    const ushort d3 = ushort(id[6] | id[7] << 8);
    return QUuid(d1, d2, d3, id[8], id[9], id[10], id[11], id[12], id[13], id[14], id[15]);
}

} // namespace

const TKvStringApi& HostStringApi() { return kStringApi; }

QString FromKv(const char16_t* text)
{
    // Passing the length keeps zero units inside the text.
    return text ? QString::fromUtf16(text, qsizetype(KvBSTRLength(text))) : QString();
}

KvBSTR ToKv(const QString& text)
{
    return AllocText(reinterpret_cast<const char16_t*>(text.utf16()), std::uint32_t(text.size()));
}

void SetKv(KvBSTR* target, const QString& text)
{
    if (target)
        ReAllocText(target, reinterpret_cast<const char16_t*>(text.utf16()), std::uint32_t(text.size()));
}

QString GUIDToBracedText(const KvGUID& id) { return ToUuid(id).toString(QUuid::WithBraces).toUpper(); }

QString GUIDToPlainText(const KvGUID& id) { return GuidToText(ToUuid(id)); }

bool IsNullGUID(const KvGUID& id)
{
    for (auto b : id)
        if (b)
            return false;
    return true;
}

QString CurrentExceptionText()
{
    try {
        // Rethrowing needs an exception in flight; without one the program terminates.
        throw;
    } catch (const EDatabaseError& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown exception");
    }
}

void RecordPluginError(TPlugin* plugin, const QString& text) noexcept
{
    // HostGuard calls this from its own catch block, where an escaping exception would end the
    // program.
    try {
        if (plugin)
            plugin->RecordError(text);
    } catch (...) {
    }
}

} // namespace kv
