/*
 * Shares one memory block with the X server and hands it out in stretches from front to back.
 * open() has to succeed before take() gives anything. take() moves a single offset forward and
 * waits for the server only when that offset must return to zero. close() puts the fields back to
 * their initial values, so closing twice is harmless and the ring can be opened again.
 */
#include "platform/ShmRing.h"

#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace amorella {

ShmRing::~ShmRing()
{
    close();
}

void ShmRing::close()
{
    if (m_connection && m_segment)
        xcb_shm_detach(m_connection, m_segment);
    if (m_memory)
        munmap(m_memory, m_size);
    m_memory = nullptr;
    m_segment = 0;
    m_size = m_used = 0;
    m_connection = nullptr;
}

bool ShmRing::open(xcb_connection_t *c, size_t size)
{
    close();
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(c, &xcb_shm_id);
    if (!extension || !extension->present)
        return false;
    xcb_shm_query_version_reply_t *version =
        xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr);
    const bool fds = version && (version->major_version > 1 ||
                                 (version->major_version == 1 && version->minor_version >= 2));
    std::free(version);
    if (!fds)
        return false;
    const int fd = memfd_create("amorella-frames", MFD_CLOEXEC);
    if (fd < 0)
        return false;
    void *memory = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(size)) == 0)
        memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        ::close(fd);
        return false;
    }
    const uint32_t segment = xcb_generate_id(c);
    // xcb closes the descriptor once it is sent. The server writes into the block only
    // the images asked of it.
    xcb_generic_error_t *error = xcb_request_check(c, xcb_shm_attach_fd_checked(c, segment, fd, 0));
    // Nothing is stored in the members yet, so close() would not find this mapping: it has to be
    // undone here.
    if (error) {
        std::free(error);
        munmap(memory, size);
        return false;
    }
    m_connection = c;
    m_segment = segment;
    m_memory = static_cast<uint8_t *>(memory);
    m_size = size;
    return true;
}

uint8_t *ShmRing::take(size_t bytes, uint32_t &offset, bool mayWait)
{
    if (!isOpen() || bytes > m_size)
        return nullptr;
    if (m_used + bytes > m_size) {
        if (!mayWait)
            return nullptr;
        // Requests are done in order: once this is answered, all that came before is read.
        std::free(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        // From here on stretches handed out earlier are given out again, so what at() showed for
        // them may be overwritten.
        m_used = 0;
    }
    offset = static_cast<uint32_t>(m_used);
    // Stretches start on multiples of 64: taking 100 bytes moves the offset by 128. The rounding
    // may carry m_used past m_size, which simply makes the next take() find the block used up.
    m_used += (bytes + 63) / 64 * 64;
    return m_memory + offset;
}

} // namespace amorella
