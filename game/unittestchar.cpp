/*
 * Runs an interactive character viewer as a small state machine. Create builds the camera, the
 * empty lists and the managers, and the mStep value then lets Update queue the level, wait for it,
 * queue the files its record names, wait again and fill the lists of characters, animations and
 * blend masks. Only after that does Update read the keys, which change the selection and restart
 * the animation, and advance the shown character. Render hands RenderCB to the render manager for
 * the 3D part and prints the text itself. The script functions are static and reach the viewer
 * through globals, so their settings outlive a Destroy and a later Create.
 */
#include "game/unittestchar.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "anim/animmtx.h"
#include "anim/animtable.h"
#include "anim/character.h"
#include "anim/characterdesc.h"
#include "anim/cs_skelanim.h"
#include "anim/skelanimcache.h"
#include "core/dynarray.h"
#include "core/input.h"
#include "core/qornsys_wii.h"
#include "core/reversecrc32mgr.h"
#include "physics/havokphysics.h"
#include "physics/triggermgr.h"
#include "platform/gx/gx.h"
#include "platform/os/os.h"
#include "platform/pad/kbd.h"
#include "render/camera.h"
#include "render/cameractrl.h"
#include "render/gl.h"
#include "render/gltextmgr.h"
#include "render/rendermgr.h"
#include "resources/db.h"
#include "resources/descmgr.h"
#include "resources/streammgr.h"
#include "script/dscriptmgr.h"
#include "script/nomvexconsole.h"
#include "script/vm.h"

using Corvanth::Math::Identity;

UTChar gtheUTChar;

namespace {

constexpr u32 kCharBin = 9;
constexpr u32 kLightDirection = 3, kLightColour = 1;
constexpr u8 kKeyConsole = 96;  // the key left of 1
constexpr u8 kKeyLeft = KBD_LEFT, kKeyRight = KBD_RIGHT;
constexpr int kNumGunTypes = 3, kMaxGuns = 2;
// The skeletal animations' stream type and the data sets' section of them.
constexpr unsigned kStreamSkelAnims = 7;
constexpr int kSectionSkelAnims = 13;

const char* const kLevelFiles[] = {"data/levels/t_char", "data/a_plyr", "data/scripts/t_char.ddf"};
const struct {
  unsigned type;
  const char* name;
  int priority;
} kStreamFiles[] = {{1, "data/levels/t_char_m", 100},
                    {2, "data/levels/t_char_d", 100},
                    {3, "data/levels/t_char_t", 100},
                    {kStreamSkelAnims, "data/a_strm_s", 200}};

// The 200 stands, built once in their order.
struct Positions {
  // The rows must fill this exactly: 10 + 10 + 5 + 5 + 5 + 5 = 40 stands in the two front rows,
  // then 8 rows of 20 from z 6 to z -8 make 160, together 200. A changed row needs a changed
  // kUTCharPositions, because v[n++] has no bound check.
  V_t v[kUTCharPositions];
  Positions() {
    int n = 0;
    auto row = [&](float z, int from, int to) {
      // Columns are one unit apart and centred on x 0: column 0 is at -9.5, column 19 at 9.5. The
      // first stand is column 5 of the first row, so it lies at (-4.5, 0, 10).
      for (int c = from; c < to; ++c) v[n++] = V_t{-9.5f + (float)c, 0.0f, z};
    };
    row(10.0f, 5, 15);
    row(8.0f, 5, 15);
    row(10.0f, 0, 5);
    row(10.0f, 15, 20);
    row(8.0f, 0, 5);
    row(8.0f, 15, 20);
    for (float z = 6.0f; z >= -8.0f; z -= 2.0f) {
      row(z, 0, 10);
      row(z, 10, 20);
    }
  }
};
const Positions kPositions;

// Console lines of the viewer's script functions: to the host console and the script console.
void Say(const char* text) {
  OSReport("%s", text);
  NomvexConsole::Print(text);
}

// Returns either the name held by the reverse CRC manager or the caller's buffer with eight hex
// digits, so the buffer has to live as long as the result is used. It needs at least 9 bytes to
// hold all the digits.
const char* NameOf(u32 crc, char* buffer, size_t size) {
  if (const char* name = Corvanth::ReverseCrc32Mgr::Instance()->Find(Corvanth::Crc32::FromValue(crc))) return name;
  std::snprintf(buffer, size, "%08x", crc);
  return buffer;
}

// With no keyboard every key counts as not pressed, so callers may pass Sys_Keyboard unchecked.
bool Pressed(const Keyboard* kb, u8 key) { return kb && (kb->keys[key] & KBD_KEY_PRESSED); }

// The name CRC of a loaded record, or 0.
u32 RecordCrc(const void* data) {
  struct Find {
    const void* data;
    u32 crc;
  } find = {data, 0};
  DescMgr::ForEachRecord(
      [](const DescMgr::DescRecord* r, void* user) {
        Find* f = static_cast<Find*>(user);
        if (r->data == f->data && !f->crc) f->crc = r->nameCrc;
      },
      &find);
  return find.crc;
}

// Brings an index into 0 to n - 1 from either side. C++'s remainder keeps the sign of v, hence the
// added n: Wrap(-1, 5) gives -1, then 4, then 4. An empty list gives 0, so callers must still
// check the count before they index with the result.
int Wrap(int v, int n) { return n > 0 ? ((v % n) + n) % n : 0; }

// The count is compared first, so the loop reads only stack slots that hold arguments of this
// call.
bool AllNumbers(int nargs, int count) {
  if (nargs != count) return false;
  for (int i = 0; i < count; ++i)
    if (VM::mpStack[i].type != VM::TYPE_NUMBER) return false;
  return true;
}

// Gets the viewer through the user pointer, as a plain callback has no object. Entries beyond
// kMaxAnims are dropped silently.
int CollectDataSetAnim(void* record, unsigned, unsigned crc, void* user) {
  UTChar* v = static_cast<UTChar*>(user);
  if (v->mNumAnims < UTChar::kMaxAnims) v->mpAnims[v->mNumAnims++] = {static_cast<SkelAnim*>(record), (u32)crc};
  return 0;
}

// Skips a CRC that is already listed. As the data sets are collected first, an animation that is
// both resident and streamed keeps its resident entry, whose SkelAnim gives the name and the bone
// count.
int CollectStreamedAnim(void*, u32 key, u32, void* user) {
  UTChar* v = static_cast<UTChar*>(user);
  for (int i = 0; i < v->mNumAnims; ++i)
    if (v->mpAnims[i].crc == key) return 0;
  if (v->mNumAnims < UTChar::kMaxAnims) v->mpAnims[v->mNumAnims++] = {nullptr, key};
  return 0;
}

// The text is both the sort key and what Render prints, so the list on screen follows the sorted
// order. A streamed entry has no SkelAnim to ask and takes its name from the CRC, or the hex
// digits when the CRC is unknown.
void SortName(const UTChar::AnimEntry* e, char* out, size_t size) {
  if (e->anim) {
    std::snprintf(out, size, "%.63s", SkelAnim_Name(e->anim));
    return;
  }
  char hex[16];
  std::snprintf(out, size, "%s", NameOf(e->crc, hex, sizeof hex));
}

}  // namespace

