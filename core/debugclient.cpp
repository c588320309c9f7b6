/*
 * Keeps a set of name hashes that packets from a socket add to or remove from. Update polls the
 * socket, passes each packet to HandlePacket and then releases it. The client owns the socket and
 * deletes it on destruction.
 */
#include "core/debugclient.h"

#include <cstring>

#include "core/simplesocket.h"

namespace Corvanth {
namespace Debug {

DebugClient::DebugClient() : mConnected(0), mFlag(0), mSocket(new SimpleSocket) { mNames.max_load_factor(2.0f); }

DebugClient::~DebugClient() {
  if (mSocket) {
    if (mSocket->IsConnected()) mSocket->Disconnect();
    delete mSocket;
    mSocket = nullptr;
  }
  mNames.clear();
}

void DebugClient::Update(float) {
  if (!mSocket) return;
  mSocket->Update();
  mConnected = mSocket->IsConnected() ? 1 : 0;
  if (!mConnected) return;
  // The cap bounds the work of one frame; packets beyond it are left for later calls.
  for (int i = 0; i < kMaxPacketsPerFrame; ++i) {
    u32 size = 0;
    const u8* packet = mSocket->ReceivePacket(&size);
    if (!packet) break;
    HandlePacket(packet, size);
    mSocket->ReleasePacket(packet);
  }
}

void DebugClient::HandlePacket(const u8* packet, u32 size) {
  if (!packet || size < 1) return;
  const u8 type = packet[0];
  if (type == kPacketFlag) {
    mFlag = 1;
    return;
  }
  if (type != kPacketAdd && type != kPacketRemove) return;
  // The name runs from byte 8 to its terminator or the packet's end.
  const char* text = size > 8 ? (const char*)packet + 8 : "";
  // The bounded scan needs no terminator: a 12-byte packet yields at most 4 name bytes.
  const u32 length = size > 8 ? (u32)strnlen(text, size - 8) : 0;
  const Crc32 name(text, length, true);
  if (type == kPacketAdd)
    mNames.insert(name);
  else
    mNames.erase(name);
}

}  // namespace Debug
}  // namespace Corvanth
