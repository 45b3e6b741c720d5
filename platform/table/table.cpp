#include "table/table.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "table/table_impl.h"

namespace plotkit::table {

namespace {

struct TypeName {
  char letter;
  const char* name;
};

constexpr TypeName kTypes[] = {
    {'C', "Character"}, {'N', "Numeric"},   {'M', "Memo"},     {'F', "Float"},
    {'D', "Date"},      {'L', "Logical"},   {'I', "Integer"},  {'B', "Double"},
    {'Y', "Currency"},  {'T', "DateTime"},  {'G', "General"},  {'P', "Picture"},
    {'V', "Varchar"},   {'Q', "Varbinary"}, {'W', "Blob"},     {'0', "NullFlags"},
    {'@', "Timestamp"}, {'+', "Autoincrement"}, {'O', "Double"},
};

const char* typeNameOf(char type) {
  for (const auto& t : kTypes) {
    if (t.letter == type) return t.name;
  }
  return nullptr;
}

constexpr uint8_t kVersions[] = {0x02, 0x03, 0x04, 0x05, 0x30, 0x31, 0x32, 0x43, 0x63,
                                 0x7B, 0x83, 0x8B, 0x8E, 0xCB, 0xE5, 0xF5, 0xFB};

bool knownVersion(uint8_t v) {
  return std::find(std::begin(kVersions), std::end(kVersions), v) != std::end(kVersions);
}

uint32_t getLE(const unsigned char* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v |= uint32_t{p[i]} << (8 * i);
  return v;
}

bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Where a table's name ends its folder and its stem, as std::filesystem
// splits it (a name that starts with its only dot has no extension), worked
// out on the name's characters: an open asks for two names and uses one.
struct NameParts {
  size_t nameStart;  // after the last separator
  size_t stemEnd;    // where the extension starts, or the end
};
NameParts partsOf(const std::string& p) {
  const size_t slash = p.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::string_view name = std::string_view(p).substr(nameStart);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") dot = name.size();
  return {nameStart, nameStart + dot};
}

// The name a new companion takes: the table's base name, the extension in the
// case of the table's own.
std::filesystem::path companionName(const std::filesystem::path& dbf, std::string ext) {
  const std::string& p = dbf.native();
  const NameParts parts = partsOf(p);
  const bool upper = parts.stemEnd < p.size() && std::isupper(static_cast<unsigned char>(p.back()));
  if (upper) {
    for (auto& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return std::filesystem::path(p.substr(0, parts.stemEnd) + ext);
}

// The names a companion of dbf with that extension (".fpt", ".cdx") mostly
// has: in the case of the table's extension, then in lower case (one name
// when they are the same). fn(name) is called for each in turn until it
// returns true.
template <typename Fn>
bool forLikelyCompanions(const std::filesystem::path& dbf, std::string_view ext, Fn&& fn) {
  std::filesystem::path first = companionName(dbf, std::string(ext));
  // The two names share the stem: they are one when the first kept ext's case.
  const std::string& f = first.native();
  const bool one = f.size() >= ext.size() && std::string_view(f).substr(f.size() - ext.size()) == ext;
  if (fn(std::move(first))) return true;
  if (one) return false;
  const std::string& p = dbf.native();
  std::string lower = p.substr(0, partsOf(p).stemEnd);
  lower += ext;
  return fn(std::filesystem::path(std::move(lower)));
}

// The folder read for a companion of any case; an exact-case match of the
// stem wins.
std::filesystem::path scanForCompanion(const std::filesystem::path& dbf, std::string_view ext) {
  const std::string stem = dbf.stem().string();
  std::error_code ec;
  const auto dir = dbf.parent_path().empty() ? std::filesystem::path(".") : dbf.parent_path();
  std::filesystem::path found;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const auto& p = entry.path();
    if (!equalNoCase(p.stem().string(), stem) || !equalNoCase(p.extension().string(), ext)) continue;
    if (p.stem().string() == stem) return dbf.parent_path() / p.filename();
    if (found.empty()) found = dbf.parent_path() / p.filename();
  }
  return found;
}

// The companion of dbf with that extension, whatever the case of its name.
// Empty when there is none. The likely names are tried first, and the folder
// is read only when neither is there.
std::filesystem::path findCompanion(const std::filesystem::path& dbf, std::string_view ext) {
  std::error_code ec;
  std::filesystem::path found;
  if (forLikelyCompanions(dbf, ext, [&](std::filesystem::path p) {
        if (!std::filesystem::exists(p, ec)) return false;
        found = std::move(p);
        return true;
      })) {
    return found;
  }
  return scanForCompanion(dbf, ext);
}

// Opens the companion findCompanion finds, trying the likely names by
// opening them rather than asking first whether they are there.
std::optional<File> openCompanion(const std::filesystem::path& dbf, std::string_view ext, File::Mode mode) {
  std::optional<File> opened;
  if (forLikelyCompanions(dbf, ext,
                          [&](std::filesystem::path p) { return bool(opened = File::openIfThere(std::move(p), mode)); })) {
    return opened;
  }
  const auto p = scanForCompanion(dbf, ext);
  if (p.empty()) return std::nullopt;
  return File::open(p, mode);
}

constexpr uint64_t kBlanks = 0x2020202020202020ull;

// The blanks s starts with (a number is right-aligned in its column): eight
// of them at a time first.
size_t leadingBlanks(std::string_view s) {
  size_t b = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (uint64_t w; b + 8 <= s.size(); b += 8) {
      std::memcpy(&w, s.data() + b, 8);
      if (const uint64_t x = w ^ kBlanks) return b + static_cast<size_t>(std::countr_zero(x)) / 8;
    }
  }
  while (b < s.size() && s[b] == ' ') ++b;
  return b;
}

// The length of s without its trailing blanks and NULs. A column is mostly
// blanks at its end: eight of them at a time first.
size_t trimmedLength(std::string_view s) {
  size_t n = s.size();
  if constexpr (std::endian::native == std::endian::little) {
    for (uint64_t w[2]; n >= 16; n -= 16) {
      std::memcpy(w, s.data() + n - 16, 16);
      if (((w[0] ^ kBlanks) | (w[1] ^ kBlanks)) != 0) break;
    }
    for (uint64_t w; n >= 8; n -= 8) {
      std::memcpy(&w, s.data() + n - 8, 8);
      if (const uint64_t x = w ^ kBlanks) {
        n -= static_cast<size_t>(std::countl_zero(x)) / 8;
        break;
      }
    }
  }
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
  return n;
}

std::string trimRight(std::string_view s) { return std::string(s.substr(0, trimmedLength(s))); }

std::string trimBoth(std::string_view s) { return trimRight(s.substr(leadingBlanks(s))); }

// An earlier version of the engine kept a journal beside each table, and
// replayed it without asking whether it belonged to the files. Such a journal
// is not replayed: it is set aside, with a notice.
void setAsideTableJournal(const std::filesystem::path& dbf) {
  std::string oldName = dbf.native() + ".journal";
  struct stat st;
  if (::stat(oldName.c_str(), &st) != 0) return;  // mostly: asked before a path is made of the name
  const std::filesystem::path old(std::move(oldName));
  std::error_code ec;
  auto aside = old;
  aside += ".not-replayed";
  for (int i = 2; std::filesystem::exists(aside, ec); ++i) {
    aside = old;
    aside += ".not-replayed." + std::to_string(i);
  }
  File::rename(old, aside);
  Journal::notice(old.filename().string() + ": a journal of an earlier version of this program; it was not " +
                  "replayed, the table opens as it is, and the journal is kept as " +
                  aside.filename().string());
}

std::string dateBytes() {
  // Every change writes the date; the calendar is looked up once a second.
  thread_local std::time_t last = -1;
  thread_local std::string d(3, '\0');
  const std::time_t now = std::time(nullptr);
  if (now != last) {
    std::tm tm{};
    localtime_r(&now, &tm);
    d[0] = static_cast<char>(tm.tm_year & 0xFF);
    d[1] = static_cast<char>(tm.tm_mon + 1);
    d[2] = static_cast<char>(tm.tm_mday);
    last = now;
  }
  return d;
}

}  // namespace

std::string printableMessage(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7F) {
      out += text[i++];
      continue;
    }
    // A whole UTF-8 sequence (a file name in the message) stays as it is.
    const int extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 0;
    bool sequence = extra > 0 && b >= 0xC2 && b <= 0xF4;
    for (int k = 1; sequence && k <= extra; ++k) {
      sequence = i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    }
    if (sequence) {
      out.append(text, i, static_cast<size_t>(extra) + 1);
      i += static_cast<size_t>(extra) + 1;
      continue;
    }
    char buf[8];
    if (b == '\n') {
      out += "\\n";
    } else if (b == '\r') {
      out += "\\r";
    } else if (b == '\t') {
      out += "\\t";
    } else {
      std::snprintf(buf, sizeof buf, "\\x%02X", b);
      out += buf;
    }
    ++i;
  }
  return out;
}

