/*
 * Gives a test a private X server: it starts Xvfb, runs programs against it, plays a user through
 * XTEST, and reads back windows, properties and pixels. The XvfbSession constructor makes a
 * temporary folder and starts the server with spawn, which launchProgram also uses for clients;
 * their output goes to log files in that folder. One connection, display_, carries the requests,
 * except that holdInput opens a second one. sync() waits for the server and also moves MapNotify
 * events into mapLog_. Waiting is mostly done by waitUntil, which repeats a check until it holds
 * or a limit passes. Teardown depends on order: artifacts, clients, connection, server, then the
 * folder.
 */
#include "XvfbSession.h"

#include <QByteArray>
#include <QString>
#include <QSysInfo>

// Xlib after Qt: its macros (None, Bool, Status...) would break Qt's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xcomposite.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef AMORELLA_BINARY
#error "AMORELLA_BINARY must name the amorella executable"
#endif
#ifndef E2E_ARTIFACT_DIR
#error "E2E_ARTIFACT_DIR must name the folder for failure screenshots"
#endif

namespace fs = std::filesystem;

namespace amorella::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Adds errno's text when errno is not 0. A caller reporting something other than a failed system
// call sets errno to 0 first, or the message would end with an old, unrelated reason.
std::runtime_error failure(const std::string &what)
{
    return std::runtime_error(what + (errno ? std::string(": ") + std::strerror(errno) : ""));
}

// Windows come and go under our feet (a client exiting while we list); Xlib's
// default handler would exit the test binary on the resulting BadWindow.
int ignoreXError(Display *, XErrorEvent *)
{
    // Returning lets Xlib carry on. The failed call then reports through its own result, as
    // XGetWindowAttributes does to describeWindow.
    return 0;
}

// One channel between 8 bits and a visual's mask, rounded both ways.
unsigned long toMask(unsigned channel, unsigned long mask)
{
    // The mask must not be 0, for which the builtin is undefined. The 16-bit green mask 0x7e0
    // gives low 5 and top 63.
    const int low = __builtin_ctzl(mask);
    const unsigned long top = mask >> low;
    // Adding 127 rounds to the nearest step: green 200 under mask 0x7e0 becomes (200 * 63 + 127) /
    // 255 = 49, then shifts up by 5.
    return ((channel * top + 127) / 255) << low;
}

unsigned fromMask(unsigned long pixel, unsigned long mask)
{
    const int low = __builtin_ctzl(mask);
    const unsigned long top = mask >> low;
    // The way back from toMask, rounded by adding half of top: 49 under mask 0x7e0 becomes (49 *
    // 255 + 31) / 63 = 198. So 200 comes back as 198, but 198 packs to 49 again and stays put.
    return unsigned((((pixel & mask) >> low) * 255 + top / 2) / top);
}

unsigned long packPixel(const Visual *visual, QRgb rgb)
{
    return toMask(unsigned(qRed(rgb)), visual->red_mask) |
           toMask(unsigned(qGreen(rgb)), visual->green_mask) |
           toMask(unsigned(qBlue(rgb)), visual->blue_mask);
}

// Takes the masks one by one because they come from a Visual in some callers and from an XImage in
// grabScreen.
QRgb unpackPixel(unsigned long red, unsigned long green, unsigned long blue, unsigned long pixel)
{
    return qRgb(int(fromMask(pixel, red)), int(fromMask(pixel, green)), int(fromMask(pixel, blue)));
}

// Everything the child needs is prepared before fork: only async-signal-safe
// calls happen between fork and exec.
struct ChildSetup
{
    std::vector<std::string> argStorage;
    std::vector<std::string> envStorage;
    // These point into the strings of the two storage vectors, so neither vector may change once
    // finish() has run.
    std::vector<char *> argv;
    std::vector<char *> envp;
    // False: the child inherits the test binary's environment and the program is looked up on
    // PATH. True: it gets envp alone, and argv[0] must be a path, since execve does no lookup.
    bool useEnv = false;
    // The setup does not own its descriptors: spawn leaves them open in the parent, and whoever
    // opened them closes them.
    int logFd = -1;
    int nullFd = -1;
    int keepFd = -1; // passed on as fd 3

    // Call it once, after both storage vectors are complete. A second call would add entries
    // behind the null that ends each list.
    void finish()
    {
        for (auto &arg : argStorage)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        for (auto &entry : envStorage)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
    }
};

// Throws only when fork fails. Trouble in the child appears later as its exit code: 126 when the
// set-up failed, 127 when the program could not be run.
pid_t spawn(ChildSetup &setup)
{
    // Taken before the fork, so the child can compare it with its parent of that moment.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
        throw failure("fork");
    if (pid == 0) {
        // A process group of its own, so that Process::kill reaches the program's children too, as
        // long as they stay in the group.
        setpgid(0, 0);
        // A crashed or timed-out test binary must not leave servers behind.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal comes only for a parent that dies after prctl. One that died earlier
        // has already been replaced as the child's parent, and this comparison catches it.
        if (getppid() != parent)
            _exit(126);
        // The standard three first: the log or /dev/null may sit where the kept one goes.
        if (dup2(setup.nullFd, 0) < 0 || dup2(setup.logFd, 1) < 0 || dup2(setup.logFd, 2) < 0)
            _exit(126);
        // A dup2 copy loses the close-on-exec flag, but dup2 of 3 onto itself does nothing and
        // would leave the flag set, so there it is cleared by hand.
        if (setup.keepFd >= 0) {
            if (setup.keepFd == 3)
                fcntl(3, F_SETFD, 0);
            else if (dup2(setup.keepFd, 3) < 0)
                _exit(126);
        }
        // Closes whatever else the test binary had open, with or without close-on-exec. A stray
        // copy of a pipe's writing end, for one, would keep its reader from ever seeing the end.
        close_range(setup.keepFd >= 0 ? 4 : 3, UINT_MAX, 0);
        if (setup.useEnv)
            execve(setup.argv[0], setup.argv.data(), setup.envp.data());
        else
            execvp(setup.argv[0], setup.argv.data());
        // _exit, not exit: the forked copy must not run the test binary's exit handlers or flush
        // its buffered output a second time.
        _exit(127);
    }
    setpgid(pid, pid); // also here, so kill(-pid) works whichever side runs first
    return pid;
}

int openLog(const fs::path &path)
{
    // Appending puts each write at the end of the file, so standard output and standard error,
    // which share this descriptor, do not overwrite each other.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        throw failure("open " + path.string());
    return fd;
}

int openNull()
{
    // Serves as standard input: a program that reads from it gets end of file at once instead of
    // waiting on the terminal.
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw failure("open /dev/null");
    return fd;
}

unsigned rgb(int r, int g, int b)
{
    // Keeps the low 8 bits of each channel, so a value past 255 wraps: desktopPattern's blue at x
    // = 100, y = 0 is 300, stored as 44.
    return 0xff000000u | (unsigned(r & 0xff) << 16) | (unsigned(g & 0xff) << 8) |
           unsigned(b & 0xff);
}

