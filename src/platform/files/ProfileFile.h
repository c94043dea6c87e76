#pragma once

#include <string>
#include <utility>
#include <vector>

namespace amorella {

// Profile (.INI) files with the rules of the old profile functions: sections and keys
// match without regard to ASCII case, values are trimmed of blanks and tabs, the first of
// duplicate sections or keys wins, one pair of double quotes around a value is dropped, and
// a missing file, section or key gives the default.
// Texts are bytes (codes 0..255); nothing is re-encoded. UTF-8 byte-order marks at the
// start (one or more) are skipped when reading and kept when writing.

// Anything bigger is not a settings file: it reads as unreadable.
inline constexpr std::size_t MaxProfileSize = 16u << 20;

// Returns at most size - 1 bytes of the value (or of the default), like the old call
// with a buffer of `size` characters. size 0 gives the empty text.
std::string GetPrivateProfileString(const std::string &section, const std::string &key,
                                    const std::string &defaultValue, std::size_t size,
                                    const std::string &path);

// Sets key = value in section, creating the file, its folders and the section when
// needed; every other line stays byte for byte as it was. The file is replaced atomically
// (write a sibling temporary, then rename) under a lock that other writers wait for, and
// has mode 0600. A symbolic link of ours at path stays: the file it leads to is replaced. Returns
// false when nothing was written: the folder cannot be made or written, the existing file
// cannot be read or is read-only, and so on.
bool WritePrivateProfileString(const std::string &section, const std::string &key,
                               const std::string &value, const std::string &path);

// Key-value pairs of one section, set in this order (a later duplicate wins).
using ProfileEntries = std::vector<std::pair<std::string, std::string>>;

// Sets several keys of one section in one replace, by the rules above: the file holds
// all of them or none. A file that is not ours is never written; *refusal says why.
bool WritePrivateProfileStrings(const std::string &section, const ProfileEntries &entries,
                                const std::string &path, std::string *refusal = nullptr);

// Pure forms on the file's text, for the two above and for tests.
std::string ProfileLookup(const std::string &text, const std::string &section,
                          const std::string &key, const std::string &defaultValue,
                          std::size_t size);
std::string ProfileUpdate(const std::string &text, const std::string &section,
                          const std::string &key, const std::string &value);

} // namespace amorella
