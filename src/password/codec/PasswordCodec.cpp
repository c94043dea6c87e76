/*
 * Turns a password into hexadecimal text and back. Encoding puts a check byte before the password,
 * scrambles both with a fixed key, appends a check byte, scrambles again with a one-byte salt and
 * appends a last byte that carries the salt. Decoding peels these layers off in reverse order and
 * gives nothing as soon as a check byte disagrees. A password of n bytes becomes 2 * (n + 3)
 * digits.
 */
#include "password/codec/PasswordCodec.h"

#include "platform/base/Numbers.h"
#include "platform/base/Random.h"

namespace amorella {

namespace {

// Encoding and decoding must share this key; texts stored under another one no longer yield their
// password.
const std::string ScrambleKey = "Quillmere";

unsigned CodeOf(char c)
{
    // char may be signed; without the inner cast a byte such as 0xE9 could widen to a huge
    // unsigned value.
    return static_cast<unsigned char>(c);
}

char CharOf(unsigned code)
{
    return static_cast<char>(static_cast<unsigned char>(code & 0xFFu));
}

std::string SaltText(unsigned r)
{
    return std::string(10, CharOf(r));
}

// -1 when c is not a hexadecimal digit.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Walks the key alongside the text; sign +1 scrambles, -1 undoes it.
std::string Shift(const std::string &text, const std::string &key, int sign)
{
    // The key's own check byte is added to every key character. An empty key gives 0 for both and
    // leaves the text unchanged.
    const unsigned k = CheckByte(key);
    std::string out(text.size(), '\0');
    std::size_t pos = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned keyCode = key.empty() ? 0u : CodeOf(key[pos]);
        const unsigned delta = (keyCode + k) & 0xFFu;
        // Adding 256 - delta is the subtraction with 256 added while negative.
        const unsigned code = sign > 0 ? CodeOf(text[i]) + delta : CodeOf(text[i]) + 256u - delta;
        out[i] = CharOf(code);
        if (!key.empty() && ++pos == key.size())
            pos = 0;
    }
    return out;
}

} // namespace

uint8_t CheckByte(const std::string &text)
{
    unsigned total = 0;
    for (std::size_t index = 0; index < text.size(); ++index) {
        // Weights 1..7 by position and the position itself, so that swapped characters
        // and shifted runs change the result.
        const std::size_t i = index + 1;
        // For "AB" the total is 65 * 1 + 1 = 66, then 66 + 66 * 2 + 2 = 200; "BA" gives 199.
        const unsigned weight = static_cast<unsigned>((i - 1) % 7 + 1);
        const unsigned place = static_cast<unsigned>(i % 256);
        total = (total + CodeOf(text[index]) * weight + place) % 256u;
    }
    return static_cast<uint8_t>(total);
}

std::string ScrambleText(const std::string &text, const std::string &key)
{
    return Shift(text, key, +1);
}

std::string UnscrambleText(const std::string &text, const std::string &key)
{
    return Shift(text, key, -1);
}

std::string HexEncode(const std::string &text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        out += digits[CodeOf(c) >> 4];
        out += digits[CodeOf(c) & 0xFu];
    }
    return out;
}

std::string HexDecode(const std::string &digits)
{
    std::string out;
    out.reserve(digits.size() / 2 + 1);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        // An odd last digit forms a byte by itself: "ABC" gives 0xAB and 0x0C.
        const std::size_t end = i + 2 < digits.size() ? i + 2 : digits.size();
        unsigned value = 0;
        for (std::size_t j = i; j < end; ++j) {
            // A bad digit ends its pair with what was read so far, so "1G" gives 1 and "G1" gives
            // 0; no error is reported here.
            const int v = HexValue(digits[j]);
            if (v < 0)
                break;
            value = value * 16 + static_cast<unsigned>(v);
        }
        out += CharOf(value);
    }
    return out;
}

std::string EncodePassword(const std::string &password)
{
    const std::string inner = ScrambleText(CharOf(CheckByte(password)) + password, ScrambleKey);
    const std::string sealed = inner + CharOf(CheckByte(inner));

    Randomize();
    // A scripted source may step outside 0..1; the salt only needs a byte.
    const unsigned r = static_cast<unsigned>(RoundToInt16(Rnd() * 255.0)) & 0xFFu;

    const std::string outer = ScrambleText(sealed, SaltText(r));
    return HexEncode(outer + CharOf(CheckByte(outer) + r));
}

std::optional<std::string> DecodePassword(const std::string &stored)
{
    // A missing setting reads as the empty text: no password.
    if (stored.empty())
        return std::string();

    const std::string b = HexDecode(stored);
    if (b.empty())
        return std::nullopt;
    const std::string b1 = b.substr(0, b.size() - 1);
    // The last byte is the check byte plus the salt, modulo 256: check 200 and salt 100 are stored
    // as 44, and 44 + 256 - 200 gives 100 back.
    const unsigned r = (CodeOf(b.back()) + 256u - CheckByte(b1)) & 0xFFu;

    const std::string b2 = UnscrambleText(b1, SaltText(r));
    if (b2.empty())
        return std::nullopt;
    const std::string b3 = b2.substr(0, b2.size() - 1);
    if (CheckByte(b3) != CodeOf(b2.back()))
        return std::nullopt;

    const std::string b4 = UnscrambleText(b3, ScrambleKey);
    if (b4.empty())
        return std::nullopt;
    std::string password = b4.substr(1);
    if (CheckByte(password) != CodeOf(b4.front()))
        return std::nullopt;
    return password;
}

} // namespace amorella
