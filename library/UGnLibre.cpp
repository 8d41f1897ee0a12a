// The library data module: its components as designed, session statements per driver, the program, the server date.
#include "UGnLibre.h"
#include "UGnLibre_p.h"

#include "platform/rtl/DateFormat.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Application.h"
#include "suite/Installation.h"

#include <QCoreApplication>
#include <QFileInfo>

using namespace Qt::StringLiterals;
using data::fieldDef;
using data::TFieldDef;

// The constructor leaves this pointer alone, so whoever creates the module assigns it; the
// destructor sets it back to null when it still points at the dying instance.
TDtmGnLibre *DtmGnLibre = nullptr;

namespace gnlibre {

// The driver name is folded to upper case first, so "mssql" and "MSSQL" select the same
// statements. An unknown or empty name yields an empty list, and the after-connect handler then
// runs nothing.
QStringList afterConnectStatements(const QString &driverName)
{
    const QString driver = rtl::UpperCase(driverName);
    if (driver == u"MSSQL")
        return {u"SET NOCOUNT OFF"_s, u"SET DATEFORMAT dmy"_s};
    // Day first, as in the branch above: under either setting the text 03/04/2024 is read as 3
    // April, not 4 March.
    if (driver == u"ORA")
        return {u"ALTER SESSION SET NLS_DATE_FORMAT = 'DD/MM/YYYY'"_s};
    return {};
}

bool isDriver(const QString &driverName, QStringView id)
{
    return rtl::SameText(driverName, id.toString());
}

QString removeIgnoringCase(const QString &text, const QString &what)
{
    return removeEachIgnoringCase(text, std::span(&what, 1));
}

namespace {

char16_t foldAscii(char16_t c)
{
    // Only a to z move; letters such as ñ and Ñ stay different units, so they match only when
    // written alike.
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
}

// The first place at or after `from` where `what` stands in `text`, the
// ASCII letters compared without regard to case; -1 when nowhere.
qsizetype indexIgnoringCase(QStringView text, QStringView what, qsizetype from)
{
    // The sought text must not be empty, since front() needs a first unit; removeEachIgnoringCase
    // skips empty entries before calling.
    const char16_t first = foldAscii(what.front().unicode());
    const bool firstIsLetter = first >= u'A' && first <= u'Z';
    // The bound guarantees that the whole sought text still fits at this position, so the
    // comparison below cannot read past the end. A text shorter than the sought one never enters
    // the loop.
    for (qsizetype at = from; at + what.size() <= text.size(); ++at) {
        // A first unit that is no letter is found by Qt's own fast search.
        if (!firstIsLetter) {
            // This moves the loop variable itself forward to the next candidate, which may lie too
            // near the end. The fit therefore has to be tested again before the units after it are
            // read.
            at = text.indexOf(QChar(first), at);
            if (at < 0 || at + what.size() > text.size())
                return -1;
        } else if (foldAscii(text[at].unicode()) != first) {
            continue;
        }
        // The first unit is already known to match on both paths, so the comparison starts at the
        // second. For a sought text of one unit the loop ends at once and the place is a hit.
        qsizetype k = 1;
        while (k < what.size() && foldAscii(text[at + k].unicode()) == foldAscii(what[k].unicode()))
            ++k;
        if (k == what.size())
            return at;
    }
    return -1;
}

} // namespace

QString removeEachIgnoringCase(const QString &text, std::span<const QString> what)
{
    // Compared in place, unit by unit: no folded copies, and the text is
    // copied only when something goes.
    QString result = text;
    // The entries are applied in order, each on what the earlier ones left, so a later entry can
    // match text that an earlier removal joined together.
    for (const QString &each : what) {
        if (each.isEmpty())
            continue;
        qsizetype at = indexIgnoringCase(result, each, 0);
        while (at >= 0) {
            result.remove(at, each.size());
            // The search resumes where the cut was made and does not step back, so a match formed
            // across the cut by the same entry stays: removing "ab" from "aabb" takes the middle
            // pair and leaves "ab".
            at = indexIgnoringCase(result, each, at);
        }
    }
    return result;
}

QString programOfExecutable(const QString &executablePath)
{
    // The folder is dropped first, so ".exe" inside a folder name has no effect. In the file name
    // it goes wherever it stands and in any case: "Nomina.EXE" gives "Nomina".
    return removeIgnoringCase(QFileInfo(executablePath).fileName(), u".exe"_s);
}

QString hostExecutablePath()
{
    // The suite's own application object takes precedence. Without it Qt is asked, but only when a
    // QCoreApplication exists, because applicationFilePath needs one; with neither the path is
    // empty.
    if (ui::Application != nullptr)
        return ui::Application->ExeName();
    return QCoreApplication::instance() != nullptr ? QCoreApplication::applicationFilePath() : QString();
}

} // namespace gnlibre

