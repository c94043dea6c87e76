#pragma once

#include <cstddef>
#include <cstdint>

struct xcb_connection_t;

namespace amorella {

// A block of memory shared with the X server (MIT-SHM, passed as a file descriptor), used
// round in two halves: each image sent or asked for takes the next free stretch of the
// half being filled. Once the program has let go of a half, a fence (a request with a
// reply) goes out with the next frame; its answer, long in by the time the ring comes
// round, shows the server is done with the half, so filling it again waits for nothing.
class ShmRing
{
public:
    ShmRing() = default;
    ~ShmRing();
    ShmRing(const ShmRing &) = delete;
    ShmRing &operator=(const ShmRing &) = delete;

    // False, holding nothing, where the server has no MIT-SHM 1.2 or refuses the block.
    bool open(xcb_connection_t *connection, size_t size);
    // Gives the block back; call before the connection closes.
    void close();
    bool isOpen() const { return m_segment != 0; }
    uint32_t segment() const { return m_segment; }
    size_t size() const { return m_size; }

    // A stretch of bytes free to be written, at offset from the block's start; null when
    // it is more than half the block, or when the server may not be done with the next
    // half yet and mayWait is false (making sure would wait for its answer).
    uint8_t *take(size_t bytes, uint32_t &offset, bool mayWait = true);
    // Bytes taken earlier, at offset.
    const uint8_t *at(uint32_t offset) const { return m_memory + offset; }
    // Sends a fence for each half the program is done with, all requests that read it
    // queued: every half but the one being filled and the one holding the stretch at
    // stillInUse, which later requests will read (none: UINT32_MAX).
    void fence(uint32_t stillInUse);
    // The server answered a request sent after every other one that used the block.
    void caughtUp();

private:
    int halfOf(size_t offset) const { return offset < m_size / 2 ? 0 : 1; }
    // Makes sure the server is done with the half, as take() does.
    bool makeFree(int half, bool mayWait);
    void dropFences();

    xcb_connection_t *m_connection = nullptr;
    uint32_t m_segment = 0;
    uint8_t *m_memory = nullptr;
    size_t m_size = 0;
    size_t m_used = 0;
    int m_filling = 0;
    // Per half: stretches given out since its last fence, and that fence's request while
    // its answer has not been read (0: none).
    bool m_usedSinceFence[2] = {false, false};
    unsigned m_fence[2] = {0, 0};
};

} // namespace amorella
