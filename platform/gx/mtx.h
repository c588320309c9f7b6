// Matrix library of the graphics stand-in, in GX's row-major layout: a Mtx is three rows of four
// (rotation and scale in columns 0-2, translation in column 3, points are column vectors multiplied
// from the right), a Mtx44 a full 4 x 4 matrix such as a projection.
//
// Every output may be the same matrix as one of the inputs.
#pragma once
#include "platform/gx/gx.h"

// ab := a x b as affine matrices (both fourth rows taken as 0, 0, 0, 1).
void PSMTXConcat(const Mtx a, const Mtx b, Mtx ab);
// ab := a x b as full 4 x 4 matrices.
void PSMTX44Concat(const Mtx44 a, const Mtx44 b, Mtx44 ab);
void PSMTX44Transpose(const Mtx44 src, Mtx44 xpose);
void PSMTX44Copy(const Mtx44 src, Mtx44 dst);
void PSMTXCopy(const Mtx src, Mtx dst);
void PSMTX44Identity(Mtx44 m);
// A translation by (x, y, z).
void PSMTXTrans(Mtx m, f32 x, f32 y, f32 z);
// A scale by (x, y, z), with m[3][3] = 1.
void PSMTX44Scale(Mtx44 m, f32 x, f32 y, f32 z);
// invX := the inverse transpose of src's 3 x 3 part, with translation 0 (the normal matrix of src).
// Returns 0 and leaves invX alone when the 3 x 3 part is singular, 1 otherwise.
u32 PSMTXInvXpose(const Mtx src, Mtx invX);
// The orthographic projection of the box left l .. right r, bottom b .. top t, near n .. far f:
// x and y to -1 .. 1, view-space z = -n to -1 and z = -f to 0 (GX's clip depth range, which the
// viewport maps to depth 0 at near and 1 at far).
void C_MTXOrtho(Mtx44 m, f32 t, f32 b, f32 l, f32 r, f32 n, f32 f);