namespace {

template<typename T>
T *component(QObject *owner, const QString &name)
{
    auto *c = new T(owner);
    c->setObjectName(name);
    return c;
}

} // namespace

TDtmGnLibre::TDtmGnLibre(QObject *owner)
    : QObject(owner)
{
    setObjectName(u"DtmGnLibre"_s);
    createComponents();
}

TDtmGnLibre::~TDtmGnLibre()
{
    // A cached session nobody ended: its rows are sent while the connection
    // is still there. Nothing can be reported from here.
    if (QryInsGnDlogeCache->ChangeCount() > 0) {
        // An exception leaving a destructor would end the program, so those derived from
        // std::exception stop here. The components are still alive at this point, as the QObject
        // base deletes children only after this body has run.
        try {
            AplicarLogCache();
        } catch (const std::exception &) {
        }
    }
    // Another instance may be the registered one; destroying this one must not clear that pointer.
    if (DtmGnLibre == this)
        DtmGnLibre = nullptr;
}

void TDtmGnLibre::createComponents()
{
    using namespace data;

    // The connection is made before everything else because the queries created further down are
    // given this pointer. The fixed values are set before the installation's settings are loaded,
    // so that a loaded value replaces them.
    DBGnLibre = component<suite::SDatabase>(this, u"DBGnLibre"_s);
    DBGnLibre->setDriverName(u"MSSQL"_s);
    DBGnLibre->setSTransac(false);
    DBGnLibre->setSIsolationLevel(0);
    DBGnLibre->loadInstallationSettings(u"DBGnLibre"_s);
    DBGnLibre->setAfterConnect([this](TADConnection &sender) { DBGnLibreAfterConnect(sender); });

    // Builds one look-up list: statement, client-side filter and fields. It is neither opened nor
    // tied to a connection here; LocalQuerys supplies the provider when the list is first needed.
    const auto remoteList = [this](const QString &name, const QString &statement, const QString &filter,
                                   const std::vector<TFieldDef> &fields) {
        auto *list = component<suite::SClientDataSet>(this, name);
        list->setSQL({statement});
        list->setFilter(filter);
        list->setFiltered(true);
        for (const TFieldDef &f : fields)
            list->addField(f);
        return list;
    };
    // The statement selects every country; it is the filter that hides rows whose code is zero or
    // negative.
    QryPais = remoteList(u"QryPais"_s, u"select * from gn_paise"_s, u"cod_pais > 0"_s,
                         {fieldDef(u"cod_pais"_s, ftSmallint, 0, false, false, u"Pais"_s),
                          fieldDef(u"nom_pais"_s, ftString, 40, false, false, u"Nombre Pais"_s),
                          fieldDef(u"abr_pais"_s, ftString, 8), fieldDef(u"ind_pais"_s, ftInteger),
                          fieldDef(u"cod_mone"_s, ftSmallint), fieldDef(u"act_usua"_s, ftString, 8),
                          fieldDef(u"act_hora"_s, ftDateTime), fieldDef(u"act_esta"_s, ftString, 1)});
    // One table, gn_divip, holds all the levels, and zeros in the lower codes mark the level. A
    // row with cod_mpio 0 is a department, so its name arrives in nom_mpio.
    QryDpto = remoteList(u"QryDpto"_s, u"select  cod_pais,cod_dpto,nom_mpio from gn_divip where  cod_mpio =  0"_s,
                         u"cod_dpto > 0"_s,
                         {fieldDef(u"cod_dpto"_s, ftSmallint),
                          fieldDef(u"nom_mpio"_s, ftString, 30, false, false, u"Nombre Departamento"_s),
                          fieldDef(u"cod_pais"_s, ftSmallint)});
    // A municipality has its own code above zero and cod_loca 0; without the second condition each
    // of its localities would appear here as well.
    QryMpio = remoteList(
        u"QryMpio"_s,
        u"select   cod_pais,cod_dpto,cod_mpio,nom_mpio from gn_divip where   cod_mpio  >  0 and cod_loca = 0"_s,
        u"cod_mpio > 0"_s,
        {fieldDef(u"cod_pais"_s, ftSmallint), fieldDef(u"cod_dpto"_s, ftSmallint), fieldDef(u"cod_mpio"_s, ftSmallint),
         fieldDef(u"nom_mpio"_s, ftString, 30)});
    // The locality list takes its fields from the server's answer.
    QryLoca = remoteList(u"QryLoca"_s,
                         u"select cod_pais,cod_dpto,cod_mpio,cod_loca,nom_mpio from gn_divip where cod_loca > 0"_s,
                         u"cod_loca > 0"_s, {});

    CdsRptErrores = component<TClientDataSet>(this, u"CdsRptErrores"_s);
    CdsRptErrores->FieldDefs() = {fieldDef(u"TXT_ERRO"_s, ftString, 1024)};
    CdsRptErrorAux = component<TClientDataSet>(this, u"CdsRptErrorAux"_s);
    CdsRptErrorAux->FieldDefs() = {fieldDef(u"TEX_EROR"_s, ftMemo)};
    CdsRptAvisos = component<TClientDataSet>(this, u"CdsRptAvisos"_s);
    CdsRptAvisos->FieldDefs() = {fieldDef(u"TXT_ERRO"_s, ftMemo)};

    QryGnDloge = component<suite::SClientDataSet>(this, u"QryGnDloge"_s);
    QryGnDloge->setProviderName(u"DtsPGnDloge"_s);
    for (const TFieldDef &f :
         {fieldDef(u"COD_EMPR"_s, ftSmallint, 0, false, true), fieldDef(u"RMT_LOGP"_s, ftInteger, 0, false, true),
          fieldDef(u"COD_USUA"_s, ftString, 8, true, true), fieldDef(u"COD_PROG"_s, ftString, 8, true, true),
          fieldDef(u"FEC_PROC"_s, ftDateTime, 0, false, true), fieldDef(u"RMT_ERRO"_s, ftInteger, 0, false, true),
          fieldDef(u"TXT_ERRO"_s, ftMemo)})
        QryGnDloge->addField(f);
    // This dataset has a provider name but no statement of its own here, so its input parameters
    // are created by hand instead of being derived from SQL text.
    QryGnDloge->Params().CreateParam(ftSmallint, u"PSM_COD_EMPR"_s, ptInput);
    QryGnDloge->Params().CreateParam(ftInteger, u"PIN_RMT_LOGP"_s, ptInput);
    QryGnDloge->Params().CreateParam(ftString, u"PST_COD_PROG"_s, ptInput);

    const auto query = [this](const QString &name, const QStringList &lines) {
        auto *q = component<suite::SQuery>(this, name);
        q->setConnection(DBGnLibre);
        q->setSQL(lines);
        return q;
    };
    QryGnProgr = query(u"QryGnProgr"_s,
                       {u"SELECT COD_PROG"_s, u"FROM GN_PROGR"_s, u"WHERE UPPER (COD_PROG) = UPPER (:PSTCODPROG)"_s});
    // The parameter comes from the statement text, so its type can be set only after the helper
    // has assigned the SQL.
    QryGnProgr->ParamByName(u"PSTCODPROG"_s).setDataType(ftString);
    // Its text is built by the error-log session.
    QryUpdGnDloge = query(u"QryUpdGnDloge"_s, {});
    QryGnDlogeIns = query(u"QryGnDlogeIns"_s, {});
    // Counts the rows of one identity including its thread number. User and program are compared
    // without trailing blanks or case, so a padded stored code still matches.
    QryGnDlogeCount = query(
        u"QryGnDlogeCount"_s,
        {u"SELECT COUNT(COD_EMPR) AS CONTEO"_s, u"FROM GN_DLOGE"_s, u"WHERE COD_EMPR = :PSM_COD_EMPR"_s,
         u"  AND RMT_LOGP = :PIN_RMT_LOGP"_s, u"  AND UPPER(RTRIM(COD_USUA)) = UPPER(:PST_COD_USUA)"_s,
         u"  AND UPPER(RTRIM(COD_PROG)) = UPPER(:PST_COD_PROG)"_s, u"  AND RMT_THRD = :PIN_RMT_THRD"_s});
    QryGnDlogeCount->ParamByName(u"PSM_COD_EMPR"_s).setDataType(ftSmallint);
    QryGnDlogeCount->ParamByName(u"PIN_RMT_LOGP"_s).setDataType(ftInteger);
    QryGnDlogeCount->ParamByName(u"PST_COD_USUA"_s).setDataType(ftString);
    QryGnDlogeCount->ParamByName(u"PST_COD_PROG"_s).setDataType(ftString);
    QryGnDlogeCount->ParamByName(u"PIN_RMT_THRD"_s).setDataType(ftInteger);

    QryInsGnDlogeCache = component<TADQuery>(this, u"QryInsGnDlogeCache"_s);
    QryInsGnDlogeCache->setConnection(DBGnLibre);
    // The condition is never true, so opening this query brings the columns and no rows: it serves
    // only to take new ones.
    QryInsGnDlogeCache->setSQL({u"SELECT ACT_USUA, ACT_HORA, ACT_ESTA,"_s, u"COD_EMPR, RMT_LOGP, COD_USUA,"_s,
                                u"COD_PROG, FEC_PROC, RMT_ERRO,"_s, u"RMT_THRD, TXT_ERRO"_s, u"FROM GN_DLOGE"_s,
                                u"WHERE 1 = 0"_s});
    // Posted rows stay on the client until they are applied. The destructor relies on this when it
    // asks ChangeCount for rows still waiting.
    QryInsGnDlogeCache->setCachedUpdates(true);
    // Each definition is taken by value because the loop alters it, and the elements of an
    // initializer list are constant.
    for (TFieldDef f :
         {fieldDef(u"ACT_USUA"_s, ftString, 8, false, true), fieldDef(u"ACT_HORA"_s, ftDateTime, 0, false, true),
          fieldDef(u"ACT_ESTA"_s, ftString, 1, true, true), fieldDef(u"COD_EMPR"_s, ftSmallint, 0, false, true),
          fieldDef(u"RMT_LOGP"_s, ftInteger, 0, false, true), fieldDef(u"COD_USUA"_s, ftString, 8, true, true),
          fieldDef(u"COD_PROG"_s, ftString, 8, true, true), fieldDef(u"FEC_PROC"_s, ftDateTime, 0, false, true),
          fieldDef(u"RMT_ERRO"_s, ftAutoInc), fieldDef(u"RMT_THRD"_s, ftInteger, 0, false, true),
          fieldDef(u"TXT_ERRO"_s, ftMemo)}) {
        // RMT_ERRO is numbered by the database, so the field is marked as generated and closed to
        // writing.
        if (f.dataType == ftAutoInc) {
            f.autoGenerate = arAutoInc;
            f.readOnly = true;
        }
        QryInsGnDlogeCache->addField(f);
    }

    // Unlike the count query above, this one has no thread condition, so it finds the rows of
    // every thread of the run.
    QryInsGnDloge = query(u"QryInsGnDloge"_s,
                          {u"SELECT * FROM GN_DLOGE"_s, u"WHERE COD_EMPR = :PSM_COD_EMPR"_s,
                           u"  AND RMT_LOGP = :PIN_RMT_LOGP"_s,
                           u"  AND UPPER(RTRIM(COD_USUA)) = UPPER(:PST_COD_USUA)"_s,
                           u"  AND UPPER(RTRIM(COD_PROG)) = UPPER(:PST_COD_PROG)"_s});
    QryTemporal = component<suite::SQuery>(this, u"QryTemporal"_s);
    gDtsProvider = component<suite::SProvider>(this, u"gDtsProvider"_s);
    // Comes last, when the connection, lists and queries above already exist.
    createReportComponents();
}

