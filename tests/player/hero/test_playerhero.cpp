// The hero object over the person manager and the test disc's persons: construction from
// the "player" record, the saved "player" block, the abilities and the rest of the "player"
// script class, the struggle sequence, beaming, vehicles and destruction.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ai/aivomanager.h"
#include "tests/ai/volookup.h"
#include "core/qornrand.h"
#include "core/singleton.h"
#include "objects/persistencemgr.h"
#include "person/personsim.h"
#include "person/personsimmgr.h"
#include "player/player.h"
#include "player/playerdesc.h"
#include "player/playerinput.h"
#include "player/playermgr.h"
#include "player/plunger.h"
#include "save/gamestate.h"
#include "save/mcmgr_wii.h"
#include "tests/person/personfixture.h"
#include "tests/player/hero/herofixture.h"
#include "tests/person/testvehicle.h"

namespace {

using namespace persontest;

// The two heroes differ on purpose: testhero sets its own hammer and listener radii, rider leaves
// them out but has plungers and starts riding. The numbers here are the ones the tests expect, so
// a change has to be made in both places.
const char kPlayers[] = R"(<descriptors>
  <player name="testhero">
    <person persondesc="zoned" chardesc="body" animdesc="animtable_body"/>
    <hammerthrow Radius="6"/>
    <listener Radius="2.5"/>
  </player>
  <player name="rider">
    <person persondesc="zoned" chardesc="body" animdesc="animtable_body"/>
    <plunger mesh="plungermesh" ropetex="plungerrope"/>
    <VundStomp DoVundStomp="1" Acceleration="2" IdleSpeed="1"/>
  </player>
  <strugglegraphic name="strugglegraphic">
    <data tint="0.5" alpha="0.75"/>
    <array texture="cue" xpos="320" ypos="240" width="32" height="16"/>
  </strugglegraphic>
</descriptors>)";

const u32 kTestHero = Str_Crc32("testhero");
const u32 kRider = Str_Crc32("rider");

class PlayerHeroTest : public herotest::HeroFixture {
 protected:
  // The descriptor types must be registered by the base before the text is added, and a fatal
  // failure there does not stop this method by itself, hence the check.
  void SetUp() override {
    HeroFixture::SetUp();
    if (HasFatalFailure()) return;
    // The size less 1 leaves the terminating zero of the literal out of the parsed text.
    DescMgr::AddXML(kPlayers, (int)sizeof kPlayers - 1, 5);
    DescMgr::Fixup();
  }
  // Supplies testhero as the default record. The base builds the new hero before it deletes the
  // old one, so a second call has two alive for a moment and ends with the old pointer invalid.
  Player* Hero(u32 desc = kTestHero, V_t at = {0, 0, 0}, float angle = 0.0f) {
    return HeroFixture::Hero(desc, at, angle);
  }
};