// Gradients that differ from one pixel to the next in every direction, plus
// noise blocks in the corners and the middle, so that a copy shifted by a pixel,
// scaled, or missing its last row or column does not match.
QImage desktopPattern(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        // The max keeps a picture one pixel wide or high from dividing by zero. At 800 wide red
        // stays at 0 for x from 0 to 3, while blue goes 0, 3, 6, 9, which is what tells those
        // neighbours apart.
        for (int x = 0; x < width; ++x)
            line[x] = rgb(x * 255 / std::max(1, width - 1), y * 255 / std::max(1, height - 1),
                          x * 3 + y * 7);
    }
    // The seed is fixed, so pictures of the same size come out identical in every run and can be
    // compared.
    std::mt19937 noise(0x5eed);
    // At most a third of each side, so the blocks cannot overlap in a small picture. At 800x600
    // the block is 64 and the middle one starts at (368, 268).
    const int block = std::min({64, width / 3, height / 3});
    const QPoint origins[] = {{0, 0},
                              {width - block, 0},
                              {0, height - block},
                              {width - block, height - block},
                              {(width - block) / 2, (height - block) / 2}};
    for (const QPoint &origin : origins)
        for (int y = 0; y < block; ++y)
            for (int x = 0; x < block; ++x)
                image.setPixel(origin.x() + x, origin.y() + y, 0xff000000u | (noise() & 0xffffff));
    return image;
}

// Blocks of distinct colours with a one-pixel frame; the last block is noise.
QImage windowPattern(int width, int height)
{
    std::mt19937 noise(0xb10c);
    static const unsigned palette[] = {0xd62728, 0x2ca02c, 0x1f77b4, 0xff7f0e, 0x9467bd, 0x8c564b,
                                       0xe377c2, 0x7f7f7f, 0xbcbd22, 0x17becf, 0xffffff, 0x101010};
    QImage image(width, height, QImage::Format_RGB32);
    const int columns = 4;
    const int rows = 3;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool frame = x == 0 || y == 0 || x == width - 1 || y == height - 1;
            // Counts blocks row by row. In a window of 240x150 the pixel (100, 60) is in row 60 *
            // 3 / 150 = 1 and column 100 * 4 / 240 = 1, so its index is 1 * 4 + 1 = 5.
            const int index = (y * rows / height) * columns + x * columns / width;
            // The generator advances only for pixels of the last block, in scan order, so the
            // noise depends on nothing but the picture's size.
            const unsigned colour = index == columns * rows - 1 ? noise() : palette[index];
            image.setPixel(x, y, 0xff000000u | (frame ? 0 : colour & 0xffffff));
        }
    return image;
}

} // namespace

// ---- free helpers ---------------------------------------------------------

std::string readFile(const fs::path &path)
{
    // Reads to the end instead of asking for the size, because files under /proc report a size of
    // 0. A file that cannot be opened gives an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

pid_t promptOf(pid_t keeper)
{
    // Takes the first match in the kernel's list, and returns 0 when no child has the option.
    for (pid_t child : childrenOf(keeper))
        if (commandLineOf(child).find("--prompt") != std::string::npos)
            return child;
    return 0;
}

std::vector<pid_t> childrenOf(pid_t pid)
{
    // The kernel lists here the children of the process's main thread; one forked by another of
    // its threads is not in it. A process that is gone gives an empty list.
    std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                       "/children");
    std::vector<pid_t> children;
    for (pid_t child = 0; file >> child;)
        children.push_back(child);
    return children;
}

std::string commandLineOf(pid_t pid)
{
    std::string line = readFile("/proc/" + std::to_string(pid) + "/cmdline");
    // The arguments are separated by null bytes. As spaces they can be searched across arguments,
    // for example for a program's path followed by its option. The last argument is followed by a
    // space too.
    std::replace(line.begin(), line.end(), '\0', ' ');
    return line;
}

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds limit,
               std::chrono::milliseconds interval)
{
    const auto deadline = Clock::now() + limit;
    while (true) {
        // Checked before the deadline, so the condition runs at least once even with a limit of 0,
        // and once more after the last sleep. With a limit of 500 ms, an interval of 200 ms and a
        // quick condition the checks come at about 0, 200, 400 and 600 ms, so a call can outlast
        // its limit.
        if (condition())
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(interval);
    }
}

void sleepFor(std::chrono::milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}

std::string currentTestName()
{
    const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "no-test";
    // The name becomes part of file names, and a parameterised test has slashes in it:
    // Runs/SleepLockTest turns into Runs_SleepLockTest. The cast is needed because isalnum is
    // undefined for negative values.
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
            c = '_';
    return name;
}

testing::AssertionResult sameImage(const QImage &actual, const QImage &expected)
{
    if (actual.size() != expected.size())
        return testing::AssertionFailure()
               << "size " << actual.width() << "x" << actual.height() << ", expected "
               << expected.width() << "x" << expected.height();
    // One known format, so that the lines can be read as QRgb whatever the two pictures were
    // stored as.
    const QImage a = actual.convertToFormat(QImage::Format_RGB32);
    const QImage e = expected.convertToFormat(QImage::Format_RGB32);
    long differing = 0;
    QRect box;
    QPoint first(-1, -1);
    for (int y = 0; y < a.height(); ++y) {
        const auto *la = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *le = reinterpret_cast<const QRgb *>(e.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            // The top byte is ignored: it carries no colour in Format_RGB32.
            if ((la[x] & 0xffffff) == (le[x] & 0xffffff))
                continue;
            if (differing++ == 0)
                first = {x, y};
            // Grows to the smallest rectangle around all differing pixels, which tells a missing
            // edge or a leftover window from a difference spread over the screen.
            box |= QRect(x, y, 1, 1);
        }
    }
    if (differing == 0)
        return testing::AssertionSuccess();
    char sample[64];
    std::snprintf(sample, sizeof sample, "#%06x, expected #%06x", a.pixel(first) & 0xffffff,
                  e.pixel(first) & 0xffffff);
    return testing::AssertionFailure()
           << differing << " of " << long(a.width()) * a.height() << " pixels differ, within ("
           << box.x() << "," << box.y() << ") " << box.width() << "x" << box.height()
           << "; first at (" << first.x() << "," << first.y() << "): " << sample;
}

uint32_t noiseAt(int x, int y, uint32_t seed)
{
    // Depends on nothing but its arguments, so a pixel's value can be worked out again in any
    // order. Unsigned arithmetic wraps by definition, and a negative coordinate is converted
    // without trouble.
    uint32_t h = (uint32_t(x) * 73856093u) ^ (uint32_t(y) * 19349663u) ^ seed;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

double exactShare(const QImage &actual, const QImage &expected)
{
    // Pictures of different sizes share nothing by this measure, and a null one is turned away
    // before its area of 0 would be the divisor below.
    if (actual.size() != expected.size() || actual.isNull())
        return 0;
    const QImage a = actual.convertToFormat(QImage::Format_RGB32);
    const QImage e = expected.convertToFormat(QImage::Format_RGB32);
    long same = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *la = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *le = reinterpret_cast<const QRgb *>(e.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            same += (la[x] & 0xffffff) == (le[x] & 0xffffff);
    }
    // From 0 to 1: at 800x600, 240000 equal pixels make 0.5. Position counts, so the same picture
    // shifted by a pixel scores low.
    return double(same) / (double(a.width()) * a.height());
}

int darkPixels(const QImage &image, const QRect &area)
{
    // The area must lie inside the image. bottom() and right() are the last row and column within
    // it, hence the <=. qGray weighs the channels 11, 16 and 5 out of 32: full red is 87 and
    // counts as dark, full green is 127 and does not.
    int dark = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            dark += qGray(image.pixel(x, y)) < 110;
    return dark;
}

double plainShare(const QImage &image, const QRect &area)
{
    // Counts exact colours: an area of 100 pixels with 90 of one colour gives 0.9, and antialiased
    // shades count separately. The area must not be empty, or the division is 0 by 0.
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    int most = 0;
    for (const auto &[colour, count] : counts)
        most = std::max(most, count);
    return double(most) / (double(area.width()) * area.height());
}

int blackPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += (image.pixel(x, y) & 0xffffff) == 0;
    return count;
}

