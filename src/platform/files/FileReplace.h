#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace amorella {

enum class ReadResult { Ok, Missing, Failed };

// Reads a regular file of at most maxSize bytes; a FIFO or a folder at the path is a
// failure, never a wait.
ReadResult ReadSmallFile(const std::string &path, std::size_t maxSize, std::string &out);

// Replaces the file at path by edit(its text) in one step: readers see the old text or the
// new one, never a mix, however the writer ends. Missing folders are made (0700), the
// file gets mode 0600. Writers of the same path take turns through a lock file beside it
// (".NAME.lock"), held from the read to the rename, so no update is lost; one that cannot
// have the lock within two seconds, or finds no regular file there, writes nothing. The
// temporaries a killed writer left are removed then. A symbolic link at path (or a chain
// of them) is followed when it is ours: the file it leads to is replaced and the link
// stays. Returns false when nothing was written: the file exists but cannot be read or is
// read-only (it is then never replaced), the folder cannot be made or written, the disk
// is full. When the folder, a link or the file is not ours (see LocateOwnFile), nothing
// is touched and *refusal, when given, says why.
bool ReplaceFile(const std::string &path, std::size_t maxSize,
                 const std::function<std::string(const std::string &text)> &edit,
                 std::string *refusal = nullptr);

// Whether a file name is one of the temporaries ReplaceFile makes for the file base.
bool IsReplaceTemporary(const std::string &name, const std::string &base);

} // namespace amorella
