// The files of a run and the table they are opened from, and what a phase
// of it ends with.
#ifndef QUILLCOUNT_RUN_RUN_STATE_H_
#define QUILLCOUNT_RUN_RUN_STATE_H_

#include <cstddef>
#include <string>
#include <vector>

#include "assess/assess.h"
#include "assess/settings.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "report/bulletin.h"
#include "report/night_record.h"
#include "report/take_care.h"
#include "run/options.h"
#include "run/verdict.h"
#include "userbase/records.h"
#include "userbase/staged_file.h"
#include "userbase/swap/swap_outcome.h"

namespace qc {

// What a file is to the run.
enum class FileRole {
  kInput,      // read: the live user base and CONFIG.RA
  kRewritten,  // a rewritten user file, staged beside its .BAK name
  kBulletin,   // staged beside its name in the bulletin directory
  kLog,        // RATIO.LOG, staged beside its name
  kRecord,     // the night's record, staged beside its name
};

constexpr size_t kRunFileCount = 11;

struct RunFiles {
  UserBaseIn in;
  UserBaseOut out;
  File config;
  BulletinPair bulletins;
  StagedFile log;
  StagedFile record;  // the night's record
  // Each live file of the user base (by pair) as it was opened: the files
  // the run read, which the swap must still find.
  FileStamp liveRead[3];
};

struct RunFile {
  FileRole role;
  // The user base: the pair (userbase/pairs.h) the file is the live file
  // (an input) or the rewritten file (kRewritten) of; -1 otherwise.
  int pair;
  const char* name;       // a file of no pair: opened under it (a bulletin within its directory)
  const char* shownName;  // in messages, for a file of no pair
  FileMode mode;
  File& (*file)(RunFiles&);          // read, or written through its staged file
  StagedFile* (*staged)(RunFiles&);  // an output's staged file, which owns its file; null for an input
};

// The run's files, in the order they are opened, closed and checked.
extern const RunFile kRunFiles[kRunFileCount];

const char* NameOf(const RunFile& entry);
const char* ShownNameOf(const RunFile& entry);
bool IsUserBase(const RunFile& entry);
bool IsOutput(const RunFile& entry);
// The staged file of an output.
StagedFile& StagedOf(RunFiles& files, const RunFile& entry);
// The live file of the user base of `pair`.
const RunFile& LiveFile(int pair);


}  // namespace qc

#endif  // QUILLCOUNT_RUN_RUN_STATE_H_