// Runs construction and destruction three times over, with the pool and the broadphase back at
// their starting counts after each round. Anything a hero left behind would show up there.
TEST_F(PlayerHeroTest, ConstructionFollowsTheRecordAndDestructionGivesEverythingBack) {
  struct Case {
    const char* what;
    u32 desc;
    float angle;
    float usableRadius, hammerRadius;
    s16 mode;
    bool plungers;
  };
  // The rider's record has no listener and no hammerthrow element, so it gets the same 3.0 and 8.0
  // as a hero without a record.
  const Case cases[] = {
      {"on foot", kTestHero, 1.0f, 2.5f, 6.0f, kPlayerModeNormal, false},
      {"riding, with plungers", kRider, -2.5f, 3.0f, 8.0f, kPlayerModeRide, true},
      {"no record: the defaults", 0x1234, 0.5f, 3.0f, 8.0f, kPlayerModeNormal, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Player* p = Hero(c.desc, {2, 0, 3}, c.angle);
    // The angle is recovered from the start matrix. At -2.5 both cosine and sine are negative, so
    // working from their ratio alone would be off by half a turn.
    EXPECT_NEAR(p->mDesiredAngle, c.angle, 1e-5f);
    EXPECT_EQ(p->mMode, c.mode);
    EXPECT_EQ(p->mPushBoxState, -1);
    EXPECT_EQ(p->mAnimControlState, 100);
    EXPECT_EQ(p->mSkipBasisOnce, 1);
    EXPECT_EQ(p->mConstructing, 0);
    EXPECT_EQ(p->mKind, AiSpatialReader::kKindPlayer);
    EXPECT_TRUE(p->IsNomvexType(Player::kTypeCrc));
    // An unknown record is reported but still gives a usable hero, one without a person.
    if (c.desc == 0x1234) {
      EXPECT_TRUE(Said("Player - no \"player\" record 0x00001234"));
      // The defaults name no person: a random pedestrian of an empty set is none.
      EXPECT_EQ(p->mpPersonSim, nullptr);
      // With no person to ask, the position comes from the start matrix.
      EXPECT_EQ(p->GetPosition()->x, 2.0f);
    } else {
      PersonSim* person = p->mpPersonSim;
      ASSERT_NE(person, nullptr);
      EXPECT_EQ(PlayersInPool(), 1);
      // Addresses are compared, not values: the hero hands out the person's own vectors, so they
      // follow its movement without copying.
      EXPECT_EQ(p->GetPosition(), &person->mPos);
      EXPECT_EQ(p->GetVelocity(), &person->mVel);
      EXPECT_EQ(p->GetRadius(), person->GetBallRadius());
      EXPECT_EQ(person->mpPlayerInput, p->mpInput);
      EXPECT_EQ(person->mpVoOwner, p);
      EXPECT_TRUE(person->Is(PSF_ALLOWTURNINGANIMS));
      EXPECT_FALSE(person->Is(PSF_WALLJUMPABLE));
      // The riding hero starts with a turn already requested; on foot the flag is clear.
      EXPECT_EQ(person->Is(PSF_TURNTOREQUESTED), c.mode == kPlayerModeRide);
      EXPECT_EQ(person->mpPlungers[0] != nullptr, c.plungers);
    }
    EXPECT_EQ(p->mapPlungers[0] != nullptr, c.plungers);
    EXPECT_EQ(p->mapPlungers[1] != nullptr, c.plungers);
    if (c.plungers) {
      // One ropetex attribute in the record serves both plungers.
      EXPECT_EQ(p->mapPlungers[0]->mRopeTexture, Str_Crc32("plungerrope"));
      EXPECT_EQ(p->mapPlungers[1]->mRopeTexture, Str_Crc32("plungerrope"));
    }
    // The listeners: radius, mask, in the broadphase at the person.
    const struct {
      TriggerListener* l;
      float radius;
      u32 mask;
    } listeners[] = {{p->mpUsableListener, c.usableRadius, Player::kUsableMask},
                     {p->mpAimListener, 10.0f, Player::kAimMask},
                     {p->mpHammerListener, c.hammerRadius, Player::kHammerMask}};
    // The listeners exist in the case without a person too, so their position is compared with the
    // hero's, whatever it comes from.
    for (const auto& l : listeners) {
      ASSERT_NE(l.l, nullptr);
      EXPECT_EQ(l.l->mRadius, l.radius);
      EXPECT_EQ(l.l->maMasks[0].active, l.mask);
      EXPECT_EQ(l.l->mPos.x, p->GetPosition()->x);
    }
    // Entering is reported through a callback for the usable listener; the aim listener has none.
    EXPECT_EQ(p->mpUsableListener->mpEnter, &Player::ListenerCBEnter);
    EXPECT_EQ(p->mpAimListener->mpEnter, nullptr);
    for (const auto& l : listeners) EXPECT_NE(l.l->mpHandle, nullptr);
    // A speaking hero: its voice slot is keyed by its position.
    AiVoManager::Create();
    // The slot is keyed by the address of the position. After the hero is gone the pointer is just
    // compared with the slots, not followed.
    const V_t* key = p->GetPosition();
    ASSERT_NE(AiVoManager::AddInfo(key, 0), nullptr);
    // Gone: no listener left, the person back in the pool, the voice slot free.
    mPlayer.reset();
    for (const AiVoManager::VOInfo& s : AiVoManager::spInstance->maSlots) EXPECT_NE(s.key, key);
    AiVoManager::Destroy();
    // The base count was taken by the fixture after its floor was added, so equality means the
    // hero's three listeners have left the broadphase.
    EXPECT_EQ(TriggerMgr::scBroadPhaseObjects, mBaseHandles);
    EXPECT_EQ(PlayersInPool(), 0);
    // Clears the console, so that a message of this round cannot satisfy a check in the next.
    Forget();
  }
}

// The block has 104 bytes: seven pairs of words at 0 to 55, seven world words at 60 to 87 and one
// byte per ability from 88 on. Bytes 56 to 59 and 103 are unused and written as zero.
TEST_F(PlayerHeroTest, TheSavedBlockRoundTripsInItsOwnOrder) {
  // No block: nothing enabled, visited or kept.
  Player* p = Hero();
  for (s8 a : p->maAbilities) EXPECT_EQ(a, 0);
  for (u32 w : p->maWorlds) EXPECT_EQ(w, 0u);
  for (auto& pair : p->maPairs) EXPECT_EQ(pair[0] | pair[1], 0u);

  // Byte 93 is the push box, 94 the melee attack.
  u8 block[Player::kPersistSize] = {};
  // Different values in neighbouring bytes make a swapped word or a reversed byte order visible.
  for (int i = 0; i < 56; ++i) block[i] = (u8)(i + 1);
  for (int i = 60; i < 88; ++i) block[i] = (u8)(0x80 + i);
  block[88] = 1;  // jump
  block[93] = 1;  // push box
  block[94] = 0;  // melee attack
  block[102] = 1;  // dodge roll
  // The block must be in the persistence store before the hero is made, since the constructor is
  // what reads it.
  std::memcpy(GameState::GetGamePersistence()->Save(Player::kPersistKey, sizeof block), block, sizeof block);
  p = Hero();
  EXPECT_EQ(p->maAbilities[Player::kPushBox], 1);
  EXPECT_EQ(p->maAbilities[Player::kMeleeAttack], 0);
  EXPECT_EQ(p->maAbilities[Player::kJump], 1);
  EXPECT_EQ(p->maAbilities[Player::kDodgeRoll], 1);
  // Words are stored big-endian: bytes 1, 2, 3, 4 read as 0x01020304. Likewise bytes 52 to 55 hold
  // 53 to 56, which is 0x35363738.
  EXPECT_EQ(p->maPairs[0][0], 0x01020304u);
  EXPECT_EQ(p->maPairs[6][1], 0x35363738u);
  // Byte 60 holds 0x80 + 60 = 0xBC, so the first world word starts there, after the gap.
  EXPECT_EQ(p->maWorlds[0], 0xBCBDBEBFu);
  // Save, load, save: the same 104 bytes.
  p->UpdateGameState();
  // A copy is needed, because the next UpdateGameState writes to the stored block again.
  std::vector<u8> first(Block(), Block() + Player::kPersistSize);
  EXPECT_EQ(std::memcmp(first.data(), block, sizeof block), 0);
  p = Hero();
  p->UpdateGameState();
  EXPECT_EQ(std::memcmp(Block(), first.data(), first.size()), 0);

  // A block too short for the record is refused and leaves the hero fresh.
  GameState::GetGamePersistence()->Flush();
  // 40 bytes of ones would fill the first five pairs if the block were read as far as it goes; the
  // zeros expected below show that nothing of it is taken.
  std::memset(GameState::GetGamePersistence()->Save(Player::kPersistKey, 40), 1, 40);
  Forget();
  p = Hero();
  EXPECT_TRUE(Said("the saved \"player\" block has 40 bytes, not 104"));
  for (s8 a : p->maAbilities) EXPECT_EQ(a, 0);
  for (auto& pair : p->maPairs) EXPECT_EQ(pair[0], 0u);
  // A new block is written whole, the unused bytes cleared.
  GameState::GetGamePersistence()->Flush();
  p->maAbilities[Player::kMeleeAttack] = 1;
  p->UpdateGameState();
  ASSERT_NE(Block(), nullptr);
  // Push box and melee attack are neighbours in the block, so with just one of them set a mix-up
  // of the two bytes would be caught.
  EXPECT_EQ(Block()[93], 0);
  EXPECT_EQ(Block()[94], 1);
  EXPECT_EQ(Block()[56] | Block()[59] | Block()[103], 0);
}

// Enabling an ability brings in the one it needs: double jump sets jump, dodge roll sets crouch.
// Disabling takes away just the named one, so jump stays when double jump goes.
TEST_F(PlayerHeroTest, EnableAbilityFollowsItsRules) {
  struct Case {
    const char* call;
    std::vector<std::pair<int, s8>> before;
    std::vector<std::pair<int, s8>> after;  // the abilities that differ from 0 afterwards
    const char* error;
  };
  using P = Player;
  // Without a second argument the ability is enabled, and a string there counts as true, while a
  // number is a syntax error. The messages are compared with the console text letter by letter,
  // spelling included.
  const Case cases[] = {
      {"player:enableability('doublejump')", {}, {{P::kDoubleJump, 1}, {P::kJump, 1}}, nullptr},
      {"player:enableability('doublejump', false)", {{P::kDoubleJump, 1}, {P::kJump, 1}}, {{P::kJump, 1}}, nullptr},
      {"player:enableability('dodgeroll', true)", {}, {{P::kDodgeRoll, 1}, {P::kCrouch, 1}}, nullptr},
      {"player:enableability('dodgeroll', true)", {{P::kCrouch, 1}}, {{P::kDodgeRoll, 1}, {P::kCrouch, 1}}, nullptr},
      {"player:enableability('dodgeroll')", {}, {{P::kDodgeRoll, 1}, {P::kCrouch, 1}}, nullptr},
      {"player:enableability('pushbox', true)", {}, {{P::kPushBox, 1}}, nullptr},
      {"player:enableability('meleeattack', false)", {{P::kMeleeAttack, 1}}, {}, nullptr},
      {"player:enableability('crouch', 'x')", {}, {{P::kCrouch, 1}}, nullptr},
      {"player:enableability('magic', 1)",
       {},
       {},
       "Error: Syntax is player:enableability(type, true/false) ***\n"},
      {"player:enableability(3)", {}, {}, "Error: Syntax is player:enableability(type, true/false) ***\n"},
      {"player:enableability('fly')", {}, {}, "Error: Ability tpye is not found. ***\n"},
      {"player:enableability()", {}, {}, "Error: Expected 1 or 2 parameters! ***\n"},
      {"player:enableability('jump', true, 1)", {}, {}, "Error: Expected 1 or 2 parameters! ***\n"},
  };
  Player* p = Hero();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    Forget();
    // All cases share one hero, so the abilities are cleared and set afresh before each call.
    std::memset(p->maAbilities, 0, sizeof p->maAbilities);
    for (auto [a, v] : c.before) p->maAbilities[a] = v;
    Run(c.call);
    // Starts from all zeros, so an ability that changes without being listed in after fails the
    // case, and so does any change made by a refused call.
    s8 want[Player::kNumAbilities] = {};
    for (auto [a, v] : c.after) want[a] = v;
    for (int i = 0; i < Player::kNumAbilities; ++i) EXPECT_EQ(p->maAbilities[i], want[i]) << "ability " << i;
    if (c.error) {
      EXPECT_TRUE(Said(c.error)) << mConsole->Text();
    } else {
      EXPECT_FALSE(mConsole->Contains("Error")) << mConsole->Text();
    }
  }
  // The wall jump is mirrored into the person's flag both ways.
  std::memset(p->maAbilities, 0, sizeof p->maAbilities);
  Run("player:enableability('walljump')");
  EXPECT_TRUE(p->mpPersonSim->Is(PSF_WALLJUMPABLE));
  Run("player:enableability('walljump', false)");
  EXPECT_FALSE(p->mpPersonSim->Is(PSF_WALLJUMPABLE));
  Run("player:enableability('walljump', true)");
  EXPECT_TRUE(p->mpPersonSim->Is(PSF_WALLJUMPABLE));

  // Asking: the byte as a boolean; double jump reports its own byte only.
  p->maAbilities[Player::kJump] = 0;
  // Double jump without jump is a state the script call would not make, as it sets both. Writing
  // the bytes directly shows that the query does not combine them.
  p->maAbilities[Player::kDoubleJump] = 1;
  const struct {
    const char* call;
    bool answer;
    const char* error;
  } asks[] = {
      {"r = player:isabilityenabled('doublejump')", true, nullptr},
      {"r = player:isabilityenabled('jump')", false, nullptr},
      {"r = player:isabilityenabled('fly')", false, "Error: Ability tpye is not found. ***\n"},
      {"r = player:isabilityenabled(1)", false, "Error: Syntax is player:isabilityenabled(type) ***\n"},
      {"r = player:isabilityenabled('jump', true)", false, "Error: Expected 1 parameters! ***\n"},
  };
  for (const auto& a : asks) {
    SCOPED_TRACE(a.call);
    Forget();
    Run(a.call);
    const VM::VarType* r = VM::GetVar(Str_Crc32("r"));
    // A call that reports an error still has to leave a readable answer in r, and that answer
    // counts as false.
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(VM::Truth(r), a.answer ? 1 : 0);
    if (a.error) {
      EXPECT_TRUE(Said(a.error)) << mConsole->Text();
    }
  }
}

