/*
 * Feeds hand-built packets to the debug client and checks the name hashes and the flag they
 * change, then checks the text of a console print. The first byte of a packet picks the effect: 8
 * adds a name, 7 removes it, 6 sets the flag, and 5 changes nothing here. Case does not matter to
 * the hash, so "PLAYER" removes what "Player" added.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/debugclient.h"
#include "core/qorndbg.h"
#include "tests/support/consolecapture.h"

namespace {

using Corvanth::Crc32;
using Corvanth::Debug::DebugClient;

// The name starts at byte 8 and is cut to the room left. The zero fill ends a shorter name:
// "Player" in 16 bytes leaves two zeros after it.
std::vector<u8> Packet(u8 type, const char* name, size_t size) {
  std::vector<u8> p(size, 0);
  p[0] = type;
  // size - 8 is unsigned and would wrap for a one-byte packet, so the size is tested first.
  if (name && size > 8) std::memcpy(p.data() + 8, name, std::min(std::strlen(name), size - 8));
  return p;
}

TEST(DebugClient, InertWithoutATransport) {
  DebugClient* client = DebugClient::Instance();
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(DebugClient::Instance(), client);
  for (int i = 0; i < 3; ++i) client->Update(1.0f / 60);
  EXPECT_FALSE(client->IsConnected());
  EXPECT_FALSE(client->FlagSet());
  EXPECT_EQ(client->NumNames(), 0u);
}

TEST(DebugClient, PacketsAddAndRemoveNameHashes) {
  DebugClient client;
  const std::vector<u8> add = Packet(8, "Player", 16);
  client.HandlePacket(add.data(), (u32)add.size());
  EXPECT_TRUE(client.Contains(Crc32("player")));
  // A name that fills the packet without a terminator is read up to the packet's end.
  const std::vector<u8> full = Packet(8, "camera", 14);
  client.HandlePacket(full.data(), (u32)full.size());
  EXPECT_TRUE(client.Contains(Crc32("camera")));
  const std::vector<u8> other = Packet(5, "ignored", 16);
  client.HandlePacket(other.data(), (u32)other.size());
  EXPECT_EQ(client.NumNames(), 2u);
  const std::vector<u8> remove = Packet(7, "PLAYER", 16);
  client.HandlePacket(remove.data(), (u32)remove.size());
  EXPECT_FALSE(client.Contains(Crc32("player")));
  EXPECT_EQ(client.NumNames(), 1u);
  EXPECT_FALSE(client.FlagSet());
  const std::vector<u8> flag = Packet(6, nullptr, 1);
  client.HandlePacket(flag.data(), (u32)flag.size());
  EXPECT_TRUE(client.FlagSet());
}

TEST(DbgPrintf, PrintsAConsoleLine) {
  ConsoleCapture cap;
  DbgPrintf("value %d of %s\n", 7, "seven");
  EXPECT_EQ(cap.Text(), "value 7 of seven\n");
}

}  // namespace
