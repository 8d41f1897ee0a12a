// The counts "Procesar" answers (accepted, skipped, failed, uncertain, ...), laid out once for server and callers.
#pragma once

// The counts "Procesar" hands back in its second argument, written once for
// the server that fills them and every caller that reads them.

#include "platform/variant/Variant.h"

#include <cstdint>

namespace com {

// On the wire: a 0-based variant array of 32-bit integers (varInteger), in
// this order: [0] accepted, [1] skipped (sent by an earlier run), [2]
// failed, [3] uncertain, [4] temporary (of the failed, worth another try
// soon), [5] in progress (in the hands of another live run), [6] employees
// done, [7] stopped (0 or 1). A server of an earlier version sends only the
// first four; what it does not send reads as 0.
struct RunCounts
{
    std::int32_t accepted = 0;
    std::int32_t skipped = 0;
    std::int32_t failed = 0;
    std::int32_t uncertain = 0;
    std::int32_t temporary = 0;
    std::int32_t inProgress = 0;
    std::int32_t processed = 0;
    bool stopped = false;

    static constexpr int kElements = 8;
    // The fewest elements a server sends: the four counts of every version.
    static constexpr int kLeastElements = 4;

    variant::Variant toArgs() const
    {
        return variant::VarArrayOf({variant::Variant(accepted), variant::Variant(skipped), variant::Variant(failed),
                                    variant::Variant(uncertain), variant::Variant(temporary),
                                    variant::Variant(inProgress), variant::Variant(processed),
                                    variant::Variant(std::int32_t(stopped ? 1 : 0))});
    }

    // False, with `counts` untouched, when `args` is not an array of at
    // least kLeastElements.
    static bool fromArgs(const variant::Variant &args, RunCounts &counts)
    {
        if (!args.isArray() || args.arrayLength() < kLeastElements)
            return false;
        const auto n = [&args](int i) { return i < args.arrayLength() ? args.at(i).toInteger() : 0; };
        counts.accepted = n(0);
        counts.skipped = n(1);
        counts.failed = n(2);
        counts.uncertain = n(3);
        counts.temporary = n(4);
        counts.inProgress = n(5);
        counts.processed = n(6);
        counts.stopped = n(7) != 0;
        return true;
    }
};

} // namespace com
