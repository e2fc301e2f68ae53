/*
 * Handles the kept copies of the user base, one directory per night, named by date with an
 * optional number for a later one of the same day. Names are parsed into dates and numbers, so
 * that sorting and choosing a free name work on values and not on text. CheckGeneration gathers
 * what a directory holds into a GenerationCheck, and Whole and Ours judge it from that alone.
 * PlanPruning only sorts names into lists; nothing here renames or removes a file.
 */
#include "userbase/generations.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace qc {
namespace {

// A record names each user the night deleted: a large one stays well
// below this.
constexpr size_t kMostRecordBytes = 256u << 20;

// Empty text is refused too, so std::stoi is never given text without digits, nor a sign or a
// space.
bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsDate(int year, int month, int day) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1980 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // February has 29 days in 2028 and 2000, but 28 in 2100.
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool IsOwnName(const std::string& name) {
  if (name == kNightRecordName) return true;
  for (const UserBasePair& pair : kUserBasePairs) {
    if (name == pair.backup) return true;
  }
  return false;
}

}  // namespace

// Takes "20270101" or "20270101.2". `name` is written only on success, so a caller's value
// survives a refusal.
bool ParseGenerationName(const std::string& text, GenerationName& name) {
  const std::string date = text.substr(0, 8);
  if (date.size() != 8 || !AllDigits(date)) return false;
  GenerationName parsed;
  parsed.year = std::stoi(date.substr(0, 4));
  parsed.month = std::stoi(date.substr(4, 2));
  parsed.day = std::stoi(date.substr(6, 2));
  if (!IsDate(parsed.year, parsed.month, parsed.day)) return false;
  if (text.size() > 8) {
    const std::string extension = text.substr(9);
    // A leading zero is refused, so ".02" cannot be a second spelling of ".2" and each generation
    // has one name.
    if (text[8] != '.' || extension.size() > 3 || !AllDigits(extension) || extension[0] == '0') return false;
    parsed.later = std::stoi(extension);
  }
  name = parsed;
  return true;
}

std::string GenerationNameText(const GenerationName& name) {
  char text[16];
  // The remainders bound every number, so the text fits the buffer.
  snprintf(text, sizeof text, "%04d%02d%02d", name.year % 10000, name.month % 100, name.day % 100);
  return name.later > 0 ? std::string(text) + "." + std::to_string(name.later) : std::string(text);
}

// Equal names give false both ways, which std::sort requires of its comparison.
bool Newer(const GenerationName& a, const GenerationName& b) {
  if (a.year != b.year) return a.year > b.year;
  if (a.month != b.month) return a.month > b.month;
  if (a.day != b.day) return a.day > b.day;
  return a.later > b.later;
}

bool NameForNight(const std::string& night, const std::vector<std::string>& taken, std::string& name) {
  // "2027-01-01 ..." becomes "20270101".
  if (night.size() < 10 || night[4] != '-' || night[7] != '-') return false;
  GenerationName made;
  if (!ParseGenerationName(night.substr(0, 4) + night.substr(5, 2) + night.substr(8, 2), made)) return false;
  bool dayTaken = false;
  for (const std::string& text : taken) {
    GenerationName other;
    if (!ParseGenerationName(text, other) || other.year != made.year || other.month != made.month ||
        other.day != made.day) {
      continue;
    }
    // Ends one above the highest number of that day, whatever the order of `taken`: with 20270101
    // and 20270101.2 there, the result is 20270101.3. Gaps are not filled, so the new name sorts
    // as the newest of its day.
    if (!dayTaken || other.later >= made.later) made.later = other.later + 1;
    dayTaken = true;
  }
  // ParseGenerationName accepts three digits at most, so a larger number could not be read back.
  if (made.later > 999) return false;
  name = GenerationNameText(made);
  return true;
}

