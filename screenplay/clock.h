// Today's date, as the run time's date routine gives it.
#pragma once

#include <QDate>
#include <functional>

namespace plotkit {

// Today's date from the system clock, or from CurrentDateHook when set.
QDate CurrentDate();

// For tests: when set, CurrentDate returns what it returns.
extern std::function<QDate()> CurrentDateHook;

}  // namespace plotkit
