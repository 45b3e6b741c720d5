// A walk over a table that returns to the record it started from.
#pragma once

#include "dataset/dataset.h"

namespace plotkit {

// Runs `walk` over `table` with its refresh suspended, `prepare` first:
// remembers the current record before the walk and returns to it after. On
// every way out the refresh resumes and the bookmark is released; after an
// error the table stays where the error left it.
template <class Prepare, class Walk>
void WalkAndReturn(TDataset& table, Prepare&& prepare, Walk&& walk) {
  table.DisableControls();
  TBookmark remembered;
  try {
    prepare();
    remembered = table.GetBookmark();
    walk();
    table.GotoBookmark(remembered);
  } catch (...) {
    table.FreeBookmark(remembered);
    table.EnableControls();
    throw;
  }
  table.FreeBookmark(remembered);
  table.EnableControls();
}

}  // namespace plotkit