const V_t* const gaPositions = kPositions.v;
// Red, green and blue from 0 to 1. Render reads them every frame, so a change by bgcolor shows at
// the next one.
f32 gClearColor[3] = {0.5f, 0.5f, 0.5f};
// The directions have a length of about 1, and the keys '1' to '3' store normalised ones too.
// RenderCB also uses them as the offsets of the drawn light lines.
UTCharLight gaLights[3] = {
    {{0.0f, 0.707f, 0.707f}, {1.0f, 1.0f, 1.0f}},
    {{0.577f, 0.577f, -0.577f}, {1.0f, 1.0f, 1.0f}},
    {{-0.577f, 0.577f, -0.577f}, {1.0f, 1.0f, 1.0f}},
};

// ---- The record ---------------------------------------------------------------------------------

namespace {

// The length must match the size of CharUnitTestDesc::File::name, and the offset 0 is relative to
// one File, not to the whole record.
DescriptorEntry FileName() {
  DescriptorEntry e = DescEntry(kDescString, 0, "name");
  e.length = 64;
  return e;
}

// The list entry gives the start of the array, the size of one element, the limit of 10 and the
// place of the count; the entry after it describes the field inside an element.
// CharUnitTest_Register passes the number of entries, 2, by hand, so it has to change together
// with this table.
const DescriptorEntry aCharUnitTestDescriptor[] = {
    DescListEntry("file", offsetof(CharUnitTestDesc, files), sizeof(CharUnitTestDesc::File), 10,
                  offsetof(CharUnitTestDesc, numFiles)),
    FileName(),
};

}  // namespace

void CharUnitTest_Register() {
  DescMgr::RegisterType((int)kCharUnitTestType, "charunittest", nullptr, nullptr, (int)sizeof(CharUnitTestDesc),
                        aCharUnitTestDescriptor, 2, nullptr);
}

// ---- Life ---------------------------------------------------------------------------------------

UTChar::UTChar() : UnittestRoot("Character Unittest") {}

// Loads nothing itself: setting mStep to kQueueLevel makes the next Update start the loading. The
// three lists and the camera may be null after a failed allocation, which is why the other methods
// test them before use.
UnittestRoot* UTChar::Create() {
  mpChars = DynArray_New(sizeof(CharEntry));
  mpMasks = DynArray_New(sizeof(const CharacterBlendMaskDesc*));
  mpAnims = new (std::nothrow) AnimEntry[kMaxAnims];
  mNumAnims = mCurAnim = mCurChar = 0;
  // -1 stands for no mask, so index 0 remains a valid mask.
  mCurMask = -1;
  mpCam = Cam_New(0.0f, 1.0f, 0.0f);
  if (mpCam) {
    mpCam->distance = 8.0f;
    mpCam->fromVertical = 1.2566f;
    mpCam->nearZ = 0.01f;
    mpCamCtrl = CamCtrl_New(mpCam, Sys_Mouse);
    if (mpCamCtrl) CamCtrl_SetType(mpCamCtrl, kCamCtrlMouse);
  }
  AnimTableMgr::Create();
  NomvexConsole::Create(kConsoleBuild);
  AddScriptFunctions();
  HavokPhysics::Init();
  TriggerMgr::Create((int)0xF8000000, 0x1FFFF, nullptr, nullptr);
  Identity(&mWorld);
  mMode = kAllAnims;
  mMove = mWeaponType = mWeaponAction = mMood = 0;
  mStep = kQueueLevel;
  return this;
}