fs::path saveArtifactImage(const QImage &image, const std::string &label)
{
    const fs::path dir(E2E_ARTIFACT_DIR);
    std::error_code error;
    fs::create_directories(dir, error);
    // Numbered, so a second failure in the same test keeps the first picture.
    static std::map<std::string, int> saved;
    const std::string name = currentTestName() + "-" + label;
    // The count is kept per test and label for the life of the test binary: the first picture is
    // name.png, the second name-2.png. A new run starts again at 1 and writes over the earlier
    // files.
    const int count = ++saved[name];
    const fs::path path = dir / (name + (count > 1 ? "-" + std::to_string(count) : "") + ".png");
    image.save(QString::fromStdString(path.string()), "PNG");
    return path;
}

std::string describe(const std::vector<TopLevel> &windows)
{
    std::ostringstream text;
    text << windows.size() << " mapped top-level window(s)";
    // The id is printed in hex, and std::dec must follow it or the coordinates and sizes would
    // come out in hex as well.
    for (const TopLevel &top : windows)
        text << "\n  0x" << std::hex << top.id << std::dec << " (" << top.geometry.x() << ","
             << top.geometry.y() << ") " << top.geometry.width() << "x" << top.geometry.height()
             << (top.overrideRedirect ? " override-redirect" : "") << " \"" << top.name << "\"";
    return text.str();
}

// ---- Process ---------------------------------------------------------------

Process::Process(pid_t pid, fs::path logPath, std::string description)
    : pid_(pid), logPath_(std::move(logPath)), description_(std::move(description))
{
}

Process::~Process()
{
    // Destroying the object ends the program, which is how the session stops its clients when it
    // clears processes_.
    kill();
}

std::string Process::log() const
{
    // Read anew at each call while the program may still be writing, so the text can end in the
    // middle of a line.
    return readFile(logPath_);
}

std::size_t Process::logSize() const
{
    // Taken before an action, the size serves as the from of waitForLine, so that only output
    // written after it matches.
    std::error_code error;
    const auto size = fs::file_size(logPath_, error);
    return error ? 0 : std::size_t(size);
}

bool Process::waitForLine(const std::string &text, std::size_t from,
                          std::chrono::milliseconds limit) const
{
    // A from beyond the end of the log finds nothing, which simply means waiting on.
    return waitUntil([&] { return log().find(text, from) != std::string::npos; }, limit);
}

// Collects the program's end if it has come, and is true once it has. With block it waits for the
// end without a limit.
bool Process::poll(bool block)
{
    // A process can be waited for only once, so its result is kept and later calls answer from
    // here.
    if (exitCode_)
        return true;
    int status = 0;
    pid_t done;
    do
        done = waitpid(pid_, &status, block ? 0 : WNOHANG);
    while (done < 0 && errno == EINTR);
    // 0 means still running and -1 an error. Both leave exitCode_ empty, so isRunning() stays
    // true.
    if (done != pid_)
        return false;
    // A death by signal is folded into the code as shells do it: SIGTERM, 15, gives 143.
    // endSignal_ tells this from a program that itself exited with 143.
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    endSignal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return true;
}

bool Process::isRunning()
{
    return !poll(false);
}

std::optional<int> Process::waitForExit(std::chrono::milliseconds limit)
{
    // The wait's own result is not needed: exitCode_ is still empty if the limit passed. The
    // program is then left running, and nothing is killed here.
    waitUntil([this] { return poll(false); }, limit, 10ms);
    return exitCode_;
}

void Process::kill()
{
    // Once the process has been waited for, its number may go to another process, so no signal is
    // sent after that.
    if (poll(false))
        return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    // SIGKILL cannot be caught or ignored, so the end is certain and this collects it, leaving no
    // zombie.
    poll(true);
}

// ---- XvfbSession -------------------------------------------------------------

