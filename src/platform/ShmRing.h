#pragma once

#include <cstddef>
#include <cstdint>

struct xcb_connection_t;

namespace amorella {

// A block of memory shared with the X server (MIT-SHM, passed as a file descriptor), used
// round: each image sent or asked for takes the next free stretch, and when the block is
// used up one round trip makes sure the server is done with it before it is reused.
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
    // the block is smaller than that, or when the block is used up and mayWait is false
    // (making sure the server is done with it takes a round trip).
    uint8_t *take(size_t bytes, uint32_t &offset, bool mayWait = true);
    // Bytes taken earlier, at offset.
    const uint8_t *at(uint32_t offset) const { return m_memory + offset; }

private:
    xcb_connection_t *m_connection = nullptr;
    uint32_t m_segment = 0;
    uint8_t *m_memory = nullptr;
    size_t m_size = 0;
    size_t m_used = 0;
};

} // namespace amorella