TableError::TableError(const std::string& message) : std::runtime_error(printableMessage(message)) {}

bool isMemoType(char type) { return type == 'M' || type == 'G' || type == 'P' || type == 'W'; }

bool isBinaryType(char type, int length) {
  switch (type) {
    case 'I':
    case 'B':
    case 'Y':
    case 'T':
    case '0':
    case '@':
    case '+':
    case 'O':
    case 'Q':
      return true;
    default:
      return isMemoType(type) && length == 4;
  }
}

std::string Field::typeName() const {
  const char* n = typeNameOf(type);
  return n ? n : std::string("Unknown (") + type + ")";
}

// --- Impl --------------------------------------------------------------------

void PageCache::FreeSlots::operator()(Slots* slots) const { std::free(slots); }

// The set of slots a closed table left for the next one.
PageCache::SlotsPtr& PageCache::spare() {
  static SlotsPtr spare;
  return spare;
}

PageCache::SlotsPtr PageCache::takeSlots() {
  if (spare()) {
    SlotsPtr slots = std::move(spare());
    forgetAll(*slots);
    return slots;
  }
  // Zeroed, every slot empty; memory fresh from the system is zero already,
  // so that only the pages used are touched.
  auto* made = static_cast<Slots*>(std::calloc(1, sizeof(Slots)));
  if (!made) throw std::bad_alloc();
  return SlotsPtr(made);
}

void PageCache::forgetAll(Slots& slots) {
  slots.base += kBaseStep;
  if (slots.base == 0) std::fill(std::begin(slots.held), std::end(slots.held), 0);
}

PageCache::~PageCache() {
  if (slots_ && !spare()) spare() = std::move(slots_);
}

void PageCache::fetch(const File& file, uint64_t first, uint64_t last) {
  if (!slots_) slots_ = takeSlots();
  if (first == nextInOrder_) last = std::max(last, first + kReadAhead - 1);
  // One read fills consecutive slots: it stops where the slots wrap around.
  const uint32_t slot = static_cast<uint32_t>(first % kSlots);
  last = std::min(last, first + (kSlots - slot) - 1);
  const uint64_t pages = last - first + 1;
  char* into = slots_->bytes + uint64_t{slot} * kPageSize;
  for (uint64_t i = 0; i < pages; ++i) slots_->held[slot + i] = 0;  // until the read has them
  const size_t got = file.read(first * kPageSize, into, static_cast<size_t>(pages * kPageSize));
  for (uint64_t i = 0; i < pages; ++i) {
    const uint64_t start = i * kPageSize;
    if (got <= start && i > 0) break;  // past the end of the file
    slots_->held[slot + i] = tagOf(first + i);
    slots_->length[slot + i] =
        static_cast<uint32_t>(std::min<uint64_t>(kPageSize, got - std::min<uint64_t>(got, start)));
  }
  nextInOrder_ = last + 1;
}

bool PageCache::readPages(const File& file, uint64_t offset, char* out, size_t n) {
  while (n > 0) {
    const uint64_t index = offset / kPageSize;
    const uint32_t slot = static_cast<uint32_t>(index % kSlots);
    if (!slots_ || slots_->held[slot] != tagOf(index)) fetch(file, index, (offset + n - 1) / kPageSize);
    const size_t within = static_cast<size_t>(offset % kPageSize);
    const uint32_t length = slots_->length[slot];
    if (length <= within) return false;
    const size_t take = std::min<size_t>(n, length - within);
    std::memcpy(out, slots_->bytes + uint64_t{slot} * kPageSize + within, take);
    if (take < n && length < kPageSize) return false;
    out += take;
    offset += take;
    n -= take;
  }
  return true;
}

