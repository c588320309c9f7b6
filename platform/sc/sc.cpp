/*
 * Shares one language byte between threads through an atomic, English at start.
 */
#include "platform/sc/sc.h"

#include <atomic>

namespace {
std::atomic<u8> gLanguage{SC_LANG_ENGLISH};
}

u8 SCGetLanguage() { return gLanguage.load(); }
void SCSetLanguage(u8 language) { gLanguage.store(language); }
