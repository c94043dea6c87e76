#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace amorella {

// The stored form of the password setting: upper-case hexadecimal text of a scrambled,
// salted sequence with check bytes that reveal tampering. Texts are bytes (codes 0..255).

uint8_t CheckByte(const std::string &text);
std::string ScrambleText(const std::string &text, const std::string &key);
std::string UnscrambleText(const std::string &text, const std::string &key);
std::string HexEncode(const std::string &text);
std::string HexDecode(const std::string &digits);

// Draws its salt from the program's random source, seeded again from the clock.
std::string EncodePassword(const std::string &password);
// The password when the stored text is intact; nothing when it has been tampered with.
std::optional<std::string> DecodePassword(const std::string &stored);

} // namespace amorella