void PageCache::patch(uint64_t offset, std::string_view bytes) {
  if (!slots_) return;
  const uint64_t end = offset + bytes.size();
  for (uint64_t index = offset / kPageSize; index * kPageSize < end; ++index) {
    const uint32_t slot = static_cast<uint32_t>(index % kSlots);
    if (slots_->held[slot] != tagOf(index)) continue;
    const uint64_t start = index * kPageSize;
    const uint64_t from = std::max(offset, start);
    if (from > start + slots_->length[slot]) {
      slots_->held[slot] = 0;  // a gap: read it again
      continue;
    }
    const uint64_t to = std::min(end, start + kPageSize);
    slots_->length[slot] = std::max<uint32_t>(slots_->length[slot], static_cast<uint32_t>(to - start));
    std::memcpy(slots_->bytes + uint64_t{slot} * kPageSize + (from - start), bytes.data() + (from - offset),
                to - from);
  }
}

void PageCache::clear() {
  if (slots_) forgetAll(*slots_);
  nextInOrder_ = kNone;
}

void Table::Impl::readAt(uint64_t offset, char* out, size_t n) const {
  // While a change is open the file's bytes may still be rolled back: no caching.
  if (journal && journal->inChange()) return dbf.readExact(offset, out, n);
  if (!cache.read(dbf, offset, out, n)) throw TableError(name() + ": the file is truncated");
}

std::string Table::Impl::readBytes(uint32_t recno) const {
  std::string bytes;
  readInto(recno, bytes);
  return bytes;
}

void Table::Impl::readInto(uint32_t recno, std::string& out) const {
  if (recno < 1 || recno > count) {
    throw TableError(name() + ": record " + std::to_string(recno) + " does not exist (the table has " +
                     std::to_string(count) + ")");
  }
  const uint64_t at = offsetOf(recno);
  // Copied from the cache where it holds the record (a walk has mostly just
  // read its mark) or reads it in, without filling the buffer first.
  if (!(journal && journal->inChange())) {
    if (const char* held = cache.load(dbf, at, recordLength)) {
      if (out.size() == recordLength) {
        std::memcpy(out.data(), held, recordLength);
      } else {
        out.assign(held, recordLength);
      }
      return;
    }
  }
  out.resize(recordLength);
  readAt(at, out.data(), recordLength);
}

void MarkCache::store(uint32_t firstRecno, const char* bytes, uint32_t records, uint32_t recordLength) {
  const uint32_t run = (firstRecno - 1) / perRun_;
  Run& r = at(run);
  r = Run{run, 0, 0};
  for (uint32_t i = 0; i < records && i < perRun_; ++i) {
    // A damaged mark stays unknown, so that a change over it reads it again.
    const char mark = bytes[uint64_t{i} * recordLength];
    if (mark != ' ' && mark != '*') continue;
    r.known |= uint32_t{1} << i;
    if (mark == '*') r.deleted |= uint32_t{1} << i;
  }
}

void MarkCache::patch(uint32_t recno, bool deleted) {
  const uint32_t i = recno - 1, run = i / perRun_, bit = uint32_t{1} << (i % perRun_);
  Run* r = find(run);
  if (!r || r->run != run) return;
  r->known |= bit;
  if (deleted) r->deleted |= bit; else r->deleted &= ~bit;
}

void MarkCache::clear() {
  for (auto& chunk : chunks_) chunk.reset();
  inUse_ = false;
}

void Table::Impl::patchMarks(uint64_t offset, std::string_view bytes) {
  const uint64_t end = offset + bytes.size();
  if (end <= headerLength || recordLength == 0) return;
  // The records whose first byte (the mark) the write covers.
  uint64_t index = offset <= headerLength ? 0 : (offset - headerLength + recordLength - 1) / recordLength;
  for (uint64_t at = headerLength + index * recordLength; at < end; at += recordLength, ++index) {
    if (index >= 0xFFFFFFFFull) break;
    marks.patch(static_cast<uint32_t>(index + 1), bytes[at - offset] == '*');
  }
}

bool Table::Impl::isDeleted(uint32_t recno, MarkRead how) const {
  char mark = ' ';
  // While a change is open the file's bytes may still be rolled back: no caching.
  if (journal && journal->inChange()) {
    readAt(offsetOf(recno), &mark, 1);
    return mark == '*';
  }
  if (const int known = marks.lookup(recno); known >= 0) return known == 1;
  if (how == MarkRead::Record) {
    // The record's own pages only, where a run's would cost a read of 4 KB;
    // the mark is read where the cache holds it.
    const uint64_t at = offsetOf(recno);
    if (const char* held = cache.load(dbf, at, recordLength)) {
      mark = *held;
    } else {
      runBytes.resize(recordLength);
      readAt(at, runBytes.data(), recordLength);
      mark = runBytes[0];
    }
    // A damaged mark stays unknown, so that a change over it reads it again.
    if (mark == ' ' || mark == '*') marks.note(recno, mark == '*');
    return mark == '*';
  }
  // The marks of the whole run, through the page cache, so that reading the
  // record itself next costs nothing more.
  const uint32_t first = (recno - 1) / marks.perRun() * marks.perRun() + 1;
  const uint32_t records = std::min(marks.perRun(), count - first + 1);
  runBytes.resize(uint64_t{records} * recordLength);
  readAt(offsetOf(first), runBytes.data(), runBytes.size());
  marks.store(first, runBytes.data(), records, recordLength);
  return runBytes[uint64_t{recno - first} * recordLength] == '*';
}

uint32_t Table::Impl::countDeleted() {
  if (deletedCount) return *deletedCount;
  uint32_t n = 0;
  forEachRecord([&](uint32_t, std::string_view rec) { n += rec[0] == '*'; });
  deletedCount = n;
  return n;
}

void Table::Impl::checkWritable() const {
  if (readOnly) throw TableError(name() + ": the table is open for reading only");
  if (broken || (journal && journal->broken())) {
    throw TableError(name() + ": an earlier write failed; close and reopen the table to recover it");
  }
}

