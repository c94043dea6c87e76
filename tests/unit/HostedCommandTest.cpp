/*
 * Checks the pieces a run inside another program's window depends on: reading the command line and
 * environment, choosing a scene size, shrinking a picture and placing a screenshot. The parser is
 * driven by a table of command lines through one parameterized test, with further tests for speed,
 * mode and "/s". The geometry tests compare function results with figures written beside them. No
 * state passes from one test to another, so they can run in any order.
 */
#include "shell/HostedCommand.h"
#include "platform/pixels/AreaScale.h"
#include "platform/x11/HostDesktop.h"
#include "shell/HostedRun.h"

#include <gtest/gtest.h>

using namespace amorella;

namespace {

// Folds the error text and the usageError flag of a HostedCommand into one value, so a table row
// can state the expected outcome with a single word.
enum class Error { None, Usage, Environment };

struct CommandCase
{
    const char *name;
    std::vector<std::string> args;
    // Null stands for no value at all. RootOneDash passes an empty string instead and expects the
    // same outcome as null: hosted, window 0, no error.
    const char *environment;
    bool hosted;
    uint32_t window;
    Error error;
};

class HostedCommandTest : public testing::TestWithParam<CommandCase>
{
};

TEST_P(HostedCommandTest, ReadsTheManagersCommandLines)
{
    const CommandCase &c = GetParam();
    const HostedCommand command = ParseHostedCommand(c.args, c.environment);
    EXPECT_EQ(command.hosted, c.hosted);
    // The window is compared only when the run is hosted and free of errors. The 77 in
    // UnknownBeforeTheWindow is therefore not checked, as that row expects a usage error.
    if (c.hosted && c.error == Error::None) {
        EXPECT_EQ(command.window, c.window);
    }
    // Empty text decides first, so usageError counts only when there is a message to classify.
    const Error error = command.error.empty() ? Error::None
                        : command.usageError  ? Error::Usage
                                              : Error::Environment;
    EXPECT_EQ(error, c.error) << command.error;
}

// The names become part of the test names, so each must be unique and made of letters, digits or
// underscores. In SlashSThenWindowId, reading ends at "/s", so 77 is passed over and the
// environment supplies 88. WindowIdTooLarge is 2^32, one more than a uint32_t can hold.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostedCommandTest,
    testing::Values(
        CommandCase{
            "WindowIdHex", {"--window-id", "0x1e00007"}, nullptr, true, 0x1e00007, Error::None},
        CommandCase{
            "WindowIdDecimal", {"-window-id", "31457287"}, nullptr, true, 31457287, Error::None},
        CommandCase{"WindowIdMissing", {"--window-id"}, nullptr, true, 0, Error::Usage},
        CommandCase{"WindowIdNotANumber", {"--window-id", "12ab"}, nullptr, true, 0, Error::Usage},
        CommandCase{"WindowIdZero", {"--window-id", "0"}, nullptr, true, 0, Error::Usage},
        CommandCase{
            "WindowIdTooLarge", {"--window-id", "0x100000000"}, nullptr, true, 0, Error::Usage},
        CommandCase{"RootAlone", {"--root"}, nullptr, true, 0, Error::None},
        CommandCase{"RootOneDash", {"-root"}, "", true, 0, Error::None},
        CommandCase{"RootTakesTheEnvironment", {"-root"}, "0x400001", true, 0x400001, Error::None},
        CommandCase{"RootWithBadEnvironment", {"--root"}, "junk", true, 0, Error::Environment},
        CommandCase{
            "WindowIdBeatsRoot", {"--root", "--window-id", "77"}, "88", true, 77, Error::None},
        CommandCase{"SlashSWithEnvironment", {"/S"}, "4194305", true, 4194305, Error::None},
        CommandCase{"SlashSAlone", {"/s"}, nullptr, false, 0, Error::None},
        // Nothing after "/s" is read, mistakes included.
        CommandCase{"SlashSThenRoot", {"/s", "--root"}, nullptr, false, 0, Error::None},
        CommandCase{"SlashSThenWindowId", {"/s", "--window-id", "77"}, "88", true, 88, Error::None},
        CommandCase{
            "SlashSThenBadWindowId", {"/s", "--window-id", "x"}, nullptr, false, 0, Error::None},
        CommandCase{
            "SlashSThenSpeedWithoutNumber", {"/s", "--speed"}, nullptr, false, 0, Error::None},
        CommandCase{"OptionsCommandLine", {"/c"}, "4194305", false, 0, Error::None},
        CommandCase{"SpeedAloneIsNotHosted", {"--speed", "5"}, nullptr, false, 0, Error::None},
        CommandCase{"NothingAtAll", {}, "4194305", false, 0, Error::None},
        // Mistakes in the options themselves, hosted or not; the first one is told, before
        // a bad window in the environment.
        CommandCase{"SpeedWithoutNumber", {"--speed"}, nullptr, false, 0, Error::Usage},
        CommandCase{"ModeWithoutNumber", {"--root", "-mode"}, nullptr, true, 0, Error::Usage},
        CommandCase{
            "ValueIsNeverTheNextOption", {"--speed", "--root"}, nullptr, true, 0, Error::Usage},
        CommandCase{"UnknownInAHostedRun", {"--root", "--bogus"}, nullptr, true, 0, Error::Usage},
        CommandCase{"UnknownBeforeTheWindow",
                    {"--bogus", "--window-id", "77"},
                    nullptr,
                    true,
                    77,
                    Error::Usage},
        CommandCase{
            "UsageBeforeEnvironment", {"--root", "--frobnicate"}, "junk", true, 0, Error::Usage},
        // Outside a hosted run, anything else still opens the options.
        CommandCase{"UnknownOpensTheOptions", {"--bogus"}, nullptr, false, 0, Error::None},
        CommandCase{
            "OneDashUnknownIsNoOption", {"--root", "-bogus"}, nullptr, true, 0, Error::None}),
    [](const testing::TestParamInfo<CommandCase> &param) { return std::string(param.param.name); });

