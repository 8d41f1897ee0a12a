// The process data module's remote datasets, their fields and parameters, and the boss look-up.
#include "DNmCcont.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"
#include "platform/ui/Application.h"

#include <vector>

using namespace Qt::StringLiterals;
using data::fieldDef;
using data::TFieldDef;
using variant::Variant;

// Sets up the datasets that read contracts, employees and notice settings through server
// providers, and looks up the boss's names for a contract record. The constructor only declares:
// SQL lines, input parameters and fields all pass through one helper, and no query runs there.
// Before a dataset is opened it needs the connection from setRemoteServer and values for its
// parameters. QryNmContr also needs the general query, because its calculated fields call
// BuscarDatoJefe for each record that has a boss code. That query is borrowed, and every look-up
// replaces its statement and parameters.
TDtmNmCcont *DtmNmCcont = nullptr;

namespace {

// The boss look-up the server registers for "DtsPTemporal"; the tab after
// the first AND is part of the registered text.
const QString kBossStatement = u"SELECT BD.* FROM NM_CONTR NC, BI_EMPLE BD WHERE BD.COD_EMPR = NC.COD_EMPR AND\t"
                               u"BD.COD_EMPL = NC.COD_EMPL AND NC.COD_EMPR = :COD_EMPR AND NC.COD_EMPL = :COD_EMPL"_s;

// One input parameter of a dataset; the name is written without the colon and has to match the
// placeholder in the SQL lines.
struct ParamDecl
{
    data::TFieldType type;
    QString name;
};

// Covers the text columns that pass true and false as the fourth and fifth arguments. Columns that
// need true in the fifth, such as TIP_PERI in QryNmCvcon, call fieldDef directly.
TFieldDef fixedString(const QString &name, int size, const QString &label = QString())
{
    return fieldDef(name, data::ftString, size, true, false, label);
}

// The select lists have no column of this name. The fkCalculated kind marks the field as one that
// the OnCalcFields handler fills, not the provider.
TFieldDef calculatedString(const QString &name, int size)
{
    TFieldDef def = fieldDef(name, data::ftString, size);
    def.kind = data::fkCalculated;
    return def;
}

// A remote dataset as the module's design stores it: no company filter, no
// audit fields, input parameters only.
suite::SClientDataSet *remoteDataSet(QObject *owner, const QString &name, const QString &provider,
                                     const QStringList &lines, const std::vector<ParamDecl> &params,
                                     const std::vector<TFieldDef> &fields)
{
    auto *dataSet = new suite::SClientDataSet(owner);
    dataSet->setObjectName(name);
    dataSet->setProviderName(provider);
    dataSet->setCompany(0);
    dataSet->setSAuditFields(false);
    dataSet->setSQL(lines);
    // Only type and name are declared here, with no value, so whoever opens the dataset has to
    // assign the parameters first.
    for (const ParamDecl &p : params)
        dataSet->Params().CreateParam(p.type, p.name, data::ptInput);
    for (const TFieldDef &f : fields)
        dataSet->addField(f);
    return dataSet;
}

// The columns both candidate lists show; only the boss column's title
// differs.
std::vector<TFieldDef> candidateFields(const QString &bossLabel)
{
    using namespace data;
    // The nine fields stand in the same order as the columns of selectEmployees in the
    // constructor; a column added to one has to be added to the other.
    return {
        fieldDef(u"cod_empl"_s, ftFloat, 0, false, false, u"Identificación"_s),
        fixedString(u"nom_empl"_s, 25, u"Nombres"_s),
        fixedString(u"ape_empl"_s, 40, u"Apellidos"_s),
        fixedString(u"nro_cont"_s, 12, u"N. Contrato"_s),
        fixedString(u"tip_cont"_s, 1, u"Tipo Contrato"_s),
        fieldDef(u"fec_ingr"_s, ftDateTime, 0, false, false, u"Fecha Ingreso"_s),
        fixedString(u"box_mail"_s, 50, u"Correo"_s),
        fieldDef(u"cod_frep"_s, ftFloat, 0, false, false, bossLabel),
        fieldDef(u"fec_venc"_s, ftDateTime, 0, false, false, u"Fecha Vencimiento"_s),
    };
}

} // namespace