uint32_t Table::Impl::memoPointer(const std::string& bytes, const Field& f) const {
  const char* p = bytes.data() + f.offset;
  if (f.length == 4) return getLE(reinterpret_cast<const unsigned char*>(p), 4);
  // Blanks (or NULs) before the digits, and after them anything.
  const std::string_view text(p, static_cast<size_t>(f.length));
  size_t i = leadingBlanks(text);
  while (i < text.size() && (text[i] == ' ' || text[i] == '\0')) ++i;
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(text[i])) - '0';
    if (digit > 9) {
      if (text[i] == ' ' || text[i] == '\0') break;
      throw TableError(name() + ": column " + f.name + " holds a damaged memo pointer");
    }
    v = v * 10 + digit;
    if (v > 0xFFFFFFFFull) throw TableError(name() + ": column " + f.name + " holds a damaged memo pointer");
  }
  return static_cast<uint32_t>(v);
}

void Table::Impl::setMemoPointer(std::string& bytes, const Field& f, uint32_t block) const {
  char* p = bytes.data() + f.offset;
  if (f.length == 4) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((block >> (8 * i)) & 0xFF);
    return;
  }
  std::memset(p, ' ', f.length);
  if (block == 0) return;
  const std::string digits = std::to_string(block);
  if (static_cast<int>(digits.size()) > f.length) {
    throw TableError(name() + ": memo block " + digits + " does not fit column " + f.name);
  }
  std::memcpy(p + f.length - digits.size(), digits.data(), digits.size());
}

// --- Record --------------------------------------------------------------------

namespace {

[[noreturn]] void noSuchColumn(const Table* table, int field) {
  if (!table) throw TableError("record: it belongs to no table");
  throw TableError(table->path().filename().string() + ": there is no column " + std::to_string(field));
}

inline const Field& fieldOf(const Table* table, int field) {
  if (!table) noSuchColumn(table, field);
  const auto& fields = table->impl().fields;
  if (static_cast<unsigned>(field) >= fields.size()) noSuchColumn(table, field);
  return fields[static_cast<size_t>(field)];
}

// The value of the usual N column text: digits, a leading minus, at most one
// decimal point, fifteen digits at most. Both the digits taken as a whole
// number and the power of ten they are divided by are exact doubles, so
// the quotient is the correctly rounded value that from_chars gives too.
// False for any other text.
bool parseDecimal(std::string_view text, double& value) {
  static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const size_t size = text.size();
  const bool negative = size > 0 && text[0] == '-';
  size_t i = negative ? 1 : 0;
  const auto digit = [&text](size_t at) { return static_cast<unsigned>(text[at] - '0') <= 9; };
  uint64_t whole = 0;
  size_t digits = 0;
  for (; i < size && digit(i); ++i, ++digits) whole = whole * 10 + static_cast<uint64_t>(text[i] - '0');
  size_t decimals = 0;
  if (i < size && text[i] == '.') {
    for (++i; i < size && digit(i); ++i, ++decimals) whole = whole * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  digits += decimals;
  // Sixteen digits or more may have run past an exact whole number.
  if (i != size || digits == 0 || digits > 15) return false;
  double v = static_cast<double>(whole);
  if (decimals > 0) v /= kPowers[decimals];
  value = negative ? -v : v;
  return true;
}

inline std::string_view raw(const std::string& bytes, const Field& f) {
  return std::string_view(bytes).substr(f.offset, f.length);
}

// The text a number takes in an N column of that width and decimals; nullopt
// when it does not fit.
std::optional<std::string> formatNumber(double value, int width, int decimals) {
  if (!std::isfinite(value) || std::fabs(value) > 1e20) return std::nullopt;
  // Halves round away from zero, as xBase does.
  const double scale = std::pow(10.0, decimals);
  const double rounded = std::round(value * scale) / scale;
  char buf[512];
  std::string text;
  if (std::fabs(rounded) < 1e15 && rounded == std::trunc(rounded) && decimals >= 0 &&
      decimals < static_cast<int>(sizeof buf) - 20) {
    // A whole number, the usual case: its digits without the printf machinery.
    const auto res = std::to_chars(buf, buf + 20, static_cast<long long>(rounded));
    text.assign(buf, res.ptr);
    if (std::signbit(rounded) && text[0] != '-') text.insert(0, 1, '-');
    if (decimals > 0) {
      text += '.';
      text.append(static_cast<size_t>(decimals), '0');
    }
  } else {
    const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, rounded);
    if (n <= 0 || n >= static_cast<int>(sizeof buf)) return std::nullopt;
    text.assign(buf, n);
  }
  // A negative value that rounds to zero is written as zero.
  if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  if (static_cast<int>(text.size()) > width) return std::nullopt;
  return std::string(width - text.size(), ' ') + text;
}

}  // namespace

// The buffers of the last record dropped on this thread (its bytes, its
// list of memos emptied, the text of its first memo), taken by the next one
// read. Once the thread's objects are being destroyed, records keep their
// buffers.
struct Record::Spare {
  std::string bytes;
  std::vector<PendingMemo> memos;
  std::string memoText;
  ~Spare() { gone = true; }
  static thread_local Spare held;
  static thread_local bool gone;
  // Larger buffers are not kept: a record of a wide table is rare enough.
  static constexpr size_t kMaxBytes = 4096;
  static constexpr size_t kMaxMemos = 8;
  static constexpr size_t kMaxMemoText = 64 * 1024;
};

thread_local Record::Spare Record::Spare::held;
thread_local bool Record::Spare::gone = false;

Record::~Record() {
  if (Spare::gone) return;
  if (bytes_.capacity() <= Spare::kMaxBytes) Spare::held.bytes = std::move(bytes_);
  if (memos_.capacity() != 0 && memos_.capacity() <= Spare::kMaxMemos) {
    if (!memos_.empty() && memos_.front().text.capacity() <= Spare::kMaxMemoText) {
      Spare::held.memoText = std::move(memos_.front().text);
    }
    memos_.clear();
    Spare::held.memos = std::move(memos_);
  }
}

bool Record::deleted() const { return !bytes_.empty() && bytes_[0] == '*'; }