// Takes down in dependency order: the characters go first, while the animation tables, the physics
// and the loaded data they were made with still exist, and the file group is flushed only near the
// end.
void UTChar::Destroy() {
  if (mpCamCtrl) CamCtrl_Delete(mpCamCtrl);
  mpCamCtrl = nullptr;
  if (mpCam) Cam_Delete(mpCam);
  mpCam = nullptr;
  delete mpCharacter;
  delete mpCape;
  mpCharacter = mpCape = nullptr;
  mNumBones = 0;
  if (mpChars) DynArray_Delete(mpChars);
  if (mpMasks) DynArray_Delete(mpMasks);
  mpChars = mpMasks = nullptr;
  delete[] mpAnims;
  mpAnims = nullptr;
  mNumAnims = 0;
  // The cache is created in the same Update step that sets kRunning. Leaving the viewer while it
  // still loads must therefore not destroy it.
  if (mStep == kRunning) SkelAnimCache::Destroy();
  TriggerMgr::Destroy();
  HavokPhysics::Quit();
  NomvexConsole::Destroy();
  AnimTableMgr::Destroy();
  DB_Flush(kGroup);
  // Render sets its own clear colour every frame; black is put back here for whatever is shown
  // next.
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  // With kIdle, Update falls into its default case and does no loading or key handling until
  // Create is called again.
  mStep = kIdle;
}

// ---- Lists --------------------------------------------------------------------------------------

void UTChar::AddAll() {
  if (!mpChars) return;
  DynArray_Empty(mpChars);
  // The count sizes the temporary array, so the search below has room for every record of the
  // type.
  const int total = DescMgr::CountByType((int)kCharacterDescType);
  if (total <= 0) return;
  void** found = new (std::nothrow) void*[total];
  if (!found) return;
  const int n = DescMgr::FindAllByType((int)kCharacterDescType, found, total);
  const u32 cape = Str_Crc32(kCape);
  for (int i = 0; i < n; ++i) {
    const CharacterDesc* desc = static_cast<const CharacterDesc*>(found[i]);
    // Compares addresses, so only the one record found under the cape's CRC is left out. When no
    // such record is loaded, nothing is skipped.
    if (DescMgr::FindID(cape, (int)kCharacterDescType) == desc) continue;  // shown only with its owner
    const int count = DynArray_NumElements(mpChars);
    // Also guards the read of gaPositions[count] below: the table has 200 stands, so count may be
    // at most 199 there. Raising kMaxCharacters alone would read past its end. The break still
    // reaches the delete[] after the loop.
    if (count >= kMaxCharacters) {
      OSReport("*** Too many characters.\n");
      break;
    }
    const CharEntry e = {desc, gaPositions[count]};
    DynArray_Add(mpChars, &e);
  }
  delete[] found;
}

// The record's name is a fixed array that may fill all its bytes without a terminator, so it is
// copied and one is added. The copy is a single static buffer: the next call overwrites it.
const char* UTChar::CharacterName() const {
  const CharEntry* e = mpChars ? static_cast<const CharEntry*>(DynArray_Element(mpChars, mCurChar)) : nullptr;
  if (!e) return "";
  static char name[sizeof e->desc->name + 1];
  std::memcpy(name, e->desc->name, sizeof e->desc->name);
  name[sizeof e->desc->name] = 0;
  return name;
}

