#include "platform/ProfileFile.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace amorella {

namespace {

// Anything bigger is not a settings file; treating it as unreadable keeps reads bounded.
constexpr std::size_t kMaxFileSize = 16u << 20;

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

enum class ReadResult { Ok, Missing, Failed };

ReadResult ReadFile(const std::string &path, std::string &out)
{
    out.clear();
    // O_NONBLOCK so that a FIFO at the path cannot hang us; it is rejected below anyway.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<unsigned long long>(st.st_size) > kMaxFileSize) {
        ::close(fd);
        return ReadResult::Failed;
    }
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return ReadResult::Failed;
        }
        if (n == 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > kMaxFileSize) { // grew while we read it
            ::close(fd);
            return ReadResult::Failed;
        }
    }
    ::close(fd);
    return ReadResult::Ok;
}

bool WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string DirectoryOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

} // namespace

std::string ProfileLookup(const std::string &text, const std::string &section,
                          const std::string &key, const std::string &defaultValue, std::size_t size)
{
    const Found found = FindEntry(text, section, key);
    if (!found.key)
        return Cut(defaultValue, size);
    const Line &line = found.keyLine;
    const std::string_view value =
        std::string_view(text).substr(line.valueAt, line.end - line.valueAt);
    return Cut(Trim(value), size);
}

std::string ProfileUpdate(const std::string &text, const std::string &section,
                          const std::string &key, const std::string &value)
{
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
    if (ReadFile(path, text) != ReadResult::Ok)
        return Cut(defaultValue, size);
    return ProfileLookup(text, section, key, defaultValue, size);
}

bool WritePrivateProfileString(const std::string &section, const std::string &key,
                               const std::string &value, const std::string &path)
{
    if (path.empty())
        return false;
    std::string text;
    const ReadResult read = ReadFile(path, text);
    if (read == ReadResult::Failed)
        return false; // rewriting a file we could not read would lose its contents

    const std::string dir = DirectoryOf(path);
    if (read == ReadResult::Missing) {
        // chmod too: a strict umask would leave a folder we cannot write into ourselves.
        if (::mkdir(dir.c_str(), 0700) == 0)
            ::chmod(dir.c_str(), 0700);
        else if (errno != EEXIST)
            return false;
    }

    const std::string updated = ProfileUpdate(text, section, key, value);

    const std::string base = path.substr(path.find_last_of('/') + 1);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        static unsigned counter = 0;
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, ".%ld.%u.%llx", static_cast<long>(::getpid()),
                      ++counter, static_cast<unsigned long long>(stamp));
        temp = dir + "/." + base + suffix + ".tmp";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;

    // fchmod because the umask may have taken bits off the 0600 we asked for.
    bool ok = WriteAll(fd, updated) && ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
    if (::close(fd) != 0)
        ok = false;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // Make the rename itself durable; a failure here does not undo the write.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

} // namespace amorella
