// Profile text parsing and rewriting on arbitrary bytes.
//
// Input: six length bytes (section, key, value, second section, second key, lookup size),
// then those fields in that order, then the file text.
#include "platform/base/Numbers.h"
#include "platform/files/ProfileFile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace amorella;

namespace {

// Offset of the first field's text, so Input() has to write exactly this many length bytes or the
// fields shift.
constexpr std::size_t kHeader = 6;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Strips spaces and tabs but leaves line ends. The second loop stops at b, so a text of blanks
// alone gives an empty string.
std::string Trimmed(const std::string &s)
{
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// As a value reads back: one pair of enclosing double quotes dropped.
std::string Unquoted(const std::string &s)
{
    // The size test keeps a lone quote from counting as both ends: " stays as it is, while ""
    // becomes empty.
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        return s.substr(1, s.size() - 2);
    return s;
}

bool HasAny(const std::string &s, std::string_view chars)
{
    return s.find_first_of(chars) != std::string::npos;
}

bool SameNoCase(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Names and values that the file format can carry unchanged.
bool SaneSection(const std::string &s)
{
    return !HasAny(s, "\r\n]") && Trimmed(s) == s;
}
bool SaneKey(const std::string &k)
{
    return !HasAny(k, "\r\n=") && Trimmed(k) == k && (k.empty() || (k[0] != '[' && k[0] != ';'));
}
bool SaneValue(const std::string &v)
{
    return !HasAny(v, "\r\n");
}

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// Builds a seed in the layout the target decodes. Keep each field under 64 bytes: the target takes
// lengths modulo 64, so a 64-byte field would be read as empty and its text would fall into what
// follows.
std::string Input(const std::string &section, const std::string &key, const std::string &value,
                  const std::string &section2, const std::string &key2, unsigned size,
                  const std::string &text)
{
    std::string out;
    for (std::size_t n : {section.size(), key.size(), value.size(), section2.size(), key2.size()})
        out += static_cast<char>(n);
    out += static_cast<char>(size);
    return out + section + key + value + section2 + key2 + text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    std::size_t at = kHeader;
    // Each call moves at past the field it took, so the calls must run in index order. A length
    // byte of 70 gives 70 % 64 = 6 bytes. With 4 bytes left and 20 wanted it takes 4, and later
    // fields are empty; the clamps also keep substr() from throwing on input shorter than the
    // header.
    const auto field = [&](std::size_t index) {
        const std::size_t want = index < input.size() ? static_cast<uint8_t>(input[index]) % 64 : 0;
        const std::size_t from = std::min(at, input.size());
        const std::size_t n = std::min(want, input.size() - from);
        at = from + n;
        return input.substr(from, n);
    };
    const std::string section = field(0);
    const std::string key = field(1);
    const std::string value = field(2);
    const std::string section2 = field(3);
    const std::string key2 = field(4);
    const std::size_t cut = input.size() > 5 ? static_cast<uint8_t>(input[5]) : 0;
    const std::string text = input.substr(std::min(at, input.size()));

    const std::string found = ProfileLookup(text, section, key, value, 1000);
    Check(found.size() <= 999);
    const std::string shortFound = ProfileLookup(text, section, key, value, cut);
    // The limit counts one more than the characters returned: 10 must give the first 9 of found,
    // and both 0 and 1 give nothing. Without the test for 0, cut - 1 would wrap and expect the
    // whole text.
    Check(shortFound == found.substr(0, cut == 0 ? 0 : cut - 1));
    Check(!std::isnan(ReadNumber(found)));

    const std::string before2 = ProfileLookup(text, section2, key2, "\x01", 1000);
    const std::string updated = ProfileUpdate(text, section, key, value);
    Check(!updated.empty() && (updated.back() == '\n' || updated.back() == '\r'));
    // The checks so far apply to arbitrary names and values; the round trip below needs ones the
    // format can hold.
    if (!SaneSection(section) || !SaneKey(key) || !SaneValue(value))
        return 0;

    // The value reads back as written, and no other entry changes.
    Check(ProfileLookup(updated, section, key, "\x01", 1000) ==
          Unquoted(Trimmed(value)).substr(0, 999));
    // Skipped when both pairs name the same entry, as Main/Speed and main/SPEED do, because the
    // update may have changed it.
    if (!SameNoCase(section, section2) || !SameNoCase(key, key2))
        Check(ProfileLookup(updated, section2, key2, "\x01", 1000) == before2);
    // Writing the same value again changes nothing.
    if (value.empty() || !IsBlank(value[0]))
        Check(ProfileUpdate(updated, section, key, value) == updated);
    return 0;
}

const std::vector<std::string> &FuzzSeeds()
{
    // Built on the first call and kept, so the returned reference stays valid. The first seed
    // starts with the bytes 4, 5, 1, 4, 5 and 10. The third states its text's length, 18, because
    // a zero byte inside would otherwise end it.
    static const std::vector<std::string> seeds = {
        Input("Main", "Speed", "5", "Main", "Count", 10,
              "; settings\r\n[Main]\r\nSpeed = 3\r\nCount=7\r\n\r\n[Other]\r\nx=1\r\n"),
        Input("main", "NEW", " spaced value ", "Other", "x", 0, "[MAIN]\nspeed=1\n[Other]\nx=2"),
        Input("Fresh", "k", "v", "Main", "k", 200, std::string("top=1\r[Main]\rk=\0\xff\r", 18)),
        Input("A", "k", "1.5e3", "A", "j", 4, "[A]\nk=1\nk=2\n[a]\nj=3\n; end\n"),
        Input("", "", "=", "", "", 1, "[]\n=x\n[ unclosed\nj\n"),
        Input("Q", "k", "\"42\"", "Q", "j", 3, "[Q]\nk=\"1\"\nj= \"\" \n"),
        Input("Main", "Speed", std::string(60, 'z'), "Main", "Speed", 255,
              "[Main]\nSpeed=" + std::string(3000, 'y') + "\n"),
    };
    return seeds;
}
