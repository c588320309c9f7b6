#include "render/rainmgr.h"

void RainDesc_Register() {}