// Rebuilds everything that belongs to the selection. The old characters are deleted before the
// table manager is destroyed and created anew, so none outlives the tables it was built with. With
// an empty list the method stops there and leaves no character.
void UTChar::SwitchCharacters() {
  delete mpCharacter;
  delete mpCape;
  mpCharacter = mpCape = nullptr;
  mNumBones = 0;
  AnimTableMgr::Destroy();
  AnimTableMgr::Create();
  const int count = mpChars ? DynArray_NumElements(mpChars) : 0;
  if (count == 0) return;
  // Callers may hand in any index; it is brought into the list before it is used.
  mCurChar = Wrap(mCurChar, count);
  const CharEntry* e = static_cast<const CharEntry*>(DynArray_Element(mpChars, mCurChar));
  mpCharacter = new (std::nothrow) Character(e->desc, (int)(u32)e->desc->defaultAnimTable, kSkeleton, nullptr,
                                             nullptr, -1);
  if (!mpCharacter) {
    OSReport("*** Character creation failed.\n");
    return;
  }
  mpCharacter->Loaded();
  // Counts the bones of level 0 whatever level is shown. RenderCB compares this number with the
  // animation's to decide on the red X, and it stays 0 while there is no skeleton.
  if (const BoneArray* skel = mpCharacter->GetLevel(0).skeleton) mNumBones = (int)BoneArray_NumBones(skel);
  // The shown character takes the first stand; the camera looks at it.
  const V_t at = gaPositions[0];
  Identity(&mWorld);
  // Elements 12 to 14 hold the translation; Update and Render read the character's position back
  // from them. The camera looks one unit above it, so a stand at (-4.5, 0, 10) gives the point
  // (-4.5, 1, 10).
  mWorld.m[12] = at.x, mWorld.m[13] = at.y, mWorld.m[14] = at.z;
  if (mpCam) mpCam->look = {at.x, at.y + 1.0f, at.z};
  // The cape is a character of its own and is made only when its owner's record is the one
  // selected. If its record is missing, the owner is shown without it.
  if (DescMgr::FindName(kCapeOwner, (int)kCharacterDescType) == e->desc) {
    if (const CharacterDesc* cape = static_cast<const CharacterDesc*>(DescMgr::FindName(kCape, (int)kCharacterDescType))) {
      mpCape = new (std::nothrow) Character(cape, (int)(u32)cape->defaultAnimTable, kSkeleton, nullptr, nullptr, -1);
      if (mpCape)
        mpCape->Loaded();
      else
        OSReport("*** Character creation failed.\n");
    }
  }
  mCurAnim = Wrap(mCurAnim, mNumAnims);
}

// Orders by name, then by CRC, because qsort promises no order for equal elements. The CRCs are
// compared rather than subtracted: the difference of two unsigned 32-bit values can't be told as a
// signed int, for example 0xFFFFFFFF - 1 would turn negative.
int UTChar::AnimSortCB(const void* a, const void* b) {
  char na[72], nb[72];
  SortName(static_cast<const AnimEntry*>(a), na, sizeof na);
  SortName(static_cast<const AnimEntry*>(b), nb, sizeof nb);
  const int c = std::strcmp(na, nb);
  if (c) return c;
  const u32 ca = static_cast<const AnimEntry*>(a)->crc, cb = static_cast<const AnimEntry*>(b)->crc;
  return ca < cb ? -1 : ca > cb ? 1 : 0;
}

// The count is cleared first because both callbacks append to it. Data sets must come before
// streams, since only the stream callback looks for duplicates. If the array could not be
// allocated the count stays 0, which keeps the other methods from indexing it.
void UTChar::CollectAnims() {
  mNumAnims = 0;
  if (!mpAnims) return;
  DB_Callback(kSectionSkelAnims, CollectDataSetAnim, this);
  StreamMgr::Call(kStreamSkelAnims, CollectStreamedAnim, this);
  std::qsort(mpAnims, (size_t)mNumAnims, sizeof(AnimEntry), AnimSortCB);
  mCurAnim = 0;
}

void UTChar::CollectMasks() {
  if (!mpMasks) return;
  DynArray_Empty(mpMasks);
  // At most 64 masks are taken. The list holds pointers to the records, so the address of each
  // pointer is what gets added.
  void* found[64];
  const int n = DescMgr::FindAllByType((int)kCharacterBlendMaskType, found, 64);
  for (int i = 0; i < n; ++i) DynArray_Add(mpMasks, &found[i]);
  mCurMask = -1;
}

// Works on squares to spare the caller a square root. With the default ranges 7.5, 20 and 40, a
// distance of 8 arrives as 64, which is not below 56.25 but is below 400, so the result is 1. A
// distance equal to a range belongs to the next level. The ranges should rise: with 20, 10, 40
// level 1 would never be chosen.
int UTChar::AutoLod(float distanceSquared) const {
  for (int i = 0; i < 3; ++i)
    if (distanceSquared < maLodRange[i] * maLodRange[i]) return i;
  return 3;
}

// ---- Frames -------------------------------------------------------------------------------------

