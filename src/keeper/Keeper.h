#pragma once

#include "keeper/Child.h"
#include "keeper/Cover.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>
#include <xcb/xcb.h>

namespace amorella::keeper {

// What the main program hands over when it starts a protected run.
struct KeeperOptions
{
    std::string program;        // the amorella executable, for the children
    int verifierFd = -1;        // the stored verifier, read once before the lock
    bool loginPassword = false; // the prompt checks the login password instead
    int speed = 5;              // the scenes' settings, read with it
    int mode = 2;               // -1: no scenes, the desktop copy alone
    bool black = false;         // black under the scenes in place of the desktop copy
    int sleepLockFd = -1;       // closed once the lock holds (xss-lock's sleep delay lock)
    bool debug = false;         // tell on stderr what becomes of each prompt
};

// The lock of a protected run. It covers every screen with the desktop copy, holds the
// keyboard and pointer grabs on the root, plays the scenes in a child and, on input,
// starts the prompt as another child and passes it the keys and clicks. It alone ends
// the lock, when the prompt exits with 0 (the right password); any other end of a
// child leaves the lock as it is.
class Keeper
{
public:
    explicit Keeper(KeeperOptions options);
    ~Keeper();
    Keeper(const Keeper &) = delete;
    Keeper &operator=(const Keeper &) = delete;

    // Runs the lock; returns the process's exit code.
    int run();

private:
    bool grab();
    bool grabWithin(int64_t limitMs);
    std::pair<int16_t, int16_t> pointer();
    void park();
    void parkInCorner();
    void loop();
    void handleEvent(const xcb_generic_event_t *event);
    void handleInput(const xcb_generic_event_t *event);
    void wake();
    // Counts the wrong passwords the prompt has reported.
    void readReports();
    void childEnded();
    void promptEnded(bool accepted);
    void startScenes();
    void unlock();
    void restoreFocus();

    KeeperOptions m_options;
    xcb_connection_t *m_c = nullptr;
    Covers *m_covers = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_window_t m_sceneWindow = XCB_NONE;
    xcb_window_t m_focus = XCB_NONE;
    int16_t m_savedX = 0, m_savedY = 0;
    int16_t m_parkedX = -1, m_parkedY = -1;
    std::pair<uint16_t, uint16_t> m_parkedFor; // the screen size it was parked on
    int m_signals = -1;
    Child m_scenes;
    Child m_prompt;
    int m_promptInput = -1;
    bool m_promptClosing = false; // it has closed its input
    bool m_wakePending = false;   // a key came meanwhile
    int m_promptReport = -1;      // what the prompt tells of its tries
    int m_wrongTries = 0;         // wrong passwords since the lock began
    int64_t m_nextTryAt = 0;      // no try before then, whichever prompt is up
    int64_t m_sceneRestartDue = -1;
    std::vector<int64_t> m_restarts; // when the scenes were started again, last minute
    int64_t m_nextGrabCheck = 0;
    bool m_done = false;
};

} // namespace amorella::keeper
