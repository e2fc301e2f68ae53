// The ratio bar row of both bulletins.
#ifndef QUILLCOUNT_REPORT_BAR_H_
#define QUILLCOUNT_REPORT_BAR_H_

#include <cstdint>
#include <string>

#include "report/bulletin.h"
#include "report/names.h"

namespace qc {

// ratio times 5.0 in double precision, stored as single precision.
float BarValue(float ratio);
// ram times 5, without the 16-bit wrap.
int32_t BarLimit(int16_t ram);

void DrawRatioBar(BulletinPair& bulletins, const ShownName& name, float value, int32_t limit);

}  // namespace qc

#endif  // QUILLCOUNT_REPORT_BAR_H_