void TDtmGnLibre::DBGnLibreAfterConnect(data::TADConnection & /*Sender*/)
{
    // The statements hold for one database session only, so they must run again after each
    // connect. An error in one leaves the loop and reaches the caller, with the remaining
    // statements not sent.
    for (const QString &statement : gnlibre::afterConnectStatements(DBGnLibre->DriverName()))
        DBGnLibre->ExecSQL(statement);
}

QString TDtmGnLibre::FechaServidor(TDateTime pDTFecha) const
{
    // The file is read on each call, so a changed mask takes effect without a restart. The date
    // itself is the caller's; the server is not asked for one.
    const rtl::TIniFile settings(suite::textosIniPath());
    const QString mask = settings.ReadString(u"FormatoFechaServidor"_s, u"Formato"_s, QString());
    if (mask.isEmpty())
        throw rtl::Exception(u"No se ha configurado un formato para fecha de servidor"_s);
    return rtl::FormatDateTime(mask, pDTFecha);
}

std::int16_t TDtmGnLibre::VersionMSSQL() const
{
    const rtl::TIniFile settings(suite::textosIniPath());
    std::int32_t version = 65;
    // A missing entry is read as "65"; text that is no whole number sets 65 again, so the result
    // does not depend on what a failed conversion leaves behind.
    if (!rtl::TryStrToInt(settings.ReadString(u"VERSION"_s, u"MSSQL"_s, u"65"_s), version))
        version = 65;
    // Larger values are cut, not limited: 70000 would come back as 4464.
    return static_cast<std::int16_t>(version);
}
