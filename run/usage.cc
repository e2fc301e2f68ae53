#include "run/usage.h"

#include "platform/screen.h"
#include "report/console.h"

namespace qc {

// Lines 13 and 14 end in a blank.
const char* const kUsageText =
    "\n"
    "Syntax:\n"
    " QUILLS20 Ram3 Llow10 Lnor20 Lvip50 FnorD4 FlowC5 Del30 Kil5 FvipD1\n"
    "\n"
    "       Ram3  ...> Ratio Calls/Messages        - ex: 3 calls per 1 ms\n"
    "       Llow10 ..> Degradation level           - ex: level 10 after\n"
    "       Lnor20 ..> Normal Level - Ratio OK     - ex: level 20\n"
    "       Lvip50 ..> Bouns Level - Ratio <= 1    - ex: level 50\n"
    "       FlowC5 ..> Flag to switch - High ratio - ex: Flag C5 ON - D4 OFF\n"
    "       FnorD4 ..> Flag to switch - Ratio OK   - ex: Flag D4 ON - C5 OFF\n"
    "       FvipD1 ..> THE UNTOUCHABLES            - ex: If Flag D4 ON\n"
    "       Del30 ...> # days without calling      - ex: 30\n"
    "       Kil5 ....> Devalidation level          - ex: 5 and less \n"
    "       Log .....> Write Ratio.log - Users message ratio \n"
    "\n";

void ShowUsage() {
  ConsoleClear();
  StdoutWrite(kUsageText);
}

}  // namespace qc
