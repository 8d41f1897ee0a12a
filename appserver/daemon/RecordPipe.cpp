/*
 * Passes encoded pieces from a reading thread to a sending one through a bounded queue under one
 * mutex. push encodes, then waits for space; pop takes the oldest piece and frees a place; close
 * drops what is queued and makes the pushes that follow raise.
 */
#include "RecordPipe.h"

#include "appserver/proto/RecordPacket.h"

#include "platform/rtl/Exceptions.h"

using namespace Qt::StringLiterals;

namespace appserver {

void RecordPipe::push(const std::vector<data::TFieldDef> &fields, std::vector<data::RecordValues> &rows, bool last)
{
    Piece piece{std::string(), last};
    try {
        // Encoded before the lock is taken, so that a long encoding does not hold up pop.
        proto::appendRecordPacket(fields, rows, piece.records);
    } catch (const rtl::Exception &e) {
        {
            const std::lock_guard lock(m_mutex);
            m_error = e.Message();
        }
        throw rtl::Exception(e.Message());
    }
    rows.clear();
    std::unique_lock lock(m_mutex);
    // With four pieces queued, a fifth push sleeps here until pop or close wakes it. Closing also
    // empties the queue, so m_closed is tested again afterwards.
    m_space.wait(lock, [this] { return m_closed || m_pieces.size() < kPipeDepth; });
    if (m_closed)
        throw rtl::Exception(u"La llamada se canceló"_s);
    m_pieces.push_back(std::move(piece));
    lock.unlock();
    m_ready.notify_one();
}

std::optional<RecordPipe::Piece> RecordPipe::pop(std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_mutex);
    // Nothing returned means only that the wait ran out; the end is marked by a piece's `last`.
    if (!m_ready.wait_for(lock, wait, [this] { return !m_pieces.empty(); }))
        return std::nullopt;
    Piece piece = std::move(m_pieces.front());
    m_pieces.pop_front();
    lock.unlock();
    m_space.notify_one();
    return piece;
}

void RecordPipe::close()
{
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        m_pieces.clear();
    }
    m_space.notify_all();
}

QString RecordPipe::error()
{
    const std::lock_guard lock(m_mutex);
    return m_error;
}

} // namespace appserver