void UTChar::Update(float dt) {
  // The console and the camera are updated in every step, so both also work during loading.
  NomvexConsole::Update(dt);
  if (mpCamCtrl) CamCtrl_Update(mpCamCtrl, dt);
  const Keyboard* kb = Sys_Keyboard;
  // Stays outside HandleKeys, which is not called while the console is on; inside it the key could
  // open the console but not close it.
  if (Pressed(kb, kKeyConsole)) NomvexConsole::Show(!NomvexConsole::IsOn());

  switch (mStep) {
    case kQueueLevel:
      for (const char* f : kLevelFiles) DB_QFile(kGroup, f, nullptr, nullptr);
      for (const auto& s : kStreamFiles) StreamMgr::AddStreamFile(s.type, s.name, s.priority);
      StreamMgr::SortStreamFiles();
      mStep = kWaitLevel;
      return;
    case kWaitLevel: {
      // Both the queued files and the streams must be ready, because the record looked up next
      // comes from the loaded data.
      if (DB_Pending() || !StreamMgr::isReady()) return;
      const CharUnitTestDesc* d =
          static_cast<const CharUnitTestDesc*>(DescMgr::FindName("charunittest", (int)kCharUnitTestType));
      if (!d) OSReport("UTChar: no \"charunittest\" record, only the loaded characters are shown\n");
      const int n = d ? (int)d->numFiles : 0;
      // The count comes from the file, so it is also limited to the ten entries the record has
      // room for. A missing record leaves n at 0 and the viewer goes on with what is loaded.
      for (int i = 0; i < n && i < 10; ++i) {
        // One byte more than the field, so that a name using all 64 characters still ends in a
        // zero.
        char name[sizeof d->files[i].name + 1];
        std::memcpy(name, d->files[i].name, sizeof d->files[i].name);
        name[sizeof d->files[i].name] = 0;
        if (name[0]) DB_QFile(kGroup, name, nullptr, nullptr);
      }
      mStep = kWaitFiles;
      return;
    }
    case kWaitFiles:
      if (DB_Pending()) return;
      // The order matters: the records are fixed up before the lists gather them, and the lists
      // must exist before SwitchCharacters picks from them. mStep changes last, so keys and
      // character updates begin with the next call.
      DescMgr::Fixup();
      SkelAnimCache::Create();
      AddAll();
      CollectAnims();
      CollectMasks();
      mCurChar = 0;
      SwitchCharacters();
      mStep = kRunning;
      return;
    case kRunning:
      break;
    default:
      return;
  }

  if (!NomvexConsole::IsOn()) HandleKeys();
  if (mpCharacter) {
    mpCharacter->Loaded();
    if (mpCharacter->IsLoaded()) {
      mpCharacter->SetUp();
      mpCharacter->AllocVertexBuffer();
      if (mAutoLod && mpCam) {
        const V_t p = {mWorld.m[12], mWorld.m[13], mWorld.m[14]};
        // From the character's origin to the camera's eye. Only the squared length is needed, as
        // AutoLod compares squares.
        const V_t d = {mpCam->eye.x - p.x, mpCam->eye.y - p.y, mpCam->eye.z - p.z};
        mLod = AutoLod(d.x * d.x + d.y * d.y + d.z * d.z);
      }
      mpCharacter->SetLod(mLod);
      mpCharacter->SetAlpha(mTransparent ? 0.5f : 1.0f);
      mpCharacter->Update(&mWorld, dt, 0.0f, 0);
    }
  }
  if (mpCape) {
    mpCape->Loaded();
    if (mpCape->IsLoaded() && mpCharacter) {
      // The cape hangs on the first marker of the level the character shows now, which is why this
      // block follows the SetLod above. Without markers it takes the character's own matrix.
      Mtx_t capeWorld = mWorld;
      const Character::Level& L = mpCharacter->GetLevel(mpCharacter->GetLod());
      if (L.markerMtx && L.skeleton && BoneArray_NumMarkers(L.skeleton) > 0)
        Anim_MtxMul(&capeWorld, &L.markerMtx[0], &mWorld);
      mpCape->SetUp();
      mpCape->AllocVertexBuffer();
      mpCape->SetAlpha(mTransparent ? 0.5f : 1.0f);
      mpCape->Update(&capeWorld, dt, 0.0f, 0);
    }
  }
}

