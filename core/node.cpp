/*
 * Links and unlinks nodes by patching their neighbours; a list's end markers serve as nodes too,
 * so an empty list needs no special case.
 */
#include "core/node.h"

void List_AddTail(List_t* list, Node_t* node) { Node_InsertBefore(List_End(list), node); }

void Node_InsertBefore(Node_t* before, Node_t* node) {
  Node_t* prev = before->prev;
  node->next = before;
  node->prev = prev;
  prev->next = node;
  before->prev = node;
}

void Node_Remove(Node_t* node) {
  if (!node->next || !node->prev) return;
  node->prev->next = node->next;
  node->next->prev = node->prev;
  node->next = nullptr;
  node->prev = nullptr;
}
