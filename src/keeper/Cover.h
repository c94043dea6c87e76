#pragma once

#include <cstdint>
#include <vector>
#include <xcb/xcb.h>

namespace amorella::keeper {

// The lock's picture on one X screen: the desktop as it was when the lock began (or black),
// in a pixmap that is the background of a window covering the whole screen. Where the server
// has Composite the window lives in the overlay window, above every client window, so no
// other client can raise anything over it; elsewhere it is an override-redirect child of
// the root that puts itself back on top.
struct ScreenCover
{
    xcb_screen_t *screen = nullptr;
    xcb_window_t parent = XCB_NONE; // the overlay window, or the root
    xcb_window_t window = XCB_NONE;
    xcb_pixmap_t picture = XCB_NONE;
    xcb_pixmap_t retired = XCB_NONE; // the picture before the last resize, still read
    uint16_t width = 0;
    uint16_t height = 0;
    bool inOverlay = false;
};

// Every screen of the display covered, and kept covered whatever another client does to
// the windows: moved, resized, reshaped, reparented, unmapped or destroyed, each is put
// back at once. The root's size is followed, new areas showing black.
class Covers
{
public:
    // black: the pictures are black, not copies of the screens.
    Covers(xcb_connection_t *connection, bool black);
    ~Covers();
    Covers(const Covers &) = delete;
    Covers &operator=(const Covers &) = delete;

    // Copies every screen and covers it; false when no screen could be covered.
    bool cover();
    // Puts everything back as it was before cover().
    void uncover();

    // Handles an event about the covers; true when it was one.
    bool handle(const xcb_generic_event_t *event);
    // A deferred raise is due (see nextDeadlineMs).
    void tick(int64_t nowMs);
    // When tick() wants to run next, or -1.
    int64_t nextDeadlineMs() const { return m_raiseDue; }

    // The default screen's cover: where the scenes and the prompt go.
    const ScreenCover *primary() const;

private:
    void makeWindow(ScreenCover &cover);
    void capture(ScreenCover &cover);
    void resizeTo(ScreenCover &cover, uint16_t width, uint16_t height);
    void putBack(ScreenCover &cover);
    void raise(ScreenCover &cover, int64_t nowMs);
    ScreenCover *find(xcb_window_t ScreenCover::*field, xcb_window_t window);
    ScreenCover *byWindow(xcb_window_t window);
    ScreenCover *byParent(xcb_window_t parent);
    ScreenCover *byRoot(xcb_window_t root);

    xcb_connection_t *m_c;
    bool m_black;
    std::vector<ScreenCover> m_screens;
    int m_primary = 0;
    uint8_t m_shapeEvent = 0;
    uint8_t m_randrEvent = 0;
    bool m_hasShape = false;
    bool m_hasRandr = false;
    xcb_atom_t m_screenshotAtom = XCB_NONE;
    // Raises answered in the current window of time, and the one put off past it.
    int64_t m_raiseWindowStart = 0;
    int m_raisesInWindow = 0;
    int64_t m_raiseDue = -1;
};

} // namespace amorella::keeper