// The list holds seven worlds in the order of their first visit. A world already listed takes no
// second place, and once the list is full a new one is dropped instead of pushing out an old one.
TEST_F(PlayerHeroTest, VisitedWorldsKeepTheFirstSeven) {
  Player* p = Hero();
  const char* worlds[] = {"w1", "w2", "w3", "w4", "w5", "w6", "w7", "w8"};
  Run("player:addworldvisited('w1')");
  Run("player:addworldvisited('w1')");  // listed already: nothing changes
  // Goes through w1 once more and ends with w8, which finds the seven places taken.
  for (const char* w : worlds) Run(std::string("player:addworldvisited('") + w + "')");
  for (int i = 0; i < Player::kNumWorlds; ++i) EXPECT_EQ(p->maWorlds[i], Str_Crc32(worlds[i])) << i;
  // Each method is also known by its global name.
  VM::VarType* fn = VM::GetTableVar(p->GetNomvexClass(), CrcExact("addworldvisited"));
  ASSERT_NE(fn, nullptr);
  // The function in the class table carries the name of its global form. That need not be the
  // method name with a prefix: playvo is play_voiceover.
  EXPECT_EQ(VM::GetFunction(fn)->func->name, Str_Crc32("player_addworldvisited"));
  fn = VM::GetTableVar(p->GetNomvexClass(), CrcExact("playvo"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(VM::GetFunction(fn)->func->name, Str_Crc32("play_voiceover"));
  Forget();
  Run("player:addworldvisited(7)");
  EXPECT_TRUE(Said("Error: Syntax is player:addworldvisited('world_name') ***\n"));
  // Neither w8 nor the refused number has touched the last place.
  EXPECT_EQ(p->maWorlds[6], Str_Crc32("w7"));
}

TEST_F(PlayerHeroTest, TheOtherMethods) {
  Player* p = Hero(kTestHero, {1, 0, 2}, 0.0f);
  const Mtx_t at = At(0, 0, 0);
  // The scripts find this container by the name platform. It is made by hand here and given back
  // by the Release at the end of the test.
  ComponentContainer* platform = ComponentContainerMgr::CreateContainer(&at, (int)containertest::Name("quiet"), 1,
                                                                        (int)containertest::Name("platform"), 0, nullptr);
  ASSERT_NE(platform, nullptr);
  struct Case {
    const char* call;
    const char* error;
  };
  // attach: unknown objects are reported by their key, wrong flags count as false.
  Forget();
  Run("player:attach('nowhere')");
  EXPECT_TRUE(Said("*** DAttach - Error, Object 'nowhere' not found. If this is a marker, make sure you assigned "
                   "root|marker or other components to it.\n"))
      << mConsole->Text();
  EXPECT_EQ(p->mpPersonSim->mpAttachContainer, nullptr);
  // The three calls run in order on the same hero. The last two complain about a flag but attach
  // all the same, so the state checked after the loop is that of the third.
  const Case attaches[] = {
      {"player:attach(5)", "*** DAttach - Error, syntax is player:attach('object_name') ***\n"},
      {"player:attach('platform', 1)",
       "*** DAttach - Error, syntax is player:attach('object_name', bUseOrientation) ***\n"},
      {"player:attach('platform', true, 'x')",
       "*** DAttach - Error, syntax is player:attach('object_name', bUseOrientation, bUseVelocity) ***\n"},
  };
  for (const Case& c : attaches) {
    SCOPED_TRACE(c.call);
    Forget();
    Run(c.call);
    EXPECT_TRUE(Said(c.error)) << mConsole->Text();
  }
  // The last one attached with orientation and without velocity.
  EXPECT_EQ(p->mpPersonSim->mpAttachContainer, platform);
  EXPECT_TRUE(p->mpPersonSim->Is(PSF_ATTACHROTATE));
  EXPECT_FALSE(p->mpPersonSim->Is(PSF_ATTACHMOVE));
  Run("player:detach()");
  EXPECT_EQ(p->mpPersonSim->mpAttachContainer, nullptr);

  // Switches.
  Run("player:lockmovement() player:togglecrouchlock()");
  // The crouch lock is a toggle, so the same call turns it on here and off again below; movement
  // has a call for each direction.
  EXPECT_EQ(p->mMovementLocked, 1);
  EXPECT_EQ(p->mCrouchLock, 1);
  Run("player:unlockmovement() player:togglecrouchlock()");
  EXPECT_EQ(p->mMovementLocked, 0);
  EXPECT_EQ(p->mCrouchLock, 0);

  // The input callback: a function, nil removes it, anything else is ignored.
  ASSERT_EQ(DScriptMgr::LoadScript("function cb() end", 17, "cb.ds"), 1);
  Run("player:setinputcb(cb)");
  ASSERT_NE(p->mpInputCallback, nullptr);
  // Kept to show that the number passed next leaves the installed callback in place and does not
  // clear it.
  VM::VMObject* cb = p->mpInputCallback;
  Run("player:setinputcb(3)");
  EXPECT_EQ(p->mpInputCallback, cb);
  Run("player:setinputcb(nil)");
  EXPECT_EQ(p->mpInputCallback, nullptr);

  // Position, person, mission vehicle.
  Run("pos = player:position() who = player:person() car = player:missionvehicle()");
  const VM::VarType* pos = VM::GetVar(Str_Crc32("pos"));
  ASSERT_NE(pos, nullptr);
  EXPECT_EQ(pos->type, VM::TYPE_TABLE);
  const VM::VarType* who = VM::GetVar(Str_Crc32("who"));
  ASSERT_NE(who, nullptr);
  // The script gets the hero's own person, not a new object for it.
  EXPECT_EQ(NomvexObject::GetThis(who, PersonSim::kTypeCrc), p->mpPersonSim);
  const VM::VarType* car = VM::GetVar(Str_Crc32("car"));
  // A global that was never made and one that holds nil both mean that there is no vehicle.
  EXPECT_TRUE(!car || car->type == VM::TYPE_NIL);

  // Voice lines go to the voice manager at the hero's position; a callback must be a function.
  // (the sound answered is not on this disc: the hero gets a slot and no emitter).
  p->mpPersonSim->mpVoTable = aitest::MakeVoLookup();
  aitest::VoAnswer() = Str_Crc32("vo_not_on_disc");
  Forget();
  // The 3 is no valid callback. The error is reported, yet the line is still asked for, as the
  // counts below show.
  Run("player:playvo('hello', 3)");
  EXPECT_TRUE(Said("ERROR - The completion callback must be a function which takes no arguments"));
  ASSERT_EQ(aitest::VoAsked().size(), 1u);
  EXPECT_EQ(aitest::VoAsked()[0].line, Str_Crc32("hello"));
  EXPECT_EQ(aitest::VoAsked()[0].table, p->GetNomvexTable());
  EXPECT_EQ(AiVoManager::spInstance->maSlots[0].key, p->GetPosition());
  // Queueing asks for the line at once, so the second request is recorded even though the flush
  // then empties the queue.
  Run("player:queuevo('later') player:flushvo()");
  ASSERT_EQ(aitest::VoAsked().size(), 2u);
  EXPECT_EQ(aitest::VoAsked()[1].line, Str_Crc32("later"));
  EXPECT_EQ(AiVoManager::spInstance->maSlots[0].queued, 0u);
  EXPECT_FALSE(AiVoManager::IsVoPlaying(p->GetPosition()));

  // No animation control can be used until the component installs its calls; one that is no
  // animation control is refused by its type.
  Forget();
  VM::VarType t = Table(platform);
  VM::SetVar(Str_Crc32("platformobj"), &t);
  Run("player:useanimationcontrol(platformobj)");
  // The refusal must leave no half-done switch: mode and control pointer are as before.
  EXPECT_EQ(p->mMode, kPlayerModeNormal);
  EXPECT_EQ(p->mpAnimControl, nullptr);
  platform->Release();
}

TEST_F(PlayerHeroTest, TheStruggleSequenceRewardsSteadyInput) {
  // The two choices always differ.
  for (u32 seed = 1; seed < 40; ++seed) {
    // Fixed seeds make the 39 draws repeatable, and the seed in the message tells which one
    // failed.
    QornRand_Seed(seed);
    // Zeroed first, so the result of -1 can only have been set by Reset.
    Player::StruggleSequence s = {};
    s.Reset();
    EXPECT_NE(s.choice[0], s.choice[1]) << seed;
    EXPECT_EQ(s.result, -1);
    EXPECT_EQ(s.step, 0);
  }
  Player* p = Hero();
  // The graphic is found through the strugglegraphic record in the descriptors above; a tint of
  // 0.5 shows that its data was read.
  ASSERT_NE(p->mStruggleSequence.graphic, nullptr);
  EXPECT_EQ((float)p->mStruggleSequence.graphic->tint, 0.5f);
  EXPECT_EQ(gFinishingMoveButtons[0], &CheckStruggle1);
  EXPECT_EQ(gFinishingMoveButtons[1], &CheckStruggle2);

  // Answering the asked check every 0.2 s keeps the result at 1; a pause of 0.35 s drops it
  // to 0 until the next correct input.
  struct Case {
    const char* what;
    float gap;  // seconds between correct inputs
    int resultBeforeNext;
  };
  // Between them, 0.2 s and 0.35 s bracket the time for which a correct input keeps counting.
  const Case cases[] = {{"every 0.2 s", 0.2f, 1}, {"a 0.35 s pause", 0.35f, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Player::StruggleSequence& s = p->mStruggleSequence;
    s.Reset();
    PlayerInput in;
    float since = 0.0f;
    int answered = 0;
    for (int frame = 0; frame < 120; ++frame) {
      since += kStep;
      // The small allowance absorbs the rounding of the summed steps, so an answer does not slip
      // by a frame.
      const bool answer = since >= c.gap - 1e-4f;
      // The step selects which of the two choices is asked now. Choice 0 is answered with
      // mStruggleRemote and choice 1 with mStruggleNunchuk.
      const int asked = s.choice[s.step];
      in.mStruggleRemote = answer && asked == 0;
      in.mStruggleNunchuk = answer && asked == 1;
      // The first answer is left out, because before it the result is still the -1 from Reset and
      // not the effect of a gap.
      if (answer && answered > 0) {
        // Looked at before Update takes the new input, so it shows what the pause alone has done
        // to the result.
        EXPECT_EQ(s.result, c.resultBeforeNext) << "frame " << frame;
      }
      s.Update(&in, kStep);
      if (answer) {
        EXPECT_EQ(s.result, 1);
        since = 0.0f;
        ++answered;
      }
    }
    // Guards against a loop in which hardly any answers fell due and the checks above did not run.
    EXPECT_GT(answered, 3);
    // The wrong check answers nothing.
    const int asked = s.choice[s.step];
    // Feeds the check that is not asked, with the other one off.
    in.mStruggleRemote = asked == 1;
    in.mStruggleNunchuk = asked == 0;
    const int step = s.step;
    for (int i = 0; i < 30; ++i) s.Update(&in, kStep);
    EXPECT_EQ(s.step, step);
    // Wrong input does not hold the result up either: it runs out as it would with no input at
    // all.
    EXPECT_EQ(s.result, 0);
  }
}

TEST_F(PlayerHeroTest, BeamCutScenesAndVehicles) {
  Player* p = Hero();
  // Lets the person settle on the floor before it is moved. Physics goes first in each step, then
  // the persons.
  for (int i = 0; i < 30; ++i) {
    HavokPhysics::Update(kStep);
    PersonSimMgr::Update(kStep);
  }
  // Beamed onto the floor: it stands there, facing the angle, and the facing is held.
  p->mMode = kPlayerModePushBox;
  const V_t there = {6, 0, -4};
  p->Beam(&there, 1.25f);
  // Beaming ends the push box mode set just above, so the hero does not arrive still tied to
  // something it left behind.
  EXPECT_EQ(p->mMode, kPlayerModeNormal);
  EXPECT_EQ(p->mDesiredAngle, 1.25f);
  EXPECT_EQ(p->mFacingHold, 1);
  // The position is checked after more steps, which shows that the hero stays where it was put and
  // neither sinks nor slides.
  for (int i = 0; i < 30; ++i) {
    HavokPhysics::Update(kStep);
    PersonSimMgr::Update(kStep);
  }
  EXPECT_NEAR(p->GetPosition()->x, 6.0f, 0.05f);
  EXPECT_NEAR(p->GetPosition()->y, 0.0f, 0.05f);
  EXPECT_NEAR(p->GetPosition()->z, -4.0f, 0.05f);
  // Cut-scenes keep the person drawn; placing is a beam.
  const V_t stage = {2, 0, 2};
  p->EnterCutsceneMode(&stage, 0.5f, 1);
  EXPECT_TRUE(p->mpPersonSim->Is(PSF_NEVERCULL));
  EXPECT_EQ(p->mDesiredAngle, 0.5f);
  // Without a position nothing is placed: the angle 0.0 passed along is ignored and the facing
  // stays at 0.5.
  p->ExitCutsceneMode(nullptr, 0.0f, 0);
  EXPECT_FALSE(p->mpPersonSim->Is(PSF_NEVERCULL));
  EXPECT_EQ(p->mDesiredAngle, 0.5f);

  // A vehicle: the player drives it with its input until it goes.
  Forget();
  // No vehicle is an error that is reported and answered with 0, and the hero can still get into a
  // real one afterwards.
  EXPECT_EQ(p->GetIntoVehicle(nullptr), 0);
  EXPECT_TRUE(Said("Player::GetIntoVehicle - no vehicle"));
  TestVehicle car;
  Corvanth::Math::Identity(&car.mMtx);
  // Element 12 is the x of the position row, so the car stands 4 units along x.
  car.mMtx.m[12] = 4;
  car.mVel = {3, 0, 0};
  ASSERT_EQ(p->GetIntoVehicle(&car), 1);
  EXPECT_EQ(p->mMode, kPlayerModeVehicle);
  EXPECT_EQ(p->mpVehicle, &car);
  // The car's own driver is switched off while the player's input steers it.
  EXPECT_EQ(car.mAiControl, 0);
  EXPECT_EQ(car.mpPlayerInput, p->mpInput);
  EXPECT_EQ(car.mRefCount, 2);  // the person's and the player's
  // In a vehicle the velocity reported is the vehicle's own vector, compared by address; the
  // person's is not used.
  EXPECT_EQ(p->GetVel(), &car.mVel);
  // Destroying the hero while it drives must undo the whole entry: control goes back to the AI,
  // the input pointer is cleared before it can dangle, and both references are dropped. The car is
  // a local, so this has to happen before the test returns.
  mPlayer.reset();
  EXPECT_EQ(car.mAiControl, 1);
  EXPECT_EQ(car.mpPlayerInput, nullptr);
  EXPECT_EQ(car.mRefCount, 0);
  EXPECT_EQ(PlayersInPool(), 0);
}

}  // namespace