KeptNames SortKeptNames(const std::vector<std::string>& names) {
  std::vector<std::pair<GenerationName, std::string>> generations;
  KeptNames sorted;
  for (const std::string& text : names) {
    GenerationName name;
    if (ParseGenerationName(text, name)) {
      generations.push_back({name, text});
    } else {
      sorted.others.push_back(text);
    }
  }
  std::sort(generations.begin(), generations.end(),
            [](const auto& a, const auto& b) { return Newer(a.first, b.first); });
  for (const auto& generation : generations) sorted.generations.push_back(generation.second);
  std::sort(sorted.others.begin(), sorted.others.end());
  return sorted;
}

Status ListKeptGenerations(FileSystem& fs, const std::string& dir, KeptNames& names) {
  names = KeptNames();
  FileStamp stamp;
  bool exists = false;
  const Status looked = fs.LookAtName(dir, stamp, exists);
  // A directory that does not exist is no error: the status is ok and the lists stay empty.
  if (!looked.ok() || !exists) return looked;
  std::vector<std::string> listed;
  const Status read = fs.ListNames(dir, listed);
  if (!read.ok()) return read;
  names = SortKeptNames(listed);
  return Status();
}

bool GenerationCheck::Whole() const {
  if (!recordOurs) return false;
  for (int p = 0; p < kPairCount; ++p) {
    // All three counts must equal the one in the record, so the files also agree with each other.
    if (!filePresent[p] || !asRecorded[p] || records[p] != facts.usersRead) return false;
  }
  return true;
}

bool GenerationCheck::Ours() const { return directory && Whole() && othersInside.empty(); }

// A failed status means that something could not be looked at, listed or read. A missing or
// mismatched file still returns ok and shows only in `check`.
Status CheckGeneration(FileSystem& fs, const std::string& dir, GenerationCheck& check) {
  check = GenerationCheck();
  FileStamp stamp;
  Status looked = fs.LookAtName(dir, stamp, check.present);
  if (!looked.ok() || !check.present) return looked;
  check.directory = IsDirectory(stamp);
  if (!check.directory) return Status();
  std::vector<std::string> names;
  looked = fs.ListNames(dir, names);
  if (!looked.ok()) return looked;
  for (const std::string& name : names) {
    if (!IsOwnName(name)) check.othersInside.push_back(name);
  }
  std::sort(check.othersInside.begin(), check.othersInside.end());

  const std::string in = dir + "/";
  bool there = false;
  looked = fs.LookAtName(in + kNightRecordName, stamp, there);
  if (!looked.ok()) return looked;
  // The record is read before the pairs, because each file's stamp is compared with the facts
  // parsed from it.
  if (there && IsRegular(stamp)) {
    std::string record;
    looked = fs.ReadSmallFile(in + kNightRecordName, kMostRecordBytes, record);
    if (!looked.ok()) return looked;
    check.recordOurs = ParseNightFacts(record, check.facts);
    check.recordText = record;
  }
  for (int p = 0; p < kPairCount; ++p) {
    looked = fs.LookAtName(in + kUserBasePairs[p].backup, stamp, there);
    if (!looked.ok()) return looked;
    check.filePresent[p] = there && IsRegular(stamp);
    if (!check.filePresent[p]) continue;
    check.records[p] = WholeRecords(kUserBasePairs[p], stamp.size);
    check.asRecorded[p] = check.recordOurs && AsRead(check.facts.read.of[p], stamp);
  }
  return Status();
}

Pruning PlanPruning(const std::vector<KeptGeneration>& newestFirst, int keep) {
  Pruning pruning;
  int kept = 0;
  for (const KeptGeneration& generation : newestFirst) {
    if (!generation.ours) {
      // Neither removed nor counted towards `keep`.
      pruning.leftAlone.push_back(generation.name);
    } else if (kept < keep - 1) {
      ++kept;
    } else {
      pruning.remove.push_back(generation.name);
    }
  }
  return pruning;
}

}  // namespace qc
