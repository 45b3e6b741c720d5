// An independent reader (the Perl XBase module) walks the tags we write.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "cdx_test_util.h"
#include "table/cdx.h"
#include "table/keyexpr.h"

namespace plotkit::table {
namespace {

using testing::field;
using testing::ScratchDir;

std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(CdxReader, PerlXBaseWalksDeepTagsInOurOrder) {
  if (run("perl -MXBase::Index -e 'print qq(yes)' 2>/dev/null") != "yes") GTEST_SKIP() << "Perl XBase is not installed";
  ScratchDir dir;
  std::vector<Field> cols{field("NUM", 'N', 10, 1), field("NAME", 'C', 20, 11)};
  std::filesystem::path p = dir / "x.cdx";
  std::vector<std::pair<int, std::string>> rows;  // record r at r - 1
  {
    auto cdx = CdxFile::create(File::create(p), cols,
                               {TagSpec{"NUM", "NUM", "", false, false}, TagSpec{"BOTH", "STR(NUM,10)+NAME", "", false, false}});
    std::mt19937 rng(3);
    for (uint32_t r = 1; r <= 6000; ++r) {
      int v = static_cast<int>(rng() % 2000) - 500;
      std::string name = "nm" + std::to_string(r % 777);
      rows.emplace_back(v, name);
      KeyValue n;
      n.type = 'N';
      n.number = v;
      cdx->tag("NUM")->insert(encodeKey(n, 8), r);
      cdx->tag("BOTH")->insert(xbaseStr(v, 10, 0) + name, r);
    }
    for (uint32_t r = 1; r <= 6000; r += 4) {  // and some deletes, so nodes merge
      KeyValue n;
      n.type = 'N';
      n.number = rows[r - 1].first;
      cdx->tag("NUM")->remove(encodeKey(n, 8), r);
      cdx->tag("BOTH")->remove(xbaseStr(rows[r - 1].first, 10, 0) + rows[r - 1].second, r);
    }
  }
  std::string want;
  std::vector<uint32_t> live;
  for (uint32_t r = 1; r <= 6000; ++r) {
    if ((r - 1) % 4 != 0) live.push_back(r);
  }
  std::stable_sort(live.begin(), live.end(), [&](uint32_t a, uint32_t b) { return rows[a - 1].first < rows[b - 1].first; });
  for (uint32_t r : live) want += std::to_string(r) + " " + std::to_string(rows[r - 1].first) + "\n";
  std::string got = run("perl -MXBase::Index -e '$i = XBase::Index->new(\"" + p.string() +
                        "\", tag => \"NUM\", type => \"N\") or die; $i->prepare_select;"
                        " while (($k, $r) = $i->fetch) { print \"$r $k\\n\" }'");
  EXPECT_EQ(got, want);

  std::vector<std::string> keys;
  for (uint32_t r : live) {
    keys.push_back(xbaseStr(rows[r - 1].first, 10, 0) + rows[r - 1].second);
    keys.back().resize(30, ' ');
  }
  std::sort(keys.begin(), keys.end());
  std::string wantText;
  for (const auto& k : keys) wantText += k + "|\n";
  std::string gotText = run("perl -MXBase::Index -e '$i = XBase::Index->new(\"" + p.string() +
                            "\", tag => \"BOTH\", type => \"C\") or die; $i->prepare_select;"
                            " while (($k, $r) = $i->fetch) { printf \"%-30s|\\n\", $k }'");
  EXPECT_EQ(gotText, wantText);
}

}  // namespace
}  // namespace plotkit::table
