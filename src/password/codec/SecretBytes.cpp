#include "password/codec/SecretBytes.h"

#include <sodium.h>

#include <new>
#include <utility>

namespace amorella {

SecretBytes::SecretBytes(std::size_t capacity)
{
    if (capacity == 0)
        return;
    // sodium_malloc aborts when the library has not been set up. A failure must not pass
    // for an empty secret: that would read as "no password".
    if (sodium_init() < 0)
        throw std::bad_alloc();
    m_data = static_cast<char *>(sodium_malloc(capacity));
    if (!m_data)
        throw std::bad_alloc();
    m_capacity = capacity;
    sodium_memzero(m_data, capacity);
}

SecretBytes::~SecretBytes()
{
    release();
}

SecretBytes::SecretBytes(SecretBytes &&other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_capacity(std::exchange(other.m_capacity, 0)),
      m_size(std::exchange(other.m_size, 0))
{
}

SecretBytes &SecretBytes::operator=(SecretBytes &&other) noexcept
{
    if (this != &other) {
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

void SecretBytes::setSize(std::size_t size)
{
    m_size = size < m_capacity ? size : m_capacity;
}

void SecretBytes::wipe()
{
    if (m_data)
        sodium_memzero(m_data, m_capacity);
    m_size = 0;
}

void SecretBytes::release()
{
    // sodium_free zeroes the whole allocation before it unmaps it.
    if (m_data)
        sodium_free(m_data);
    m_data = nullptr;
    m_capacity = 0;
    m_size = 0;
}

} // namespace amorella
