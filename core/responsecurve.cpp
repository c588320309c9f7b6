#include "core/responsecurve.h"

void ResponseCurve_Eval(int keys, const float* table, int values, float x, float* out) {
  if (keys <= 0 || values <= 0) return;
  const int stride = 1 + values;
  const float* first = table;
  const float* last = table + (keys - 1) * stride;
  if (x <= first[0]) {
    for (int j = 0; j < values; ++j) out[j] = first[1 + j];
    return;
  }
  if (x >= last[0]) {
    for (int j = 0; j < values; ++j) out[j] = last[1 + j];
    return;
  }
  // x lies strictly above row 0 and strictly below the last row here, so the
  // first row at or above x exists and the row before it lies below x. Only a
  // NaN x runs off the end; it blends the last two rows (into NaN).
  int i = 1;
  while (i < keys - 1 && !(x <= table[i * stride])) ++i;
  const float* lo = table + (i - 1) * stride;
  const float* hi = table + i * stride;
  const float t = (x - lo[0]) / (hi[0] - lo[0]);
  for (int j = 0; j < values; ++j) out[j] = (1.0f - t) * lo[1 + j] + t * hi[1 + j];
}