std::string Record::getString(int field) const {
  const Field& f = fieldOf(table_, field);
  switch (f.type) {
    case 'N':
    case 'F':
      return trimBoth(raw(bytes_, f));
    case 'M':
      return getMemo(field);
    case 'C':
      return trimRight(raw(bytes_, f));
    default:
      if (isBinaryType(f.type, f.length)) return std::string(raw(bytes_, f));
      return trimRight(raw(bytes_, f));
  }
}

std::optional<double> Record::getNumber(int field) const {
  const Field& f = fieldOf(table_, field);
  if (f.type != 'N' && f.type != 'F') return std::nullopt;
  std::string_view digits = raw(bytes_, f);
  digits.remove_prefix(leadingBlanks(digits));
  // A number stands at the right of its column: mostly nothing to cut there.
  if (!digits.empty() && (digits.back() == ' ' || digits.back() == '\0')) {
    digits = digits.substr(0, trimmedLength(digits));
  }
  if (digits.empty()) return std::nullopt;
  // The usual text ("  12", "-3.50") is parsed in place; anything from_chars
  // does not take whole ("+5", hexadecimal) goes to strtod as before.
  double parsed = 0;
  if (parseDecimal(digits, parsed)) return parsed;
  const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
  if (res.ec == std::errc() && res.ptr == digits.data() + digits.size()) return parsed;
  const std::string text(digits);
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0') return std::nullopt;
  return v;
}

std::string Record::getMemo(int field) const {
  const Field& f = fieldOf(table_, field);
  if (!isMemoType(f.type)) return {};
  for (const auto& m : memos_) {
    if (m.field == field) return m.text;
  }
  auto& impl = table_->impl();
  const uint32_t block = impl.memoPointer(bytes_, f);
  std::string text;
  if (!Spare::gone) text = std::move(Spare::held.memoText);
  text.clear();
  if (block != 0 && impl.memo) impl.memo->read(block, text);
  memos_.push_back({field, std::move(text), false});
  return memos_.back().text;
}

void Record::setString(int field, std::string_view bytes) {
  const Field& f = fieldOf(table_, field);
  switch (f.type) {
    case 'C': {
      std::string value(bytes.substr(0, f.length));
      value.resize(f.length, ' ');
      bytes_.replace(f.offset, f.length, value);
      return;
    }
    case 'N':
    case 'F': {
      const std::string text = trimBoth(bytes);
      if (text.empty()) return setNumber(field, std::nullopt);
      char* end = nullptr;
      const double v = std::strtod(text.c_str(), &end);
      if (end == text.c_str() || *end != '\0') {
        // A few characters tell which value it was; a whole text would not fit a message.
        const std::string shown = text.size() > 24 ? text.substr(0, 20) + "..." : text;
        throw TableError(table_->path().filename().string() + ": column " + f.name + ": \"" + shown +
                         "\" is not a number");
      }
      return setNumber(field, v);
    }
    case 'M':
      return setMemo(field, std::string(bytes));
    default:
      throw TableError(table_->path().filename().string() + ": column " + f.name + " of type " +
                       f.typeName() + " cannot be written");
  }
}

void Record::setNumber(int field, std::optional<double> value) {
  const Field& f = fieldOf(table_, field);
  if (f.type != 'N' && f.type != 'F') {
    throw TableError(table_->path().filename().string() + ": column " + f.name + " is not numeric");
  }
  if (!value) {
    bytes_.replace(f.offset, f.length, std::string(f.length, ' '));
    return;
  }
  const auto text = formatNumber(*value, f.length, f.decimals);
  if (!text) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", 17, *value);
    throw TableError(table_->path().filename().string() + ": column " + f.name + ": the value " + buf +
                     " does not fit its width of " + std::to_string(f.length) + " with " +
                     std::to_string(f.decimals) + " decimals");
  }
  bytes_.replace(f.offset, f.length, *text);
}

void Record::setMemo(int field, std::string text) {
  const Field& f = fieldOf(table_, field);
  if (f.type != 'M') {
    throw TableError(table_->path().filename().string() + ": column " + f.name + " is not a memo column");
  }
  for (auto& m : memos_) {
    if (m.field == field) {
      m.text = std::move(text);
      m.changed = true;
      return;
    }
  }
  memos_.push_back({field, std::move(text), true});
}

// --- Table -----------------------------------------------------------------------

