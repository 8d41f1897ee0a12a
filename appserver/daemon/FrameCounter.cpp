// The client's HTTP/2 frame headers of one connection counted against its FrameLimits.
#include "FrameCounter.h"

#include <algorithm>
#include <cstring>

using namespace Qt::StringLiterals;

namespace appserver {

// Walks one connection's bytes through preface, nine-byte frame header and payload, and counts
// resets, pings and settings frames per window. The pieces may be cut anywhere: the members
// remember how much of the current part is still due. Each complete header goes to count(), and
// its refusal ends the feed.
bool FrameCounter::feed(const char *data, std::size_t size, QString &why)
{
    while (size > 0) {
        std::size_t take = 0;
        if (m_prefaceLeft > 0) {
            take = std::min(m_prefaceLeft, size);
            m_prefaceLeft -= take;
        } else if (m_payloadLeft > 0) {
            take = std::size_t(std::min<std::uint64_t>(m_payloadLeft, size));
            m_payloadLeft -= take;
        } else {
            take = std::min(sizeof m_header - m_headerHave, size);
            std::memcpy(m_header + m_headerHave, data, take);
            m_headerHave += take;
            if (m_headerHave == sizeof m_header) {
                m_headerHave = 0;
                // The length is 24 bits, high byte first: 0, 1, 2 gives 258 bytes to skip. After a
                // zero length the next byte starts another header.
                m_payloadLeft = (std::uint64_t(m_header[0]) << 16) | (std::uint64_t(m_header[1]) << 8)
                    | std::uint64_t(m_header[2]);
                if (!count(m_header[3], m_header[4], why))
                    return false;
            }
        }
        data += take;
        size -= take;
    }
    return true;
}

bool FrameCounter::count(unsigned char type, unsigned char flags, QString &why)
{
    const Clock::time_point now = Clock::now();
    if (now - m_windowStart >= m_limits.window) {
        m_windowStart = now;
        m_resets = m_pings = m_settings = 0;
    }
    constexpr unsigned char kSettings = 4, kRstStream = 3, kPing = 6, kAck = 1;
    // The limit itself is still allowed: with maxPings at 10 the eleventh trips. Acknowledgements
    // are not counted.
    if (type == kRstStream && ++m_resets > m_limits.maxResets)
        why = u"too many stream resets"_s;
    else if (type == kPing && (flags & kAck) == 0 && ++m_pings > m_limits.maxPings)
        why = u"too many pings"_s;
    else if (type == kSettings && (flags & kAck) == 0 && ++m_settings > m_limits.maxSettings)
        why = u"too many settings frames"_s;
    return why.isEmpty();
}

} // namespace appserver