void UTChar::HandleKeys() {
  const Keyboard* kb = Sys_Keyboard;
  if (!kb) return;
  const int chars = mpChars ? DynArray_NumElements(mpChars) : 0;
  // Gathers whether any key changed what should play, so that PlayAnim is called at most once, at
  // the end, with the final selection.
  bool play = false;
  if (Pressed(kb, ' ')) {
    mMode = mMode == kAllAnims ? kAnimTable : kAllAnims;
    play = true;
  }
  if (Pressed(kb, '.') || Pressed(kb, ',')) {
    mCurChar = Wrap(mCurChar + (Pressed(kb, '.') ? 1 : -1), chars);
    SwitchCharacters();
    play = true;
  }
  // Down counts up because the list is read downwards. If both keys are pressed in one frame, down
  // wins.
  const int up = Pressed(kb, KBD_DOWN) ? 1 : Pressed(kb, KBD_UP) ? -1 : 0;
  const int side = Pressed(kb, kKeyRight) ? 1 : Pressed(kb, kKeyLeft) ? -1 : 0;
  if (mMode == kAllAnims) {
    if (up || side) {
      // Left and right jump ten entries and wrap: with 25 animations, right from 20 gives 30,
      // which becomes 5.
      mCurAnim = Wrap(mCurAnim + up + 10 * side, mNumAnims);
      play = true;
    }
    if (Pressed(kb, 'm')) {
      const int masks = mpMasks ? DynArray_NumElements(mpMasks) : 0;
      // Steps through "no mask" as well: with two masks the order is -1, 0, 1, -1. With none it
      // stays at -1.
      mCurMask = mCurMask + 1 >= masks ? -1 : mCurMask + 1;
      play = true;
    }
  } else {
    if (up) mMove = Wrap(mMove + up, kAnimNumMoves);
    if (side) mWeaponType = Wrap(mWeaponType + side, kAnimNumWeaponTypes);
    if (Pressed(kb, ']') || Pressed(kb, '[')) mWeaponAction = Wrap(mWeaponAction + (Pressed(kb, ']') ? 1 : -1), kAnimNumWeaponActions);
    if (Pressed(kb, '\'') || Pressed(kb, ';')) mMood = Wrap(mMood + (Pressed(kb, '\'') ? 1 : -1), kAnimNumMoods);
    play = play || up || side || Pressed(kb, ']') || Pressed(kb, '[') || Pressed(kb, '\'') || Pressed(kb, ';');
  }
  if (Pressed(kb, 't')) mTransparent = !mTransparent;
  if (Pressed(kb, 'l')) {
    // Automatic choice has to go off, or Update would overwrite the chosen level in the same
    // frame.
    mAutoLod = false;
    mLod = Wrap(mLod + 1, Character::kLevels);
  }
  if (Pressed(kb, 'a')) mAutoLod = !mAutoLod;
  if (Pressed(kb, 'g')) mGun = Wrap(mGun + 1, kNumGunTypes);
  if (Pressed(kb, 'n')) mNumGuns = Wrap(mNumGuns + 1, kMaxGuns + 1);
  if (Pressed(kb, 'w')) mWireframe = !mWireframe;
  if (Pressed(kb, 'v')) mRendering = !mRendering;
  if (Pressed(kb, 'h')) mHelp = !mHelp;
  for (int i = 0; i < 3; ++i)
    if (Pressed(kb, (u8)('1' + i)) && mpCam) {
      // From the point looked at towards the eye, scaled to length 1. If the two coincide there is
      // no direction and the light keeps its old one.
      V_t d = {mpCam->eye.x - mpCam->look.x, mpCam->eye.y - mpCam->look.y, mpCam->eye.z - mpCam->look.z};
      const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
      if (len > 0.0f) gaLights[i].dir = {d.x / len, d.y / len, d.z / len};
    }
  if (!play || !mpCharacter) return;
  if (mMode == kAllAnims) {
    if (mNumAnims == 0) return;
    const CharacterBlendMaskDesc* mask = nullptr;
    if (mCurMask >= 0 && mpMasks)
      if (auto* const* m = static_cast<const CharacterBlendMaskDesc* const*>(DynArray_Element(mpMasks, mCurMask)))
        mask = *m;
    // The animation is played by CRC, so resident and streamed entries take the same path. With a
    // mask the same CRC is passed a second time beside it; without one that argument is 0.
    const u32 anim = mpAnims[mCurAnim].crc;
    mpCharacter->PlayAnim(anim, mask ? anim : 0, mask, 0.0f, nullptr, nullptr, 5.0f, 1, nullptr, nullptr);
  } else if (mpCharacter->HasAnimInTable(mMove)) {
    mpCharacter->PlayAnim(mMove, mWeaponType, mWeaponAction, mMood, 0.0f, nullptr, nullptr, nullptr, nullptr);
  }
}

