// A circular doubly linked list whose head closes the circle; each item owns a data block.
#pragma once

#include "platform/types.h"

struct ListNode {
    ListNode* prev;
    ListNode* next;
    void* data; // null for the head
};

using ItemList = ListNode*; // the head

ItemList list_new();
// A new node with a data block of `size` bytes (none for 0), linked behind `after`; null, with
// the list as it was, when memory runs out.
ListNode* list_append(ListNode* after, u16 size);
void list_remove(ListNode* node);
// The item at `index` (from 0), or null; in an empty list, index 0 gives the head.
ListNode* list_nth(i16 index, ItemList list);
i16 list_index_of(const ListNode* node, ItemList list);
void list_destroy(ItemList list);
