#include "person/personsim.h"

void PersonSimDesc_Register() {}
