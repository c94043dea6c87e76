#include "platform/base/TickCount.h"

#include <chrono>
#include <utility>

namespace amorella {

namespace {

std::function<uint32_t()> &Source()
{
    static std::function<uint32_t()> source;
    return source;
}

} // namespace

uint32_t GetTickCount()
{
    if (const auto &source = Source())
        return source();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    // The conversion to unsigned is modular: the count wraps after about 49.7 days.
    return static_cast<uint32_t>(ms.count());
}

void SetTickSource(std::function<uint32_t()> source)
{
    Source() = std::move(source);
}

} // namespace amorella
