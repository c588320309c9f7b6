// The standard library's headers of the precompiled ones (cmake/precompiled.h), all the platform
// layer's libraries take: the engine's names, above them, are not theirs to see.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>
