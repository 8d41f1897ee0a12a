// The proof of every message handed over: its exact bytes kept before the hand-over, their SHA-256, the check.
#pragma once

#include "platform/data/Connection.h"
#include "platform/rtl/DateTime.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace notices {

// The proof of every message handed over: its exact bytes, kept before the
// hand-over as <folder>/<company>/<message id key>.eml (files 0600, folders
// 0700, whatever the umask), their SHA-256 in the ledger (SHA_MENS).
class Archive
{
public:
    explicit Archive(QString folder);

    const QString &folder() const { return m_folder; }
    QString fileFor(std::int16_t company, const QString &messageId) const;
    // Written under a temporary name, synced, renamed, the folder synced:
    // once it returns the bytes are on disk. Throws rtl::Exception.
    void keep(std::int16_t company, const QString &messageId, const QByteArray &bytes) const;

    // Removes a message kept for a notice that then did not go (its claim
    // was refused): no ledger row names it. Quiet when it is not there.
    void discard(std::int16_t company, const QString &messageId) const;
    // Lower-case hexadecimal, 64 characters.
    static QString sha256(const QByteArray &bytes);

private:
    QString m_folder;
};

// One message of the ledger whose archived bytes are not what it recorded.
struct ArchiveProblem
{
    double employee = 0;
    QString contract;
    QString recipient;
    QString messageId;
    QString problem; // "falta el archivo …" or "el contenido cambió …"
};

struct ArchiveCheck
{
    int checked = 0; // messages of the ledger with a hash
    std::vector<ArchiveProblem> problems;
};

// Re-hashes the archived message of every ledger row of `company` that has
// a hash and reports those missing or changed.
ArchiveCheck verifyArchive(data::TADConnection &connection, std::int16_t company, const Archive &archive);

} // namespace notices
