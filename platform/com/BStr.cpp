// BSTR allocation on the C runtime's heap, so that a host in any language can free what the module hands out.
#include "BStr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace com {

namespace {

constexpr std::size_t kPrefixBytes = sizeof(std::uint32_t);
// The byte count must fit the prefix.
constexpr std::uint32_t kMaxLength = std::numeric_limits<std::uint32_t>::max() / sizeof(char16_t);

unsigned char *blockOf(const char16_t *text)
{
    // Only the address is moved back to the prefix; the block is writable
    // because it came from SysAllocStringLen.
    return const_cast<unsigned char *>(reinterpret_cast<const unsigned char *>(text)) - kPrefixBytes;
}

} // namespace

BSTR SysAllocString(const char16_t *text)
{
    if (text == nullptr)
        return nullptr;
    std::size_t length = 0;
    while (text[length] != u'\0')
        ++length;
    // Checked before the cast, which would otherwise silently cut a longer length down to 32 bits.
    if (length > kMaxLength)
        return nullptr;
    return SysAllocStringLen(text, static_cast<std::uint32_t>(length));
}

BSTR SysAllocStringLen(const char16_t *text, std::uint32_t length)
{
    // The limit is 4294967295 / 2 = 2147483647 characters, so the multiplication below cannot
    // wrap.
    if (length > kMaxLength)
        return nullptr;
    const std::uint32_t bytes = length * static_cast<std::uint32_t>(sizeof(char16_t));
    // Prefix, characters and final NUL: "abc" takes 4 + 6 + 2 = 12 bytes, and the prefix holds 6.
    void *block = std::malloc(kPrefixBytes + std::size_t(bytes) + sizeof(char16_t));
    if (block == nullptr)
        return nullptr;
    auto *raw = static_cast<unsigned char *>(block);
    std::memcpy(raw, &bytes, kPrefixBytes);
    auto *chars = reinterpret_cast<char16_t *>(raw + kPrefixBytes);
    if (text != nullptr)
        std::memcpy(chars, text, bytes);
    else
        std::memset(chars, 0, bytes);
    chars[length] = u'\0';
    return chars;
}

void SysFreeString(BSTR text)
{
    if (text != nullptr)
        std::free(blockOf(text));
}

std::uint32_t SysStringByteLen(const char16_t *text)
{
    if (text == nullptr)
        return 0;
    std::uint32_t bytes = 0;
    // Copied bytewise, which avoids reading an integer through a character pointer.
    std::memcpy(&bytes, blockOf(text), kPrefixBytes);
    return bytes;
}

std::uint32_t SysStringLen(const char16_t *text)
{
    return SysStringByteLen(text) / static_cast<std::uint32_t>(sizeof(char16_t));
}

QString toQString(const char16_t *text)
{
    if (text == nullptr)
        return QString();
    return QString::fromUtf16(text, qsizetype(SysStringLen(text)));
}

BSTR toBStr(const QString &text)
{
    if (std::size_t(text.size()) > kMaxLength)
        return nullptr;
    // An empty text still gets a block, with length 0, so null here means failure.
    return SysAllocStringLen(reinterpret_cast<const char16_t *>(text.utf16()), static_cast<std::uint32_t>(text.size()));
}

} // namespace com
