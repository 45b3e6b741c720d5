// The tag trees under heavy change, compared with a model after every batch.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "cdx_test_util.h"
#include "table/cdx.h"
#include "table/keyexpr.h"

namespace plotkit::table {
namespace {

using testing::field;
using testing::ScratchDir;

std::vector<Field> columns() { return {field("NAME", 'C', 12, 1), field("NUM", 'N', 10, 13)}; }

struct Shape {
  const char* name;
  char keyType;
  bool descending;
  bool unique;
  int keys;      // live keys to reach
  int distinct;  // size of the key space (duplicates when smaller than keys)
};

// The tag's order: keys (descending tags: reversed), then record numbers.
struct TagOrder {
  bool descending;
  bool operator()(const IndexEntry& a, const IndexEntry& b) const {
    int c = a.key.compare(b.key);
    if (descending) c = -c;
    return c != 0 ? c < 0 : a.recno < b.recno;
  }
};

class Model {
 public:
  Model(bool descending, bool unique) : set_(TagOrder{descending}), unique_(unique) {}
  void insert(const std::string& key, uint32_t rec) {
    if (unique_ && keys_[key] > 0) return;
    if (set_.insert({key, rec}).second) ++keys_[key];
  }
  bool remove(const std::string& key, uint32_t rec) {
    if (set_.erase({key, rec}) == 0) return false;
    --keys_[key];
    return true;
  }
  const std::set<IndexEntry, TagOrder>& entries() const { return set_; }
  size_t withPrefix(const std::string& prefix) const {
    size_t n = 0;
    for (const auto& [k, c] : keys_) n += k.compare(0, prefix.size(), prefix) == 0 ? static_cast<size_t>(c) : 0;
    return n;
  }

 private:
  std::set<IndexEntry, TagOrder> set_;
  std::map<std::string, int> keys_;
  bool unique_;
};

std::string keyFor(char type, int value) {
  if (type == 'N') return testing::numberKey(value - 5000.5 * (value % 3));
  char buf[16];
  std::snprintf(buf, sizeof buf, "K%0*d", 1 + value % 7, value);  // varying lengths, trailing blanks
  std::string k = buf;
  k.resize(12, ' ');
  return k;
}

void expectSame(CdxTag& tag, const Model& model) {
  std::vector<std::string> problems = tag.checkStructure();
  ASSERT_TRUE(problems.empty()) << problems.front();
  auto it = tag.first();
  size_t i = 0;
  for (const IndexEntry& want : model.entries()) {
    ASSERT_TRUE(it->valid()) << "entry " << i << " missing";
    ASSERT_EQ(it->entry().key, want.key) << "entry " << i;
    ASSERT_EQ(it->entry().recno, want.recno) << "entry " << i;
    it->next();
    ++i;
  }
  EXPECT_FALSE(it->valid());
}

class TagUnderChange : public ::testing::TestWithParam<Shape> {};

TEST_P(TagUnderChange, MatchesTheModelThroughInsertsChangesAndDeletes) {
  const Shape& s = GetParam();
  ScratchDir dir;
  TagSpec tagDef;
  tagDef.name = "T";
  tagDef.key = s.keyType == 'N' ? "NUM" : "NAME";
  tagDef.descending = s.descending;
  tagDef.unique = s.unique;
  auto cdx = CdxFile::create(File::create(dir / "t.cdx"), columns(), {tagDef});
  CdxTag& tag = *cdx->tags().front();
  EXPECT_EQ(tag.info().descending, s.descending);
  EXPECT_EQ(tag.info().unique, s.unique);
  Model model(s.descending, s.unique);
  std::mt19937 rng(12345);
  std::vector<std::pair<std::string, uint32_t>> live;  // what each record holds
  uint32_t nextRec = 1;
  auto randomKey = [&] { return keyFor(s.keyType, static_cast<int>(rng() % static_cast<unsigned>(s.distinct))); };

  const int batches = 12;
  for (int b = 0; b < batches; ++b) {
    bool inChange = b % 2 == 1;  // half the batches held until commit
    if (inChange) cdx->beginChange();
    int target = b < batches / 2 ? s.keys * (b + 1) / (batches / 2) : s.keys / 2;
    int ops = std::max(s.keys / 6, 1000);
    for (int o = 0; o < ops; ++o) {
      unsigned pick = rng() % 10;
      bool grow = static_cast<int>(live.size()) < target;
      if (live.empty() || (grow && pick < 7) || (!grow && pick < 2)) {
        std::string k = randomKey();
        tag.insert(k, nextRec);
        model.insert(k, nextRec);
        live.emplace_back(k, nextRec++);
      } else {
        size_t at = rng() % live.size();
        auto [k, rec] = live[at];
        bool had = model.remove(k, rec);
        if (had || !s.unique) {
          tag.remove(k, rec);
        } else {
          EXPECT_NO_THROW(tag.remove(k, rec));  // a unique tag may lack the record
        }
        if (pick == 9) {  // a change of key rather than a delete
          std::string k2 = randomKey();
          tag.insert(k2, rec);
          model.insert(k2, rec);
          live[at].first = k2;
        } else {
          live[at] = live.back();
          live.pop_back();
        }
      }
    }
    if (inChange) cdx->commitChange();
    ASSERT_NO_FATAL_FAILURE(expectSame(tag, model)) << "batch " << b;
    // Seeks and counts on a few key values.
    for (int q = 0; q < 20; ++q) {
      std::string k = randomKey();
      std::string prefix = s.keyType == 'N' ? k : k.substr(0, 3);
      EXPECT_EQ(tag.countPrefix(prefix), model.withPrefix(prefix)) << "batch " << b;
      auto it = tag.seek(prefix);
      auto want = std::find_if(model.entries().begin(), model.entries().end(), [&](const IndexEntry& e) {
        int c = e.key.compare(0, prefix.size(), prefix);
        return s.descending ? c <= 0 : c >= 0;
      });
      ASSERT_EQ(it->valid(), want != model.entries().end());
      if (it->valid()) {
        EXPECT_EQ(it->entry().key, want->key);
        EXPECT_EQ(it->entry().recno, want->recno);
      }
    }
  }
  // Everything is on disk: a fresh open sees the same.
  File f = std::move(cdx->file());
  cdx.reset();
  auto again = CdxFile::open(std::move(f), columns());
  ASSERT_NO_FATAL_FAILURE(expectSame(*again->tags().front(), model));
}

INSTANTIATE_TEST_SUITE_P(Shapes, TagUnderChange,
                         ::testing::Values(Shape{"NumberAscending", 'N', false, false, 120000, 40000},
                                           Shape{"TextDescending", 'C', true, false, 100000, 30000},
                                           Shape{"NumberDescendingUnique", 'N', true, true, 20000, 8000},
                                           Shape{"TextUnique", 'C', false, true, 20000, 8000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plotkit::table