void UTChar::Render() {
  glClearColor(gClearColor[0], gClearColor[1], gClearColor[2], 1.0f);
  if (mStep == kRunning && mRendering && mpCharacter && mpCharacter->IsLoaded()) {
    const V_t at = {mWorld.m[12], mWorld.m[13], mWorld.m[14]};
    RenderObj_AddCB(kCharBin, 1, &RenderCB, this, &at);
  }
  // The lists are not filled before kRunning, so the status lines below are left out until then.
  // The console is still drawn, as it can be opened during loading.
  if (mStep != kRunning) {
    glTextMgr::print(320.0f, 240.0f, 1, 1, 1, 1, 0, "Loading...");
    NomvexConsole::Render();
    return;
  }
  const float x = 32.0f;
  float y = 456.0f;
  const float step = 14.4f;
  auto line = [&](const char* text) {
    glTextMgr::print(x, y, 1, 1, 1, 1, 1, "%s", text);
    // Lines go down the screen by lowering y, so each call to line prints under the one before.
    y -= step;
  };
  char text[160];
  line(mMode == kAllAnims ? "All Animations mode" : "AnimationTable mode");
  std::snprintf(text, sizeof text, "character: %s", CharacterName());
  line(text);
  char hex[16];
  if (mMode == kAllAnims) {
    if (mNumAnims > 0) {
      const AnimEntry& a = mpAnims[mCurAnim];
      char name[72];
      SortName(&a, name, sizeof name);
      // The prefix tells a resident animation from a streamed one, the number is its place in the
      // sorted list.
      std::snprintf(text, sizeof text, a.anim ? "anim: %s %5d" : "str anim: %s %5d", name, mCurAnim);
      line(text);
    } else {
      line("anim: none");
    }
    const CharacterBlendMaskDesc* mask = nullptr;
    if (mCurMask >= 0 && mpMasks)
      if (auto* const* m = static_cast<const CharacterBlendMaskDesc* const*>(DynArray_Element(mpMasks, mCurMask)))
        mask = *m;
    if (mask && mNumAnims > 0) {
      char name[72];
      SortName(&mpAnims[mCurAnim], name, sizeof name);
      std::snprintf(text, sizeof text, "mask anim: %s", name);
      line(text);
    } else {
      line("mask anim: off");
    }
    if (mask) {
      std::snprintf(text, sizeof text, "mask: %s", NameOf(RecordCrc(mask), hex, sizeof hex));
      line(text);
    } else {
      line("mask: off");
    }
  } else {
    const u32 anim = mpCharacter ? mpCharacter->GetAnimFromTable(mMove, mWeaponType, mWeaponAction, mMood) : 0;
    // An entry of 0 means the table has no animation for this combination. For move 0 that is
    // reported as the bind pose, for other moves the name is printed without a number.
    if (mMove == 0 && !anim)
      std::snprintf(text, sizeof text, "bind pose");
    else if (anim)
      std::snprintf(text, sizeof text, "move: %s %5d", AnimTable::Move2String(mMove), mMove);
    else
      std::snprintf(text, sizeof text, "move: %s", AnimTable::Move2String(mMove));
    line(text);
    std::snprintf(text, sizeof text, "weapontype: %s", AnimTable::WeaponType2String(mWeaponType));
    line(text);
    std::snprintf(text, sizeof text, "weaponaction: %s", AnimTable::WeaponAction2String(mWeaponAction));
    line(text);
    std::snprintf(text, sizeof text, "mood: %s", AnimTable::Mood2String(mMood));
    line(text);
  }
  if (mAutoLod)
    line("lod: automatic");
  else {
    std::snprintf(text, sizeof text, "lod: %d (l to change)", mLod);
    line(text);
  }
  for (int l : {0, 1, 2}) {
    const BoneArray* skel = mpCharacter ? mpCharacter->GetLevel(l).skeleton : nullptr;
    // The labels follow the level as 1, 2, 4, so levels 0, 1 and 2 appear as bones1, bones2 and
    // bones4. A level without a skeleton shows 0.
    std::snprintf(text, sizeof text, "bones%d: %d", l == 0 ? 1 : l == 1 ? 2 : 4, skel ? (int)BoneArray_NumBones(skel) : 0);
    line(text);
  }
  line("PRESS 'H' FOR HELP!");
  if (mHelp) {
    static const char* const kHelp[] = {
        "<space> - change mode",
        "<up/down> - change animation",
        "<left/right> - change animation",
        "',' '.' - change character",
        "AnimationTable mode keys",
        "<up/down> - move  <left/right> - weapon type",
        "'[' ']' - weapon action  ';' ''' - mood",
        "'m' - masking toggle",
        "General keys, all modes",
        "'t' - transparent characters",
        "'l' - change LOD",
        "'g' - change gun",
        "'w' - wireframe toggle",
        "'a' - automatic LOD toggle",
        "'v' - rendering toggle",
        "'1' - set light 1 direction",
        "'2' - set light 2 direction",
        "'3' - set light 3 direction",
        "'h' - toggle this help",
        "'n' - change number of guns",
    };
    float hy = 456.0f;
    for (const char* h : kHelp) {
      glTextMgr::print(608.0f, hy, 1, 1, 0.6f, 1, 2, "%s", h);
      hy -= step;
    }
    glTextMgr::printWrap(320.0f, 48.0f, step, 600.0f, 1, 0.6f, 0.6f, 1, 0, "%s",
                         "A large red X drawn through a character means the currently\nselected animation does not have "
                         "sufficient bones for the character");
  }
  NomvexConsole::Render();
}

// Runs later than Render, when the render manager calls it, so it reads the viewer's state at that
// time and checks the character again.
void UTChar::RenderCB(void* self) {
  UTChar* v = static_cast<UTChar*>(self);
  if (!v || !v->mpCharacter) return;
  static const f32 kWhite[4] = {1, 1, 1, 1};
  for (int i = 0; i < 3; ++i) {
    const f32 dir[4] = {gaLights[i].dir.x, gaLights[i].dir.y, gaLights[i].dir.z, 0.0f};
    const f32 colour[4] = {gaLights[i].colour[0], gaLights[i].colour[1], gaLights[i].colour[2], 1.0f};
    glLightfv((u32)(kGLLight0 + i), kLightDirection, dir);
    glLightfv((u32)(kGLLight0 + i), kLightColour, colour);
    glEnable((u32)(kGLLight0 + i));
  }
  glEnable(kGLLighting);
  glMaterialfv(1, 1, kWhite);
  v->mpCharacter->Render(&v->mWorld);
  if (v->mpCape && v->mpCape->IsLoaded()) v->mpCape->Render(&v->mWorld);
  // Lighting goes off before the lines are drawn, so that they keep the plain colours set with
  // glColor4f.
  glDisable(kGLLighting);

  // A red X across a character whose skeleton has fewer bones than the animation drives.
  const SkelAnim* anim = v->mMode == kAllAnims && v->mNumAnims > 0 ? v->mpAnims[v->mCurAnim].anim : nullptr;
  // Only a resident animation can be checked, because a streamed entry has no SkelAnim to ask for
  // its count. For example, 40 bones against an animation for 52 draws the X, while equal counts
  // do not.
  if (anim && v->mNumBones < (int)SkelAnim_NumAnims(anim)) {
    glDisable(kGLTexture2D);
    glColor4f(1, 0, 0, 1);
    glBegin(GX_PRIM_LINES);
    glVertex3f(-1.0f, 0.0f, 0.0f);
    glVertex3f(1.0f, 2.0f, 0.0f);
    glVertex3f(1.0f, 0.0f, 0.0f);
    glVertex3f(-1.0f, 2.0f, 0.0f);
    glEnd();
  }
  // The light directions, from the character's middle.
  glDisable(kGLTexture2D);
  glBegin(GX_PRIM_LINES);
  for (const UTCharLight& l : gaLights) {
    glColor4f(1, 1, 0, 1);
    glVertex3f(0.0f, 1.0f, 0.0f);
    // Each line starts one unit up and runs along the light's direction: the first light's default
    // ends at (0, 1.707, 0.707).
    glVertex3f(l.dir.x, 1.0f + l.dir.y, l.dir.z);
  }
  glEnd();
}

