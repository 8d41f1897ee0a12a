#pragma once

// The daemon reads its certificates and keys as PEM files.

namespace appserver {

// The password callback of OpenSSL's PEM readers: the daemon's keys are
// never encrypted, so an encrypted one fails to read instead of asking on
// the terminal.
inline int noPassphrase(char *, int, int, void *)
{
    return 0;
}

} // namespace appserver