Table::Table(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Table::~Table() {
  // The close commits what the folder holds (rule 5 of the journal: the
  // table's files are durable before they leave it).
  auto& t = *impl_;
  for (File* f : {&t.dbf, t.memo ? &t.memo->file() : nullptr, t.cdx ? &t.cdx->file() : nullptr}) {
    if (!f || !t.journal) continue;
    try {
      t.journal->detach(*f);
    } catch (const std::exception&) {
      // The journal keeps the changes; the next open finishes them.
    }
  }
}

namespace {

bool needsMemo(const std::vector<Field>& fields) {
  return std::any_of(fields.begin(), fields.end(), [](const Field& f) { return isMemoType(f.type); });
}

// The versions that name a memo file, and the Visual FoxPro flag for one.
bool declaresMemo(uint8_t version, uint8_t flags) {
  switch (version) {
    case 0x83:
    case 0x8B:
    case 0x8E:
    case 0xCB:
    case 0xE5:
    case 0xF5:
    case 0xFB:
      return true;
    case 0x30:
    case 0x31:
    case 0x32:
      return (flags & 0x02) != 0;
    default:
      return false;
  }
}

void parseHeader(Table::Impl& t) {
  const std::string name = t.name();
  // One read for the header and the columns of most tables.
  char first[4096];
  std::string longer;  // a header beyond the first read
  std::string_view head(first, t.dbf.read(0, first, sizeof first));
  if (head.size() < 32) throw TableError(name + ": the file is too short for a table header");
  const auto* h = reinterpret_cast<const unsigned char*>(head.data());
  t.version = h[0];
  if (!knownVersion(t.version)) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", t.version);
    throw TableError(name + ": not a DBF table (version byte " + buf + ")");
  }
  t.count = getLE(h + 4, 4);
  t.headerLength = getLE(h + 8, 2);
  t.recordLength = getLE(h + 10, 2);
  t.flags = h[28];
  t.codePage = h[29];
  const uint64_t fileSize = t.dbf.size();
  if (t.headerLength < 32 + 1 || t.headerLength > fileSize) {
    throw TableError(name + ": the header length " + std::to_string(t.headerLength) + " is damaged");
  }
  if (t.recordLength < 2) {
    throw TableError(name + ": the record length " + std::to_string(t.recordLength) + " is damaged");
  }
  t.marks.setRunLength(4096 / t.recordLength);  // a run's records in about 4 KB
  if (head.size() < t.headerLength) {
    longer.resize(t.headerLength);
    t.dbf.readExact(0, longer.data(), longer.size());
    head = longer;
  } else {
    head = head.substr(0, t.headerLength);
  }
  t.fields.clear();
  t.fields.reserve((head.size() - 32) / 32);
  int offset = 1;
  size_t at = 32;
  bool ended = false;
  while (at < head.size()) {
    if (head[at] == 0x0D) {
      ended = true;
      break;
    }
    if (at + 32 > head.size()) break;
    const auto* d = reinterpret_cast<const unsigned char*>(head.data() + at);
    Field f;
    for (int i = 0; i < 11 && d[i] != 0; ++i) {
      if (d[i] < 0x21 || d[i] > 0x7E) {
        throw TableError(name + ": column " + std::to_string(t.fields.size() + 1) + " has a damaged name");
      }
      f.name += static_cast<char>(std::toupper(d[i]));
    }
    if (f.name.empty()) {
      throw TableError(name + ": column " + std::to_string(t.fields.size() + 1) + " has no name");
    }
    f.type = static_cast<char>(d[11]);
    if (!typeNameOf(f.type)) {
      throw TableError(name + ": column " + f.name + " has an unknown type '" +
                       std::string(1, std::isprint(d[11]) ? f.type : '?') + "'");
    }
    f.length = d[16];
    f.decimals = d[17];
    if (f.length == 0) throw TableError(name + ": column " + f.name + " has width 0");
    if (isMemoType(f.type) && f.length != 4 && f.length != 10) {
      throw TableError(name + ": memo column " + f.name + " has width " + std::to_string(f.length));
    }
    f.offset = offset;
    offset += f.length;
    t.fields.push_back(std::move(f));
    at += 32;
  }
  if (!ended) throw TableError(name + ": the column list has no end mark");
  if (t.fields.empty()) throw TableError(name + ": the table has no columns");
  if (static_cast<uint32_t>(offset) != t.recordLength) {
    throw TableError(name + ": the record length " + std::to_string(t.recordLength) +
                     " does not match the columns (" + std::to_string(offset) + ")");
  }
  const uint64_t need = uint64_t{t.headerLength} + uint64_t{t.count} * t.recordLength;
  if (need > fileSize) {
    throw TableError(name + ": the file is truncated (the header counts " + std::to_string(t.count) +
                     " records)");
  }
  // A whole record past the count (its deleted mark where the end mark
  // belongs): the count is damaged, and the next append would overwrite it.
  if (fileSize - need >= t.recordLength) {
    char mark = 0;
    if (t.dbf.read(need, &mark, 1) == 1 && (mark == ' ' || mark == '*')) {
      throw TableError(name + ": the file holds more records than its header counts (" + std::to_string(t.count) +
                       ")");
    }
  }
  // The version byte or the flags say there is a memo file, but no column
  // reads one: a memo column's type letter was changed.
  if (declaresMemo(t.version, t.flags) && !needsMemo(t.fields)) {
    throw TableError(name + ": the header declares a memo file, but no column is a memo column");
  }
}

}  // namespace

bool Table::journalWaits(const std::filesystem::path& dbf) {
  const auto dir = dbf.parent_path().empty() ? std::filesystem::path(".") : dbf.parent_path();
  std::error_code ec;
  const auto size = std::filesystem::file_size(dir / Journal::kFileName, ec);
  return !ec && size > 0;
}

std::unique_ptr<Table> Table::open(const std::filesystem::path& dbf, Access access) {
  const bool readOnly = access == Access::ReadOnly;
  const File::Mode mode = readOnly ? File::Mode::ReadOnly : File::Mode::ReadWrite;
  // Default-initialised, not value-initialised: every member has its initial
  // value, and zeroing the caches' arrays first would cost the open.
  std::unique_ptr<Impl> impl(new Impl);
  impl->path = dbf;
  impl->readOnly = readOnly;
  if (readOnly) {
    // Nothing here may be written: what a crash left is not finished but named.
    if (journalWaits(dbf)) {
      throw TableError(dbf.filename().string() + ": a crash left changes in the folder's journal, to be written "
                       "when the table is opened where it can be written");
    }
  } else {
    // The folder's journal first: what it holds is finished, or set aside,
    // before any file of this table is read.
    impl->journal = Journal::forFolder(dbf.parent_path());
  }
  impl->dbf = File::open(dbf, mode);
  if (!readOnly) setAsideTableJournal(dbf);
  std::optional<File> fpt = openCompanion(dbf, ".fpt", mode);
  std::optional<File> cdx = openCompanion(dbf, ".cdx", mode);

  parseHeader(*impl);
  if (needsMemo(impl->fields)) {
    if (!fpt) {
      throw TableError(companionName(dbf, ".fpt").filename().string() +
                       ": the memo file of " + impl->name() + " does not exist");
    }
    impl->memo = MemoFile::open(std::move(*fpt));
  }
  if (impl->flags & 0x01) {
    if (!cdx) {
      throw TableError(companionName(dbf, ".cdx").filename().string() +
                       ": the structural index of " + impl->name() + " does not exist");
    }
    impl->cdx = CdxFile::open(std::move(*cdx), impl->fields, impl->codePage);
  } else if (cdx) {
    // Other programs open it by its name and would trust keys we never kept.
    throw TableError(cdx->name() + ": a structural index lies beside " + impl->name() +
                     ", whose header does not name one");
  }
  if (readOnly) return std::unique_ptr<Table>(new Table(std::move(impl)));
  impl->journal->attach(impl->dbf);
  if (impl->memo) impl->journal->attach(impl->memo->file());
  if (impl->cdx) impl->journal->attach(impl->cdx->file());
  return std::unique_ptr<Table>(new Table(std::move(impl)));
}

