#include "screenplay/clock.h"

namespace plotkit {

std::function<QDate()> CurrentDateHook;

QDate CurrentDate() { return CurrentDateHook ? CurrentDateHook() : QDate::currentDate(); }

}  // namespace plotkit