TDtmNmCcont::TDtmNmCcont(QObject *owner)
    : QObject(owner)
{
    using namespace data;

    setObjectName(u"DtmNmCcont"_s);

    const QString selectEmployees =
        u"select c.cod_empl,b.nom_empl,b.ape_empl,c.nro_cont,c.tip_cont,c.fec_ingr,b.box_mail,c.cod_frep,c.fec_venc"_s;
    // Ends in "and", so it is not a complete statement: each list has to append at least one more
    // condition before its ORDER BY.
    const QStringList listStart = {selectEmployees, u"from nm_contr c, bi_emple b"_s,
                                   u"where b.cod_empr=c.cod_empr and"_s, u"b.cod_empl=c.cod_empl and"_s,
                                   u"c.ind_acti='A' and"_s};

    // The hire date is compared for equality, so one run lists the 'I' contracts that began on
    // exactly FechaIni. Ordering by cod_frep first keeps the employees of one boss on adjacent
    // rows.
    QryNmEmple = remoteDataSet(this, u"QryNmEmple"_s, u"DtsPNmEmple"_s,
                               listStart
                                   + QStringList{u"c.tip_cont='I' and"_s, u"b.cod_empr = :cod_empr and"_s,
                                                 u"c.fec_ingr = :FechaIni"_s, u"ORDER BY c.cod_frep,c.fec_venc"_s},
                               {{ftSmallint, u"cod_empr"_s}, {ftDateTime, u"FechaIni"_s}},
                               candidateFields(u"Id. Jefe Inm"_s));

    // BETWEEN includes both FechaIni and FechaFin. The cod_tnom condition only decides about rows
    // holding 1: with CODTNOM = 1 they are listed beside the others, while with CODTNOM = 2 a row
    // holding 1 fails both halves and a row holding 3 still passes through the second.
    QryNmEmple2 = remoteDataSet(this, u"QryNmEmple2"_s, u"DtsPNmEmple2"_s,
                                listStart
                                    + QStringList{u"c.tip_cont='F' and"_s, u"b.cod_empr = :cod_empr and"_s,
                                                  u"c.fec_venc BETWEEN :FechaIni and :FechaFin and"_s,
                                                  u"(c.cod_tnom= :CODTNOM or c.cod_tnom <> 1)"_s,
                                                  u"ORDER BY c.cod_frep,c.fec_venc"_s},
                                {{ftSmallint, u"cod_empr"_s},
                                 {ftDateTime, u"FechaIni"_s},
                                 {ftDateTime, u"FechaFin"_s},
                                 {ftSmallint, u"CODTNOM"_s}},
                                candidateFields(u"Id. Jefe"_s));

    // The statement selects every column, so this field list, not the SQL, states which ones the
    // module works with and at what size.
    QryNmCvcon = remoteDataSet(
        this, u"QryNmCvcon"_s, u"DtsPNmCvcon"_s,
        {u"SELECT *"_s, u"FROM NM_CVCON"_s, u"WHERE COD_EMPR = :P_COD_EMPR"_s, u"  AND TIP_PERI = :P_TIP_PERI"_s},
        {{ftString, u"P_COD_EMPR"_s}, {ftString, u"P_TIP_PERI"_s}},
        {fieldDef(u"COD_EMPR"_s, ftSmallint, 0, false, true),
         fieldDef(u"TIP_PERI"_s, ftString, 1, true, true),
         fieldDef(u"TIP_DEST"_s, ftString, 1, true, true),
         fixedString(u"COR_ESPE"_s, 50),
         fixedString(u"ASU_CORR"_s, 100),
         fieldDef(u"TEX_CORR"_s, ftMemo),
         fieldDef(u"ACT_USUA"_s, ftString, 8, true, true),
         fieldDef(u"ACT_HORA"_s, ftDateTime, 0, false, true),
         fieldDef(u"ACT_ESTA"_s, ftString, 1, true, true),
         fieldDef(u"NUM_DIAS"_s, ftSmallint),
         fieldDef(u"NUM_DTEM"_s, ftSmallint),
         fieldDef(u"CAS_CONT"_s, ftInteger),
         fieldDef(u"ADJ_GUID"_s, ftString, 36),
         fieldDef(u"TEX_ENRI"_s, ftString, 1),
         fieldDef(u"IMP_CORR"_s, ftString, 1),
         fieldDef(u"IMG_LOGO"_s, ftString, 1),
         fieldDef(u"RUT_LOGO"_s, ftString, 150),
         fieldDef(u"IMG_FIR1"_s, ftString, 1),
         fieldDef(u"RUT_FIR1"_s, ftString, 150),
         fieldDef(u"IMG_CABE"_s, ftString, 1),
         fieldDef(u"RUT_CABE"_s, ftString, 150),
         fieldDef(u"IMA_PIEP"_s, ftString, 1),
         fieldDef(u"RUT_PIEP"_s, ftString, 150),
         fieldDef(u"MAR_IZQU"_s, ftFloat),
         fieldDef(u"MAR_DERE"_s, ftFloat),
         fieldDef(u"MAR_SUPE"_s, ftFloat),
         fieldDef(u"MAR_INFE"_s, ftFloat)});

    QryGnCalen = remoteDataSet(
        this, u"QryGnCalen"_s, u"DtsPGnCalen"_s,
        {u"select ind_labo from gn_calen "_s, u"where "_s, u"cod_empr = :CODEMPR and"_s, u"fec_cale = :FECALEN "_s},
        {{ftSmallint, u"CODEMPR"_s}, {ftDate, u"FECALEN"_s}}, {fixedString(u"IND_LABO"_s, 1)});

    // All three tables are inner-joined, so an active contract whose cod_carg has no row in
    // bi_cargo returns nothing at all, not a row with an empty position. The last two fields are
    // absent from the select and are filled by the handler set below.
    QryNmContr = remoteDataSet(
        this, u"QryNmContr"_s, u"DtsPNmContr"_s,
        {u"Select b.nom_empl,b.ape_empl,r.nom_carg,c.fec_venc,c.cod_frep"_s, u"from"_s,
         u"bi_emple b, nm_contr c, bi_cargo r"_s, u"where"_s, u"c.cod_empr=b.cod_empr and"_s,
         u"c.cod_empr=r.cod_empr and"_s, u"c.cod_carg=r.cod_carg and"_s, u"c.cod_empl=b.cod_empl and"_s,
         u"c.cod_empr= :CODEMPR and"_s, u"c.cod_empl= :CODEMPL and"_s, u"c.ind_acti='A'"_s},
        {{ftSmallint, u"CODEMPR"_s}, {ftFloat, u"CODEMPL"_s}},
        {fixedString(u"nom_empl"_s, 25), fixedString(u"ape_empl"_s, 40), fixedString(u"nom_carg"_s, 40),
         fieldDef(u"fec_venc"_s, ftDateTime), fieldDef(u"cod_frep"_s, ftFloat), calculatedString(u"DtfNomJefe"_s, 40),
         calculatedString(u"DtfApeJefe"_s, 40)});
    // The handler captures the module itself, which is also the owner passed to the dataset, and
    // it works on the record the dataset hands over.
    QryNmContr->setOnCalcFields([this](TDataSet &dataSet) { QryNmContrCalcFields(dataSet); });

    // Takes no parameters: the company only joins the two tables, so the text returns the active
    // contracts of every company.
    QryNmCcont = remoteDataSet(
        this, u"QryNmCcont"_s, u"DtsPNmCcont"_s,
        {u"select c.cod_empl,b.nom_empl,b.ape_empl,c.nro_cont,c.tip_cont,c.cod_ccos,c.ind_acti,"_s,
         u"c.cod_tnom,c.cod_gpro"_s, u"from nm_contr c, bi_emple b"_s, u"where b.cod_empr=c.cod_empr and"_s,
         u"b.cod_empl=c.cod_empl and"_s, u"c.ind_acti='A'"_s},
        {},
        {fieldDef(u"cod_empl"_s, ftFloat), fixedString(u"nom_empl"_s, 25), fixedString(u"ape_empl"_s, 40),
         fixedString(u"nro_cont"_s, 12), fixedString(u"tip_cont"_s, 1), fieldDef(u"cod_ccos"_s, ftSmallint),
         fixedString(u"ind_acti"_s, 1), fieldDef(u"cod_tnom"_s, ftSmallint), fieldDef(u"cod_gpro"_s, ftSmallint)});

    QryGnUsuar = remoteDataSet(
        this, u"QryGnUsuar"_s, u"DtsPGnUsuar"_s,
        {u"select cod_usua, usu_mbox, pas_mbox from gn_usuar"_s, u"where cod_usua = :codusua"_s},
        {{ftString, u"codusua"_s}},
        {fixedString(u"cod_usua"_s, 8), fixedString(u"usu_mbox"_s, 50), fixedString(u"pas_mbox"_s, 15)});

    QryBoxMail = remoteDataSet(
        this, u"QryBoxMail"_s, u"DtsPBoxMail"_s,
        {u"select box_mail from bi_emple "_s, u"where "_s, u"cod_empr= :CODEMPR and"_s, u"cod_empl= :CODEMPL"_s},
        {{ftSmallint, u"CODEMPR"_s}, {ftFloat, u"CODEMPL"_s}}, {fixedString(u"box_mail"_s, 50)});

    QryGnInfno = remoteDataSet(
        this, u"QryGnInfno"_s, u"DtsPGnInfno"_s,
        {u"SELECT * FROM GN_INFNO"_s, u"WHERE COD_EMPR = :P_COD_EMPR"_s, u"      AND COD_PROG = :P_COD_PROG"_s,
         u"      AND TIP_MAIL = :P_TIP_MAIL"_s},
        {{ftSmallint, u"P_COD_EMPR"_s}, {ftString, u"P_COD_PROG"_s}, {ftString, u"P_TIP_MAIL"_s}},
        {fixedString(u"ACT_USUA"_s, 8), fieldDef(u"ACT_HORA"_s, ftDateTime), fixedString(u"ACT_ESTA"_s, 1),
         fieldDef(u"COD_EMPR"_s, ftSmallint), fixedString(u"COD_PROG"_s, 8), fixedString(u"ASU_NTOM"_s, 255),
         fieldDef(u"CUE_RPOM"_s, ftMemo), fixedString(u"COR_EMPL"_s, 1), fixedString(u"COR_JEIN"_s, 1),
         fixedString(u"COR_JEES"_s, 1)});

    // Both sides of the program code are lowered, so a code stored as "ABC" is found by "abc".
    // QryGnInfno compares the same column as it stands, so there the case is left to the
    // database's own comparison.
    QryGnCorno = remoteDataSet(
        this, u"QryGnCorno"_s, u"DtsPGnCorno"_s,
        {u"SELECT * FROM GN_CORNO"_s, u"WHERE COD_EMPR = :P_COD_EMPR"_s,
         u"     AND lower(COD_PROG) = lower(:P_COD_PROG) "_s, u"     AND TIP_MAIL = :P_TIP_MAIL"_s},
        {{ftSmallint, u"P_COD_EMPR"_s}, {ftString, u"P_COD_PROG"_s}, {ftString, u"P_TIP_MAIL"_s}},
        {fieldDef(u"COD_EMPR"_s, ftSmallint), fieldDef(u"COD_PROG"_s, ftString, 8), fieldDef(u"COD_EMPL"_s, ftFloat),
         fieldDef(u"NOM_EMPL"_s, ftString, 25), fieldDef(u"APE_EMPL"_s, ftString, 40),
         fieldDef(u"DIR_MAIL"_s, ftString, 50), fieldDef(u"TIP_MAIL"_s, ftString, 2)});
}

