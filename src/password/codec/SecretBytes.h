#pragma once

#include <cstddef>
#include <string_view>

namespace amorella {

// Bytes of a secret in locked memory that core dumps leave out (libsodium's guarded
// allocation); zeroed when released. Move-only, so that no copy is made by accident.
class SecretBytes
{
public:
    SecretBytes() = default;
    // Room for capacity bytes; std::bad_alloc when it cannot be had.
    explicit SecretBytes(std::size_t capacity);
    ~SecretBytes();
    SecretBytes(SecretBytes &&other) noexcept;
    SecretBytes &operator=(SecretBytes &&other) noexcept;
    SecretBytes(const SecretBytes &) = delete;
    SecretBytes &operator=(const SecretBytes &) = delete;

    std::size_t capacity() const { return m_capacity; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    char *data() { return m_data; }
    const char *data() const { return m_data; }
    std::string_view view() const { return {m_data ? m_data : "", m_size}; }

    // The first size bytes count; size is clipped to the capacity.
    void setSize(std::size_t size);
    // Zeroes the bytes; the room stays.
    void wipe();

private:
    void release();

    char *m_data = nullptr;
    std::size_t m_capacity = 0;
    std::size_t m_size = 0;
};

} // namespace amorella
