// GenerarRMT's numbers drawn from GN_CORMT under the dialect's lock, and the numbered file names.
#include "../UGnLibre.h"
#include "../UGnLibre_p.h"

#include "platform/data/Dialect.h"
#include "platform/data/SqlText.h"
#include "platform/data/Transaction.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileLock.h"
#include "platform/rtl/Strings.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace {

// The read of GN_CORMT around the place where a dialect's lock hint goes.
const QString kSelectCormtFrom = u" SELECT RMT_MAXI  FROM GN_CORMT"_s;
const QString kSelectCormtWhere = u"  WHERE (COD_EMPR = :P_COD_EMPR) AND  (UPPER (NOM_TABL) = UPPER (:P_NOM_TABL)) "_s;
const QString kUpdateCormt = u" UPDATE GN_CORMT SET RMT_MAXI = :P_RMT_MAXI  WHERE (COD_EMPR = :P_COD_EMPR) AND  "
                             u"(UPPER (NOM_TABL) = UPPER (:P_NOM_TABL)) "_s;
const QString kInsertCormt = u" INSERT INTO GN_CORMT  VALUES (:P_COD_EMPR, UPPER (:P_NOM_TABL), :P_RMT_MAXI) "_s;

// A first draw for a company and table can race with another one: both find
// no row and one insert loses on the table's key. The loser tries again and
// then finds (and locks) the winner's row.
constexpr int kAttempts = 3;

void requireIdentifier(const QString &name, const char16_t *what)
{
    if (!data::sql::isPlainIdentifier(name)) {
        throw rtl::Exception(u"GenerarRMT: el nombre de "_s + QString::fromUtf16(what) + u" '"_s + name
                             + u"' no es un identificador válido"_s);
    }
}

// The runtime's ExtractFilePath / ExtractFileExt split: the folder with its
// trailing separator, the name without its extension, the extension with its
// dot (empty when the name has none).
struct FileNameParts
{
    QString path;
    QString base;
    QString extension;
};

FileNameParts splitFileName(const QString &fileName)
{
    FileNameParts parts;
    const qsizetype slash = fileName.lastIndexOf(u'/');
    parts.path = fileName.left(slash + 1);
    const QString name = fileName.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0) {
        parts.base = name;
    } else {
        parts.base = name.left(dot);
        parts.extension = name.mid(dot);
    }
    return parts;
}

} // namespace

QString gnlibre::sequenceRowRead(const data::Dialect &dialect)
{
    return kSelectCormtFrom + dialect.lockTableHint() + kSelectCormtWhere + dialect.lockRowsSuffix();
}

std::int32_t TDtmGnLibre::GenerarRMT(Variant &pDataIn)
{
    const auto company = static_cast<std::int16_t>(pDataIn.at(0).toInteger());
    const QString table = pDataIn.at(1).toString();
    const QString column = pDataIn.at(2).toString();
    requireIdentifier(table, u"tabla");
    requireIdentifier(column, u"columna");

    const QString selectMaximum = u" SELECT MAX ("_s + column + u") AS SECUENCIAL "_s + u" FROM "_s + table
        + u" WHERE (COD_EMPR = :P_COD_EMPR) "_s;

    for (int attempt = 1;; ++attempt) {
        suite::SQuery query;
        query.setConnection(DBGnLibre);
        DBGnLibre->Open();
        bool inserting = false;
        bool ownTransaction = false;
        try {
            // Inside a caller's transaction the lock lasts until the caller
            // ends it.
            data::TransactionScope transaction(*DBGnLibre);
            ownTransaction = transaction.ownsTransaction();
            query.setSQL({gnlibre::sequenceRowRead(DBGnLibre->dialect())});
            query.ParamByName(u"P_COD_EMPR"_s).setAsSmallInt(company);
            query.ParamByName(u"P_NOM_TABL"_s).setAsString(table);
            query.Open();
            const bool hasRow = !query.IsEmpty();
            const Variant last = hasRow ? query.FieldByName(u"RMT_MAXI"_s).Value() : Variant::Null();
            query.Close();

            query.setSQL({selectMaximum});
            query.ParamByName(u"P_COD_EMPR"_s).setAsSmallInt(company);
            query.Open();
            const std::int32_t maximum = query.FieldByName(u"SECUENCIAL"_s).AsInteger();
            query.Close();

            std::int32_t next = maximum + 1;
            if (!last.isNull())
                next = std::max(last.toInteger(), maximum) + 1;

            // A row whose RMT_MAXI is null is completed rather than joined by
            // a second row for the same company and table.
            inserting = !hasRow;
            query.setSQL({inserting ? kInsertCormt : kUpdateCormt});
            query.ParamByName(u"P_COD_EMPR"_s).setAsSmallInt(company);
            query.ParamByName(u"P_NOM_TABL"_s).setAsString(table);
            query.ParamByName(u"P_RMT_MAXI"_s).setAsInteger(next);
            query.ExecSQL();

            transaction.commit();
            return next;
        } catch (const rtl::Exception &) {
            if (!(inserting && ownTransaction && attempt < kAttempts))
                throw;
        }
    }
}

QString TDtmGnLibre::GenerarSecuenciaArchivo(const QString &pStFileName, bool pBoUseExist)
{
    const FileNameParts parts = splitFileName(pStFileName);
    const auto candidate = [&parts](std::int16_t counter) {
        return rtl::Format(u"%s%s_%s%s"_s,
                           {parts.path, parts.base, rtl::Format(u"%.3d"_s, {counter}), parts.extension});
    };

    std::int16_t counter = 1;
    QString name = candidate(counter);
    if (!QFileInfo::exists(name))
        return name;
    for (;;) {
        if (pBoUseExist && !ArchivoenUso(name))
            return name;
        counter = static_cast<std::int16_t>(counter + 1);
        name = candidate(counter);
        if (!QFileInfo::exists(name))
            return name;
    }
}

void TDtmGnLibre::GenerarSecuenciaArchivo(const QString &pStFileName, const QString &pStFileExt,
                                          QString &pStArchivoError)
{
    // With every one of the hundred names taken and held this would never
    // end; after this many draws it gives up with an error instead.
    constexpr int kDraws = 10000;
    QRandomGenerator random(static_cast<quint32>(QDateTime::currentMSecsSinceEpoch()));
    for (int draw = 0; draw < kDraws; ++draw) {
        const QString name = pStFileName + rtl::FormatFloat(u"00#"_s, random.bounded(100)) + u"."_s + pStFileExt;
        if (!QFileInfo::exists(name) || rtl::CanOpenExclusive(name)) {
            pStArchivoError = name;
            return;
        }
    }
    throw rtl::EInOutError(5,
                           u"No hay un nombre de archivo libre para "_s + pStFileName + u"000." + pStFileExt + u" a "_s
                               + pStFileName + u"099."_s + pStFileExt);
}

bool TDtmGnLibre::ArchivoenUso(const QString &pStFileName) const
{
    if (!QFileInfo::exists(pStFileName))
        return false;
    return !rtl::CanOpenExclusive(pStFileName);
}
