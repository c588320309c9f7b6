// Zones: boxes in the level that change the persons standing in them.
//
// A ZoneComponent is the box: an axis-aligned box phantom of the physics kit on the
// layer "layer_zone", built over the two corners of its rom instance (transformed by the
// object's world matrix) while the zone is on. What the zone does is carried by the zone
// property components of the same object (ZonePropertiesComponent: reverb, sound banks,
// wind, the mission's rail camera and more), which join the zone in their Init.
//
// Every person with a zone body keeps a ZoneList of the zones the body is in (at most 8),
// by descending priority (the rom instance's sort value). Whenever the list changes, the
// properties of all listed zones are applied again from the last zone to the first, and
// for each kind of property only the first zone that applies it counts: so the zone of
// the smallest priority value decides, and of equal values the one entered last. A
// person that leaves the last zone of a kind is given that kind's defaults.
//
// The phantom's overlap listener (one, shared by all zones) finds the list on the body
// (property kPropZoneList) and the zone on the phantom (property kPropZone); a body
// without a list and a phantom without a zone are ignored. Turning a zone off, and its
// object going, gives every person inside the leave handling first, while every property
// of the zone still exists.
//
// The properties reach the person, the sound and the mission through the hooks below,
// which the higher layers set.
//
// Main thread only: the callbacks run inside the physics step, or at once when a zone is
// turned on or off, so properties only set person state.
#pragma once
#include "core/qornmath.h"
#include "core/types.h"
#include "objects/component.h"
#include "platform/physkit/hkworld.h"

class MirrorZoneComponent;
class PersonSim;
class SoundBankZoneComponent;
class WindZoneComponent;
class ZoneComponent;
class ZoneListener;

// What the zone properties ask of a person. The person simulation hands it over; null
// before that (then no property acts on a person).
struct ZonePersonCalls {
  // The player-person flag and the destroying flag (which keeps sound banks from loading).
  int (*isPlayer)(const PersonSim* person);
  int (*isDestroying)(const PersonSim* person);
  // The person's current sound-bank zone (null: none).
  SoundBankZoneComponent* (*getSoundBankZone)(const PersonSim* person);
  void (*setSoundBankZone)(PersonSim* person, SoundBankZoneComponent* zone);
  // Records the wind zone the person stands in (null: none).
  void (*setWind)(PersonSim* person, WindZoneComponent* zone);
  // The person's ambient sound (0: none), its car's top speed and stabiliser, the damage
  // its zone deals, its breath effect (an archetype, 0: none) and its mirror (null: none).
  void (*setAmbientSound)(PersonSim* person, unsigned int sound);
  void (*setCarMaxSpeed)(PersonSim* person, float speed);
  void (*setCarStabilizer)(PersonSim* person, float pitchSpeed, float rollSpeed);
  void (*setDamageZone)(PersonSim* person, float damage, float delay);
  void (*setBreathParticles)(PersonSim* person, int archetype);
  void (*setMirror)(PersonSim* person, MirrorZoneComponent* mirror);
  // The person manager's pedestrian set: n entries of the parallel arrays.
  void (*setCurrentSet)(int n, int* personDescs, int* characters, int* animTables, unsigned int* voTables,
                        int* inVehicle, int* special);
};
extern const ZonePersonCalls* ZoneComponent_pPersonCalls;

// What the pedestrian-set and car-set zones ask of the ambient crowd: its wanted numbers
// of pedestrians, fares and cars, and its fare rate. The crowd hands it over; null before
// that (the zones then leave the crowd alone).
struct ZoneCrowdCalls {
  void (*setTargetPeds)(int n);
  void (*setTargetFares)(int n);
  void (*setTargetCars)(int n);
  void (*setFareRate)(float rate);
};
extern const ZoneCrowdCalls* ZoneComponent_pCrowdCalls;

// The base of every zone property component.
class ZonePropertiesComponent : public Component {
 public:
  // Leaves the zone (see LeaveZone) when a derived class has not done so.
  ~ZonePropertiesComponent() override;
  // Joins the sibling zone of the object, when there is one. Every derived class calls
  // this first in its own Init.
  void Init() override;
  // The calls into the person layer for a player's person (null: not a player's person, or
  // no person layer), and for any person (null without a person layer).
  static const ZonePersonCalls* PlayerCalls(const PersonSim* person);
  static const ZonePersonCalls* PersonCalls() { return ZoneComponent_pPersonCalls; }

  // Applies the property to a person inside the zone.
  virtual void UpdatePersonSim(PersonSim* person) = 0;
  // Returns the person to its state outside every zone of this kind.
  virtual void SetPersonSimDefaults(PersonSim* person) = 0;

  // Before the property goes: turns its zone off (every person inside gets the leave
  // handling while the property can still answer) and leaves the zone. Every derived
  // class calls it first in its destructor. Nothing when it has no zone.
  void LeaveZone();

  ZoneComponent* mpZone = nullptr;  // the zone it joined

