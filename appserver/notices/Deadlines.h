// The notice deadline of fixed-term contracts: the company's period, the last day, the states and their texts.
#pragma once

#include "platform/data/DataPacket.h"
#include "platform/data/Params.h"
#include "platform/rtl/DateTime.h"

#include <QChar>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace notices {

// The notice of non-renewal of a fixed-term contract (Código Sustantivo del
// Trabajo, art. 46): written, at least 30 calendar days before the end, or
// the contract is renewed for the same term. A company may ask for more
// (NM_PREAV.DIA_PREA); contracts of 30 days or less need none.
inline constexpr int kDefaultNoticeDays = 30;
inline constexpr int kShortTermDays = 30;
// How far ahead the deadline list looks by default, in days from today.
inline constexpr int kDefaultHorizonDays = 60;
inline constexpr int kMaxHorizonDays = 3660;

// The states of a contract's deadline, most urgent first (the list's order).
enum class DeadlineState {
    Expired,     // "plazo vencido": the last day passed, no notice accepted
    Uncertain,   // "en duda": only hand-overs whose outcome is unknown
    Pending,     // "pendiente": nothing accepted yet, the last day still ahead
    Late,        // "preavisado tarde": accepted after the last day
    InTime,      // "preavisado a tiempo": accepted on or before the last day
    NotRequired, // "no requiere preaviso": a term of 30 days or less
};

// The state's text as the product shows it ("plazo vencido", ...).
QString stateText(DeadlineState state);
// The recipient kind of a ledger row (TIP_DEST) as the reports name it:
// "empleado", "jefe inmediato", ...
QString recipientKindText(QChar kind);
// The state of a ledger row (EST_AVIS) as the reports name it: brief in the
// deadlines' lines ("aceptado", "entrega sin confirmar", ...), full in the
// constancia ("aceptado por el servidor de correo", ...); a letter that is
// no state of a handed-over notice reads "sin entregar".
enum class StateWording { Brief, Full };
QString ledgerStateText(QChar state, StateWording wording);
// One letter per state, for the provider's column EST_PLAZ: V D P T A N.
QChar stateCode(DeadlineState state);
std::optional<DeadlineState> stateOfCode(QChar code);
inline constexpr int kStateCount = 6;

// One row of NM_AVISO about the contract's end (TIP_PERI "T", FEC_AVIS the
// contract's end date).
struct LedgerNotice
{
    QString address;                        // DIR_DEST
    QChar kind;                             // TIP_DEST: E employee, J boss, S boss's boss, C special, O further
    QChar state;                            // EST_AVIS: N H A R F
    rtl::TDateTime created = 0;             // FEC_CREA
    std::optional<rtl::TDateTime> claimed;  // FEC_RECL: the last hand-over began
    std::optional<rtl::TDateTime> accepted; // FEC_ENVI: the server accepted it
    QString reply;                          // RES_SERV
    QString messageId;                      // IDE_MENS
    int attempts = 0;                       // NUM_INTE
};

// Whether a ledger row is notice to the employee: a message to the
// employee's own mailbox (kind E). Copies to the boss, the special address
// or further recipients inform the company, not the employee.
bool isNoticeToEmployee(const LedgerNotice &notice);

// The deadline of one contract.
struct ContractDeadline
{
    double employee = 0;
    QString firstName, lastName;
    QString contract;
    QString position;
    std::optional<double> boss;
    QString bossName;
    rtl::TDateTime hired = 0;   // whole days
    rtl::TDateTime expires = 0; // whole days
    int noticeDays = kDefaultNoticeDays;
    rtl::TDateTime lastDay = 0; // expires − noticeDays
    DeadlineState state = DeadlineState::Pending;
    int daysLeft = 0; // lastDay − today (negative once passed)
    // The day the first notice to the employee was accepted.
    std::optional<rtl::TDateTime> noticeDay;
    std::vector<LedgerNotice> notices; // every recipient, in the order they were recorded
    // Whether the company's expiry configuration sends the notice to the
    // employee's mailbox at all; without it no contract can be covered.
    bool employeeAddressed = true;

    QString fullName() const;
};

// The rule, on its own. `hired`, `expires` and `today` count as whole days;
// the term counts both its first and its last day. Sets `deadline`'s
// lastDay, daysLeft, state and noticeDay from its dates, noticeDays and
// notices.
void applyRule(ContractDeadline &deadline, rtl::TDateTime today);

// Most urgent first: by state, then by days left, end date, employee.
void sortByUrgency(std::vector<ContractDeadline> &deadlines);

// Reads rows for the deadline list: a statement and its parameters (:NAME
// markers). The provider reads in the session's read-only transaction.
using DeadlineReader = std::function<data::DataPacket(const QString &statement, const data::TParams &params)>;

// The company's notice period in days (NM_PREAV, kDefaultNoticeDays without
// a row).
int noticeDaysOf(const DeadlineReader &read, std::int16_t company);

// Whether the company's contract-expiry notice goes to the employee's own
// mailbox: NM_CVCON (TIP_PERI "T") TIP_DEST "E" or "A", or GN_INFNO of the
// program (TIP_MAIL "T") COR_EMPL "S". No configuration sends nothing.
bool configurationAddressesEmployee(const DeadlineReader &read, std::int16_t company);

// Every active fixed-term contract of `company` (NM_CONTR, TIP_CONT "F",
// IND_ACTI "A", as the expiry list) ending from `today` to today +
// `horizonDays`, with its notices, its state, sorted by urgency. The
// company must have been checked against the session already.
std::vector<ContractDeadline> readDeadlines(const DeadlineReader &read, std::int16_t company, rtl::TDateTime today,
                                            int horizonDays);

// The list as the provider "DtsPNmPlazo" gives it: one row per contract,
// in order, with the fields COD_EMPL, NOM_EMPL, APE_EMPL, NRO_CONT,
// NOM_CARG, COD_FREP, NOM_JEFE, FEC_INGR, FEC_VENC, DIA_PREA, FEC_LIMI,
// DIA_REST, EST_PLAZ (stateCode), DES_PLAZ (stateText), FEC_PREA (the day
// notice was accepted, Null without), NUM_AVIS (ledger rows), DET_AVIS
// (one line per notice: recipient, kind, state, times, the server's reply)
// and AVI_EMPL ("S" when the configuration addresses the employee, else "N").
data::DataPacket deadlinePacket(const std::vector<ContractDeadline> &deadlines);

// One line of DET_AVIS.
QString noticeLine(const LedgerNotice &notice);

} // namespace notices
