// The script functions on agents' perception: "aidb_" functions search the database of the
// agent whose goals are being updated (AiNpc::spAiNpc) and return an entry (a userdata
// value carrying its guest address) or nil; "aidbentry_" functions read, lock and create
// entries. Every function that takes an entry refuses, with a console line, a value that
// names no entry of the pool in use.
#pragma once

class AiWorldDbScript {
 public:
  static constexpr unsigned kFriend = 0x55EEAC61;   // 'friend'
  static constexpr unsigned kEnemy = 0xFB9F5AA9;    // 'enemy'
  static constexpr unsigned kNeutral = 0xA424E5F0;  // 'neutral'
  static constexpr unsigned kAny = 0x64F3F7B4;      // 'any'
  static constexpr unsigned kFactionBits = 0xF8000000;

  static void SetupScriptFunctions();

  static void DFindPlayer(int nargs, int result);
  static void DFindPerson(int nargs, int result);
  static void DFindPersonThreat(int nargs, int result);
  static void DFindHotspot(int nargs, int result);
  static void DFindExplosion(int nargs, int result);
  static void DFindGrenade(int nargs, int result);
  static void DFindVehicle(int nargs, int result);
  static void DFindVehicleTaxi(int nargs, int result);
  static void DInformAll(int nargs, int result);
};

class AiWorldDbEntryScript {
 public:
  static constexpr float kCreatedRange = 100.0f;

  static void SetupScriptFunctions();

  static void DLock(int nargs, int result);
  static void DUnlock(int nargs, int result);
  static void DAwarenessGlobal(int nargs, int result);
  static void DAwarenessVision(int nargs, int result);
  static void DAwarenessThreat(int nargs, int result);
  static void DRange(int nargs, int result);
  static void DPosition(int nargs, int result);
  static void DSpeed(int nargs, int result);
  static void DObject(int nargs, int result);
  static void DTstObj(int nargs, int result);
  static void DCreateHotSpotEntry(int nargs, int result);
  static void DCreatePersonEntry(int nargs, int result);
  static void DCreateVehicleEntry(int nargs, int result);
};
