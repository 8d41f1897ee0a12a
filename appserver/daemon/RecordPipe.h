#pragma once

#include "platform/data/DataPacket.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace appserver {

// The pieces of one streamed fetch between the session's thread, which
// reads and encodes them, and gRPC's thread, which sends them. At most
// kPipeDepth pieces wait: a slow client holds the read back instead of the
// result piling up in memory. The rows are encoded where they were read, so
// that their memory is freed by the thread that made it.
class RecordPipe
{
public:
    struct Piece
    {
        std::string records;
        bool last = false;
    };

    // On the session's thread; raises when the sender gave up, or when the
    // rows do not encode (the sender then answers with that text).
    void push(const std::vector<data::TFieldDef> &fields, std::vector<data::RecordValues> &rows, bool last);

    std::optional<Piece> pop(std::chrono::milliseconds wait);

    // Stops the read: its next piece raises.
    void close();

    // Why the rows did not encode; empty when they did.
    QString error();

private:
    static constexpr std::size_t kPipeDepth = 4;

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_space;
    std::deque<Piece> m_pieces;
    QString m_error;
    bool m_closed = false;
};

} // namespace appserver
