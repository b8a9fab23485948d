#pragma once

/** True when the bytes, up to the first zero byte or the end, are well-formed
    UTF-8: every sequence complete, continuation bytes where they belong, no
    overlong forms, surrogates or code points beyond U+10FFFF.

    Saved states are checked with this before JUCE decodes them: its own
    check lets some malformed sequences through, and its decoder can then
    read past the end of the text.
*/
bool isWellFormedUtf8 (const char* text, int numBytes) noexcept;

/** The length of the well-formed UTF-8 sequence the bytes start with (1 for
    ASCII), or 0 if they start with none; at most `available` bytes are read.
*/
int utf8SequenceLength (const unsigned char* bytes, int available) noexcept;
