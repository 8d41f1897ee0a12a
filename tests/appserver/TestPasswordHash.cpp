// The argon2id password hashes: salted, verified only by the same password, malformed hashes, random passwords.
#include "appserver/security/PasswordHash.h"

#include "tests/common/TestEnvironment.h"

#include <gtest/gtest.h>

#include <set>

using namespace Qt::StringLiterals;
using appserver::hashPassword;
using appserver::randomPassword;
using appserver::verifyPassword;

namespace {

TEST(PasswordHash, SaltedArgon2idThatVerifiesOnlyTheSamePassword)
{
    const QString password = u"Nómina-2026.segura"_s;
    const QString first = hashPassword(password);
    const QString second = hashPassword(password);

    EXPECT_NE(first, second) << "every hash has its own salt";
    // libsodium's interactive limits: 64 MiB, 2 passes.
    EXPECT_TRUE(first.startsWith(u"$argon2id$v=19$m=65536,t=2,p=1$"_s)) << first.toStdString();
    EXPECT_FALSE(first.contains(password));
    EXPECT_FALSE(first.contains(u"segura"_s));

    EXPECT_TRUE(verifyPassword(first, password));
    EXPECT_TRUE(verifyPassword(second, password));
    // Four near misses: another case of the first letter, the last letter dropped, a space added,
    // and no password. The check must not fold case, trim, or stop at a common prefix.
    EXPECT_FALSE(verifyPassword(first, u"nómina-2026.segura"_s));
    EXPECT_FALSE(verifyPassword(first, u"Nómina-2026.segur"_s));
    EXPECT_FALSE(verifyPassword(first, password + u' '));
    EXPECT_FALSE(verifyPassword(first, QString()));
}

TEST(PasswordHash, EmptyPasswordHashesLikeAnyOther)
{
    const QString hash = hashPassword(QString());
    EXPECT_TRUE(verifyPassword(hash, QString()));
    EXPECT_FALSE(verifyPassword(hash, u" "_s));
}

TEST(PasswordHash, MalformedStoredHashesNeverVerify)
{
    const QString password = u"clave"_s;
    const QString good = hashPassword(password);
    QString flipped = good;
    // Swaps in A, or B when A is already there, so the digest always changes but stays base64 of
    // the same length. The last character is avoided because its low bits may belong to no byte.
    flipped[flipped.size() - 3] = flipped.at(flipped.size() - 3) == u'A' ? u'B' : u'A';
    struct Case
    {
        const char *name;
        QString stored;
    };
    const Case cases[] = {
        {"empty", QString()},
        {"clear_text_password", password},
        {"prefix_only", u"$argon2id$"_s},
        {"truncated", good.left(good.size() - 10)},
        {"digest_changed", flipped},
        {"trailing_garbage", good + u"x"_s},
        {"embedded_nul", good.left(20) + QChar(u'\0') + good.mid(21)},
        {"other_algorithm", u"$2y$10$abcdefghijklmnopqrstuu5Q8X1mJ0sCw7k1I2mS6z3Y1o0vJ4Wq"_s},
        {"far_too_long", QString(300, u'a')},
        {"beyond_latin1", good.left(good.size() - 1) + QChar(0x20AC)},
    };
    // Each case must return false rather than throw, whatever the stored text holds.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(verifyPassword(c.stored, password));
    }
}

TEST(PasswordHash, RandomPasswordsAreDistinctAndSafeInSettingsFiles)
{
    std::set<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString p = randomPassword();
        ASSERT_EQ(p.size(), 20);
        for (const QChar c : p) {
            const bool letterOrDigit = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
            EXPECT_TRUE(letterOrDigit || c == u'-' || c == u'_' || c == u'.' || c == u'+')
                << "unexpected character in " << p.toStdString();
        }
        seen.insert(p);
    }
    // The set keeps equal texts once, so 50 means that no password came twice.
    EXPECT_EQ(seen.size(), 50U);

    EXPECT_EQ(randomPassword(32).size(), 32);
    EXPECT_EQ(randomPassword(1).size(), 1);
    EXPECT_TRUE(randomPassword(0).isEmpty());
    EXPECT_TRUE(randomPassword(-5).isEmpty());
}

} // namespace