// ---- Script functions ---------------------------------------------------------------------------

void UTChar::AddScriptFunctions() {
  if (!DScriptMgr::IsCreated()) return;
  DScriptMgr::AddFunction("bgcolor", 3, DBgColor, nullptr);
  DScriptMgr::AddFunction("lodrange", 3, DLodRange, nullptr);
  DScriptMgr::AddFunction("printbones", 2, DPrintBones, nullptr);
}

void UTChar::DBgColor(int nargs, int result) {
  if (AllNumbers(nargs, 3)) {
    // Script values run from 0 to 255, so 128 becomes about 0.502. They are not limited to that
    // range here.
    for (int i = 0; i < 3; ++i) gClearColor[i] = VM::GetNumber(&VM::mpStack[i]) / 255.0f;
  } else {
    Say("*** Error: Syntax is cv.bgcolor(r,g,b) ***\n");
  }
  VM::ReturnNil(result);
}

void UTChar::DLodRange(int nargs, int result) {
  if (AllNumbers(nargs, 3)) {
    // A static function has no object, so it writes to the one global viewer. The ranges are plain
    // distances, squared only in AutoLod, and have an effect only while the automatic level is on.
    for (int i = 0; i < 3; ++i) gtheUTChar.maLodRange[i] = VM::GetNumber(&VM::mpStack[i]);
  } else {
    Say("*** Error: Syntax is cv.lodarrange(lod1,lod2,lod3) ***\n");
  }
  VM::ReturnNil(result);
}

void UTChar::DPrintBones(int nargs, int result) {
  // Set before the checks, so that each early return below already has its result.
  VM::ReturnNil(result);
  if (nargs != 2 || VM::mpStack[0].type != VM::TYPE_STRING || VM::mpStack[1].type != VM::TYPE_NUMBER) {
    Say("Error, syntax is printbones(\"char_name\", lod)\n");
    return;
  }
  const char* name = VM::GetString(&VM::mpStack[0]);
  const float lodValue = VM::GetNumber(&VM::mpStack[1]);
  const CharacterDesc* desc = static_cast<const CharacterDesc*>(DescMgr::FindName(name, (int)kCharacterDescType));
  char text[160];
  if (!desc) {
    std::snprintf(text, sizeof text, "Error, couldn't find character descriptor '%.60s'\n", name);
    Say(text);
    return;
  }
  // A table manager may exist already, for one while the viewer runs. Only one created here is
  // destroyed here, on the failure path as well as at the end.
  const bool ownTables = AnimTableMgr::mpMgr == nullptr;
  if (ownTables) AnimTableMgr::Create();
  Character* c = new (std::nothrow) Character(desc, (int)Str_Crc32("animtable_player"), kSkeleton, nullptr, nullptr, -1);
  if (!c) {
    Say("*** Character creation failed.\n");
    if (ownTables) AnimTableMgr::Destroy();
    return;
  }
  // The range is tested before the conversion, since turning a float that does not fit into an int
  // is undefined. The negated test also sends NaN to 0. So -2 gives 0, 1.9 gives 1, and a value of
  // kLevels or more gives the last level.
  const int lod = !(lodValue >= 0.0f) ? 0 : lodValue >= (float)Character::kLevels ? Character::kLevels - 1 : (int)lodValue;
  if (const BoneArray* skel = c->GetLevel(lod).skeleton) {
    const u32 n = BoneArray_NumBones(skel);
    for (u32 i = 0; i < n; ++i) {
      char type[32];
      SkelBone_TypeToString2(BoneArray_Bone(skel, i)->type, type);
      std::snprintf(text, sizeof text, "Bone %d - '%s'\n", (int)i, type);
      Say(text);
    }
  }
  // The temporary character goes before the table manager it was built with.
  delete c;
  if (ownTables) AnimTableMgr::Destroy();
}
