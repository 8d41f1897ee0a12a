// The client's HTTP/2 frame headers of one connection counted against its FrameLimits.
#pragma once

#include "FrameGuard.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace appserver {

// The client's side of one connection read frame by frame (headers only):
// what it opens, resets and pings within the window.
class FrameCounter
{
public:
    explicit FrameCounter(const FrameLimits &limits)
        : m_limits(limits)
    {
    }

    // False, with the reason, once the connection has sent too much.
    bool feed(const char *data, std::size_t size, QString &why);

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kPrefaceBytes = 24;

    bool count(unsigned char type, unsigned char flags, QString &why);

    const FrameLimits &m_limits;
    std::size_t m_prefaceLeft = kPrefaceBytes;
    unsigned char m_header[9] = {};
    std::size_t m_headerHave = 0;
    std::uint64_t m_payloadLeft = 0;
    Clock::time_point m_windowStart = Clock::now();
    int m_resets = 0;
    int m_pings = 0;
    int m_settings = 0;
};

} // namespace appserver
