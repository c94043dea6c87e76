#pragma once

#include <cstddef>

namespace amorella {

// Memory for a large surface's pixels that outlives a change of the surface's shape. It
// starts on a 2 MiB boundary and asks for huge pages: a surface read a row at a time with a
// long stride, such as the flights' save strip, otherwise needs a page walk for nearly
// every row, and after a frame's sleep those walks start cold.
class PixelStore
{
public:
    // Null where the memory could not be had.
    explicit PixelStore(size_t bytes);
    ~PixelStore();
    PixelStore(const PixelStore &) = delete;
    PixelStore &operator=(const PixelStore &) = delete;

    unsigned char *data() const { return m_data; }
    size_t size() const { return m_data ? m_size : 0; }

private:
    unsigned char *m_data = nullptr;
    size_t m_size = 0;
};

} // namespace amorella
