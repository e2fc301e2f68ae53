#include "run/night_record_file.h"

#include "platform/file.h"
#include "report/night_record.h"
#include "run/options.h"
#include "userbase/night_facts.h"

namespace qc {

void NoteNightWords(Run& run, const std::vector<std::string>& words) {
  run.night.settings = SettingsText(words);
  run.night.passedOver = PassedOverText(PassedOverWords(words));
}

// A failed write is kept in the file and reported by its checked close.
void WriteNightRecordHead(Run& run) {
  run.night.when = run.startedAt();
  run.night.read = UserBaseReadFrom(run.files.liveRead);
  static_cast<void>(WriteText(run.files.record.file(), NightRecordHead(run.night)));
}

void WriteNightRecordTail(Run& run) {
  static_cast<void>(WriteText(run.files.record.file(), NightRecordTail(run.counts)));
}

}  // namespace qc