XvfbSession::XvfbSession(int width, int height, int depth, int screens)
    : width_(width), height_(height), depth_(depth), screens_(screens)
{
    // mkdtemp writes the folder's name over the six X characters, so it needs a string it may
    // change.
    std::string pattern = (fs::temp_directory_path() / "amorella-e2e-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw failure("mkdtemp");
    tempDir_ = pattern;
    homeDir_ = tempDir_ / "home";
    configDir_ = tempDir_ / "config";
    runtimeDir_ = tempDir_ / "run";
    serverLog_ = tempDir_ / "xvfb.log";
    try {
        fs::create_directories(homeDir_);
        fs::create_directories(configDir_);
        fs::create_directories(runtimeDir_);
        // Qt refuses a runtime folder that others may read.
        if (chmod(runtimeDir_.c_str(), 0700) != 0)
            throw failure("chmod " + runtimeDir_.string());
        startServer();
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so what exists so far
        // is undone here: the connection, the server, the folder. The exception then goes on to
        // the test.
        if (display_)
            XCloseDisplay(display_);
        if (serverPid_ > 0) {
            ::kill(serverPid_, SIGKILL);
            waitpid(serverPid_, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(tempDir_, ignored);
        throw;
    }
}

std::string findOnPath(const std::string &program)
{
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty entry in PATH means the current folder.
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

void XvfbSession::startServer()
{
    if (findOnPath("Xvfb").empty()) {
        errno = 0;
        throw failure(
            "Xvfb is not installed (Debian package xvfb; scripts/setup.sh --tests installs "
            "it): the end-to-end tests run the saver on a private Xvfb");
    }
    // The writing end becomes descriptor 3 in the server, the number that -displayfd names below;
    // the reading end stays here.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw failure("pipe2");
    ChildSetup setup;
    const std::string screen =
        std::to_string(width_) + "x" + std::to_string(height_) + "x" + std::to_string(depth_);
    // With -displayfd the server picks a free display itself, so sessions running side by side do
    // not collide. -noreset keeps it from starting over when its last client leaves.
    setup.argStorage = {"Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp"};
    // Every screen gets the same size and depth, for example -screen 0 800x600x24.
    for (int i = 0; i < screens_; ++i)
        setup.argStorage.insert(setup.argStorage.end(), {"-screen", std::to_string(i), screen});
    setup.finish();
    setup.logFd = openLog(serverLog_);
    setup.nullFd = openNull();
    setup.keepFd = fds[1];
    try {
        serverPid_ = spawn(setup);
    } catch (...) {
        close(fds[0]);
        close(fds[1]);
        close(setup.logFd);
        close(setup.nullFd);
        throw;
    }
    // This copy has to go before the read loop: while it is open, a server that dies at start
    // would never show as end of file, and the loop would run to its deadline.
    close(fds[1]);
    close(setup.logFd);
    close(setup.nullFd);

    // Xvfb writes the display number it picked once it accepts connections.
    std::string number;
    const auto deadline = Clock::now() + kLongWait;
    // The newline marks the number as complete. The digits may arrive in pieces, and stopping at
    // the first would take display 12 for display 1.
    while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
        pollfd pfd{fds[0], POLLIN, 0};
        // Short waits, so that the deadline is looked at ten times a second even when nothing
        // arrives.
        const int ready = ::poll(&pfd, 1, 100);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char buffer[32];
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        // 0 is end of file: the server closed the pipe without finishing the line, most likely
        // because it ended.
        if (got <= 0)
            break;
        number.append(buffer, size_t(got));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        errno = 0;
        throw failure("Xvfb did not report a display; its log:\n" + readFile(serverLog_));
    }
    // stoi stops at the newline, so "99\n" gives the display name ":99".
    displayName_ = ":" + std::to_string(std::stoi(number));

    // The handler holds for the whole test binary, not for this connection alone. It is set before
    // connecting, so that no request runs without it.
    XSetErrorHandler(ignoreXError);
    display_ = XOpenDisplay(displayName_.c_str());
    if (!display_) {
        errno = 0;
        throw failure("cannot connect to Xvfb on " + displayName_);
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) {
        errno = 0;
        throw failure("Xvfb on " + displayName_ + " has no XTEST");
    }
    root_ = DefaultRootWindow(display_);
    // The expected pictures are made from these three values, so a screen that differs is reported
    // here and not as a puzzling picture mismatch later.
    if (DisplayWidth(display_, DefaultScreen(display_)) != width_ ||
        DisplayHeight(display_, DefaultScreen(display_)) != height_ ||
        DefaultDepth(display_, DefaultScreen(display_)) != depth_) {
        errno = 0;
        throw failure("Xvfb screen is not " + std::to_string(width_) + "x" +
                      std::to_string(height_) + "x" + std::to_string(depth_));
    }
    // Asks for the MapNotify events of the root's children, which fill mapLog_. Selected before
    // any client is started, so the first window of the first program is already seen.
    XSelectInput(display_, root_, SubstructureNotifyMask);
    sync();
}

namespace {

// pam_wrapper keeps each process's PAM set-up in /tmp/pam.<one character>, removed at a
// clean exit only; the tests kill programs, so left behind those would use up the 62
// names, and every PAM test after would fail. A folder whose process is gone is stale.
void RemoveStalePamWrapperFolders()
{
    std::error_code error;
    for (const auto &entry : fs::directory_iterator("/tmp", error)) {
        const std::string name = entry.path().filename().string();
        // pam. and one character make five.
        if (name.size() != 5 || name.rfind("pam.", 0) != 0)
            continue;
        std::ifstream file(entry.path() / "pid");
        // Signal 0 only asks whether the process exists. ESRCH alone counts as gone: EPERM means
        // that it lives under another user, and then its folder stays.
        pid_t pid = 0;
        // No pid yet: one being made right now.
        if (!(file >> pid) || pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        std::error_code ignored;
        fs::remove_all(entry.path(), ignored);
    }
}

} // namespace

XvfbSession::~XvfbSession()
{
    // Clients first, so none of them sees the server vanish.
    releaseHeldInput();
    // The paths are copied first because clearing processes_ destroys the objects that hold them.
    // The log files themselves stay until the folder is removed.
    std::vector<fs::path> logs;
    for (const auto &process : processes_)
        logs.push_back(process->logPath());
    // Kills and collects each program that is still running.
    processes_.clear();
    // Only now: a program that was ending may still have been writing its report.
    sanitizerLogs_.expectNoReports(logs);
    if (display_)
        XCloseDisplay(display_);
    if (serverPid_ > 0) {
        ::kill(serverPid_, SIGTERM);
        // SIGTERM first, so that the server can remove its socket and lock file in /tmp, which
        // SIGKILL would leave behind. An error from waitpid ends the wait as well.
        const bool ended = waitUntil([this] { return waitpid(serverPid_, nullptr, WNOHANG) != 0; },
                                     kLongWait, 10ms);
        if (!ended) {
            ::kill(serverPid_, SIGKILL);
            waitpid(serverPid_, nullptr, 0);
        }
    }
    std::error_code ignored;
    // After the report check and the server's end: the logs of both the programs and the server
    // are in this folder.
    fs::remove_all(tempDir_, ignored);
    RemoveStalePamWrapperFolders();
    if (pamWrapperLock_ >= 0)
        ::close(pamWrapperLock_);
}

void XvfbSession::sync()
{
    // Returns once the server has handled all earlier requests of this connection. False keeps the
    // events that arrived meanwhile, which pumpEvents then sorts.
    XSync(display_, False);
    pumpEvents();
}

void XvfbSession::pumpEvents()
{
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        // Logs only direct children of the root. The session's own helper windows are left out,
        // which works only if they are in ownWindows_ before the events of their mapping are read.
        if (event.type == MapNotify && event.xmap.event == root_ &&
            !ownWindows_.count(event.xmap.window))
            mapLog_.push_back(event.xmap.window);
    }
}

// The caller gets the pixmap and frees it, or leaves it to last as long as the connection. Its
// depth is the screen's, so it can serve as the background of ordinary windows.
unsigned long XvfbSession::createPixmap(const QImage &source)
{
    QImage image = source.convertToFormat(QImage::Format_RGB32);
    const int screen = DefaultScreen(display_);
    const Pixmap pixmap = XCreatePixmap(display_, root_, unsigned(image.width()),
                                        unsigned(image.height()), unsigned(depth_));
    if (depth_ != 24) {
        // Pixel by pixel through the visual's masks; slow, but only for the few tests
        // of other depths.
        Visual *visual = DefaultVisual(display_, screen);
        XImage *ximage = XCreateImage(display_, visual, unsigned(depth_), ZPixmap, 0, nullptr,
                                      unsigned(image.width()), unsigned(image.height()), 32, 0);
        if (!ximage)
            throw std::runtime_error("XCreateImage failed");
        // Allocated with calloc because XDestroyImage below releases the data with free.
        ximage->data = static_cast<char *>(
            std::calloc(size_t(ximage->bytes_per_line) * size_t(image.height()), 1));
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                XPutPixel(ximage, x, y, packPixel(visual, image.pixel(x, y)));
        GC gc = XCreateGC(display_, pixmap, 0, nullptr);
        XPutImage(display_, pixmap, gc, ximage, 0, 0, 0, 0, unsigned(image.width()),
                  unsigned(image.height()));
        XFreeGC(display_, gc);
        XDestroyImage(ximage);
        sync();
        return pixmap;
    }
    // Format_RGB32 is 0xffRRGGBB in host order, which is a 24-bit TrueColor
    // ZPixmap in LSBFirst order on the usual little-endian hosts; Xlib swaps otherwise.
    XImage *ximage = XCreateImage(display_, DefaultVisual(display_, screen), 24, ZPixmap, 0,
                                  reinterpret_cast<char *>(image.bits()), unsigned(image.width()),
                                  unsigned(image.height()), 32, int(image.bytesPerLine()));
    if (!ximage)
        throw std::runtime_error("XCreateImage failed");
    // The pixels are in this machine's byte order; saying so lets Xlib swap them for a server of
    // the other order.
    ximage->byte_order = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? LSBFirst : MSBFirst;
    GC gc = XCreateGC(display_, pixmap, 0, nullptr);
    XPutImage(display_, pixmap, gc, ximage, 0, 0, 0, 0, unsigned(image.width()),
              unsigned(image.height()));
    XFreeGC(display_, gc);
    // Cleared before the destroy, or XDestroyImage would free memory that belongs to the QImage.
    ximage->data = nullptr; // owned by the QImage
    XDestroyImage(ximage);
    sync();
    return pixmap;
}

QImage XvfbSession::paintDesktop(const DesktopOptions &options)
{
    // Rounded to what the screen can show, so the returned picture equals a later grab exactly, at
    // depths other than 24 too.
    QImage desktop = atDepth(desktopPattern(width_, height_));
    const Pixmap background = createPixmap(desktop);
    XSetWindowBackgroundPixmap(display_, root_, background);
    XClearWindow(display_, root_);
    XFreePixmap(display_, background); // the root keeps its own reference

    // At 800x600 the window is 240x150 at (80, 100). It ends before the middle noise block at
    // (368, 268) and starts right of the corner block, which is 64 wide.
    if (options.withWindow) {
        // Off centre, so the middle noise block stays visible.
        const QRect area(width_ / 10, height_ / 6, width_ * 3 / 10, height_ / 4);
        const QImage blocks = atDepth(windowPattern(area.width(), area.height()));
        const Pixmap pixmap = createPixmap(blocks);
        XSetWindowAttributes attributes{};
        attributes.background_pixmap = pixmap;
        attributes.override_redirect = False;
        const Window window =
            XCreateWindow(display_, root_, area.x(), area.y(), unsigned(area.width()),
                          unsigned(area.height()), 0, CopyFromParent, InputOutput, CopyFromParent,
                          CWBackPixmap | CWOverrideRedirect, &attributes);
        XStoreName(display_, window, "desktop window");
        // Entered before it is mapped, so the window shows up neither in mapLog_ nor in
        // topLevels(), and tests see only windows of the programs they started.
        ownWindows_.insert(window);
        XMapWindow(display_, window);
        XFreePixmap(display_, pixmap);
        // Puts the same blocks into the returned picture, which has to show the screen as a whole.
        // At four bytes a pixel, only the window's part of each line is replaced.
        for (int y = 0; y < area.height(); ++y)
            std::memcpy(desktop.scanLine(area.y() + y) + area.x() * 4, blocks.constScanLine(y),
                        size_t(area.width()) * 4);
    }
    sync();
    return desktop;
}

QImage XvfbSession::grabScreen()
{
    // Makes sure that what this connection has drawn so far is in the picture. Other programs may
    // draw at any time, so callers repeat the grab until it fits.
    sync();
    XImage *ximage =
        XGetImage(display_, root_, 0, 0, unsigned(width_), unsigned(height_), AllPlanes, ZPixmap);
    if (!ximage)
        return {};
    QImage image(width_, height_, QImage::Format_RGB32);
    // With this layout a line can be copied with just the top byte set. Otherwise, as at 16 bits,
    // each pixel goes through XGetPixel and the masks.
    const bool direct =
        ximage->bits_per_pixel == 32 && ximage->red_mask == 0xff0000 &&
        ximage->green_mask == 0xff00 && ximage->blue_mask == 0xff &&
        ximage->byte_order == (QSysInfo::ByteOrder == QSysInfo::LittleEndian ? LSBFirst : MSBFirst);
    for (int y = 0; y < height_; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        if (direct) {
            const auto *source =
                reinterpret_cast<const uint32_t *>(ximage->data + y * ximage->bytes_per_line);
            for (int x = 0; x < width_; ++x)
                line[x] = 0xff000000u | (source[x] & 0xffffff);
        } else {
            for (int x = 0; x < width_; ++x)
                line[x] = unpackPixel(ximage->red_mask, ximage->green_mask, ximage->blue_mask,
                                      XGetPixel(ximage, x, y));
        }
    }
    XDestroyImage(ximage);
    return image;
}

testing::AssertionResult XvfbSession::waitForScreen(const QImage &expected,
                                                    std::chrono::milliseconds limit)
{
    QImage screen;
    testing::AssertionResult result = testing::AssertionFailure();
    waitUntil(
        [&] {
            screen = grabScreen();
            // Holds the outcome of the latest attempt, so a failure describes the last screen
            // seen, the same one that is saved below.
            result = sameImage(screen, expected);
            return bool(result);
        },
        limit, 50ms);
    if (!result) {
        const fs::path actual = saveArtifactImage(screen, "screen");
        saveArtifactImage(expected, "expected");
        result << " (saved as " << actual.string() << ")";
    }
    return result;
}

void XvfbSession::flashOverlay(const QRect &area, unsigned color)
{
    XSetWindowAttributes attributes{};
    attributes.background_pixel = color & 0xffffff;
    attributes.override_redirect = True;
    const Window window = XCreateWindow(
        display_, root_, area.x(), area.y(), unsigned(area.width()), unsigned(area.height()), 0,
        CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
    // Before mapping, so that the flash does not count as a window of the program.
    ownWindows_.insert(window);
    XMapRaised(display_, window);
    sync();
    // Drawn by the server: what was underneath is now covered and must be drawn again.
    const Visual *visual = DefaultVisual(display_, DefaultScreen(display_));
    // The colour is used as a raw pixel value, of which the screen keeps only its depth. On a
    // 16-bit screen with 5-6-5 masks 0xff8000 is cut to 0x8000, which shows as red 132, and that
    // is what the wait below must look for.
    const unsigned long pixel = color & 0xffffff & ((1ul << depth_) - 1);
    const QRgb shown = unpackPixel(visual->red_mask, visual->green_mask, visual->blue_mask, pixel);
    const QRect centre(area.center(), QSize(1, 1));
    // Destroying the window before the server has painted it would leave nothing covered, and so
    // nothing to draw again. One pixel in the centre is enough to tell.
    waitUntil([&] { return grabScreen().copy(centre).pixel(0, 0) == shown; });
    XDestroyWindow(display_, window);
    sync();
}

void XvfbSession::mergeResources(const std::string &resources)
{
    // xrdb itself: Qt reads the property in the form xrdb writes it.
    const fs::path file = tempDir_ / "resources";
    std::ofstream(file) << resources;
    // The file is complete by now: the temporary stream above is closed at the end of its
    // statement, before xrdb starts.
    const std::string program = findOnPath("xrdb");
    if (program.empty())
        throw std::runtime_error("xrdb is not installed (Debian package x11-xserver-utils)");
    Process &xrdb = launchProgram(program, {"-nocpp", "-merge", file.string()});
    if (xrdb.waitForExit() != 0)
        throw std::runtime_error("xrdb failed: " + xrdb.log());
    sync();
}

QImage XvfbSession::atDepth(const QImage &image)
{
    // At 24 bits each channel has its full 8, so there is nothing to round. Otherwise each pixel
    // makes the trip through the visual's masks and back.
    if (depth_ == 24)
        return image;
    Visual *visual = DefaultVisual(display_, DefaultScreen(display_));
    QImage result = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < result.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x)
            line[x] = unpackPixel(visual->red_mask, visual->green_mask, visual->blue_mask,
                                  packPixel(visual, line[x]));
    }
    return result;
}

Process &XvfbSession::launch(const std::vector<std::string> &args,
                             const std::vector<std::string> &extraEnv)
{
    return launchProgram(AMORELLA_BINARY, args, extraEnv);
}

Process &XvfbSession::launchProgram(const std::string &program,
                                    const std::vector<std::string> &args,
                                    const std::vector<std::string> &extraEnv, int passFd)
{
    // Numbered from 1 in the order of starting. saveArtifacts numbers its copies the same way, so
    // the two names match.
    const fs::path log = tempDir_ / ("process-" + std::to_string(processes_.size() + 1) + ".log");
    ChildSetup setup;
    setup.useEnv = true;
    setup.argStorage.push_back(program);
    setup.argStorage.insert(setup.argStorage.end(), args.begin(), args.end());
    const char *path = std::getenv("PATH");
    // The list is built from scratch: apart from PATH, the settings of whoever runs the tests are
    // not copied here, and the program finds its home, configuration and display inside the
    // session.
    setup.envStorage = {"DISPLAY=" + displayName_,
                        "XDG_CONFIG_HOME=" + configDir_.string(),
                        "XDG_RUNTIME_DIR=" + runtimeDir_.string(),
                        "HOME=" + homeDir_.string(),
                        "QT_QPA_PLATFORM=xcb",
                        std::string("PATH=") + (path ? path : "/usr/bin:/bin")};
    const std::vector<std::string> added = sanitizerLogs_.environment(extraEnv);
    setup.envStorage.insert(setup.envStorage.end(), added.begin(), added.end());
    // The debug log on: tests wait for its lines.
    if (std::none_of(extraEnv.begin(), extraEnv.end(), [](const std::string &entry) {
            // True for an entry that begins with this name. A test that sets the variable itself
            // keeps its value, and the default is not added.
            return entry.rfind("QT_LOGGING_RULES=", 0) == 0;
        }))
        setup.envStorage.push_back("QT_LOGGING_RULES=amorella.debug=true");
    // Without a bus address, libdbus starts a session bus of its own for the display
    // (X11 autolaunch), and that bus outlives the test.
    if (std::none_of(extraEnv.begin(), extraEnv.end(), [](const std::string &entry) {
            return entry.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0;
        }))
        setup.envStorage.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" +
                                   (tempDir_ / "no-session-bus").string());
    setup.finish();
    // Given as a number only: the caller keeps its own copy and must close it to see when the
    // program lets go of the descriptor.
    setup.keepFd = passFd;
    setup.logFd = openLog(log);
    setup.nullFd = openNull();
    std::string description = program;
    for (const auto &arg : args)
        description += " '" + arg + "'";
    pid_t pid;
    try {
        pid = spawn(setup);
    } catch (...) {
        close(setup.logFd);
        close(setup.nullFd);
        throw;
    }
    close(setup.logFd);
    close(setup.nullFd);
    // Held by pointer, so the returned reference stays good while later launches make the vector
    // grow. It ends with the session.
    processes_.push_back(std::make_unique<Process>(pid, log, description));
    return *processes_.back();
}

QPoint XvfbSession::pointer()
{
    Window rootReturn, child;
    int rootX = -1, rootY = -1, winX, winY;
    unsigned mask;
    XQueryPointer(display_, root_, &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask);
    return {rootX, rootY};
}

unsigned long XvfbSession::inputFocus()
{
    // The answer need not be a window: the server can also return None, 0, or PointerRoot, 1.
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus;
}

testing::AssertionResult XvfbSession::waitForKeys(const Process &process, XWindow window,
                                                  const std::string &title, std::size_t mark)
{
    // Two checks in order: the server has given the window the focus, and then the program has
    // logged, after mark, that its keys go there. The first alone would not show that the program
    // has handled the change.
    if (!waitUntil([&] { return inputFocus() == window; }))
        return testing::AssertionFailure()
               << "the focus is on 0x" << std::hex << inputFocus() << ", not on 0x" << window;
    if (!process.waitForLine(keysGoTo(title), mark))
        return testing::AssertionFailure() << "no \"" << keysGoTo(title) << "\"\n" << process.log();
    return testing::AssertionSuccess();
}

void XvfbSession::warpPointer(QPoint to)
{
    // XTEST events are treated like those of a real device, so they also obey the grabs that other
    // programs hold.
    XTestFakeMotionEvent(display_, DefaultScreen(display_), to.x(), to.y(), CurrentTime);
    sync();
}

void XvfbSession::movePointerBy(int dx, int dy)
{
    XTestFakeRelativeMotionEvent(display_, dx, dy, CurrentTime);
    sync();
}

unsigned XvfbSession::keycodeFor(XKeySym keysym)
{
    // Gives the key alone, without modifiers: the keysyms a and A usually lead to the same key, so
    // a capital needs Shift held around it, as typeText does. 0 means that no key has the symbol.
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    if (code == 0)
        throw std::runtime_error("no keycode for keysym " + std::to_string(keysym));
    return code;
}

void XvfbSession::pressKey(XKeySym keysym)
{
    XTestFakeKeyEvent(display_, keycodeFor(keysym), True, CurrentTime);
    sync();
}

void XvfbSession::releaseKey(XKeySym keysym)
{
    XTestFakeKeyEvent(display_, keycodeFor(keysym), False, CurrentTime);
    sync();
}

void XvfbSession::tapKey(XKeySym keysym)
{
    pressKey(keysym);
    releaseKey(keysym);
}

void XvfbSession::typeText(const std::string &text)
{
    for (char c : text) {
        const bool upper = c >= 'A' && c <= 'Z';
        if (upper)
            pressKey(XK_Shift_L);
        // For these characters the keysym equals the character code. An S is sent as Shift down,
        // s, Shift up. Only A to Z get Shift, so other text must consist of characters that need
        // none.
        tapKey(XKeySym(upper ? c - 'A' + 'a' : c));
        if (upper)
            releaseKey(XK_Shift_L);
    }
}

void XvfbSession::pressButton(unsigned button)
{
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    sync();
}

void XvfbSession::releaseButton(unsigned button)
{
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    sync();
}

void XvfbSession::clickButton(unsigned button)
{
    pressButton(button);
    releaseButton(button);
}

std::optional<TopLevel> XvfbSession::describeWindow(XWindow window)
{
    XWindowAttributes attributes;
    // The attributes fail for a window that vanished since it was listed, which counts as not
    // there. IsViewable asks that all its ancestors be mapped too, not just the window.
    if (ownWindows_.count(window) || !XGetWindowAttributes(display_, window, &attributes) ||
        attributes.map_state != IsViewable)
        return std::nullopt;
    TopLevel top;
    top.id = window;
    // The position is relative to the parent. For a top-level window that is the screen, but for a
    // window deeper down, as findClient and lockWindows return, it is not.
    top.geometry = QRect(attributes.x, attributes.y, attributes.width, attributes.height);
    top.overrideRedirect = attributes.override_redirect;

    const Atom netWmName = XInternAtom(display_, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char *data = nullptr;
    // The length is in units of four bytes, so up to 4096 bytes of the name are read.
    if (XGetWindowProperty(display_, window, netWmName, 0, 1024, False, utf8, &type, &format,
                           &items, &remaining, &data) == Success &&
        data && type == utf8 && format == 8)
        top.name.assign(reinterpret_cast<char *>(data), items);
    // Freed whatever the type was: a property of another type can fail the test above and still
    // have returned memory.
    if (data)
        XFree(data);
    // Falls back to the older WM_NAME for programs that set no UTF-8 name.
    if (top.name.empty()) {
        char *name = nullptr;
        if (XFetchName(display_, window, &name) && name)
            top.name = name;
        if (name)
            XFree(name);
    }
    return top;
}

std::vector<TopLevel> XvfbSession::childrenOf(XWindow parentWindow)
{
    sync();
    std::vector<TopLevel> result;
    Window rootReturn, parent;
    Window *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, parentWindow, &rootReturn, &parent, &children, &count))
        return result;
    // The server lists children from the bottom of the stack to the top, and that order is kept.
    // findTopLevel therefore returns the lowest of several matching windows.
    for (unsigned i = 0; i < count; ++i)
        if (auto top = describeWindow(children[i]))
            result.push_back(std::move(*top));
    if (children)
        XFree(children);
    return result;
}