TDtmNmCcont::~TDtmNmCcont()
{
    // Clears the global only when it points at this instance; destroying a second module must not
    // blank the pointer to the one still in use.
    if (DtmNmCcont == this)
        DtmNmCcont = nullptr;
}

void TDtmNmCcont::setRemoteServer(suite::SDCOMConnection *connection)
{
    // This list is written out by hand: a dataset added to the module must be added here too, or
    // it never receives the connection. The general query is not in it, since it belongs to
    // someone else.
    for (suite::SClientDataSet *dataSet : {QryNmEmple, QryNmEmple2, QryNmCvcon, QryGnCalen, QryNmContr, QryNmCcont,
                                           QryGnUsuar, QryBoxMail, QryGnInfno, QryGnCorno})
        dataSet->setRemoteServer(connection);
}

void TDtmNmCcont::QryNmContrCalcFields(data::TDataSet &DataSet)
{
    // A contract without a boss code leaves both calculated fields unassigned and costs no trip to
    // the server.
    const data::TField &boss = DataSet.FieldByName(u"cod_frep"_s);
    if (boss.IsNull())
        return;
    const QString code = boss.AsString();
    // Each name is a separate look-up that reopens the general query, so a record with a boss runs
    // the same statement twice, and a list of 50 such records runs it 100 times.
    DataSet.FieldByName(u"DtfNomJefe"_s).setValue(BuscarDatoJefe(code, u"NOM_EMPL"_s));
    DataSet.FieldByName(u"DtfApeJefe"_s).setValue(BuscarDatoJefe(code, u"APE_EMPL"_s));
}

