// The non-visual components a window owns (tables, field objects' data
// sets, data sources, count components, dialogs), made through the list and
// destroyed last made first, after the window's controls.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace plotkit {

class TComponentList {
 public:
  TComponentList() = default;
  TComponentList(const TComponentList&) = delete;
  TComponentList& operator=(const TComponentList&) = delete;
  ~TComponentList() { Clear(); }

  template <class T, class... Args>
  T* Make(Args&&... args) {
    T* component = new T(std::forward<Args>(args)...);
    destroy_.push_back([component] { delete component; });
    return component;
  }
  // Runs `undo` when the list is cleared, in its place among the
  // components: for what a window sets on components it does not own (a
  // handler on another window's table), undone when the window goes.
  void OnClear(std::function<void()> undo) { destroy_.push_back(std::move(undo)); }
  void Clear();

 private:
  std::vector<std::function<void()>> destroy_;
};

}  // namespace plotkit