std::vector<TopLevel> XvfbSession::lockWindows()
{
    int event = 0, error = 0;
    if (!XCompositeQueryExtension(display_, &event, &error))
        return {};
    // Asking for the overlay maps it while held: let go at once.
    const Window overlay = XCompositeGetOverlayWindow(display_, root_);
    std::vector<TopLevel> result;
    // Looks two levels deep: the overlay's children and their children. Each window comes directly
    // before its own children, so a condition that fits both finds the outer one first.
    for (TopLevel &lock : childrenOf(overlay)) {
        const XWindow id = lock.id;
        result.push_back(std::move(lock));
        for (TopLevel &child : childrenOf(id))
            result.push_back(std::move(child));
    }
    // Pairs with the request above; without it the overlay would stay mapped on behalf of this
    // connection and the next grabs would see it.
    XCompositeReleaseOverlayWindow(display_, root_);
    sync();
    return result;
}

std::optional<TopLevel>
XvfbSession::findLockWindow(const std::function<bool(const TopLevel &)> &match)
{
    for (TopLevel &window : lockWindows())
        if (match(window))
            return window;
    return std::nullopt;
}

std::string XvfbSession::ownerOf(XWindow window)
{
    const Atom netWmPid = XInternAtom(display_, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char *data = nullptr;
    pid_t pid = 0;
    // An item of format 32 is handed over as an unsigned long even where that has 64 bits, hence
    // the cast below.
    if (XGetWindowProperty(display_, window, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &remaining, &data) == Success &&
        data && format == 32 && items == 1)
        pid = pid_t(*reinterpret_cast<const unsigned long *>(data));
    if (data)
        XFree(data);
    if (pid == 0)
        return "no _NET_WM_PID";
    return "pid " + std::to_string(pid) + " \"" + commandLineOf(pid) + "\"";
}

testing::AssertionResult XvfbSession::waitUntilGone(const TopLevel &window,
                                                    std::chrono::milliseconds limit)
{
    const auto same = [&](const TopLevel &top) {
        // Both must match: the server may give a freed id to a new window, and a window that was
        // renamed counts as gone.
        return top.id == window.id && top.name == window.name;
    };
    std::optional<TopLevel> left;
    const char *where = "";
    const bool gone = waitUntil(
        [&] {
            // Searched as a top-level first, then in the lock. left is empty only if both fail, so
            // after a timeout it holds the window for the message.
            if ((left = findTopLevel(same)))
                where = "a top-level";
            else if ((left = findLockWindow(same)))
                where = "in the lock";
            return !left;
        },
        limit);
    if (gone)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "still shown, " << where << ": " << describe({*left}) << ", " << ownerOf(left->id);
}

std::optional<TopLevel>
XvfbSession::waitForLockWindow(const std::function<bool(const TopLevel &)> &match,
                               std::chrono::milliseconds limit)
{
    std::optional<TopLevel> found;
    waitUntil([&] { return bool(found = findLockWindow(match)); }, limit);
    return found;
}

std::vector<TopLevel> XvfbSession::topLevels()
{
    return childrenOf(root_);
}

std::optional<MapCapture>
XvfbSession::captureOnMap(const std::function<bool(const TopLevel &)> &match,
                          std::chrono::milliseconds limit)
{
    sync();
    // Windows already logged are passed over; only those mapped from here on are looked at.
    size_t seen = mapLog_.size();
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        // Woken by the connection itself, so the map is noticed without polling delay.
        pollfd pfd{ConnectionNumber(display_), POLLIN, 0};
        ::poll(&pfd, 1, 10);
        pumpEvents();
        // An index, not an iterator: the sync() calls inside the loop can append to mapLog_ and
        // move its contents.
        for (; seen < mapLog_.size(); ++seen) {
            // While the server is grabbed it handles no other client's requests, so the window
            // cannot repaint, move or vanish between its description and the picture.
            XGrabServer(display_);
            std::optional<TopLevel> top = describeWindow(mapLog_[seen]);
            if (top && match(*top)) {
                MapCapture capture{*top, grabScreen()};
                XUngrabServer(display_);
                sync();
                return capture;
            }
            // Needed for a window that does not match too, or every other program would stand
            // still. The sync() after it sends the request at once.
            XUngrabServer(display_);
            sync();
        }
    }
    return std::nullopt;
}

