// Adding, changing and withdrawing users and their companies in one transaction each, with the password rules.
#include "UserAdmin.h"

#include "appserver/security/PasswordHash.h"

#include "platform/data/Params.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

#include <QRegularExpression>

#include <utility>

using namespace Qt::StringLiterals;

namespace appserver {

namespace {

// Keeps the user and company rows of one database over a single connection, which the constructor
// opens and every method then shares. The methods that change something do their SQL inside
// inTransaction, so a refusal raised half-way, such as an unknown company, rolls back what was
// already written. A change to an existing user first resolves the typed code through
// existingCode, and its later statements match on that stored spelling. create instead settles
// everything that needs no database before its transaction starts. No user row is ever deleted:
// withdrawing a user only changes a state letter.
constexpr int kLongestCode = 8;
constexpr int kLongestName = 60;
constexpr int kFewestDistinct = 5;

// The value decides the parameter type: a numeric variant, such as a company code, is bound as
// ftInteger and everything else as ftString.
data::TParams params(std::initializer_list<std::pair<QString, variant::Variant>> values)
{
    data::TParams result;
    for (const auto &[name, value] : values) {
        data::TParam &param = result.CreateParam(value.isNumeric() ? data::ftInteger : data::ftString, name,
                                                 data::ptInput);
        param.setValue(value);
    }
    return result;
}

// Null becomes an empty string and padding is trimmed, so codes read from different tables can be
// compared directly.
QString text(const variant::Variant &value)
{
    return value.isNull() ? QString() : rtl::Trim(value.toString());
}

// Runs `work` in a transaction; any failure rolls it back.
template<typename Work>
auto inTransaction(data::TADConnection &connection, Work work)
{
    // Starting stays outside the try: if it fails, there is no transaction to roll back.
    connection.StartTransaction();
    try {
        // A void result cannot be stored in a variable, so work that returns nothing needs its own
        // branch. In both branches a failing Commit also reaches the rollback below.
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            connection.Commit();
        } else {
            auto result = work();
            connection.Commit();
            return result;
        }
    } catch (...) {
        // A rollback that fails as well must not hide the first error, so its exception is dropped
        // and the original one is rethrown.
        try {
            connection.Rollback();
        } catch (const rtl::Exception &) {
        }
        throw;
    }
}

} // namespace

// Returns the reason of the first rule that fails, so the order of the tests decides which text
// the user sees. The code is looked for without regard to case: "xx-ana-2024" is refused for user
// ANA.
QString passwordWeakness(const QString &password, const QString &userCode)
{
    if (password.isEmpty())
        return u"La contraseña está vacía."_s;
    if (password.size() < kShortestPassword) {
        return u"La contraseña es demasiado corta: debe tener al menos "_s + QString::number(kShortestPassword)
            + u" caracteres."_s;
    }
    if (password.contains(QChar(u'\0')) || password.contains(u'\n') || password.contains(u'\r'))
        return u"La contraseña no puede contener saltos de línea ni caracteres nulos."_s;
    if (!userCode.isEmpty() && password.contains(rtl::Trim(userCode), Qt::CaseInsensitive))
        return u"La contraseña no puede contener el código del usuario."_s;
    // Letters are folded to lower case before counting, so "Aaaaaaaaab" has the required length
    // but only two distinct characters, a and b, and is refused.
    std::set<char16_t> distinct;
    for (const QChar c : password)
        distinct.insert(c.toLower().unicode());
    if (distinct.size() < std::size_t(kFewestDistinct)) {
        return u"La contraseña es demasiado sencilla: use al menos "_s + QString::number(kFewestDistinct)
            + u" caracteres distintos."_s;
    }
    return QString();
}

// Trimming and capitals come before the checks, so " ana_1 " gives "ANA_1". The length limit
// therefore applies to the trimmed code, and "PEÑA" fails because Ñ lies outside A to Z.
QString userCodeOf(const QString &text)
{
    const QString code = rtl::UpperCase(rtl::Trim(text));
    static const QRegularExpression shape(u"^[A-Z0-9_-]+$"_s);
    if (code.isEmpty())
        throw rtl::Exception(u"Falta el código del usuario."_s);
    if (code.size() > kLongestCode || !shape.match(code).hasMatch()) {
        throw rtl::Exception(u"El código de usuario '"_s + text + u"' no es válido: hasta "_s
                             + QString::number(kLongestCode) + u" letras sin tilde, dígitos, '_' o '-'."_s);
    }
    return code;
}

