// Loads descriptor elements given as text into the registry (group 1).
#pragma once
#include <string>

#include "resources/descmgr.h"

inline void AddDescriptors(const std::string& body) {
  const std::string text = "<descriptors>\n" + body + "\n</descriptors>\n";
  DescMgr::AddXML(text.data(), (int)text.size(), 1);
}