std::optional<TopLevel>
XvfbSession::findTopLevel(const std::function<bool(const TopLevel &)> &match)
{
    for (auto &top : topLevels())
        if (match(top))
            return top;
    return std::nullopt;
}

std::optional<TopLevel>
XvfbSession::waitForTopLevel(const std::function<bool(const TopLevel &)> &match,
                             std::chrono::milliseconds limit)
{
    std::optional<TopLevel> found;
    waitUntil(
        [&] {
            found = findTopLevel(match);
            return found.has_value();
        },
        limit);
    return found;
}

std::optional<TopLevel> XvfbSession::findClient(const std::function<bool(const TopLevel &)> &match)
{
    // Walks the whole tree below the root, because a window manager puts a program's window inside
    // a frame of its own, where topLevels() does not see it. Windows that are not viewable are
    // left out together with what is in them.
    std::vector<TopLevel> pending = topLevels();
    while (!pending.empty()) {
        const TopLevel top = pending.back();
        pending.pop_back();
        if (match(top))
            return top;
        for (TopLevel &child : childrenOf(top.id))
            pending.push_back(std::move(child));
    }
    return std::nullopt;
}

std::optional<TopLevel>
XvfbSession::waitForClient(const std::function<bool(const TopLevel &)> &match,
                           std::chrono::milliseconds limit)
{
    std::optional<TopLevel> found;
    waitUntil(
        [&] {
            found = findClient(match);
            return found.has_value();
        },
        limit);
    return found;
}