UserAdmin::UserAdmin(const ServerConfig &config, const QString &alias)
{
    const std::optional<ServerConfig::Database> database = config.databaseFor(alias);
    if (!database)
        throw rtl::Exception(u"El alias de conexión '"_s + alias + u"' no está configurado en el servidor"_s);
    m_connection.setName(u"DBAdmin"_s);
    m_connection.setDriverName(database->driverId);
    m_connection.setSettings(database->settings);
    try {
        // Opening here means that a constructed object has had its connection opened. The error is
        // raised again with the alias in front, so the message says which database failed.
        m_connection.Open();
    } catch (const rtl::Exception &e) {
        throw rtl::Exception(u"No se pudo conectar con la base de datos del alias "_s + alias + u": "_s + e.Message());
    }
}

UserAdmin::~UserAdmin() = default;

// Both sides are folded, so a row stored in small letters is found too. What returns is the stored
// spelling without padding, which is what the callers' "RTRIM(COD_USUA) = :COD_USUA" conditions
// need: those do compare case.
QString UserAdmin::existingCode(const QString &code)
{
    const data::DataPacket rows = m_connection.selectRows(
        u"SELECT COD_USUA FROM GN_USUAR WHERE UPPER(RTRIM(COD_USUA)) = UPPER(:COD_USUA)"_s,
        params({{u"COD_USUA"_s, rtl::Trim(code)}}), QString());
    if (rows.rows.empty())
        throw rtl::Exception(u"No existe el usuario "_s + rtl::Trim(code) + u'.');
    return text(rows.rows.front()[0]);
}

// Stops at the first unknown company, the lowest one since the set is ordered; an empty set
// passes. Callers run it before their first write.
void UserAdmin::requireCompanies(const std::set<std::int32_t> &companies)
{
    for (const std::int32_t company : companies) {
        const data::DataPacket rows = m_connection.selectRows(
            u"SELECT COD_EMPR FROM GN_EMPRE WHERE COD_EMPR = :COD_EMPR"_s,
            params({{u"COD_EMPR"_s, variant::Variant(company)}}), QString());
        if (rows.rows.empty())
            throw rtl::Exception(u"No existe la empresa "_s + QString::number(company) + u'.');
    }
}

void UserAdmin::create(const QString &codeText, const QString &name, const QString &type, const QString &password,
                       const std::set<std::int32_t> &companies)
{
    const QString code = userCodeOf(codeText);
    if (const QString weakness = passwordWeakness(password, code); !weakness.isEmpty())
        throw rtl::Exception(weakness);
    if (name.size() > kLongestName) {
        throw rtl::Exception(u"El nombre tiene más de "_s + QString::number(kLongestName) + u" caracteres."_s);
    }
    const QString userType = rtl::UpperCase(rtl::Trim(type));
    if (userType.size() != 1)
        throw rtl::Exception(u"El tipo de usuario es una sola letra, no '"_s + type + u"'."_s);
    // Hashing with argon2id is slow by design, so it is done before the transaction opens rather
    // than while one is held.
    const QString hash = hashPassword(password);
    // The code is already in capitals, so only the column is folded: a stored "ana" blocks a new
    // "ANA". The user row is inserted before its company rows, all in the same transaction.
    inTransaction(m_connection, [&] {
        const data::DataPacket same = m_connection.selectRows(
            u"SELECT COD_USUA FROM GN_USUAR WHERE UPPER(RTRIM(COD_USUA)) = :COD_USUA"_s,
            params({{u"COD_USUA"_s, code}}), QString());
        if (!same.rows.empty())
            throw rtl::Exception(u"Ya existe el usuario "_s + text(same.rows.front()[0]) + u'.');
        requireCompanies(companies);
        m_connection.ExecSQL(u"INSERT INTO GN_USUAR (COD_USUA, NOM_USUA, TIP_USUA, PAS_HASH, ACT_ESTA) "
                             u"VALUES (:COD_USUA, :NOM_USUA, :TIP_USUA, :PAS_HASH, 'A')"_s,
                             params({{u"COD_USUA"_s, code},
                                     {u"NOM_USUA"_s, name.isEmpty() ? code : name},
                                     {u"TIP_USUA"_s, userType},
                                     {u"PAS_HASH"_s, hash}}));
        for (const std::int32_t company : companies) {
            m_connection.ExecSQL(u"INSERT INTO GN_USEMP (COD_USUA, COD_EMPR) VALUES (:COD_USUA, :COD_EMPR)"_s,
                                 params({{u"COD_USUA"_s, code}, {u"COD_EMPR"_s, variant::Variant(company)}}));
        }
    });
}

