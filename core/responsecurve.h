// Piecewise-linear curves with several outputs, as tuning data gives them.
#pragma once

// table: `keys` rows of 1 + `values` floats, {x_i, value_i[0 .. values - 1]} with
// x_i ascending. Writes `values` floats to out: the first row's values at or
// below x_0, the last row's at or above the last x, else the linear blend of the
// two rows around x. With no rows nothing is written.
void ResponseCurve_Eval(int keys, const float* table, int values, float x, float* out);
