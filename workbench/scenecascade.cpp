#include "workbench/scenecascade.h"

#include <iterator>
#include <map>
#include <set>
#include <utility>

namespace plotkit {

namespace {

int16_t Low16(int32_t value) { return static_cast<int16_t>(value); }

// The scenes in the tag's order: by number, equal numbers by record.
class SceneOrder {
 public:
  explicit SceneOrder(const std::vector<TSceneNumber>& scenes) {
    for (const TSceneNumber& s : scenes) {
      order_.insert({s.number, s.recno});
      number_[s.recno] = s.number;
    }
  }
  bool Empty() const { return order_.empty(); }
  int32_t Count() const { return static_cast<int32_t>(order_.size()); }
  int32_t NumberOf(uint32_t recno) const { return number_.at(recno); }
  // The first scene bearing the number; with none, the last scene.
  uint32_t Locate(int32_t number) const {
    auto it = order_.lower_bound({number, 0});
    if (it != order_.end() && it->first == number) return it->second;
    return std::prev(order_.end())->second;
  }
  void Renumber(uint32_t recno, int32_t number) {
    order_.erase({number_.at(recno), recno});
    number_[recno] = number;
    order_.insert({number, recno});
  }
  // Removes the scene; the one after it in the order, else the one before,
  // else 0.
  uint32_t Remove(uint32_t recno) {
    auto it = order_.find({number_.at(recno), recno});
    auto next = std::next(it);
    uint32_t after = 0;
    if (next != order_.end()) after = next->second;
    else if (it != order_.begin()) after = std::prev(it)->second;
    order_.erase(it);
    number_.erase(recno);
    return after;
  }

 private:
  std::set<std::pair<int32_t, uint32_t>> order_;
  std::map<uint32_t, int32_t> number_;
};

}  // namespace

std::vector<TSceneNumber> SceneCascade(std::vector<TSceneNumber> scenes, uint32_t current) {
  SceneOrder order(scenes);
  std::vector<TSceneNumber> deleted;
  while (!order.Empty()) {
    // The renumbering before the current scene is deleted.
    const int16_t first = Low16(order.NumberOf(current) + 1);
    const int16_t last = Low16(order.Count());
    for (int16_t i = first; i <= last; ++i) {
      order.Renumber(order.Locate(i), Low16(i - 1));
      if (i == INT16_MAX) break;
    }
    deleted.push_back({current, order.NumberOf(current)});
    current = order.Remove(current);
  }
  return deleted;
}

}  // namespace plotkit
