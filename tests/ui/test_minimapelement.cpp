// The mini-map's list of map markers.
#include <vector>

#include "objects/mapcomponent.h"
#include "tests/ui/elementtestutil.h"
#include "ui/minimapelement.h"

namespace {

using MinimapTest = ElementTest;

std::vector<u8> Order(s32 order) {
  std::vector<u8> block(MapComponent::kParamBytes, 0);
  be_store<u32>(&block[MapComponent::kAtOrder], (u32)order);
  return block;
}

TEST_F(MinimapTest, MarkersAreKeptByDrawingOrderAndLeaveWhenHiddenOrDeleted) {
  MinimapElement* minimap = MinimapElement::mpMinimapElement;
  ASSERT_NE(minimap, nullptr);
  std::vector<u8> late = Order(5), early = Order(-1);
  MapComponent a(MapComponent::kType, nullptr, late.data());
  MapComponent b(MapComponent::kType, nullptr, early.data());
  {
    MapComponent c(MapComponent::kType, nullptr, late.data());
    a.Enable();
    b.Enable();
    c.Enable();
    c.Enable();  // once only
    ASSERT_EQ(minimap->mnMapComponents, 3);
    EXPECT_EQ(minimap->maMapComponents[0], &b);
    EXPECT_EQ(minimap->maMapComponents[1], &a);  // equal orders keep their arrival
    EXPECT_EQ(minimap->maMapComponents[2], &c);
  }
  EXPECT_EQ(minimap->mnMapComponents, 2);
  b.Disable();
  ASSERT_EQ(minimap->mnMapComponents, 1);
  EXPECT_EQ(minimap->maMapComponents[0], &a);
  a.Disable();
}

}  // namespace
