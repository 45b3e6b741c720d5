#include "table/table.h"

#include <cstring>

#include "table/table_impl.h"

namespace plotkit::table {

// In record order a position is a record number. In a tag's order it is an
// entry (key, record number) of the tag; the iterator onto it is kept while
// the table has not changed and found again from the entry when it has.
struct Cursor::Impl {
  Table* table;
  std::string order;
  std::string prefix;  // the scope's key prefix; empty for none
  bool scoped = false;
  bool hideDeleted = false;
  uint32_t recno = 0;
  std::string key;  // the current entry's key, in a tag's order
  bool eof = true;
  bool bof = true;
  std::unique_ptr<CdxTag::Iterator> it;
  uint64_t itGeneration = 0;

  Table::Impl& t() const { return table->impl(); }
  bool visible(uint32_t r) const { return r >= 1 && r <= t().count && (!hideDeleted || !t().isDeleted(r)); }

  // The order's tag, looked up by name once for each index the table has had
  // (pack replaces it).
  mutable CdxTag* orderTag = nullptr;
  mutable uint64_t orderTagIndex = 0;
  CdxTag* tag() const {
    // Set only for a tag's order (setOrder clears it).
    if (orderTag && orderTagIndex == t().indexVersion) return orderTag;
    if (order.empty()) return nullptr;
    CdxTag* tg = t().tag(order);
    if (!tg) throw TableError(t().name() + ": there is no index tag \"" + order + "\"");
    orderTag = tg;
    orderTagIndex = t().indexVersion;
    return tg;
  }

  bool inScope(const std::string& k) const {
    return !scoped || (k.size() >= prefix.size() && std::memcmp(k.data(), prefix.data(), prefix.size()) == 0);
  }

  void none() {
    recno = 0;
    key.clear();
    it.reset();
    eof = bof = true;
  }

  bool land(uint32_t r, bool atEnd) {
    if (r == 0) {
      if (atEnd) eof = true; else bof = true;
      return false;
    }
    recno = r;
    eof = bof = false;
    return true;
  }

  // --- record order
  uint32_t walk(uint32_t r, int step) const {
    while (r >= 1 && r <= t().count) {
      if (visible(r)) return r;
      r += step;
    }
    return 0;
  }

  // --- a tag's order
  // From it on, in the direction given, to the first visible entry in scope;
  // lands there, or returns false with the position unchanged.
  bool settle(std::unique_ptr<CdxTag::Iterator> cand, bool forward) {
    if (cand && settleOn(*cand, forward)) {
      it = std::move(cand);
      itGeneration = t().generation;
      return true;
    }
    if (!cand) {
      if (forward) eof = true; else bof = true;
    }
    return false;
  }
  // As settle, moving cand itself.
  bool settleOn(CdxTag::Iterator& cand, bool forward) {
    while (cand.valid()) {
      const IndexEntry& e = cand.entry();
      if (!inScope(e.key)) break;
      if (visible(e.recno)) {
        if (key.size() == e.key.size()) {
          std::memcpy(key.data(), e.key.data(), key.size());
        } else {
          key = e.key;
        }
        recno = e.recno;
        eof = bof = false;
        return true;
      }
      if (forward) cand.next(); else cand.prior();
    }
    if (forward) eof = true; else bof = true;
    return false;
  }

  // The first entry of the scope, or of the tag.
  std::unique_ptr<CdxTag::Iterator> start(CdxTag& tg) const {
    if (!scoped) return tg.first();
    if (!tg.info().descending) return tg.seek(prefix);
    auto c = tg.first();
    while (c->valid() && !inScope(c->entry().key)) c->next();
    return c;
  }

  // The last entry of the scope, or of the tag.
  std::unique_ptr<CdxTag::Iterator> end(CdxTag& tg) const {
    if (!scoped) return tg.last();
    if (!tg.info().descending) {
      // Past the scope: the prefix with its last byte that can grow grown.
      std::string above = prefix;
      while (!above.empty() && static_cast<unsigned char>(above.back()) == 0xFF) above.pop_back();
      if (above.empty()) return tg.last();
      above.back() = static_cast<char>(static_cast<unsigned char>(above.back()) + 1);
      auto c = tg.seek(above);
      if (c->valid()) {
        c->prior();
        return c;
      }
      return tg.last();
    }
    auto c = tg.last();
    while (c->valid() && !inScope(c->entry().key)) c->prior();
    return c;
  }

  // An iterator on the current entry; when that entry is gone (its record
  // changed key), the next entry after where it stood, and *exact false.
  std::unique_ptr<CdxTag::Iterator> here(CdxTag& tg, bool* exact) {
    *exact = true;
    if (it && itGeneration == t().generation) return std::move(it);
    auto c = tg.find(key, recno);
    if (c->valid()) return c;
    *exact = false;
    c = tg.seek(key);
    while (c->valid() && c->entry().key == key && c->entry().recno < recno) c->next();
    return c;
  }

  // The first visible entry at or after sought (within the scope); true when
  // its key starts with sought.
  bool seekOn(CdxTag& tg, const std::string& sought) {
    if (scoped && sought.compare(0, std::min(sought.size(), prefix.size()), prefix) != 0) return false;
    if (!settle(tg.seek(sought), true)) return false;
    return key.compare(0, sought.size(), sought) == 0;
  }

