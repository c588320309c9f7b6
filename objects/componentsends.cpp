#include "objects/componentsends.h"

#include "objects/componentbounds.h"

const ComponentSend kComponentSends[] = {
    {"interact", "activatemessage", -1},
    {"interact", "deactivatemessage", -1},
    {"interact", "notemessage", -1},
    {"interact", "0x2aba58dd", -1},  // the "in" animation done
    {"interact", "0xea03c27b", -1},  // the last loop done
    {"interact", "0x136b2a8e", -1},  // the "out" animation done
    {"trigger", "entermessage", -1},
    {"trigger", "exitmessage", -1},
    {"hotspot", "entermessage", -1},
    {"messager", "sendmessage", -1},
    {"messager2", "sendmessages", -1},
    {"statecontrol", "0x8e11a36b", -1},  // the list it steps through
    {"timer", "sendmessage", -1},
    {"messageinterpreter", "outputmessage", -1},
    {"timedstatecontrol", "0x31c2774d", 1},   // its entries: {seconds, message}
    {"randomcreation", "createmessage", -1},  // to the children it picks
    {"missioncheck", "runningmsg", -1},
    {"missioncheck", "stoppedmsg", -1},
    {"nomvexcaller", "truemessage", -1},
    {"nomvexcaller", "falsemessage", -1},
    {"bounce", "0x4f526e60", -1},      // landed
    {"attract", "0x9e7f5994", -1},     // the flight starts
    {"trampoline", "0xfe4c1c6a", -1},  // on every bounce
    {"pushbox", "entermessage", -1},
    {"pushbox", "exitmessage", -1},
    {"struggle", "wonmessage", -1},
    {"struggle", "lostmessage", -1},
    {"struggle", "0x9de92bd6", -1},  // the event starts
    {"struggle", "0x575ba7f9", -1},  // the event is refused
    {"vision", "entermessage", -1},
    {"vision", "0x79484953", -1},  // the sight is lost
    {"collisionlistener", "message", -1},
    {"attacklistener", "hitmessage", -1},
    {"personeventbox", "hitmessage", -1},
    {"personeventbox", "leftmessage", -1},
    {"laser", "hitmessage", -1},
    {"health", "deadmessage", -1},
    {"animationcontrol", "0xe3149266", -1},  // the interaction starts
    {"animationcontrol", "0x73221827", -1},  // ... and ends
    {"stationarygun", "0x740a4bf9", -1},     // to the barrel: firing starts
    {"stationarygun", "0xb98a5720", -1},     // to the barrel: firing stops
    {"weapon", "0x4068594c", -1},            // a shot fired
    {"seekerfumeemitter", "donemessage", -1},
    {"menu", "0xa5781d44", -1},  // the selection starts
    {"menu", "0xf26257b1", -1},  // ... and ends
    {"menu", "highlightmessages", -1},
    {"menu", "unhighlightmessages", -1},
    {"menu", "selectmessages", -1},
    {"car", "0x768db40b", -1},  // the vehicle is taken
    {"car", "0x6cf15c30", -1},  // destroyed
    {"car", "0xfbce9f82", -1},  // stopped
    {"airplane", "0x03c1b009", -1},
    {"airplane", "0x6cf15c30", -1},
    {"airplane", "0xfbce9f82", -1},
    {"animator", "donemessage", -1},
    {"cameraanimator", "donemessage", -1},
    {"paramparticles", "donemessage", -1},
    {"lightning", "0x5ad22641", -1},  // on a strike
    {"mesh", "0x3fe4f6d6", -1},       // a fade out done
    {"mesh", "fadeindonemessage", -1},
    {"cutscene", "finishedmessage", -1},
    {"cutscene", "camerastartmessage", -1},  // to its camera objects
};
const size_t kComponentSendCount = sizeof kComponentSends / sizeof kComponentSends[0];

const char* const kComponentListens[] = {
    "startmessage",  "stopmessage",    "startmessages",  "createmessage",   "destroymessage",
    "onmessage",     "offmessage",     "activatemessage", "deactivatemessage", "resetmessage",
    "inputmessage",  "breakmessage",   "lockmessage",    "unlockmessage",   "dynamicmessage",
    "explodemessage", "removemessage", "freestartmessage", "freeendmessage", "stopblinkmessage",
    "stopinteractionmessage", "fadeoutmessage", "destroymsg", "message", "start", "stop",
    "0xc1925a82",  // a state control's step
    "0xa9ce86db",  // an AI creator's leave
    "0x6afaed44",  // a menu's close
    "0x4b53f73d", "0x904ee7fb",  // a vehicle's
    "0xba8d99d8",  // a physical body's key-framed
    "0xbf49da72",  // a scroll's reset
    "0xc6789f78",  // a fume emitter's kill
    "0x0597de41", "0xce2c3d39",  // a mesh's fades
    "0xfebbb42d",  // a mesh's blink
    "0xa451fe71",  // a flock's freeze
    "0x44c69fe4", "0x8cd71c63",  // a cut-scene actor's option
    "0x166a131c", "0x8f6342a6", "0xf8647230", "0x6c2243c0", "0xf52b127a", "0x822c22ec",  // a light's lamps
    "0xbd45c769", "0x8ad93dd3",  // ... and its blinking
};
const size_t kComponentListenCount = sizeof kComponentListens / sizeof kComponentListens[0];

namespace {

using Keys = ComponentTableKeys<sizeof kComponentSends / sizeof kComponentSends[0]>;

// Worked out once.
const Keys& TheKeys() {
  static const Keys keys = ComponentTable_Keys(kComponentSends);
  return keys;
}

}  // namespace

u32 ComponentSend_TypeKey(const ComponentSend& s) { return TheKeys().type[&s - kComponentSends]; }
u32 ComponentSend_NameKey(const ComponentSend& s) { return TheKeys().name[&s - kComponentSends]; }

const ComponentSend* ComponentSend_Find(u32 type, u32 name) {
  const Keys& k = TheKeys();
  for (size_t i = 0; i < kComponentSendCount; ++i)
    if (k.type[i] == type && k.name[i] == name) return &kComponentSends[i];
  return nullptr;
}

bool ComponentSend_TypeSends(u32 type) {
  const Keys& k = TheKeys();
  for (size_t i = 0; i < kComponentSendCount; ++i)
    if (k.type[i] == type) return true;
  return false;
}

bool ComponentSend_Listens(u32 type, u32 name) {
  static const struct Listens {
    u32 key[sizeof kComponentListens / sizeof kComponentListens[0]];
    Listens() {
      for (size_t i = 0; i < kComponentListenCount; ++i) key[i] = Str_NameCrc(kComponentListens[i]);
    }
  } listens;
  for (u32 k : listens.key)
    if (k == name) return !ComponentSend_Find(type, name);
  return false;
}

bool ComponentSend_HeardByCode(u32 message) {
  static constexpr u32 kHeard[] = {
      0x9F79558F,  // "start": lens flares, and every object the world grid makes
      0xB95616B6,  // "stop": lens flares
      0x8541406C,  // climbable surfaces switch on and off by these two
      0xF7BE9018,
      0x4C96481D,  // rendering on: halos
      0x33547FFD,  // rendering off
  };
  for (u32 m : kHeard)
    if (m == message) return true;
  return false;
}