std::vector<unsigned long> XvfbSession::windowIcon(XWindow window)
{
    sync();
    const Atom icon = XInternAtom(display_, "_NET_WM_ICON", False);
    std::vector<unsigned long> result;
    long offset = 0;
    for (;;) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char *data = nullptr;
        const bool read =
            XGetWindowProperty(display_, window, icon, offset, 1 << 16, False, XA_CARDINAL, &type,
                               &format, &items, &remaining, &data) == Success &&
            type == XA_CARDINAL && format == 32;
        if (read) {
            // Format 32 comes as longs, whatever their size.
            const auto *values = reinterpret_cast<const unsigned long *>(data);
            result.insert(result.end(), values, values + items);
        }
        if (data)
            XFree(data);
        // No property, or one of another type, ends here with an empty result.
        if (!read || remaining == 0)
            return result;
        // Offset and items both count 32-bit units, so the next request goes on where this one
        // stopped. An icon of 256x256 with its width and height is 65538 values: 65536 in the
        // first round and 2 in the second.
        offset += long(items);
    }
}

void XvfbSession::closeWindow(XWindow window)
{
    XEvent event{};
    // The message a window manager sends for a click on the close button. The program may ask
    // something first or refuse, unlike with destroyWindow.
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // An empty mask delivers the event to the client that created the window.
    XSendEvent(display_, window, False, NoEventMask, &event);
    sync();
}