 protected:
  // Keeps the float parameter at `at` of the block within lo to hi: a value above hi becomes
  // hi, one below lo or no number at all becomes `refused`; either with a console line naming
  // the object (its archetype's file and line, its level) and the parameter.
  void KeepWithin(u8* block, u32 at, const char* param, float lo, float hi, float refused);
};

class ZoneComponent : public Component {
 public:
  static constexpr int kType = (int)0xA0EBC007;
  static constexpr u32 kParamBytes = 12;
  static constexpr int kNumParams = 3;
  static constexpr u32 kKeyOn = 0x8DDAF3EE, kAtOn = 0;
  static constexpr u32 kKeyOnMsg = 0x750F694A, kAtOnMsg = 4;
  static constexpr u32 kKeyOffMsg = 0xA3911CA7, kAtOffMsg = 8;
  static constexpr int kMaxProperties = 8;
  // The kit property of a zone phantom that holds its zone.
  static constexpr u32 kPropZone = 0x4F8268AA;
  // Layer "layer_zone", no group.
  static constexpr u32 kFilterInfo = 27;

  // params: a block of kParamBytes to copy, or null for zeros.
  ZoneComponent(int name, ComponentContainer* container, const void* params, ZoneListener* listener);
  // Turns the zone off (persons inside get the leave handling) and lets its properties go.
  ~ZoneComponent() override;

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override {}
  // The on message builds the phantom when there is none; else the off message removes it.
  void Message(int msg) override;
  int PersistenceSize() override { return 4; }
  // One word: 1 while the zone is on.
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // Adds a property (the ninth and later are ignored).
  void AddZoneProperties(ZonePropertiesComponent* property);
  // Takes a property out of the array.
  void RemoveZoneProperties(ZonePropertiesComponent* property);
  // Applies each property whose kind is not yet among the first *count kinds done, and
  // records its kind while *count is below max.
  void UpdatePersonSim(PersonSim* person, int* kindsDone, int* count, int maxKinds);
  // Gives the defaults of each property whose kind is not among the first count kinds.
  void SetPersonSimDefaults(PersonSim* person, const int* kindsDone, int count);
  // The phantom over the box, in the world (a second call does nothing).
  void CreatePhantom();
  // Every person inside leaves the zone; then the phantom goes.
  void DestroyPhantom();
  // The world box: per axis the smaller and larger of the two transformed corners.
  void CalcMinMax(V_t* min, V_t* max) const;
  // The rom instance's sort value (0 without one).
  float GetPriority() const;
  int IsOn() const { return mpPhantom ? 1 : 0; }

  u32 Param(u32 at) const;

  hkAabbPhantom* mpPhantom = nullptr;
  ZoneListener* mpListener;
  int mNumProperties = 0;
  ZonePropertiesComponent* mapProperties[kMaxProperties] = {};
  u8 mParams[kParamBytes];
};

// The phantoms' overlap listener, shared by all zones; it has no state.
class ZoneListener : public hkPhantomOverlapListener {
 public:
  void collidableAddedCallback(const hkCollidableAddedEvent& event) override;
  void collidableRemovedCallback(const hkCollidableRemovedEvent& event) override;
  // The leave handling of one collidable and one zone.
  static void Leave(const hkCollidable* collidable, ZoneComponent* zone);
};

class ZoneComponentFactory : public ComponentFactory {
 public:
  ZoneComponentFactory();
  // Deletes the shared listener.
  ~ZoneComponentFactory() override;
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
  // The shared listener, made on first use.
  ZoneListener* RequestListener();

  ZoneListener* mpListener = nullptr;
};

// The zones a person's zone body is in.
class ZoneList {
 public:
  static constexpr int kMaxZones = 8;
  static constexpr int kMaxKinds = 32;
  // The kit property of a person's body that holds its list.
  static constexpr u32 kPropZoneList = 0x23ECDF2E;

  // Stores itself on the body (null: none), which it holds a reference on.
  ZoneList(hkRigidBody* body, PersonSim* person);
  // Takes itself off the body, so a leave reported later finds no list, and lets it go.
  ~ZoneList();
  ZoneList(const ZoneList&) = delete;
  ZoneList& operator=(const ZoneList&) = delete;

  // Inserts the zone before the first listed zone of a smaller priority value and applies
  // all zones again; a full list ignores the zone.
  void AddZoneComponent(ZoneComponent* zone);
  // Takes a listed zone out, applies the others again and gives the left zone's kinds
  // that no other zone applied their defaults. Nothing for a zone not listed.
  void RemoveZoneComponent(ZoneComponent* zone);
  // Applies all listed zones again; then, with a left zone, its defaults as above.
  void UpdatePersonSim(ZoneComponent* left);
  // 1 when a listed zone's object has that name.
  int IsInZone(int nameCrc) const;
  // Debug aid: the listed zones' names on screen, the last zone first.
  void RenderList() const;

  int mCount = 0;
  ZoneComponent* mapZones[kMaxZones] = {};
  PersonSim* mpPerson;
  hkRigidBody* mpBody;
};
