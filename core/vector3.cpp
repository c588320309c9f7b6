#include "core/vector3.h"

namespace Corvanth {
namespace Math {

const Vector3 g_zero(0.0f, 0.0f, 0.0f);

const Vector3& Vector3::GetZero() { return g_zero; }

}  // namespace Math
}  // namespace Corvanth
