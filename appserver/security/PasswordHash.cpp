// argon2id hashing and checking through libsodium, with the password's bytes wiped after use.
#include "PasswordHash.h"

#include "platform/rtl/Exceptions.h"

#include <QByteArray>

#include <sodium.h>

#include <cstring>
#include <mutex>

using namespace Qt::StringLiterals;

namespace appserver {

namespace {

void ensureSodium()
{
    // If the lambda throws, the flag stays unset and the next call tries again. sodium_init
    // returns 1 when the library was already initialised, so only a negative result is a failure.
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0)
            throw rtl::Exception(u"The cryptography library cannot be initialised"_s);
    });
}

// Wipes the UTF-8 copy of a password when it goes out of scope.
class SecretBytes
{
public:
    explicit SecretBytes(const QString &text)
        : m_bytes(text.toUtf8())
    {
    }
    ~SecretBytes() { sodium_memzero(m_bytes.data(), static_cast<std::size_t>(m_bytes.size())); }
    SecretBytes(const SecretBytes &) = delete;
    SecretBytes &operator=(const SecretBytes &) = delete;

    const char *data() const { return m_bytes.constData(); }
    unsigned long long size() const { return static_cast<unsigned long long>(m_bytes.size()); }

private:
    QByteArray m_bytes;
};

// Unambiguous letters and digits plus a few signs that need no quoting in
// INI files or shells.
constexpr char kPasswordAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789-_.+";

} // namespace

QString hashPassword(const QString &password)
{
    ensureSodium();
    const SecretBytes secret(password);
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, secret.data(), secret.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0) {
        throw rtl::Exception(u"Not enough memory to hash the password"_s);
    }
    return QString::fromLatin1(hash);
}

bool verifyPassword(const QString &storedHash, const QString &password)
{
    ensureSodium();
    // toLatin1 replaces characters it cannot represent, so the check below converts back and
    // compares, which rejects a hash altered by the conversion.
    const QByteArray hash = storedHash.toLatin1();
    // libsodium reads a NUL-terminated text of at most STRBYTES - 1 characters.
    if (hash.isEmpty() || hash.size() >= static_cast<qsizetype>(crypto_pwhash_STRBYTES)
        || std::memchr(hash.constData(), '\0', static_cast<std::size_t>(hash.size())) != nullptr
        || QString::fromLatin1(hash) != storedHash) {
        return false;
    }
    const SecretBytes secret(password);
    return crypto_pwhash_str_verify(hash.constData(), secret.data(), secret.size()) == 0;
}

QString randomPassword(int length)
{
    ensureSodium();
    // The minus one leaves out the terminating NUL, which must never be drawn.
    constexpr auto alphabetSize = static_cast<std::uint32_t>(sizeof(kPasswordAlphabet) - 1);
    QString password;
    if (length <= 0)
        return password;
    password.reserve(length);
    for (int i = 0; i < length; ++i)
        password.append(QLatin1Char(kPasswordAlphabet[randombytes_uniform(alphabetSize)]));
    return password;
}

} // namespace appserver
