/*
 * Decides whether a file can be written without another account steering the write. LocateOwnFile
 * walks the symbolic links by hand, testing the owner of each link and passing each new folder to
 * ForeignFolderReason before it looks inside. The outcome is a path, a refusal with its reason, or
 * neither when the walk fails for another cause.
 */
#include "platform/files/OwnFiles.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace amorella {

std::string DirectoryOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

namespace {

bool Mine(const struct stat &st)
{
    return st.st_uid == ::geteuid();
}

} // namespace

std::string ForeignFolderReason(const std::string &folder)
{
    struct stat st = {};
    if (::lstat(folder.c_str(), &st) != 0)
        return {}; // missing, or unreachable: the write fails by itself
    if (S_ISLNK(st.st_mode)) {
        if (!Mine(st))
            return "the folder " + folder + " is a link that belongs to another user";
        // lstat described the link; this overwrites st with the folder behind it, so the tests
        // below judge the target.
        if (::stat(folder.c_str(), &st) != 0)
            return {};
    }
    if (!S_ISDIR(st.st_mode))
        return {};
    if (!Mine(st))
        return "the folder " + folder + " belongs to another user";
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return "the folder " + folder + " can be written by other users";
    return {};
}

OwnFile LocateOwnFile(const std::string &path)
{
    OwnFile file;
    std::string current = path;
    std::string folder = DirectoryOf(current);
    if (std::string why = ForeignFolderReason(folder); !why.empty()) {
        file.refusal = std::move(why);
        return file;
    }
    for (int hops = 0; hops < 40; ++hops) { // the kernel's own limit on links in a row
        struct stat st = {};
        if (::lstat(current.c_str(), &st) != 0) {
            // A missing file, or the missing target of a link, is still a place to create one;
            // other errors leave both fields empty.
            if (errno == ENOENT)
                file.path = current;
            return file;
        }
        if (!S_ISLNK(st.st_mode)) {
            if (Mine(st))
                file.path = current;
            else
                file.refusal = current + " belongs to another user";
            return file;
        }
        if (!Mine(st)) {
            file.refusal = current + " is a link that belongs to another user";
            return file;
        }
        // One byte more than the reported length, so a completely filled buffer means the target
        // may be cut off. Some file systems report 0, hence the 4096.
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size())
            return file;
        target.resize(static_cast<std::size_t>(n));
        // A relative target counts from the link's own folder: "/a/b/x" leading to "../c/y"
        // becomes "/a/b/../c/y".
        current = target.front() == '/' ? target : DirectoryOf(current) + "/" + target;
        if (current.back() == '/')
            return file;
        if (const std::string next = DirectoryOf(current); next != folder) {
            folder = next;
            if (std::string why = ForeignFolderReason(folder); !why.empty()) {
                file.refusal = std::move(why);
                return file;
            }
        }
    }
    return file;
}

} // namespace amorella