std::unique_ptr<Table> Table::create(const std::filesystem::path& dbf, const std::vector<Field>& fieldsIn,
                                     const std::vector<TagSpec>& tags, uint8_t codePageMark,
                                     uint32_t memoBlockSize) {
  const std::string name = dbf.filename().string();
  std::error_code ec;
  if (std::filesystem::exists(dbf, ec)) throw TableError(name + ": the file already exists");
  if (fieldsIn.empty()) throw TableError(name + ": a table needs at least one column");
  std::vector<Field> fields = fieldsIn;
  int offset = 1;
  for (auto& f : fields) {
    if (f.name.empty() || f.name.size() > 10) {
      throw TableError(name + ": column name \"" + f.name + "\" must have 1 to 10 characters");
    }
    for (auto& c : f.name) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') {
        throw TableError(name + ": column name \"" + f.name + "\" may hold letters, digits and _ only");
      }
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (!typeNameOf(f.type)) throw TableError(name + ": column " + f.name + " has an unknown type");
    if (f.type == 'M') f.length = 10, f.decimals = 0;
    if (f.length < 1 || f.length > 255) {
      throw TableError(name + ": column " + f.name + " has width " + std::to_string(f.length));
    }
    if ((f.type == 'N' || f.type == 'F') &&
        (f.length > 20 || f.decimals < 0 || (f.decimals > 0 && f.decimals > f.length - 2))) {
      throw TableError(name + ": numeric column " + f.name + " cannot have width " +
                       std::to_string(f.length) + " with " + std::to_string(f.decimals) + " decimals");
    }
    if (f.type == 'C' || f.type == 'M') f.decimals = 0;
    f.offset = offset;
    offset += f.length;
  }
  if (offset > 0xFFFF) throw TableError(name + ": the record is too long");
  for (size_t i = 0; i < fields.size(); ++i) {
    for (size_t k = 0; k < i; ++k) {
      if (fields[k].name == fields[i].name) throw TableError(name + ": column " + fields[i].name + " appears twice");
    }
  }
  const bool memo = needsMemo(fields);
  const auto fptPath = companionName(dbf, ".fpt");
  if (memo && (std::filesystem::exists(fptPath, ec) || !findCompanion(dbf, ".fpt").empty())) {
    throw TableError(fptPath.filename().string() + ": the file already exists");
  }
  const auto cdxPath = companionName(dbf, ".cdx");
  if (!tags.empty()) {
    if (std::filesystem::exists(cdxPath, ec) || !findCompanion(dbf, ".cdx").empty()) {
      throw TableError(cdxPath.filename().string() + ": the file already exists");
    }
    for (const auto& tag : tags) {
      KeyExpression::compile(tag.key, fields, codePageMark);
      if (!tag.forExpr.empty()) KeyExpression::compile(tag.forExpr, fields, codePageMark);
    }
  }

  const uint32_t headerLength = 32 + 32 * static_cast<uint32_t>(fields.size()) + 1;
  std::string head(headerLength, '\0');
  head[0] = static_cast<char>(memo ? 0xF5 : 0x03);
  head.replace(1, 3, dateBytes());
  head[8] = static_cast<char>(headerLength & 0xFF);
  head[9] = static_cast<char>(headerLength >> 8);
  head[10] = static_cast<char>(offset & 0xFF);
  head[11] = static_cast<char>(offset >> 8);
  head[28] = static_cast<char>((memo ? 0x02 : 0x00) | (tags.empty() ? 0x00 : 0x01));
  head[29] = static_cast<char>(codePageMark);
  for (size_t i = 0; i < fields.size(); ++i) {
    char* d = head.data() + 32 + 32 * i;
    std::memcpy(d, fields[i].name.data(), fields[i].name.size());
    d[11] = fields[i].type;
    for (int k = 0; k < 4; ++k) d[12 + k] = static_cast<char>((fields[i].offset >> (8 * k)) & 0xFF);
    d[16] = static_cast<char>(fields[i].length);
    d[17] = static_cast<char>(fields[i].decimals);
  }
  head[headerLength - 1] = 0x0D;
  head += '\x1A';
  std::vector<std::filesystem::path> made;
  try {
    File f = File::create(dbf);
    made.push_back(dbf);
    if (memo) {
      made.push_back(fptPath);
      MemoFile::create(File::create(fptPath), memoBlockSize);
    }
    if (!tags.empty()) {
      made.push_back(cdxPath);
      auto index = CdxFile::create(File::create(cdxPath), fields, tags, codePageMark);
      index->beginChange();
      index->commitChange();
    }
    f.write(0, head);  // last: a table whose header is missing does not open
    // The new files are durable, then their names.
    f.sync();
    for (size_t i = 1; i < made.size(); ++i) File::open(made[i]).sync();
    File::syncFolder(dbf.parent_path());
  } catch (...) {
    for (const auto& p : made) std::filesystem::remove(p, ec);
    throw;
  }
  return open(dbf);
}

const std::filesystem::path& Table::path() const { return impl_->path; }
uint8_t Table::version() const { return impl_->version; }
uint8_t Table::codePageMark() const { return impl_->codePage; }
const std::vector<Field>& Table::fields() const { return impl_->fields; }
uint32_t Table::recordCount() const { return impl_->count; }

