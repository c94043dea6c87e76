#include "platform/files/ProfileFile.h"

#include "platform/files/FileReplace.h"

#include <string_view>

namespace amorella {

namespace {

constexpr std::size_t kMaxFileSize = MaxProfileSize;

// Editors on other systems put a UTF-8 byte-order mark first, some once more at each save;
// the marks are not part of the first line, or they would hide the first section header.
// Reading skips them all and updating keeps them all, so both see the same lines.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s)
{
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// The old functions took a value written in double quotes without them (one pair, and
// only when the quotes enclose the whole trimmed value).
std::string_view Unquote(std::string_view s)
{
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        return s.substr(1, s.size() - 2);
    return s;
}

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return true;
}

enum class LineKind { Blank, Section, Comment, Key, Other };

struct Line
{
    std::size_t begin = 0; // first byte
    std::size_t end = 0;   // one past the content, before the line break
    std::size_t next = 0;  // one past the line break
    LineKind kind = LineKind::Blank;
    std::string_view name;   // section or key name, trimmed
    std::size_t valueAt = 0; // for keys: first byte after the blanks that follow '='
};

// Walks the text line by line; each line is looked at once, so the whole pass is linear.
class LineReader
{
public:
    explicit LineReader(std::string_view text) : text_(text) {}

    bool Next(Line &line)
    {
        if (pos_ >= text_.size())
            return false;
        line = Line{};
        line.begin = pos_;
        std::size_t brk = text_.find_first_of("\r\n", pos_);
        if (brk == std::string_view::npos) {
            line.end = line.next = text_.size();
        } else {
            line.end = brk;
            line.next = brk + 1;
            if (text_[brk] == '\r' && brk + 1 < text_.size() && text_[brk + 1] == '\n')
                line.next = brk + 2;
        }
        pos_ = line.next;
        Classify(line);
        return true;
    }

private:
    void Classify(Line &line) const
    {
        const std::string_view content = text_.substr(line.begin, line.end - line.begin);
        std::size_t first = 0;
        while (first < content.size() && IsBlank(content[first]))
            ++first;
        if (first == content.size()) {
            line.kind = LineKind::Blank;
        } else if (content[first] == '[') {
            line.kind = LineKind::Section;
            // An unclosed header still names a section: the name runs to the line's end.
            const std::size_t close = content.find(']', first + 1);
            const std::size_t stop = close == std::string_view::npos ? content.size() : close;
            line.name = Trim(content.substr(first + 1, stop - first - 1));
        } else if (content[first] == ';') {
            line.kind = LineKind::Comment;
        } else {
            const std::size_t eq = content.find('=', first);
            if (eq == std::string_view::npos) {
                line.kind = LineKind::Other;
            } else {
                line.kind = LineKind::Key;
                line.name = Trim(content.substr(0, eq));
                std::size_t v = eq + 1;
                while (v < content.size() && IsBlank(content[v]))
                    ++v;
                line.valueAt = line.begin + v;
            }
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

struct Found
{
    bool section = false;
    bool key = false;
    Line keyLine;     // the first matching key in the first matching section
    Line lastContent; // the section's last non-blank, non-comment line (or its header)
};

Found FindEntry(std::string_view text, std::string_view section, std::string_view key)
{
    Found found;
    LineReader reader(text);
    Line line;
    bool inside = false;
    while (reader.Next(line)) {
        if (line.kind == LineKind::Section) {
            if (inside)
                break; // only the first matching section counts
            if (EqualsNoCase(line.name, section)) {
                inside = true;
                found.section = true;
                found.lastContent = line;
            }
            continue;
        }
        if (!inside)
            continue;
        if (line.kind == LineKind::Key && EqualsNoCase(line.name, key)) {
            found.key = true;
            found.keyLine = line;
            break; // the first one wins
        }
        if (line.kind == LineKind::Key || line.kind == LineKind::Other)
            found.lastContent = line;
    }
    return found;
}

std::string Cut(std::string_view s, std::size_t size)
{
    if (size == 0)
        return {};
    return std::string(s.substr(0, size - 1));
}

std::string LineBreakOf(std::string_view text)
{
    const std::size_t brk = text.find_first_of("\r\n");
    if (brk != std::string_view::npos && text[brk] == '\r' && brk + 1 < text.size() &&
        text[brk + 1] == '\n')
        return "\r\n";
    return "\n";
}

bool EndsInLineBreak(std::string_view text)
{
    return !text.empty() && (text.back() == '\n' || text.back() == '\r');
}

} // namespace

std::string ProfileLookup(const std::string &text, const std::string &section,
                          const std::string &key, const std::string &defaultValue, std::size_t size)
{
    std::string_view body = text;
    while (body.starts_with(kByteOrderMark))
        body.remove_prefix(kByteOrderMark.size());
    const Found found = FindEntry(body, section, key);
    if (!found.key)
        return Cut(defaultValue, size);
    const Line &line = found.keyLine;
    return Cut(Unquote(Trim(body.substr(line.valueAt, line.end - line.valueAt))), size);
}

std::string ProfileUpdate(const std::string &text, const std::string &section,
                          const std::string &key, const std::string &value)
{
    if (std::string_view(text).starts_with(kByteOrderMark)) // each mark in turn
        return std::string(kByteOrderMark) +
               ProfileUpdate(text.substr(kByteOrderMark.size()), section, key, value);
    const std::string eol = LineBreakOf(text);
    const Found found = FindEntry(text, section, key);
    std::string out;
    out.reserve(text.size() + section.size() + key.size() + value.size() + 8);

    if (found.key) {
        // Keep the key as spelled, the '=' and the blanks after it, and the line break.
        const Line &line = found.keyLine;
        out.append(text, 0, line.valueAt);
        out += value;
        out.append(text, line.end, std::string::npos);
    } else if (found.section) {
        const Line &after = found.lastContent;
        out.append(text, 0, after.next);
        if (after.next == after.end) // the last line of the file, without a break
            out += eol;
        out += key;
        out += '=';
        out += value;
        out += eol;
        out.append(text, after.next, std::string::npos);
    } else {
        out = text;
        if (!out.empty()) {
            if (!EndsInLineBreak(out))
                out += eol;
            // A blank line between the old text and the new section, unless one is there.
            Line line;
            Line last;
            LineReader reader(out);
            while (reader.Next(line))
                last = line;
            if (last.kind != LineKind::Blank) {
                // After a lone CR an LF would only complete that break, not add a line.
                const bool merges = out.back() == '\r' && eol == "\n";
                out += eol;
                if (merges)
                    out += eol;
            }
        }
        out += '[';
        out += section;
        out += ']';
        out += eol;
        out += key;
        out += '=';
        out += value;
        out += eol;
    }
    if (!EndsInLineBreak(out))
        out += eol;
    return out;
}

std::string GetPrivateProfileString(const std::string &section, const std::string &key,
                                    const std::string &defaultValue, std::size_t size,
                                    const std::string &path)
{
    std::string text;
    if (ReadSmallFile(path, kMaxFileSize, text) != ReadResult::Ok)
        return Cut(defaultValue, size);
    return ProfileLookup(text, section, key, defaultValue, size);
}

bool WritePrivateProfileString(const std::string &section, const std::string &key,
                               const std::string &value, const std::string &path)
{
    return WritePrivateProfileStrings(section, {{key, value}}, path);
}

bool WritePrivateProfileStrings(const std::string &section, const ProfileEntries &entries,
                                const std::string &path, std::string *refusal)
{
    return ReplaceFile(
        path, kMaxFileSize,
        [&](const std::string &text) {
            std::string updated = text;
            for (const auto &[key, value] : entries)
                updated = ProfileUpdate(updated, section, key, value);
            return updated;
        },
        refusal);
}

} // namespace amorella
