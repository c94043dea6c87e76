// The shared block hands out no stretch the server may still read, and a half it was told
// of with a fence is filled again without asking the server anything.
#include "XvfbSession.h"

#include "platform/x11/ShmRing.h"

#include <cstdint>
#include <cstdlib>
#include <xcb/xcb.h>

using namespace amorella;
using namespace amorella::e2e;

namespace {

constexpr size_t RingBytes = 64 << 10; // halves of 32 KiB
constexpr size_t StretchBytes = 20 << 10;

// The requests the connection has sent: each one numbers the next.
unsigned RequestsSent(xcb_connection_t *c)
{
    return xcb_no_operation(c).sequence;
}

void Sync(xcb_connection_t *c)
{
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

class ShmRingTest : public XvfbTest
{
protected:
    void SetUp() override
    {
        startSession(320, 240);
        c = xcb_connect(session().displayName().c_str(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(c));
        ASSERT_TRUE(ring.open(c, RingBytes));
    }
    void TearDown() override
    {
        ring.close();
        xcb_disconnect(c);
        XvfbTest::TearDown();
    }
    // Fills the first half and starts the second.
    void fillFirstHalf()
    {
        uint32_t first = 1, second = 1;
        ASSERT_TRUE(ring.take(StretchBytes, first));
        ASSERT_TRUE(ring.take(StretchBytes, second)); // does not fit beside the first
        EXPECT_EQ(first, 0u);
        EXPECT_EQ(second, RingBytes / 2);
    }

    xcb_connection_t *c = nullptr;
    ShmRing ring;
};

} // namespace

TEST_F(ShmRingTest, AFencedHalfIsFilledAgainWithoutAskingTheServer)
{
    fillFirstHalf();
    ring.fence(UINT32_MAX);
    xcb_flush(c);
    Sync(c); // the fence's answer is in by now, as it is a frame or more later
    const unsigned before = RequestsSent(c);
    uint32_t offset = 1;
    ASSERT_TRUE(ring.take(StretchBytes, offset, false));
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(RequestsSent(c), before + 1) << "taking the fenced half sent a request";
}

TEST_F(ShmRingTest, AHalfTheServerMayStillReadIsNotHandedOut)
{
    // While another client holds the server, it reads nothing of this one's.
    xcb_connection_t *holder = xcb_connect(session().displayName().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(holder));
    xcb_grab_server(holder);
    Sync(holder);

    fillFirstHalf();
    uint32_t offset = 0;
    // Not fenced at all: only a round trip can tell.
    EXPECT_FALSE(ring.take(RingBytes / 2, offset, false));
    // Fenced, but the fence is not answered yet.
    ring.fence(UINT32_MAX);
    xcb_flush(c);
    EXPECT_FALSE(ring.take(RingBytes / 2, offset, false));

    xcb_ungrab_server(holder);
    Sync(holder);
    xcb_disconnect(holder);
    offset = 1;
    EXPECT_TRUE(ring.take(RingBytes / 2, offset));
    EXPECT_EQ(offset, 0u);
}

TEST_F(ShmRingTest, TheHalfHoldingAStretchStillInUseIsNotFenced)
{
    uint32_t pending = 1;
    ASSERT_TRUE(ring.take(StretchBytes, pending));
    uint32_t offset = 0;
    ASSERT_TRUE(ring.take(StretchBytes, offset));
    // Later requests will read the first stretch, so a fence now would come too early.
    ring.fence(pending);
    xcb_flush(c);
    Sync(c);
    EXPECT_FALSE(ring.take(RingBytes / 2, offset, false));
    ring.fence(UINT32_MAX);
    xcb_flush(c);
    Sync(c);
    EXPECT_TRUE(ring.take(RingBytes / 2, offset, false));
}
