#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace amorella::test {

// A new folder under the test temporary folder, removed with all it holds when the
// object goes, whatever modes a test left on it and inside it. Throws when it cannot be
// made, which fails the test that wanted it.
class ScratchFolder
{
public:
    explicit ScratchFolder(const std::string &prefix)
    {
        std::string pattern = ::testing::TempDir() + prefix + "-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a folder like " + pattern);
        path_ = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        chmod(path_.c_str(), 0700);
        for (const auto &entry : std::filesystem::recursive_directory_iterator(path_, ec))
            chmod(entry.path().c_str(), 0700);
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    const std::string &path() const { return path_; }

private:
    std::string path_;
};

} // namespace amorella::test