int Table::findField(std::string_view name) const {
  for (size_t i = 0; i < impl_->fields.size(); ++i) {
    if (equalNoCase(impl_->fields[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

std::vector<TagInfo> Table::tags() const {
  std::vector<TagInfo> out;
  for (auto* t : impl_->tags()) out.push_back(t->info());
  return out;
}

std::optional<TagInfo> Table::tag(std::string_view name) const {
  for (auto& t : tags()) {
    if (equalNoCase(t.name, name)) return t;
  }
  return std::nullopt;
}

Record Table::read(uint32_t recno) const {
  Record r;
  r.table_ = this;
  r.recno_ = recno;
  if (!Record::Spare::gone) {
    r.bytes_ = std::move(Record::Spare::held.bytes);
    r.memos_ = std::move(Record::Spare::held.memos);
  }
  impl_->readInto(recno, r.bytes_);
  return r;
}

Record Table::blank() const {
  Record r;
  r.table_ = this;
  r.bytes_.assign(impl_->recordLength, ' ');
  for (const auto& f : impl_->fields) {
    if (isBinaryType(f.type, f.length)) r.bytes_.replace(f.offset, f.length, std::string(f.length, '\0'));
  }
  return r;
}

namespace {

// Runs one logical change inside a journal change; on failure the table's
// cached state goes back to what it was.
template <typename Fn>
void inChange(Table::Impl& t, bool index, Fn&& fn) {
  t.checkWritable();
  const uint32_t count = t.count;
  const auto deleted = t.deletedCount;
  const uint32_t nextFree = t.memo ? t.memo->nextFree() : 0;
  ++t.generation;
  t.journal->beginChange();
  try {
    if (index) t.cdx->beginChange();
    fn();
    if (index) t.cdx->commitChange();
    t.journal->endChange();
  } catch (...) {
    if (t.journal->inChange()) t.journal->rollbackChange();
    if (index) t.cdx->invalidate();
    t.forgetCached();
    t.count = count;
    t.deletedCount = deleted;
    if (t.memo) t.memo->setNextFree(nextFree);
    throw;
  }
}

void checkOwn(const Table& table, const Record& record) {
  if (record.bytes().size() != table.impl().recordLength ||
      (record.bytes()[0] != ' ' && record.bytes()[0] != '*')) {
    throw TableError(table.impl().name() + ": the record does not belong to this table");
  }
}

// Writes the record's changed memos; their blocks go into bytes.
template <typename Memos>
void storeMemos(Table::Impl& t, const std::string& old, std::string& bytes, Memos& memos) {
  for (auto& m : memos) {
    if (!m.changed) continue;
    const Field& f = t.fields[m.field];
    if (!t.memo) throw TableError(t.name() + ": the table has no memo file");
    const uint32_t oldBlock = old.empty() ? 0 : t.memoPointer(old, f);
    t.setMemoPointer(bytes, f, t.memo->write(oldBlock, m.text));
  }
}

void writeCount(Table::Impl& t) {
  std::string h = dateBytes();
  for (int i = 0; i < 4; ++i) h += static_cast<char>((t.count >> (8 * i)) & 0xFF);
  t.writeDbf(1, h);
}

}  // namespace

uint32_t Table::append(Record& record) {
  checkOwn(*this, record);
  auto& t = *impl_;
  if (t.count == 0xFFFFFFFFu) throw TableError(t.name() + ": the table is full");
  std::string bytes = record.bytes_;
  for (const auto& f : t.fields) {
    if (isMemoType(f.type)) t.setMemoPointer(bytes, f, 0);
  }
  inChange(t, t.cdx != nullptr, [&] {
    storeMemos(t, {}, bytes, record.memos_);
    const uint32_t recno = t.count + 1;
    std::string out = bytes;
    out += '\x1A';
    t.writeDbf(t.offsetOf(recno), out);
    for (auto* tag : t.tags()) {
      if (auto key = tag->keyFor(bytes)) tag->insert(*key, recno);
    }
    t.count = recno;
    if (t.deletedCount && bytes[0] == '*') ++*t.deletedCount;
    writeCount(t);
  });
  record.bytes_ = std::move(bytes);
  record.recno_ = t.count;
  record.table_ = this;
  for (auto& m : record.memos_) m.changed = false;
  return t.count;
}

namespace {

// A change reads the record it rewrites: one whose deleted mark is damaged is
// not written over.
void checkMark(const Table::Impl& t, uint32_t recno, char mark) {
  if (mark != ' ' && mark != '*') {
    throw TableError(t.name() + ": record " + std::to_string(recno) + " is damaged (its deleted mark); it is not changed");
  }
}

}  // namespace

void Table::update(Record& record) {
  auto& t = *impl_;
  const std::string old = t.readBytes(record.recno_);
  checkMark(t, record.recno_, old[0]);
  checkOwn(*this, record);
  std::string bytes = record.bytes_;
  bytes[0] = old[0];
  bool memoChanged = false;
  for (const auto& m : record.memos_) memoChanged |= m.changed;
  for (const auto& f : t.fields) {
    if (isMemoType(f.type)) bytes.replace(f.offset, f.length, old, f.offset, f.length);
  }
  struct KeyChange {
    CdxTag* tag;
    std::optional<std::string> before, after;
  };
  std::vector<KeyChange> keys;
  if (bytes != old) {
    for (auto* tag : t.tags()) {
      auto before = tag->keyFor(old);
      auto after = tag->keyFor(bytes);
      if (before != after) keys.push_back({tag, std::move(before), std::move(after)});
    }
  }
  if (bytes != old || memoChanged) {
    inChange(t, !keys.empty(), [&] {
      storeMemos(t, old, bytes, record.memos_);
      if (bytes != old) t.writeDbf(t.offsetOf(record.recno_), bytes);
      for (auto& k : keys) {
        if (k.before) k.tag->remove(*k.before, record.recno_);
        if (k.after) k.tag->insert(*k.after, record.recno_);
      }
    });
  }
  record.bytes_ = std::move(bytes);
  for (auto& m : record.memos_) m.changed = false;
}

void Table::commit() {
  auto& t = *impl_;
  t.checkWritable();
  t.journal->commit();
}

void commitAll() { Journal::commitAll(); }

bool changesPending() { return Journal::anyPending(); }

void setNoticeHandler(std::function<void(const std::string&)> handler) {
  Journal::setNoticeHandler(std::move(handler));
}

std::vector<std::string> takeNotices() { return Journal::takeNotices(); }

void Table::setDeleted(uint32_t recno, bool deleted) {
  auto& t = *impl_;
  if (recno < 1 || recno > t.count) {
    throw TableError(t.name() + ": record " + std::to_string(recno) + " does not exist");
  }
  // A mark the cache knows was sound when it was read (MarkCache::store).
  if (t.marks.lookup(recno) < 0) {
    char mark = ' ';
    t.readAt(t.offsetOf(recno), &mark, 1);
    checkMark(t, recno, mark);
  }
  if (t.isDeleted(recno) == deleted) return;
  inChange(t, false, [&] {
    t.writeDbf(t.offsetOf(recno), deleted ? "*" : " ");
    if (t.deletedCount) *t.deletedCount += deleted ? 1 : -1;
  });
}

}  // namespace plotkit::table
