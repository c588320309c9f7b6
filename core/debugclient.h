// The debug client: a remote tool could feed it name hashes over a packet socket.
// Inert on this console, where the socket never connects.
#pragma once
#include <unordered_set>

#include "core/crc32.h"
#include "core/singleton.h"
#include "core/types.h"

namespace Corvanth {
namespace Debug {

class SimpleSocket;

class DebugClient {
 public:
  // Packet types: {type byte, 7 bytes, name text from byte 8}.
  enum : u8 { kPacketFlag = 6, kPacketRemove = 7, kPacketAdd = 8 };
  static constexpr int kMaxPacketsPerFrame = 1000;

  DebugClient();
  ~DebugClient();
  static DebugClient* Instance() { return Singleton<DebugClient, 3>::Instance(); }

  // Once a frame: updates the socket and handles the packets that came in.
  void Update(float dt);
  // One packet: type 8 adds the name's hash, type 7 removes it, type 6 sets the flag.
  void HandlePacket(const u8* packet, u32 size);

  bool IsConnected() const { return mConnected != 0; }
  bool FlagSet() const { return mFlag != 0; }
  bool Contains(Crc32 name) const { return mNames.count(name) != 0; }
  u32 NumNames() const { return (u32)mNames.size(); }

 private:
  u8 mConnected;
  u8 mFlag;
  SimpleSocket* mSocket;
  std::unordered_set<Crc32> mNames;
};

}  // namespace Debug
}  // namespace Corvanth