// Runs the registered boss statement on the general query and returns one column of the first row.
// The query is left open on that row, and whatever its owner had loaded in it is gone.
Variant TDtmNmCcont::BuscarDatoJefe(const QString &pStCodigo, const QString &pStCampo)
{
    if (m_generalQuery == nullptr)
        throw rtl::Exception(u"No se ha asignado la consulta general para buscar el jefe"_s);
    suite::SClientDataSet &query = *m_generalQuery;

    // The query may still be open from the previous look-up or from its owner's use, so it is
    // closed before its text and parameters change.
    query.Close();
    query.setSQL({});
    query.setCommandText(kBossStatement);
    data::TParams &params = query.Params();
    // Without this, the second look-up for a record would add COD_EMPR and COD_EMPL again beside
    // those of the first.
    params.Clear();
    // Without an application object there is no selected company, and no
    // company 0 has contracts.
    const std::int32_t company = ui::Application != nullptr ? ui::Application->Tag() : 0;
    // The company is read from the application's Tag at each call, so a change of company applies
    // from the next look-up on.
    params.CreateParam(data::ftInteger, u"COD_EMPR"_s, data::ptInput).setAsInteger(company);
    // The code arrives as text, taken from cod_frep, and is turned back into a number to suit the
    // ftFloat parameter.
    params.CreateParam(data::ftFloat, u"COD_EMPL"_s, data::ptInput)
        .setAsFloat(static_cast<double>(rtl::StrToFloat(pStCodigo)));
    query.Open();

    // The calculated field then receives Null, not an empty string. When the boss has several
    // contracts the join repeats the employee row once for each, so reading the first row is
    // enough.
    if (query.IsEmpty())
        return Variant::Null();
    return query.FieldByName(pStCampo).Value();
}
