// Intrusive doubly linked lists.
//
// A list keeps its own end markers: the head word and the tail word of the list
// record form a node that precedes the first element, and the tail word with the
// tail-predecessor word form the node that follows the last one. The tail word is
// always null, so a walk ends at the first node whose next link is null:
//
//   for (Node_t* n = list->head; n->next; n = n->next) ...
#pragma once
#include <cstddef>

#include "core/types.h"

struct Node_t {
  Node_t* next;
  Node_t* prev;
};

struct List_t {
  Node_t* head;
  Node_t* tail;  // always null
  Node_t* tailPred;
};

// The node formed by the tail word and the tail predecessor (it follows the last element).
inline Node_t* List_End(List_t* list) { return reinterpret_cast<Node_t*>(&list->tail); }
// The node formed by the head word and the tail word (it precedes the first element).
inline Node_t* List_Begin(List_t* list) { return reinterpret_cast<Node_t*>(&list->head); }

// An empty list: the head points at the tail word, the tail predecessor at the head word.
inline void List_Init(List_t* list) {
  list->head = List_End(list);
  list->tail = nullptr;
  list->tailPred = List_Begin(list);
}
inline bool List_IsEmpty(const List_t* list) { return list->head->next == nullptr; }

// Appends the node behind the last element.
void List_AddTail(List_t* list, Node_t* node);
// Links the node in front of `before`, which is an element of a list or its end node.
void Node_InsertBefore(Node_t* before, Node_t* node);
// Unlinks the node from its list and clears its links. A node that is not linked
// (either link null) is left alone.
void Node_Remove(Node_t* node);
