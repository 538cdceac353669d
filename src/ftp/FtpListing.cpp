// FtpListing: the compact store of a directory listing, and the reader that
// fills it while the listing arrives.

#include "ftp/FtpListing.h"

#include <stdexcept>
#include <utility>

namespace tessary {

namespace {

// Sets the times of an item from a listed time (not 0) in the listing's clock.
void SetItemTimes(FtpListItem& item, TDateTime value, int precision, bool utc,
                  std::optional<int> serverZone) {
  item.ListedTime = value;
  item.TimePrecision = precision;
  if (utc) {
    item.ModifiedDateGMT = value;
    item.ModifiedDate = UtcToLocalDateTime(value);
  } else if (serverZone) {
    // Date-time values count days, hence minutes over 1440: a zone of 120 turns a listed 12:00
    // into 10:00 UTC.
    item.ModifiedDateGMT = value - *serverZone / 1440.0;
    item.ModifiedDate = UtcToLocalDateTime(item.ModifiedDateGMT);
  } else {
    item.ModifiedDate = value;
    item.ModifiedDateGMT = LocalToUtcDateTime(value);
  }
}

FtpItemType ItemTypeOf(ListEntryType type) {
  switch (type) {
    case ListEntryType::File:
      return FtpItemType::File;
    case ListEntryType::Directory:
      return FtpItemType::Directory;
    case ListEntryType::Link:
      return FtpItemType::SymbolicLink;
    default:
      return FtpItemType::Other;
  }
}

// The listed time of an entry as a date-time value; 0 when it has none or
// the value cannot represent it.
TDateTime ListedValue(const ListEntry& entry) {
  return entry.time ? FtpTimeToDateTime(*entry.time) : 0;
}

int PrecisionOf(const ListEntry& entry) {
  // Seconds are tested first because they are the finest precision; an entry with neither flag is
  // exact to a day only.
  return entry.hasSeconds ? 1 : entry.hasTimeOfDay ? 60 : 86400;
}

// The precisions an entry's time can have, by their code in Entry::time.
constexpr int kPrecisions[] = {0, 1, 60, 86400};
// The codes 0 to 3 take the two low bits of Entry::time and this flag the next one: a UTC time
// exact to the minute is stored as 2 | 4 = 6.
constexpr std::uint8_t kUtcBit = 4;

constexpr std::size_t kEntriesPerBlock = 4096;
// Names lie in blocks of 256 KiB; an entry's nameAt holds its block's number
// above these bits and the position in the block below them.
constexpr unsigned kNameBlockBits = 18;
constexpr std::size_t kNameBlockSize = std::size_t(1) << kNameBlockBits;
// A new block therefore has room for whatever name Add accepts.
static_assert(FtpListing::kMaxNameLength < kNameBlockSize);
// nameAt has 14 bits left for the block number: 16384 blocks of 256 KiB make the 4 GiB limit.
constexpr std::size_t kMaxNameBlocks = std::size_t(1) << (32 - kNameBlockBits);

}  // namespace

// Add and operator[] together must give the same item as this function, so a change to the size or
// time rules here belongs there too.
FtpListItem ListEntryToItem(const ListEntry& entry, std::optional<int> serverZone) {
  FtpListItem item;
  item.FileName = entry.name;
  item.ItemType = ItemTypeOf(entry.type);
  item.Size = entry.size > 0 ? entry.size : 0;
  // Without a time the fields stay 0; converting the 0 would give it a zone's shift and make it
  // look like a real time.
  if (const TDateTime value = ListedValue(entry); value != 0) {
    SetItemTimes(item, value, PrecisionOf(entry), entry.timeIsUtc, serverZone);
  }
  return item;
}

void FtpListing::Add(const ListEntry& entry) {
  const std::string& name = entry.name;
  if (name.size() > kMaxNameLength) throw std::length_error("Listed name too long");
  // A name lies whole in one block, so that Name can return a single view; what is left of the
  // previous block stays unused. Both length errors are thrown before anything is stored.
  if (nameBlocks_.empty() || kNameBlockSize - nameUsed_ < name.size()) {
    if (nameBlocks_.size() == kMaxNameBlocks) throw std::length_error("Listing too large");
    nameBlocks_.push_back(std::make_unique_for_overwrite<char[]>(kNameBlockSize));
    nameUsed_ = 0;
  }
  // A multiple of the block size means that the last block is full or that there is none yet.
  if (count_ % kEntriesPerBlock == 0) {
    entryBlocks_.push_back(std::make_unique_for_overwrite<Entry[]>(kEntriesPerBlock));
  }
  name.copy(nameBlocks_.back().get() + nameUsed_, name.size());
  Entry& e = entryBlocks_.back()[count_ % kEntriesPerBlock];
  e.size = entry.size > 0 ? entry.size : 0;
  e.listed = ListedValue(entry);
  // For example, position 100 in the third block (number 2) gives 2 * 262144 + 100 = 524388.
  e.nameAt = static_cast<std::uint32_t>(((nameBlocks_.size() - 1) << kNameBlockBits) | nameUsed_);
  e.nameLength = static_cast<std::uint16_t>(name.size());
  e.type = static_cast<std::uint8_t>(ItemTypeOf(entry.type));
  e.time = 0;
  if (e.listed != 0) {
    // PrecisionOf returns only values found in kPrecisions, which is what ends the search below.
    const int precision = PrecisionOf(entry);
    while (kPrecisions[e.time] != precision) ++e.time;
    if (entry.timeIsUtc) e.time |= kUtcBit;
  }
  nameUsed_ += name.size();
  ++count_;
}

// Name, Type and operator[] all reach their entry through here, which gives them the bounds check.
const FtpListing::Entry& FtpListing::At(std::size_t index) const {
  if (index >= count_) throw std::out_of_range("FtpListing index");
  return entryBlocks_[index / kEntriesPerBlock][index % kEntriesPerBlock];
}

std::string_view FtpListing::Name(std::size_t index) const {
  const Entry& e = At(index);
  const char* block = nameBlocks_[e.nameAt >> kNameBlockBits].get();
  // The view points into the arena. Blocks stay in place when more are added, so it holds for as
  // long as the listing lives.
  return {block + (e.nameAt & (kNameBlockSize - 1)), e.nameLength};
}

FtpItemType FtpListing::Type(std::size_t index) const {
  return static_cast<FtpItemType>(At(index).type);
}

FtpListItem FtpListing::operator[](std::size_t index) const {
  const Entry& e = At(index);
  FtpListItem item;
  item.FileName = Name(index);
  item.ItemType = static_cast<FtpItemType>(e.type);
  item.Size = e.size;
  if (e.listed != 0) {
    // The mask strips the UTC flag to leave the precision's code. Local and UTC times are worked
    // out anew at each read; only the listed time is stored.
    SetItemTimes(item, e.listed, kPrecisions[e.time & 3], (e.time & kUtcBit) != 0, zone_);
  }
  return item;
}

FtpListingReader::FtpListingReader(bool mlsd, std::optional<int> serverZone,
                                   const std::tm& serverNow, Decoder decode)
    : mlsd_(mlsd),
      now_(serverNow),
      decode_(std::move(decode)),
      listing_(std::make_shared<FtpListing>(serverZone)) {}

// Decoding comes first, so the parsers and the stored names see decoded text. A line that yields
// no entry is skipped.
void FtpListingReader::Line(std::string_view raw) {
  const std::string line = decode_ ? decode_(raw) : std::string(raw);
  std::optional<ListEntry> entry = mlsd_ ? ParseMlsdLine(line) : ParseListLine(line, now_);
  if (entry) listing_->Add(*entry);
  // Looks at the line itself, since no entry tells of the dot names; once one is found, later
  // lines are not examined.
  if (!mlsd_ && !dots_) {
    std::string_view text(line);
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
    // The space before the dots keeps a name such as "notes." from counting.
    dots_ = text.ends_with(" .") || text.ends_with(" ..");
  }
}

void FtpListingReader::Feed(std::string_view bytes) {
  splitter_.Feed(bytes, [this](std::string_view line) { Line(line); });
}

std::shared_ptr<const FtpListing> FtpListingReader::Finish() {
  splitter_.Finish([this](std::string_view line) { Line(line); });
  // Leaves listing_ null, so no line may be fed after this; the caller gets the listing as const.
  return std::move(listing_);
}

}  // namespace tessary
