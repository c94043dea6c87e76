#include "platform/x11/ShmRing.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace amorella {

ShmRing::~ShmRing()
{
    close();
}

void ShmRing::close()
{
    caughtUp();
    m_filling = 0;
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
    const size_t half = m_size / 2;
    if (!isOpen() || bytes > half)
        return nullptr;
    // No stretch lies across the middle, so each is in one half.
    size_t at = m_used;
    if (at < half && at + bytes > half)
        at = half;
    else if (at + bytes > m_size)
        at = 0;
    const int h = halfOf(at);
    if (h != m_filling) {
        if (!makeFree(h, mayWait))
            return nullptr;
        m_filling = h;
    }
    m_usedSinceFence[h] = true;
    offset = static_cast<uint32_t>(at);
    m_used = at + (bytes + 63) / 64 * 64;
    return m_memory + offset;
}

bool ShmRing::makeFree(int h, bool mayWait)
{
    if (m_usedSinceFence[h]) {
        // Let go of without a fence: a round trip. Requests are done in order, so once it
        // is answered all that came before is read.
        if (!mayWait)
            return false;
        std::free(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        caughtUp();
        return true;
    }
    if (m_fence[h] == 0)
        return true;
    const xcb_get_input_focus_cookie_t cookie{m_fence[h]};
    if (!mayWait) {
        void *reply = nullptr;
        xcb_generic_error_t *error = nullptr;
        if (!xcb_poll_for_reply(m_connection, cookie.sequence, &reply, &error))
            return false;
        std::free(reply);
        std::free(error);
    } else {
        std::free(xcb_get_input_focus_reply(m_connection, cookie, nullptr));
    }
    m_fence[h] = 0;
    return true;
}

void ShmRing::fence(uint32_t stillInUse)
{
    for (int h = 0; h < 2 && isOpen(); ++h) {
        if (!m_usedSinceFence[h] || h == m_filling ||
            (stillInUse != UINT32_MAX && h == halfOf(stillInUse)))
            continue;
        // A half is fenced again only after it was filled again, which took its last fence.
        m_fence[h] = xcb_get_input_focus(m_connection).sequence;
        m_usedSinceFence[h] = false;
    }
}

void ShmRing::caughtUp()
{
    dropFences();
    m_usedSinceFence[0] = m_usedSinceFence[1] = false;
}

void ShmRing::dropFences()
{
    for (unsigned &f : m_fence) {
        if (f != 0 && m_connection)
            xcb_discard_reply(m_connection, f);
        f = 0;
    }
}

} // namespace amorella
