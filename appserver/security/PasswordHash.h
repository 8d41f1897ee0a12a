// Login passwords kept only as salted argon2id hashes, their constant-time check and random passwords.
#pragma once

#include <QString>

namespace appserver {

// Login passwords are kept only as salted slow hashes (argon2id, libsodium's
// interactive limits or more), in libsodium's self-describing text form
// "$argon2id$v=19$m=...,t=...,p=...$salt$hash".
QString hashPassword(const QString &password);
// Constant-time check of a password against a stored hash; false for a
// malformed hash.
bool verifyPassword(const QString &storedHash, const QString &password);
// A random password of the given length for generated installations.
QString randomPassword(int length = 20);

} // namespace appserver