TEST(HostedSettingsTest, SpeedAndModeFollowTheStoredSettingsRules)
{
    struct Case
    {
        std::string speed, mode;
        std::optional<int16_t> wantSpeed, wantMode;
    };
    // An empty optional means the text is refused and the setting left unset. Speed 2.5 becomes 2,
    // not 3, and 100.4 still fits as 100, while 0 and 101 fall outside. Mode 1.5 is refused
    // although its neighbours 1 and 2 are both accepted.
    const Case cases[] = {
        {"7", "0", 7, 0},
        {"100.4", "2", 100, 2},
        {"2.5", "1", 2, 1},
        {"0", "3", std::nullopt, std::nullopt},
        {"101", "-1", std::nullopt, std::nullopt},
        {"abc", "1.5", std::nullopt, std::nullopt},
        {"", "", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        const HostedCommand command =
            ParseHostedCommand({"--root", "--speed", c.speed, "--mode", c.mode}, nullptr);
        EXPECT_EQ(command.speed, c.wantSpeed) << c.speed;
        EXPECT_EQ(command.mode, c.wantMode) << c.mode;
        // Negating an optional asks whether it is empty, not whether it holds zero. The accepted
        // mode 0 thus adds nothing, while the row "0", "3" expects two warnings.
        const size_t ignored = !c.wantSpeed + !c.wantMode;
        EXPECT_EQ(command.warnings.size(), ignored) << c.speed << " " << c.mode;
    }
}

TEST(HostedSettingsTest, NothingAfterSlashSIsRead)
{
    // The cast gives both list elements the type const char *; a bare nullptr beside a string
    // literal would leave the list's type undeducible.
    for (const char *environment : {static_cast<const char *>(nullptr), "4194305"}) {
        // Valid settings and a malformed mode both follow "/s", so neither a value nor a warning
        // may come out of them.
        const HostedCommand command =
            ParseHostedCommand({"/s", "--mode", "0", "--speed", "50", "--mode", "x"}, environment);
        EXPECT_EQ(command.hosted, environment != nullptr);
        EXPECT_EQ(command.mode, std::nullopt);
        EXPECT_EQ(command.speed, std::nullopt);
        EXPECT_TRUE(command.warnings.empty());
    }
}

TEST(SceneSizeTest, SmallWindowsPlayAScreenOfAtLeast640By480)
{
    EXPECT_EQ(SceneSizeFor(QSize(1920, 1080)), QSize(1920, 1080));
    EXPECT_EQ(SceneSizeFor(QSize(640, 480)), QSize(640, 480));
    EXPECT_EQ(SceneSizeFor(QSize(320, 240)), QSize(640, 480));
    // Both sides grow by the larger of 640/width and 480/height, which keeps the proportions. Here
    // that is 480/180, and 320 * 480/180 = 853.3 gives 853.
    EXPECT_EQ(SceneSizeFor(QSize(320, 180)), QSize(853, 480));
    EXPECT_EQ(SceneSizeFor(QSize(1000, 300)), QSize(1600, 480));
    EXPECT_EQ(SceneSizeFor(QSize(200, 600)), QSize(640, 1920));
    // A default QSize is -1 by -1 and has no proportions to keep, so the minimum itself is
    // expected.
    EXPECT_EQ(SceneSizeFor(QSize()), QSize(640, 480));
}

TEST(AreaScaleTest, HalvingAveragesEachBlockAndTouchesOnlyTheArea)
{
    // Red encodes the column, green the row and blue a checkerboard, so an averaged pixel reveals
    // which source pixels went into it.
    QImage from(8, 4, QImage::Format_RGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            from.setPixel(x, y, qRgb(x * 30, y * 60, (x + y) % 2 ? 255 : 0));
    QImage to(4, 2, QImage::Format_RGB32);
    // A colour the scaled picture would not produce marks the pixels that must stay untouched.
    to.fill(qRgb(1, 2, 3));

    const QRect area = ScaledArea(QRect(2, 0, 2, 2), from.size(), to.size());
    EXPECT_EQ(area, QRect(1, 0, 1, 1));
    // Blue averages two pixels of 255 and two of 0, which is 127.5, and is expected to round up to
    // 128.
    ScaleArea(from, to, area);
    // The block of columns 2..3, rows 0..1: red 60 and 90, green 0 and 60, blue half on.
    EXPECT_EQ(to.pixel(1, 0), qRgb(75, 30, 128));
    EXPECT_EQ(to.pixel(0, 0), qRgb(1, 2, 3));
    EXPECT_EQ(to.pixel(2, 1), qRgb(1, 2, 3));

    // An area on an odd edge rounds outwards, so no touched pixel is left stale.
    EXPECT_EQ(ScaledArea(QRect(3, 1, 1, 1), from.size(), to.size()), QRect(1, 0, 1, 1));
    // A rectangle reaching past the source is cut to the target's bounds; one wholly outside, as
    // on the next line, gives an empty area.
    EXPECT_EQ(ScaledArea(QRect(0, 0, 9, 9), from.size(), to.size()), to.rect());
    EXPECT_TRUE(ScaledArea(QRect(20, 20, 2, 2), from.size(), to.size()).isEmpty());
}

TEST(ScreenshotPlacementTest, TakesTheWindowsPartOrCentresASmallerShot)
{
    // A pane inside the screen: its own part.
    ScreenshotPlacement p = PlaceScreenshot(QSize(1920, 1080), QRect(100, 200, 320, 240));
    // The from rectangle is in the screenshot's coordinates, while the to point is in the
    // window's.
    EXPECT_EQ(p.from, QRect(100, 200, 320, 240));
    EXPECT_EQ(p.to, QPoint(0, 0));
    // Partly off the screen's left and bottom edges.
    p = PlaceScreenshot(QSize(1920, 1080), QRect(-20, 1000, 320, 240));
    // Twenty columns lie left of the screen, leaving 320 - 20 = 300 to copy, drawn from x = 20 in
    // the window. Below row 1000 only 1080 - 1000 = 80 rows remain.
    EXPECT_EQ(p.from, QRect(0, 1000, 300, 80));
    EXPECT_EQ(p.to, QPoint(20, 0));
    // A window larger than the shot (the screen grew since): centred.
    p = PlaceScreenshot(QSize(800, 600), QRect(0, 0, 1000, 700));
    EXPECT_EQ(p.from, QRect(0, 0, 800, 600));
    // Half the spare room on each axis: (1000 - 800) / 2 = 100 and (700 - 600) / 2 = 50.
    EXPECT_EQ(p.to, QPoint(100, 50));
}

} // namespace
