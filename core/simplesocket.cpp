/*
 * Stands in for a packet socket with empty operations: it reports no connection, and ReceivePacket
 * returns null with a zero size.
 */
#include "core/simplesocket.h"

namespace Corvanth {
namespace Debug {

SimpleSocket::SimpleSocket() {}
SimpleSocket::~SimpleSocket() {}
void SimpleSocket::Update() {}
bool SimpleSocket::IsConnected() const { return false; }
void SimpleSocket::Disconnect() {}

const u8* SimpleSocket::ReceivePacket(u32* size) {
  if (size) *size = 0;
  return nullptr;
}

void SimpleSocket::ReleasePacket(const u8*) {}

}  // namespace Debug
}  // namespace Corvanth
