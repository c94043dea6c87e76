#include "platform/files/FileReplace.h"

#include "platform/files/OwnFiles.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace amorella {

namespace {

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

bool IsDirectory(const std::string &path)
{
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p: a new account may have no ~/.config yet.
bool MakeDirectories(const std::string &dir)
{
    if (IsDirectory(dir))
        return true;
    const std::string parent = DirectoryOf(dir);
    if (parent != dir && !MakeDirectories(parent))
        return false;
    if (::mkdir(dir.c_str(), 0700) == 0) {
        // chmod too: a strict umask would leave a folder we cannot write into ourselves.
        ::chmod(dir.c_str(), 0700);
        return true;
    }
    return errno == EEXIST && IsDirectory(dir);
}

// An exclusive flock on a file that is never replaced; the file that is replaced cannot
// carry the lock, since each rename puts a new file under the name. Another account can
// put anything under the lock's name in a shared folder: only a regular file is locked,
// nothing waits on a FIFO's other end, and a lock held elsewhere is waited for only so long.
class WriterLock
{
public:
    static constexpr auto Patience = std::chrono::seconds(2);
    static constexpr auto Retry = std::chrono::milliseconds(20);

    explicit WriterLock(const std::string &path)
    {
        constexpr int flags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | flags, 0600);
        // A lock file left by another account may still be readable; flock needs no more.
        if (m_fd < 0 && errno == EACCES)
            m_fd = ::open(path.c_str(), O_RDONLY | flags);
        if (m_fd < 0)
            return;
        struct stat st = {};
        if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            release();
            return;
        }
        if (st.st_uid == ::geteuid())
            ::fchmod(m_fd, 0600); // the umask may have taken bits off
        const auto giveUp = std::chrono::steady_clock::now() + Patience;
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) ||
                std::chrono::steady_clock::now() >= giveUp) {
                release();
                return;
            }
            ::usleep(std::chrono::duration_cast<std::chrono::microseconds>(Retry).count());
        }
    }
    ~WriterLock()
    {
        // Closing releases the lock; so does the kernel when a writer is killed.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    WriterLock(const WriterLock &) = delete;
    WriterLock &operator=(const WriterLock &) = delete;

    bool held() const { return m_fd >= 0; }

private:
    void release()
    {
        ::close(m_fd);
        m_fd = -1;
    }

    int m_fd = -1;
};

bool AllOf(std::string_view text, std::string_view allowed)
{
    return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
}

// Under the lock no live writer has a temporary open: any one there was left by a writer
// that died before its rename.
void RemoveStaleTemporaries(const std::string &dir, const std::string &base)
{
    DIR *folder = ::opendir(dir.c_str());
    if (!folder)
        return;
    const int dirFd = ::dirfd(folder);
    while (const dirent *entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (!IsReplaceTemporary(name, base))
            continue;
        struct stat st = {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(dirFd, name.c_str(), 0);
    }
    ::closedir(folder);
}

// A file nobody may write, or that we may not write, is kept as it is: replacing it would
// only need write access to the folder.
bool IsReadOnly(const std::string &path)
{
    struct stat st = {};
    if (::stat(path.c_str(), &st) != 0)
        return false; // missing: it will be made
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
}

} // namespace

bool IsReplaceTemporary(const std::string &name, const std::string &base)
{
    // ".BASE.<pid>.<counter>.<hex stamp>.tmp", exactly as made below.
    const std::string head = "." + base + ".";
    const std::string_view tail = ".tmp";
    if (name.size() <= head.size() + tail.size() || !name.starts_with(head) ||
        !name.ends_with(tail))
        return false;
    std::string_view middle(name);
    middle = middle.substr(head.size(), middle.size() - head.size() - tail.size());
    const std::size_t dot1 = middle.find('.');
    const std::size_t dot2 = dot1 == std::string_view::npos ? dot1 : middle.find('.', dot1 + 1);
    if (dot2 == std::string_view::npos)
        return false;
    return AllOf(middle.substr(0, dot1), "0123456789") &&
           AllOf(middle.substr(dot1 + 1, dot2 - dot1 - 1), "0123456789") &&
           AllOf(middle.substr(dot2 + 1), "0123456789abcdef");
}

ReadResult ReadSmallFile(const std::string &path, std::size_t maxSize, std::string &out)
{
    out.clear();
    // O_NONBLOCK so that a FIFO at the path cannot hang us; it is rejected below anyway.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<unsigned long long>(st.st_size) > maxSize) {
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
        if (out.size() > maxSize) { // grew while we read it
            ::close(fd);
            return ReadResult::Failed;
        }
    }
    ::close(fd);
    return ReadResult::Ok;
}

bool ReplaceFile(const std::string &requested, std::size_t maxSize,
                 const std::function<std::string(const std::string &)> &edit, std::string *refusal)
{
    if (requested.empty() || requested.back() == '/')
        return false;
    const std::string home = DirectoryOf(requested);
    if (!MakeDirectories(home))
        return false;
    // Checked before anything is made there: not even a lock file goes into a folder
    // that is not ours.
    OwnFile own = LocateOwnFile(requested);
    if (!own.refusal.empty()) {
        if (refusal)
            *refusal = std::move(own.refusal);
        return false;
    }
    if (own.path.empty())
        return false;
    // Beside the file asked for, never beside where a link leads.
    const std::string name = requested.substr(requested.find_last_of('/') + 1);
    const WriterLock lock(home + "/." + name + ".lock");
    if (!lock.held())
        return false;
    // The temporary goes beside the file itself, since a rename cannot cross folders and
    // must replace the file, not the link; that folder has passed the same test.
    const std::string path = own.path;
    const std::string dir = DirectoryOf(path);
    const std::string base = path.substr(path.find_last_of('/') + 1);
    RemoveStaleTemporaries(dir, base);

    std::string text;
    if (ReadSmallFile(path, maxSize, text) == ReadResult::Failed)
        return false; // rewriting a file we could not read would lose its contents
    if (IsReadOnly(path))
        return false;
    const std::string updated = edit(text);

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
