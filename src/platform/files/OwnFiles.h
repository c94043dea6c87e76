#pragma once

#include <string>

namespace amorella {

// A settings file is only ours when no other account can choose what it holds or where a
// write of it lands.
struct OwnFile
{
    std::string path;    // the file at the end of the links; empty when none can be found
    std::string refusal; // why the file is not ours to use; empty when it is
};

// Follows symbolic links at the last part of path, but only links that belong to this user
// (the rule of the kernel's protected_symlinks, which a link followed by hand escapes).
// The folder holding path, and the folder of every link's target, must be this user's and
// writable by nobody else; a file at the end must be this user's. A missing folder or file
// passes: what we make is private. A link loop gives neither a path nor a refusal.
OwnFile LocateOwnFile(const std::string &path);

// The folder part of a path: "." for a bare name, "/" for a file in the root.
std::string DirectoryOf(const std::string &path);

// Why folder is not this user's alone (another owner, group or other write access), or
// empty when it is, or is missing.
std::string ForeignFolderReason(const std::string &folder);

} // namespace amorella
