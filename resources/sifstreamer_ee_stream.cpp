#include "resources/sifstreamer_ee_stream.h"

int streamCreateEx(int, int, unsigned, int) { return 0; }