void XvfbSession::unmapWindow(XWindow window)
{
    XUnmapWindow(display_, window);
    sync();
}

void XvfbSession::lowerWindow(XWindow window)
{
    XLowerWindow(display_, window);
    sync();
}

void XvfbSession::destroyWindow(XWindow window)
{
    // Destroys the window without asking the program that made it. That program's next request on
    // it fails with BadWindow.
    XDestroyWindow(display_, window);
    sync();
}

XWindow XvfbSession::mapForeignWindow(const QRect &area, unsigned color, bool overrideRedirect)
{
    XSetWindowAttributes attributes{};
    attributes.background_pixel = color & 0xffffff;
    attributes.override_redirect = overrideRedirect ? True : False;
    // Not entered in ownWindows_, unlike the other helper windows, so it shows up in topLevels()
    // and mapLog_ as another program's window would.
    const Window window = XCreateWindow(
        display_, root_, area.x(), area.y(), unsigned(area.width()), unsigned(area.height()), 0,
        CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
    XStoreName(display_, window, "foreign window");
    XMapRaised(display_, window);
    sync();
    return window;
}

void XvfbSession::resizeWindow(XWindow window, QSize size)
{
    // Under a window manager the change of a top-level window may go to the manager as a request,
    // and the size can then come out different.
    XResizeWindow(display_, window, unsigned(size.width()), unsigned(size.height()));
    sync();
}

void XvfbSession::setScreenshot(XWindow window, const QImage &picture)
{
    // The pixmap lives as long as this connection, as the manager's does.
    const Pixmap pixmap = createPixmap(atDepth(picture));
    const Atom property = XInternAtom(display_, "_SCREENSAVER_SCREENSHOT", False);
    // The property holds the pixmap's id, not its pixels. Data of format 32 is passed as an array
    // of longs, which a Pixmap is.
    XChangeProperty(display_, window, property, XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&pixmap), 1);
    sync();
}

void XvfbSession::addMonitor(const std::string &name, const QRect &area)
{
    // The size in millimetres only has to be there: 96 dots per inch.
    const std::string geometry =
        std::to_string(area.width()) + "/" + std::to_string(area.width() * 254 / 960) + "x" +
        std::to_string(area.height()) + "/" + std::to_string(area.height() * 254 / 960) + "+" +
        std::to_string(area.x()) + "+" + std::to_string(area.y());
    // An area of 400x300 at (400, 0) is passed as 400/105x300/79+400+0, where 105 is 400 * 254 /
    // 960 rounded down. none ties the monitor to no output.
    Process &xrandr = launchProgram(findOnPath("xrandr"), {"--setmonitor", name, geometry, "none"});
    if (xrandr.waitForExit() != 0) {
        errno = 0;
        throw failure("xrandr --setmonitor " + name + " " + geometry + " failed:\n" + xrandr.log());
    }
}

bool XvfbSession::waitForWindowManager(std::chrono::milliseconds limit)
{
    // A window manager announces itself by a check window named on the root.
    const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    return waitUntil(
        [&] {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, remaining = 0;
            unsigned char *data = nullptr;
            const bool set =
                XGetWindowProperty(display_, root_, check, 0, 1, False, XA_WINDOW, &type, &format,
                                   &items, &remaining, &data) == Success &&
                items == 1;
            if (data)
                XFree(data);
            return set;
        },
        limit);
}

void XvfbSession::startWindowManager()
{
    if (findOnPath("openbox").empty()) {
        errno = 0;
        throw failure(
            "openbox is not installed (scripts/setup.sh --tests installs it): these tests "
            "run the saver under a window manager too");
    }
    // Kept as a pointer only; processes_ owns the window manager and ends it with the other
    // programs.
    windowManager_ = &launchProgram(findOnPath("openbox"), {"--sm-disable"});
    if (!waitForWindowManager()) {
        errno = 0;
        throw failure("openbox did not start; its log:\n" + windowManager_->log());
    }
}

std::vector<XWindow> XvfbSession::mappedSinceClear()
{
    sync();
    return mapLog_;
}

void XvfbSession::clearMapLog()
{
    // Fetches the events still on their way first, or a window mapped before this call would enter
    // the log after it was cleared.
    sync();
    mapLog_.clear();
}

void XvfbSession::holdInput()
{
    releaseHeldInput();
    // A connection of its own, because a grab belongs to a client: held through display_, it would
    // not count as someone else's in the two checks below.
    holder_ = XOpenDisplay(displayName_.c_str());
    if (!holder_)
        throw std::runtime_error("cannot connect to Xvfb on " + displayName_);
    const Window root = DefaultRootWindow(holder_);
    if (XGrabKeyboard(holder_, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) !=
            GrabSuccess ||
        XGrabPointer(holder_, root, False, 0, GrabModeAsync, GrabModeAsync, None, None,
                     CurrentTime) != GrabSuccess)
        throw std::runtime_error("cannot hold the input on " + displayName_);
    XSync(holder_, False);
}

void XvfbSession::releaseHeldInput()
{
    // Closing the connection makes the server drop both grabs.
    if (holder_)
        XCloseDisplay(holder_);
    holder_ = nullptr;
}

bool XvfbSession::keyboardGrabbedElsewhere()
{
    // The server cannot be asked who holds the keyboard, so this tries to take it. Success means
    // that it was free, and it is given back at once. GrabFrozen also means that another client
    // has it, with its events held back.
    const int status =
        XGrabKeyboard(display_, root_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (status == GrabSuccess)
        XUngrabKeyboard(display_, CurrentTime);
    sync();
    return status == AlreadyGrabbed || status == GrabFrozen;
}

bool XvfbSession::pointerGrabbedElsewhere()
{
    const int status = XGrabPointer(display_, root_, False, 0, GrabModeAsync, GrabModeAsync, None,
                                    None, CurrentTime);
    if (status == GrabSuccess)
        XUngrabPointer(display_, CurrentTime);
    sync();
    return status == AlreadyGrabbed || status == GrabFrozen;
}

void XvfbSession::saveArtifacts(const std::string &label)
{
    const QImage screen = grabScreen();
    // The picture is null when the server could not deliver one, and then only the logs are kept.
    if (!screen.isNull())
        saveArtifactImage(screen, label);
    const fs::path dir(E2E_ARTIFACT_DIR);
    std::error_code ignored;
    fs::copy_file(serverLog_, dir / (currentTestName() + "-xvfb.log"),
                  fs::copy_options::overwrite_existing, ignored);
    for (size_t i = 0; i < processes_.size(); ++i)
        fs::copy_file(processes_[i]->logPath(),
                      dir / (currentTestName() + "-process-" + std::to_string(i + 1) + ".log"),
                      fs::copy_options::overwrite_existing, ignored);
}

// ---- XvfbTest ----------------------------------------------------------------

XvfbSession &XvfbTest::startSession(int width, int height, int depth, int screens)
{
    // A second call in one test builds the new session before the old one is destroyed, and
    // references to the old one end there.
    session_ = std::make_unique<XvfbSession>(width, height, depth, screens);
    return *session_;
}

void XvfbTest::TearDown()
{
    // Before the reset, which closes the windows and removes the folder with the logs, so
    // afterwards there would be nothing left to save.
    if (session_ && HasFailure())
        session_->saveArtifacts();
    session_.reset();
}

} // namespace amorella::e2e
