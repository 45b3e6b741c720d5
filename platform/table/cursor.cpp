#include "table/table.h"
#include "table/table_impl.h"

namespace plotkit::table {

struct Cursor::Impl {
  Table* table;
  std::string order;
  std::optional<ScopeValue> scope;
  bool hideDeleted = false;
  uint32_t recno = 0;
  bool eof = true;
  bool bof = true;

  Table::Impl& t() const { return table->impl(); }
  bool visible(uint32_t r) const { return r >= 1 && r <= t().count && (!hideDeleted || !t().isDeleted(r)); }

  // The first visible record from r on, walking by step; 0 when none.
  uint32_t walk(uint32_t r, int step) const {
    while (r >= 1 && r <= t().count) {
      if (visible(r)) return r;
      r += step;
    }
    return 0;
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

  void needOrder(const char* what) const {
    if (order.empty()) throw TableError(t().name() + ": " + what + " needs an index order");
  }
};

Cursor::Cursor(Table& table) : impl_(std::make_unique<Impl>()) { impl_->table = &table; }
Cursor::~Cursor() = default;
Cursor::Cursor(Cursor&&) noexcept = default;

void Cursor::setOrder(std::string_view tag) {
  if (!tag.empty() && !impl_->table->tag(tag)) {
    throw TableError(impl_->t().name() + ": there is no index tag \"" + std::string(tag) + "\"");
  }
  impl_->order = std::string(tag);
}

void Cursor::setScope(std::optional<ScopeValue> value) {
  if (value) impl_->needOrder("a scope");
  impl_->scope = std::move(value);
}

void Cursor::setHideDeleted(bool hide) { impl_->hideDeleted = hide; }

bool Cursor::first() {
  auto& c = *impl_;
  const uint32_t r = c.walk(1, 1);
  if (!r) c.recno = 0, c.eof = c.bof = true;
  return c.land(r, true);
}

bool Cursor::last() {
  auto& c = *impl_;
  const uint32_t r = c.walk(c.t().count, -1);
  if (!r) c.recno = 0, c.eof = c.bof = true;
  return c.land(r, false);
}

bool Cursor::next() {
  auto& c = *impl_;
  if (c.recno == 0) return first();
  return c.land(c.walk(c.recno + 1, 1), true);
}

bool Cursor::prior() {
  auto& c = *impl_;
  if (c.recno == 0) return last();
  return c.land(c.recno > 1 ? c.walk(c.recno - 1, -1) : 0, false);
}

bool Cursor::go(uint32_t recno) {
  auto& c = *impl_;
  if (!c.visible(recno)) return false;
  return c.land(recno, true);
}

bool Cursor::seek(const ScopeValue&) {
  impl_->needOrder("a seek");
  return false;
}

bool Cursor::eof() const { return impl_->eof; }
bool Cursor::bof() const { return impl_->bof; }
uint32_t Cursor::recno() const { return impl_->recno; }

uint32_t Cursor::count() const {
  auto& t = impl_->t();
  if (!impl_->hideDeleted) return t.count;
  return t.count - t.countDeleted();
}

}  // namespace plotkit::table
