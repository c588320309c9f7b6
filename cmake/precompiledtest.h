// The test programs' precompiled header: the engine's (cmake/precompiled.h) and the test
// framework's. Test programs are compiled without optimisation, so they have a header of their own.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmake/precompiled.h"
