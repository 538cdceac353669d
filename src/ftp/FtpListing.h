#pragma once
// The entries of one directory listing, kept compact: a listing may hold
// millions of names, and a run keeps it while it decides every local file.
// Names lie in one arena of characters, the fields the decisions read in an
// array of small records; an entry becomes an FtpListItem when it is read.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "environment/DateTime.h"
#include "ftp/FtpParsers.h"

namespace tessary {

enum class FtpItemType { File, Directory, SymbolicLink, Other };

struct FtpListItem {
  std::string FileName;  // as listed by the server
  FtpItemType ItemType = FtpItemType::File;
  std::int64_t Size = 0;          // 0 when the listing gives none
  TDateTime ModifiedDate = 0;     // local time
  TDateTime ModifiedDateGMT = 0;  // UTC
  // The time as listed, in the clock the listing uses (UTC for MLSD, the
  // server's own for LIST), and to what it is exact: 1 (seconds), 60 (LIST
  // gives minutes) or 86400 (a LIST date without time); 0 when none.
  TDateTime ListedTime = 0;
  int TimePrecision = 0;
};

// A parsed listing line as a list item. MLSD times are UTC; LIST times are
// the server's clock, which serverZone (minutes east of UTC, from "SITE
// ZONE") turns into UTC, and without it count as this machine's local time.
FtpListItem ListEntryToItem(const ListEntry& entry, std::optional<int> serverZone);

// Entries in listing order, appended one by one. About 24 bytes per entry
// and its name's length; storage grows in blocks, never by copying what is
// there, so the peak while a listing arrives is what it holds.
class FtpListing {
 public:
  // The zone of the server's LIST clock (see ListEntryToItem).
  explicit FtpListing(std::optional<int> serverZone = std::nullopt) : zone_(serverZone) {}
  FtpListing(const FtpListing&) = delete;
  FtpListing& operator=(const FtpListing&) = delete;

  // Appends the entry as ListEntryToItem turns it into an item. Throws
  // std::length_error for a name longer than kMaxNameLength or when the
  // names outgrow the arena (4 GiB).
  void Add(const ListEntry& entry);

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The item at `index` (< size()), as ListEntryToItem gave it.
  FtpListItem operator[](std::size_t index) const;
  std::string_view Name(std::size_t index) const;
  FtpItemType Type(std::size_t index) const;

  // Reads items by value; const, so that `auto&` binds to them.
  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = FtpListItem;
    using difference_type = std::ptrdiff_t;
    using reference = const FtpListItem;
    struct pointer {
      FtpListItem item;
      const FtpListItem* operator->() const { return &item; }
    };

    const_iterator() = default;
    const_iterator(const FtpListing* list, std::size_t index) : list_(list), index_(index) {}
    reference operator*() const { return (*list_)[index_]; }
    pointer operator->() const { return pointer{(*list_)[index_]}; }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++index_;
      return was;
    }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }

   private:
    const FtpListing* list_ = nullptr;
    std::size_t index_ = 0;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, count_}; }

  static constexpr std::size_t kMaxNameLength = 0xFFFF;

 private:
  struct Entry {
    std::int64_t size;
    TDateTime listed;      // 0 when the entry has no time
    std::uint32_t nameAt;  // name block number and position in it
    std::uint16_t nameLength;
    std::uint8_t type;  // FtpItemType
    std::uint8_t time;  // the precision's code, and whether the time is UTC
  };
  const Entry& At(std::size_t index) const;

  std::optional<int> zone_;
  std::vector<std::unique_ptr<Entry[]>> entryBlocks_;
  std::vector<std::unique_ptr<char[]>> nameBlocks_;
  std::size_t count_ = 0;
  std::size_t nameUsed_ = 0;  // bytes used of the last name block
};

// Reads a listing while it arrives: splits the bytes into lines (CR LF or a
// lone LF; empty lines left out), decodes each, parses it as MLSD or LIST
// and appends what it names to a listing. Neither the text nor its lines
// are kept.
class FtpListingReader {
 public:
  using Decoder = std::function<std::string(std::string_view)>;
  // `serverNow` places LIST dates without a year (see ParseListLine).
  FtpListingReader(bool mlsd, std::optional<int> serverZone, const std::tm& serverNow,
                   Decoder decode);
  // Throws FtpProtocolError for a line longer than kMaxReplyLineLength.
  void Feed(std::string_view bytes);
  // Takes a last line without a line end and hands the listing over.
  std::shared_ptr<const FtpListing> Finish();
  // Whether a LIST line named "." or ".." (which the parser leaves out).
  bool NamedDotEntries() const { return dots_; }

 private:
  void Line(std::string_view raw);

  bool mlsd_;
  std::tm now_;
  Decoder decode_;
  ListingLineSplitter splitter_;
  std::shared_ptr<FtpListing> listing_;
  bool dots_ = false;
};

// Positions 0 .. count-1 by a name each, found by exact (byte for byte)
// comparison; of several positions with one name the first is found. Four
// bytes a slot, at most three quarters of the slots in use. keyAt(position)
// gives a position's name, to Build and Find alike.
class NameIndex {
 public:
  template <class KeyAt>
  void Build(std::size_t count, KeyAt keyAt);
  // The first position named `key`; -1 when none.
  template <class KeyAt>
  int Find(std::string_view key, KeyAt keyAt) const;
  void Clear() { slots_.clear(); }

 private:
  static std::size_t Hash(std::string_view key) { return std::hash<std::string_view>{}(key); }
  std::vector<std::uint32_t> slots_;  // position + 1; 0 is a free slot
};

template <class KeyAt>
void NameIndex::Build(std::size_t count, KeyAt keyAt) {
  std::size_t capacity = 8;
  while (capacity * 3 < count * 4) capacity *= 2;
  slots_.assign(capacity, 0);
  const std::size_t mask = capacity - 1;
  for (std::size_t pos = 0; pos < count; ++pos) {
    const std::string_view key = keyAt(pos);
    for (std::size_t s = Hash(key) & mask;; s = (s + 1) & mask) {
      if (slots_[s] == 0) {
        slots_[s] = static_cast<std::uint32_t>(pos + 1);
        break;
      }
      if (keyAt(slots_[s] - 1) == key) break;  // an earlier position keeps the name
    }
  }
}

template <class KeyAt>
int NameIndex::Find(std::string_view key, KeyAt keyAt) const {
  if (slots_.empty()) return -1;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t s = Hash(key) & mask; slots_[s] != 0; s = (s + 1) & mask) {
    if (keyAt(slots_[s] - 1) == key) return static_cast<int>(slots_[s] - 1);
  }
  return -1;
}

}  // namespace tessary
