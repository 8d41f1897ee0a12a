// The frames of plain connections counted where gRPC reads them: the program's recvmsg and close.
#pragma once

#include "FrameCounter.h"

#include <QString>

#include <functional>

namespace appserver {

// A plain connection handed to gRPC whole: its counter, fed by recvmsg with
// what gRPC reads, and what to do when it floods or closes.
struct Watch
{
    explicit Watch(const FrameLimits &frameLimits)
        : limits(frameLimits)
    {
    }
    const FrameLimits limits;
    FrameCounter counter{limits};
    std::function<void(const QString &)> flooded;
    std::function<void()> closed;
};

// Watched by descriptor; larger descriptors are relayed instead.
constexpr int kWatchedDescriptors = 65536;

// Whether gRPC's reads and closes go through the recvmsg and close of
// ReadCounting.cpp (the program exports them: the library's link options).
bool readsAreCounted();

// Counts the reads of `fd` from now on; the watch is deleted, after its
// `closed`, when the descriptor is closed. fd < kWatchedDescriptors.
void watchReads(int fd, Watch *watch);

} // namespace appserver
