// The name of this process in ledger claims and schedule locks, and whether a named process is alive.
#pragma once

#include <QString>

namespace notices {

// "host:pid:start" of this process (start: the kernel's start time of the
// process, so that a later process given the same number is another one).
// Written into the ledger's claims and the schedules' lock rows.
QString thisProcess();

// Whether the process a claim or a lock names still runs. Only a process of
// this host can be looked at; another host's is Unknown.
enum class Liveness { Alive, Gone, Unknown };
Liveness livenessOf(const QString &holder);

} // namespace notices
