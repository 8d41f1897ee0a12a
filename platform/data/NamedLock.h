// NamedLock: one holder at a time across processes and computers, through one database row or the server's own locks.
#pragma once

#include "Params.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace data {

class TADConnection;

// Where a lock across processes says who holds it: one row of the caller's
// table, found by `where` (a condition with :NAME markers, bound from
// `key`), with a text column naming the holder and a text column with the
// time of its last refresh ("yyyy-MM-dd HH:mm:ss", so that texts compare as
// times). The row exists before the lock is tried.
struct LockRow
{
    QString table;
    QString where;
    TParams key;
    QString holderColumn;
    QString refreshedColumn;
};

// A lock that processes, on this computer or others, share through one
// database by name: of all that try it at once, one holds it until it lets
// it go. The connection's dialect says how. Where the server keeps locks of
// its own (PostgreSQL's advisory locks, Dialect::hasServerLocks) the lock is
// the server's, held by the connection, so that a process that dies frees
// it; the row then only says who holds it, for the others to read.
// Elsewhere (SQLite) the row is the lock: taken by one conditional UPDATE
// when it names no holder or was last refreshed before `staleBefore`, and
// taken back when it names this holder (left by a release that failed) or
// one whose process `holderGone` says no longer exists.
class NamedLock
{
public:
    // Tries the lock once. Raises EDatabaseError.
    NamedLock(TADConnection &connection, const QString &name, LockRow row, const QString &holder, const QDateTime &now,
              const QDateTime &staleBefore, const std::function<bool(const QString &holder)> &holderGone);
    // Lets the lock go; a failure leaves a row that goes stale (or is taken
    // back by its holder) and a server lock that ends with the connection.
    ~NamedLock();
    NamedLock(const NamedLock &) = delete;
    NamedLock &operator=(const NamedLock &) = delete;

    bool held() const { return m_held; }
    // Not held: who holds it and its last refresh, as the row says (either
    // may be empty beside a server lock).
    const QString &otherHolder() const { return m_otherHolder; }
    const QString &otherRefreshed() const { return m_otherRefreshed; }
    // Held by taking it back: the holder it was taken from.
    const QString &takenFrom() const { return m_takenFrom; }

    // Writes `now` as the row's last refresh while `holder` holds it, from
    // any connection (the holder's refreshing thread has one of its own).
    static void refresh(TADConnection &connection, const LockRow &row, const QString &holder, const QDateTime &now);

private:
    // The row's holder and refresh time.
    std::pair<QString, QString> readRow() const;
    // UPDATE of the row: `set` (markers bound from `params` besides the key)
    // where the row's key and `condition` hold; the rows changed.
    int update(const QString &set, const QString &condition, const TParams &params) const;

    TADConnection &m_connection;
    QString m_name;
    LockRow m_row;
    QString m_holder;
    bool m_serverLock = false;
    bool m_held = false;
    QString m_otherHolder;
    QString m_otherRefreshed;
    QString m_takenFrom;
};

} // namespace data