void UserAdmin::setPassword(const QString &codeText, const QString &password)
{
    inTransaction(m_connection, [&] {
        const QString code = existingCode(codeText);
        // The rules are tested here even if the caller has done so, against the stored code. A
        // password piped into zelmar-admin reaches this point untested.
        if (const QString weakness = passwordWeakness(password, code); !weakness.isEmpty())
            throw rtl::Exception(weakness);
        m_connection.ExecSQL(u"UPDATE GN_USUAR SET PAS_HASH = :PAS_HASH WHERE RTRIM(COD_USUA) = :COD_USUA"_s,
                             params({{u"PAS_HASH"_s, hashPassword(password)}, {u"COD_USUA"_s, code}}));
    });
}

// Touches only the state letter. The password hash and the companies stay, so activating the user
// again brings both back.
void UserAdmin::setActive(const QString &codeText, bool active)
{
    inTransaction(m_connection, [&] {
        const QString code = existingCode(codeText);
        m_connection.ExecSQL(u"UPDATE GN_USUAR SET ACT_ESTA = :ACT_ESTA WHERE RTRIM(COD_USUA) = :COD_USUA"_s,
                             params({{u"ACT_ESTA"_s, active ? u"A"_s : u"I"_s}, {u"COD_USUA"_s, code}}));
    });
}

// With companies {1, 2}, giving {2, 3} and withdrawing {1} inserts only 3, deletes 1 and returns
// {2, 3}. Withdrawals run last, so a company named in both sets ends up withdrawn.
std::set<std::int32_t> UserAdmin::changeCompanies(const QString &codeText, const std::set<std::int32_t> &give,
                                                  const std::set<std::int32_t> &withdraw)
{
    return inTransaction(m_connection, [&] {
        const QString code = existingCode(codeText);
        // Only the companies to give must exist; withdrawing one the user does not have deletes no
        // row and is no error.
        requireCompanies(give);
        std::set<std::int32_t> companies;
        const auto read = [&] {
            companies.clear();
            for (const data::RecordValues &row :
                 m_connection
                     .selectRows(u"SELECT COD_EMPR FROM GN_USEMP WHERE RTRIM(COD_USUA) = :COD_USUA ORDER BY COD_EMPR"_s,
                                 params({{u"COD_USUA"_s, code}}), QString())
                     .rows)
                companies.insert(row[0].toInteger());
        };
        read();
        for (const std::int32_t company : give) {
            if (companies.count(company) == 0) {
                m_connection.ExecSQL(u"INSERT INTO GN_USEMP (COD_USUA, COD_EMPR) VALUES (:COD_USUA, :COD_EMPR)"_s,
                                     params({{u"COD_USUA"_s, code}, {u"COD_EMPR"_s, variant::Variant(company)}}));
            }
        }
        for (const std::int32_t company : withdraw) {
            m_connection.ExecSQL(u"DELETE FROM GN_USEMP WHERE RTRIM(COD_USUA) = :COD_USUA AND COD_EMPR = :COD_EMPR"_s,
                                 params({{u"COD_USUA"_s, code}, {u"COD_EMPR"_s, variant::Variant(company)}}));
        }
        // Read again inside the transaction, so the returned set is what the table holds after the
        // changes and not a computed guess.
        read();
        return companies;
    });
}

// Two queries joined in memory, so a user without companies is still listed, with an empty set. A
// company row whose code matches no user is left out.
std::vector<UserAdmin::User> UserAdmin::users()
{
    std::vector<User> result;
    for (const data::RecordValues &row :
         m_connection
             .selectRows(u"SELECT COD_USUA, NOM_USUA, TIP_USUA, ACT_ESTA FROM GN_USUAR ORDER BY COD_USUA"_s,
                         data::TParams(), QString())
             .rows) {
        User user;
        user.code = text(row[0]);
        user.name = text(row[1]);
        user.type = text(row[2]);
        // Only the letter A, in either case, means active; a null or any other value shows the
        // user as inactive.
        user.active = rtl::UpperCase(text(row[3])) == u"A";
        result.push_back(std::move(user));
    }
    for (const data::RecordValues &row :
         m_connection
             .selectRows(u"SELECT COD_USUA, COD_EMPR FROM GN_USEMP ORDER BY COD_USUA, COD_EMPR"_s, data::TParams(),
                         QString())
             .rows) {
        const QString code = text(row[0]);
        for (User &user : result) {
            if (user.code == code)
                user.companies.insert(row[1].toInteger());
        }
    }
    return result;
}

} // namespace appserver
