// The scene deletions of a story's cascade, worked out ahead. The cascade
// deletes the current scene until none is left, starting from the first, and
// each deletion first moves every later scene down by one (the renumbering
// before a scene is deleted): its cost grows with the square of the story's
// scene count. For a story whose scenes are numbered 1 to n, that sequence
// is computed here on the numbers alone, exactly as the tables would carry
// it out: the order of the scenes tag (number, then record number for equal
// numbers), the search for the first scene bearing a number (the story's
// last scene when none does), the 16-bit arithmetic, and the scene that is
// current after a deletion (the next in the order, else the one before).
#pragma once

#include <cstdint>
#include <vector>

namespace plotkit {

struct TSceneNumber {
  uint32_t recno;
  int32_t number;
  bool operator==(const TSceneNumber&) const = default;
};

// Given the story's scenes and the record the table stands on, the scenes in
// the order the cascade deletes them, each with the number it bears then.
std::vector<TSceneNumber> SceneCascade(std::vector<TSceneNumber> scenes, uint32_t current);

}  // namespace plotkit
