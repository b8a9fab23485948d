/*
 * Walks text sequence by sequence: the lead byte sets the length and first bits, each continuation
 * byte adds six, and the finished code point is range-checked.
 */
#include "plugin/Utf8.h"

#include <cstdint>

int utf8SequenceLength (const unsigned char* bytes, int available) noexcept
{
    if (available <= 0)
        return 0;

    const unsigned lead = bytes[0];

    if (lead < 0x80)
        return 1;

    int extra;
    std::uint32_t codePoint;

    // C0 and C1 could only start overlong two-byte forms, so beginning at C2 spares the final
    // check that case.
    if (lead >= 0xC2 && lead <= 0xDF)
    {
        extra = 1;
        codePoint = lead & 0x1Fu;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        extra = 2;
        codePoint = lead & 0x0Fu;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        extra = 3;
        codePoint = lead & 0x07u;
    }
    else
    {
        return 0;
    }

    if (available <= extra)
        return 0;

    for (int k = 1; k <= extra; ++k)
    {
        const unsigned next = bytes[k];

        if ((next & 0xC0u) != 0x80u)
            return 0;

        // For E2 82 AC, codePoint goes 0x2, 0x82, 0x20AC.
        codePoint = (codePoint << 6) | (next & 0x3Fu);
    }

    if ((extra == 2 && (codePoint < 0x800 || (codePoint >= 0xD800 && codePoint <= 0xDFFF)))
        || (extra == 3 && (codePoint < 0x10000 || codePoint > 0x10FFFF)))
        return 0;

    return extra + 1;
}

bool isWellFormedUtf8 (const char* text, int numBytes) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);

    for (int i = 0; i < numBytes;)
    {
        if (bytes[i] == 0)
            return true;

        const int length = utf8SequenceLength (bytes + i, numBytes - i);

        if (length == 0)
            return false;

        // A nonzero length never exceeds the bytes left, so i cannot pass numBytes.
        i += length;
    }

    return true;
}
