// What the daemon's listening address says: loopback or not, a unix socket's file, a stale one to remove.
#pragma once

#include <QString>

namespace appserver {

// Whether a "host:port" listening address is on this computer only
// (localhost, [::1], 127.x.x.x).
bool isLoopback(const QString &address);

// The socket file of a "unix:PATH" address; empty for any other address.
QString unixSocketPath(const QString &address);

// A socket file left behind by a daemon that did not stop cleanly is
// removed; one that a live daemon answers on is not (rtl::Exception: "Otro
// proceso ya escucha en unix:...").
void removeStaleSocket(const QString &fileName);

} // namespace appserver
