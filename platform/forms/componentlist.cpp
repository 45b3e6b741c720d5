/*
 * Runs the stored destroy steps last first, unlisting each before its call.
 */
#include "forms/componentlist.h"

namespace plotkit {

void TComponentList::Clear() {
  while (!destroy_.empty()) {
    std::function<void()> destroy = std::move(destroy_.back());
    destroy_.pop_back();
    destroy();
  }
}

}  // namespace plotkit
