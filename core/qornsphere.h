// Sphere builders and sphere tests.
#pragma once
#include "core/qornisect.h"

// The circle through three points. out->radius receives the SQUARED radius (the
// caller takes the square root). Nearly collinear points give the centre
// (0, 0, 0) and 100,000,000.
void Sphere_Exact3(Sphere* out, const V_t* a, const V_t* b, const V_t* c);

// 1 when the ray starts inside the sphere or enters it before its length.
int Sphere_x_Ray(const Sphere* s, const Ray* ray);
