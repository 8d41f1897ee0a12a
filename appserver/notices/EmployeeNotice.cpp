// The run's list of employees and what each employee's notices are made of.
#include "EmployeeNotice.h"

#include "platform/rtl/DateFormat.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/WorkingDays.h"

#include <cmath>
#include <set>

using namespace Qt::StringLiterals;

namespace notices {

namespace {

// Works out which employees a notice run concerns and what each one's messages are made of.
// runList gives the employees and sets aside in `late` those whose probation is already over.
// prepareNotice takes one employee and returns the merge values, the recipients and a text for
// each wanted recipient that could not be addressed. Both read through the caller's NoticeData and
// keep no state between calls.
QString kindName(QChar kind)
{
    switch (kind.unicode()) {
    case u'E':
        return u"el empleado"_s;
    case u'J':
        return u"el jefe inmediato"_s;
    case u'S':
        return u"el jefe del jefe inmediato"_s;
    default:
        return u"el destinatario"_s;
    }
}

} // namespace

QString dateText(rtl::TDateTime value)
{
    return rtl::DateToStr(value);
}

QString codeText(double code)
{
    return rtl::FormatFloat(u"0"_s, code);
}

EmployeeNotice prepareNotice(NoticeData &data, const RunInput &input, rtl::TDateTime today,
                             const PeriodConfiguration &period, const ProgramConfiguration &program, const Candidate &c)
{
    EmployeeNotice n;
    // A probation notice is about the end of the trial period, others about the contract's end, or
    // the hiring day when there is no end date. The floor below drops the time of day: 45000.75
    // becomes 45000.
    n.about = input.kind == RunKind::Probation ? c.hired + rtl::kProbationPeriodDays
                                               : (c.expires ? *c.expires : c.hired);
    n.about = std::floor(n.about);
    std::optional<Person> boss;
    if (c.boss)
        boss = data.person(*c.boss);
    // Someone recorded as their own boss yields no upper boss. Reading *c.boss is fine here
    // because boss is set only when c.boss has a value.
    std::optional<Person> upperBoss;
    if (boss && boss->boss && *boss->boss != *c.boss)
        upperBoss = data.person(*boss->boss);

    MergeValues &v = n.values;
    v[u"COD_EMPL"_s] = codeText(c.employee);
    v[u"NOM_EMPL"_s] = c.firstName;
    v[u"APE_EMPL"_s] = c.lastName;
    v[u"BOX_MAIL"_s] = c.mailbox;
    v[u"NRO_CONT"_s] = c.contract;
    v[u"TIP_CONT"_s] = c.contractType;
    v[u"FEC_INGR"_s] = dateText(c.hired);
    v[u"FEC_VENC"_s] = c.expires ? dateText(*c.expires) : QString();
    v[u"FEC_FPRU"_s] = dateText(c.hired + rtl::kProbationPeriodDays);
    v[u"NOM_CARG"_s] = data.positionOf(c);
    v[u"COD_FREP"_s] = c.boss ? codeText(*c.boss) : QString();
    v[u"NOM_JEFE"_s] = boss ? boss->firstName : QString();
    v[u"APE_JEFE"_s] = boss ? boss->lastName : QString();
    v[u"NOM_EMPR"_s] = data.companyName();
    v[u"NIT_EMPR"_s] = data.companyTaxNumber();
    v[u"FEC_ACTU"_s] = dateText(today);
    v[u"NUM_DIAS"_s] = QString::number(period.days);
    v[u"NOM_DEST"_s] = QString();

    // The program's settings can add the employee or the boss but not remove them: destination J
    // with program.employee set reaches both. The boss's boss comes from the program alone.
    bool toEmployee = period.destination == u'E' || period.destination == u'A';
    bool toBoss = period.destination == u'J' || period.destination == u'A';
    bool toUpper = false;
    if (program.present) {
        toEmployee = toEmployee || program.employee;
        toBoss = toBoss || program.boss;
        toUpper = program.upperBoss;
    }
    // The first entry for an address keeps its kind, so the order of the calls below matters: an
    // employee who shares a mailbox with the boss gets one message, of kind E.
    const auto add = [&n](QChar kind, const QString &address, const QString &name) {
        if (address.isEmpty()) {
            n.missing.append(kindName(kind) + u" no tiene dirección de correo"_s);
            return;
        }
        for (const Recipient &r : n.recipients) {
            if (r.address.compare(address, Qt::CaseInsensitive) == 0)
                return;
        }
        n.recipients.push_back({kind, address, name});
    };
    if (toEmployee)
        add(u'E', c.mailbox, c.fullName());
    if (toBoss) {
        if (boss)
            add(u'J', boss->mailbox, QString(boss->firstName + u' ' + boss->lastName).trimmed());
        else
            n.missing.append(u"el empleado no tiene jefe inmediato registrado"_s);
    }
    if (toUpper) {
        if (upperBoss)
            add(u'S', upperBoss->mailbox, QString(upperBoss->firstName + u' ' + upperBoss->lastName).trimmed());
        else
            n.missing.append(u"el jefe inmediato no tiene jefe registrado"_s);
    }
    if (!period.specialAddress.isEmpty())
        add(u'C', period.specialAddress, QString());
    for (const ProgramConfiguration::Recipient &r : program.further)
        add(u'O', r.address, r.name);
    return n;
}

std::vector<Candidate> runList(NoticeData &data, const RunInput &input, const PeriodConfiguration &period,
                               rtl::TDateTime today, std::vector<LateNotice> &late)
{
    // Without a start day there is a single list, as of today, and `late` is left untouched.
    if (input.kind != RunKind::Probation || input.from == 0)
        return data.candidates(input, period, today);
    const rtl::TDateTime first = std::floor(input.from);
    const rtl::TDateTime last = std::floor(input.to);
    if (last > std::floor(today)) {
        throw rtl::Exception(u"La lista del periodo de adaptación de un día que no ha llegado ("_s + dateText(last)
                             + u") no se puede calcular"_s);
    }
    std::vector<Candidate> list;
    std::set<std::pair<double, QString>> seen;
    for (rtl::TDateTime day = first; day <= last; day += 1) {
        for (Candidate &c : data.candidates(input, period, day)) {
            // Several days can list the same contract; the first one counts and becomes the day of
            // its LateNotice. A second contract of the same employee is kept.
            if (!seen.insert({c.employee, c.contract}).second)
                continue;
            const rtl::TDateTime ends = std::floor(c.hired) + rtl::kProbationPeriodDays;
            // The last day itself is still in time. If the period were 60 days, someone hired on
            // day 100 would be listed while today is 160 and late from 161.
            if (ends < std::floor(today)) {
                late.push_back({std::move(c), day});
                continue;
            }
            list.push_back(std::move(c));
        }
    }
    return list;
}

} // namespace notices
