/*
 * Checks the intrusive linked list, whose two end nodes are overlaid on the list record itself.
 * The ids are read forwards and backwards after changes, so that a link wrong in just one
 * direction shows up.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/node.h"

namespace {

struct Item {
  // Has to stay the first member, because the walks cast a node pointer straight to Item.
  Node_t node;
  int id;
};

std::vector<int> Ids(List_t* list) {
  std::vector<int> ids;
  for (Node_t* n = list->head; n->next; n = n->next) ids.push_back(reinterpret_cast<Item*>(n)->id);
  return ids;
}

// Walks backwards from the end node, checking the links agree with a forward walk.
std::vector<int> IdsBackwards(List_t* list) {
  std::vector<int> ids;
  // Each id goes in at the front, so the result reads in forward order and compares directly with
  // Ids.
  for (Node_t* n = list->tailPred; n->prev; n = n->prev) ids.insert(ids.begin(), reinterpret_cast<Item*>(n)->id);
  return ids;
}

}  // namespace

TEST(List, EndNodesAndLinks) {
  List_t list;
  List_Init(&list);
  EXPECT_EQ(list.head, reinterpret_cast<Node_t*>(&list.tail));
  EXPECT_EQ(list.tailPred, reinterpret_cast<Node_t*>(&list.head));
  EXPECT_TRUE(List_IsEmpty(&list));
  EXPECT_EQ(Ids(&list), std::vector<int>{});

  Item items[4] = {{{}, 0}, {{}, 1}, {{}, 2}, {{}, 3}};
  List_AddTail(&list, &items[0].node);
  List_AddTail(&list, &items[2].node);
  Node_InsertBefore(&items[2].node, &items[1].node);
  Node_InsertBefore(List_End(&list), &items[3].node);
  EXPECT_FALSE(List_IsEmpty(&list));
  EXPECT_EQ(list.tail, nullptr);
  EXPECT_EQ(Ids(&list), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(IdsBackwards(&list), (std::vector<int>{0, 1, 2, 3}));

  struct Case {
    int remove;
    std::vector<int> left;
  };
  // The removals build on each other: a middle node, the first, the last, then the only one left.
  const Case cases[] = {{1, {0, 2, 3}}, {0, {2, 3}}, {3, {2}}, {2, {}}};
  for (const Case& c : cases) {
    Node_Remove(&items[c.remove].node);
    // The cleared links are what mark a node as unlinked, which makes the second removal harmless.
    EXPECT_EQ(items[c.remove].node.next, nullptr);
    EXPECT_EQ(items[c.remove].node.prev, nullptr);
    Node_Remove(&items[c.remove].node);  // not linked: nothing happens
    EXPECT_EQ(Ids(&list), c.left) << "after removing " << c.remove;
    EXPECT_EQ(IdsBackwards(&list), c.left);
  }
  EXPECT_TRUE(List_IsEmpty(&list));
  EXPECT_EQ(list.tailPred, reinterpret_cast<Node_t*>(&list.head));
}
