// The users who may log in to one alias's database (GN_USUAR, GN_USEMP), as zelmar-admin maintains them.
#pragma once

#include "appserver/ServerConfig.h"

#include "platform/data/Connection.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace appserver {

// Why a new login password is refused (empty, shorter than
// kShortestPassword, the user's code in it, too few different characters),
// in Spanish; empty when it will do.
constexpr int kShortestPassword = 10;
QString passwordWeakness(const QString &password, const QString &userCode);

// The users of the database behind one connection alias of the server's
// settings (GN_USUAR, and the companies each may work for in GN_USEMP),
// for zelmar-admin. Passwords are stored as the server's argon2id hashes.
// Every change runs in a transaction of its own; refusals (unknown or
// duplicate user, a weak password, an unknown company) raise rtl::Exception
// with the reason and change nothing.
class UserAdmin
{
public:
    struct User
    {
        QString code;
        QString name;
        QString type;
        bool active = false;
        std::set<std::int32_t> companies;
    };

    // Opens the alias's database; raises rtl::Exception when the alias is
    // not configured or the database cannot be opened.
    UserAdmin(const ServerConfig &config, const QString &alias);
    ~UserAdmin();
    UserAdmin(const UserAdmin &) = delete;
    UserAdmin &operator=(const UserAdmin &) = delete;

    // Codes are up to 8 characters, letters, digits, '_' or '-'; stored in
    // capitals.
    void create(const QString &code, const QString &name, const QString &type, const QString &password,
                const std::set<std::int32_t> &companies);
    void setPassword(const QString &code, const QString &password);
    void setActive(const QString &code, bool active);
    // Gives and withdraws companies; returns the user's companies after.
    std::set<std::int32_t> changeCompanies(const QString &code, const std::set<std::int32_t> &give,
                                           const std::set<std::int32_t> &withdraw);
    std::vector<User> users();
    // The stored code of an existing user, compared without regard to case.
    QString existingCode(const QString &code);

private:
    void requireCompanies(const std::set<std::int32_t> &companies);
    data::TADConnection m_connection;
};

// The normal form of a user's code, or rtl::Exception saying why it cannot
// be one.
QString userCodeOf(const QString &text);

} // namespace appserver
