// The debug client's packet socket. This console has no transport for it: the
// socket never connects and never delivers a packet.
#pragma once
#include "core/types.h"

namespace Corvanth {
namespace Debug {

class SimpleSocket {
 public:
  SimpleSocket();
  ~SimpleSocket();
  void Update();
  bool IsConnected() const;
  void Disconnect();
  // The next packet and its size, or null when none is waiting.
  const u8* ReceivePacket(u32* size);
  // Gives a packet of ReceivePacket back.
  void ReleasePacket(const u8* packet);
};

}  // namespace Debug
}  // namespace Corvanth
