#include "dataset/apollo.h"

#include "dataset/dataset.h"
#include "dataset/ttable.h"

namespace plotkit {

namespace {
bool deletedHidden = false;
}

TTable& TApollo::Table() const {
  auto* table = dataSource_ ? dynamic_cast<TTable*>(dataSource_->DataSet()) : nullptr;
  if (!table) throw EDatabaseError(QStringLiteral("No table is bound to the data source"));
  return *table;
}

int32_t TApollo::Count() const { return static_cast<int32_t>(Table().VisibleCount()); }

int32_t TApollo::RecCount() const { return static_cast<int32_t>(Table().PhysicalCount()); }

void TApollo::Pack() { Table().Pack(); }

void TApollo::Recall() { Table().Recall(); }

bool TApolloEnv::Deleted() const { return deletedHidden; }

bool TApolloEnv::DeletedHidden() { return deletedHidden; }

void TApolloEnv::SetDeleted(bool hide) {
  deletedHidden = hide;
  TTable::ApplyEnvironmentToAll();
}

}  // namespace plotkit
