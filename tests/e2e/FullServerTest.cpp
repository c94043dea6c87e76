// The saver on an X server that has no client slot to spare: it needs no connection
// beyond Qt's own, and with none to be had it ends at once with one line and leaves
// nothing behind.
#include "XvfbSession.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <vector>

using namespace amorella::e2e;

namespace {

class FullServerTest : public XvfbTest
{
protected:
    // Takes every free client slot of the server but `spare`.
    void fillServer(size_t spare)
    {
        const std::string name = session().displayName();
        // Far more than any server's limit: the loop ends on the first refusal.
        for (int i = 0; i < 4096; ++i) {
            Display *filler = XOpenDisplay(name.c_str());
            if (!filler)
                break;
            fillers_.push_back(filler);
        }
        ASSERT_GT(fillers_.size(), spare) << "the server took no further client";
        ASSERT_LT(fillers_.size(), 4096u) << "the server refused no client";
        for (size_t i = 0; i < spare; ++i) {
            XCloseDisplay(fillers_.back());
            fillers_.pop_back();
        }
    }
    void freeServer()
    {
        for (Display *filler : fillers_)
            XCloseDisplay(filler);
        fillers_.clear();
    }
    void TearDown() override
    {
        freeServer();
        XvfbTest::TearDown();
    }

    std::vector<Display *> fillers_;
};

} // namespace

TEST_F(FullServerTest, OneFreeSlotIsEnoughForARun)
{
    XvfbSession &s = startSession();
    s.paintDesktop();
    fillServer(1);
    Process &saver = s.launch({"/s"});
    const auto window = s.waitForTopLevel([&](const TopLevel &top) {
        return top.overrideRedirect && top.geometry == s.screenRect();
    });
    ASSERT_TRUE(window) << describe(s.topLevels()) << "\n" << saver.log();
    ASSERT_TRUE(waitUntil([&] { return s.pointer() == s.bottomRight(); })) << saver.log();
    s.tapKey(XK_a);
    EXPECT_EQ(saver.waitForExit(), 0) << saver.log();
}

TEST_F(FullServerTest, NoFreeSlotEndsAtOnceWithOneLine)
{
    XvfbSession &s = startSession();
    s.paintDesktop();
    s.clearMapLog();
    fillServer(0);
    // What a user sees, without the debug log.
    Process &saver = s.launch({"/s"}, {"QT_LOGGING_RULES="});
    EXPECT_EQ(saver.waitForExit(), 1) << saver.log();
    EXPECT_EQ(saver.log(), "amorella: cannot connect to the X display \"" + s.displayName() +
                               "\" (Maximum number of clients reached)\n");
    freeServer();
    EXPECT_TRUE(s.mappedSinceClear().empty()) << describe(s.topLevels());
    EXPECT_FALSE(s.keyboardGrabbedElsewhere());
    EXPECT_FALSE(s.pointerGrabbedElsewhere());
}
