// The demo's countries (GN_PAISE) and its political division (GN_DIVIP), as the national statistics office codes them.
#pragma once

#include "platform/data/Connection.h"
#include "platform/variant/Variant.h"

#include <QString>

namespace appserver::demo {

// Eleven countries, Colombia (57) among them, each row stamped with
// `userCode` and `stamp`.
void fillCountries(data::TADConnection &connection, const QString &userCode, const variant::Variant &stamp);

// Departments, municipalities and localities of Colombia (country 57).
void fillPoliticalDivision(data::TADConnection &connection);

} // namespace appserver::demo
