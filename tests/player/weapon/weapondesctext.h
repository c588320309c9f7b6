// Weapon records of the tests, made from the text of their groups.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "player/weapon.h"
#include "resources/descmgr.h"

namespace weapontest {

// A weapon record of the given groups (XML elements), registered under the name.
inline const WeaponDesc* WeaponDescText(const char* name, const std::string& groups) {
  const std::string text =
      std::string("<descriptors><weapon name=\"") + name + "\">" + groups + "</weapon></descriptors>";
  DescMgr::AddXML(text.data(), (int)text.size(), 1);
  const auto* d = static_cast<const WeaponDesc*>(DescMgr::FindName(name, (int)kWeaponDescType));
  EXPECT_NE(d, nullptr) << name;
  return d;
}

}  // namespace weapontest
