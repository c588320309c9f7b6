// Whether the player's camera sees the hero: a ray from the camera's eye to the hero's chest,
// and the same ray back from the chest (an eye inside a crate sees nothing but its inside),
// must meet nothing that stops the camera's rays (the "layer_camera" collision layer: walls,
// floors, crates, doors, cars and airplanes; not persons, triggers or zones).
#pragma once
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/qorncrc32.h"
#include "game/cutsceneingame.h"
#include "game/unittestgame.h"
#include "person/personsim.h"
#include "physics/havokphysics.h"
#include "player/basecamera.h"
#include "player/player.h"
#include "player/playermgr.h"
#include "player/vehicle.h"
#include "render/camera.h"

// The name of a level object's CRC, found among the words of the test level's text (an
// instance's name, or an "each" statement's name with a cell's); its hexadecimal form when
// none matches. The words are kept once each and the cells' names made only to look one up
// (kept for every cell, the names would be over 200,000, on the console heap, whose frees at
// exit each walk its free list: minutes).
inline std::string LevelObjectName(u32 crc) {
  static std::map<u32, std::string> words;
  if (words.empty()) {
    std::ifstream in(std::string(Z_SOURCE_DIR) + "/disc/sources/levels/testgrid/testgrid.txt");
    std::string word;
    while (in >> word) words.emplace(Str_Crc32(word.c_str()), word);
  }
  if (const auto found = words.find(crc); found != words.end()) return found->second;
  for (const auto& [wordCrc, word] : words)
    for (int x = 0; x < 10; ++x)
      for (int z = 0; z < 10; ++z) {
        const std::string each = word + "_cell_" + std::to_string(x) + "_" + std::to_string(z);
        if (Str_Crc32(each.c_str()) == crc) return each;
      }
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", crc);
  return hex;
}

// Where the ray from `from` to `to` first meets what stops the camera ("" when nothing does).
inline std::string CameraRayHit(const V_t& from, const V_t& to) {
  float fraction = 0.0f;
  V_t normal = {0, 0, 0};
  hkRigidBody* body = nullptr;
  const u32 filter = HavokPhysics::GetCollisionFilter(HavokPhysics::Crc32ToCollisionLayer(Str_Crc32("layer_camera")), 0);
  if (!HavokPhysics::DoRayCast(&from, &to, filter, &fraction, &normal, &body) || !body) return "";
  const hkVector4 at = body->getPosition();
  char text[256];
  std::snprintf(text, sizeof text, "%s (layer %s, at %.2f %.2f %.2f), %.2f along the ray",
                LevelObjectName((u32)HavokPhysics::GetObjectName(body)).c_str(),
                HavokPhysics::mapzLayers[HavokPhysics::GetCollisionFilterLayer(body->getCollidable()->getCollisionFilterInfo())], at.x,
                at.y, at.z, fraction);
  return text;
}

// What hides the hero from the player's camera now; "" when the hero is in view or when the
// player's camera does not show the frame: outside the running mission, while a cut-scene
// films it, while the hero is dead, fallen below the ground (into a pit) or in a car's cabin
// (getting in, driving or getting out).
inline std::string HeroHiddenBy() {
  if (gtheUTGame.mState != UTGame::kRun || CutSceneInGameMgr::IsPlaying()) return "";
  const PersonSim* hero = PlayerMgr::GetPersonSim(0);
  const Player* player = PlayerMgr::GetPlayer(0);
  BaseCamera* camera = PlayerMgr::GetBaseCamera();
  if (!hero || !player || !camera || !camera->GetCamera() || !HavokPhysics::GetWorld()) return "";
  if (hero->mState == PersonSim::kStateDead || hero->mPos.y < -0.5f) return "";
  if (player->mpVehicle && !player->mpVehicle->GetRailAirplaneSim()) return "";  // getting in, driving, getting out
  const V_t eye = camera->GetCamera()->eye;
  const V_t chest = {hero->mPos.x, hero->mPos.y + 1.3f, hero->mPos.z};
  std::string hit = CameraRayHit(eye, chest);
  if (hit.empty()) hit = CameraRayHit(chest, eye);
  if (hit.empty()) return "";
  char where[160];
  std::snprintf(where, sizeof where, "the hero's chest at %.2f %.2f %.2f seen from the eye at %.2f %.2f %.2f: ",
                chest.x, chest.y, chest.z, eye.x, eye.y, eye.z);
  return where + hit;
}