  bool step(bool forward) {
    CdxTag* tg = tag();
    if (!tg) {
      const uint32_t r = forward ? walk(recno + 1, 1) : (recno > 1 ? walk(recno - 1, -1) : 0);
      return land(r, forward);
    }
    if (it && itGeneration == t().generation) {
      // The iterator kept stands on the current entry: it moves on itself.
      try {
        if (forward) it->next(); else it->prior();
        if (settleOn(*it, forward)) return true;
      } catch (...) {
        it.reset();
        throw;
      }
      it.reset();
      return false;
    }
    bool exact = true;
    auto c = here(*tg, &exact);
    if (exact) {
      if (forward) c->next(); else c->prior();
    } else if (!forward) {
      if (c->valid()) c->prior(); else c = tg->last();
    }
    // A settle that finds nothing leaves key and recno as they were.
    if (settle(std::move(c), forward)) return true;
    it.reset();
    return false;
  }
};

Cursor::Cursor(Table& table) : impl_(std::make_unique<Impl>()) { impl_->table = &table; }
Cursor::~Cursor() = default;
Cursor::Cursor(Cursor&&) noexcept = default;

void Cursor::setOrder(std::string_view tag) {
  auto& c = *impl_;
  if (!tag.empty() && !c.t().tag(tag)) {
    throw TableError(c.t().name() + ": there is no index tag \"" + std::string(tag) + "\"");
  }
  c.order = std::string(tag);
  c.orderTag = nullptr;
  c.scoped = false;
  c.prefix.clear();
  c.none();
}

void Cursor::setScope(std::optional<ScopeValue> value) {
  auto& c = *impl_;
  if (!value) {
    c.scoped = false;
    c.prefix.clear();
    return;
  }
  CdxTag* tg = c.tag();
  if (!tg) throw TableError(c.t().name() + ": a scope needs an index order");
  c.prefix = tg->key().scopePrefix(*value);
  c.scoped = true;
  c.none();
}

void Cursor::setHideDeleted(bool hide) { impl_->hideDeleted = hide; }

bool Cursor::first() {
  auto& c = *impl_;
  CdxTag* tg = c.tag();
  if (!tg) {
    const uint32_t r = c.walk(1, 1);
    if (!r) c.none();
    return c.land(r, true);
  }
  if (c.settle(c.start(*tg), true)) return true;
  c.none();
  return false;
}

bool Cursor::last() {
  auto& c = *impl_;
  CdxTag* tg = c.tag();
  if (!tg) {
    const uint32_t r = c.walk(c.t().count, -1);
    if (!r) c.none();
    return c.land(r, false);
  }
  if (c.settle(c.end(*tg), false)) return true;
  c.none();
  return false;
}

bool Cursor::next() {
  if (impl_->recno == 0) return first();
  return impl_->step(true);
}

bool Cursor::prior() {
  if (impl_->recno == 0) return last();
  return impl_->step(false);
}

bool Cursor::go(uint32_t recno) {
  auto& c = *impl_;
  if (!c.visible(recno)) return false;
  CdxTag* tg = c.tag();
  if (!tg) return c.land(recno, true);
  const auto k = tg->keyFor(c.t().readBytes(recno));
  if (!k || !c.inScope(*k)) return false;
  auto found = tg->find(*k, recno);
  if (!found->valid()) return false;
  return c.settle(std::move(found), true);
}

bool Cursor::seek(const ScopeValue& value) {
  auto& c = *impl_;
  CdxTag* tg = c.tag();
  if (!tg) throw TableError(c.t().name() + ": a seek needs an index order");
  std::string sought = tg->key().scopePrefix(value);
  // A character value is sought as a prefix: without the blanks that fill it.
  if (tg->info().keyType == 'C') {
    while (!sought.empty() && sought.back() == ' ') sought.pop_back();
  }
  return c.seekOn(*tg, sought);
}

bool Cursor::seekKey(std::string_view key) {
  auto& c = *impl_;
  CdxTag* tg = c.tag();
  if (!tg) throw TableError(c.t().name() + ": a seek needs an index order");
  if (tg->info().keyType != 'C') throw TableError(c.t().name() + ": tag " + c.order + " has numeric keys");
  return c.seekOn(*tg, std::string(key));
}

bool Cursor::seekKeyOf(const Record& record) {
  auto& c = *impl_;
  CdxTag* tg = c.tag();
  if (!tg) throw TableError(c.t().name() + ": a seek needs an index order");
  const auto sought = tg->keyFor(record.bytes());
  if (!sought || !c.inScope(*sought)) return false;
  if (!c.settle(tg->seek(*sought), true)) return false;
  return c.key == *sought;
}

bool Cursor::eof() const { return impl_->eof; }
bool Cursor::bof() const { return impl_->bof; }
uint32_t Cursor::recno() const { return impl_->recno; }

uint32_t Cursor::count() const {
  auto& c = *impl_;
  auto& t = c.t();
  CdxTag* tg = c.tag();
  if (!tg || (!c.scoped && tg->info().forExpression.empty() && !tg->info().unique)) {
    if (!c.hideDeleted) return t.count;
    return t.count - t.countDeleted();
  }
  if (!c.hideDeleted) return static_cast<uint32_t>(tg->countPrefix(c.scoped ? c.prefix : std::string()));
  uint32_t n = 0;
  for (auto e = c.start(*tg); e->valid() && c.inScope(e->entry().key); e->next()) {
    n += !t.isDeleted(e->entry().recno, Table::Impl::MarkRead::Run);
  }
  return n;
}

}  // namespace plotkit::table
