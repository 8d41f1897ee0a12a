// The COM wide string of the exports: length-prefixed UTF-16, allocated and freed as SysAllocString does.
#pragma once

#include <QString>

#include <cstdint>

namespace com {

// The COM wide string (BSTR): UTF-16 characters preceded by their length in
// bytes as a 32-bit unsigned value and followed by a NUL, the pointer
// addressing the first character. The characters may hold NULs of their own;
// the length prefix is what counts. A null BSTR is the empty text.
//
// Memory comes from the C runtime: the block starts 4 bytes before the
// pointer and is released with free() on that address, which is what
// SysFreeString does, so a host written in any language can free a BSTR
// the module hands out without calling back into the module.
using BSTR = char16_t *;

// A new BSTR with the NUL-terminated text; null for a null text, or when
// memory runs out.
BSTR SysAllocString(const char16_t *text);
// A new BSTR of `length` characters copied from `text`, or zero-filled
// when `text` is null; null when the length does not fit the 32-bit byte
// count or memory runs out.
BSTR SysAllocStringLen(const char16_t *text, std::uint32_t length);
// Releases a BSTR made by the functions above; null does nothing.
void SysFreeString(BSTR text);
// The number of characters (not counting the final NUL); 0 for null.
std::uint32_t SysStringLen(const char16_t *text);
// The number of bytes of the characters; 0 for null.
std::uint32_t SysStringByteLen(const char16_t *text);

// The BSTR's characters, NULs included; empty for null.
QString toQString(const char16_t *text);
// A new BSTR with the text's characters; null when memory runs out or the
// text is too long for the length prefix.
BSTR toBStr(const QString &text);

} // namespace com
