/*
 * Keeps items in a ring around a head node: head->next is the first item, head->prev the last, and
 * an empty list's head points at itself, so linking needs no null checks. Nodes and their data
 * blocks are allocated and freed together.
 */
#include "viewer/item_list.h"

#include "platform/platform.h"

ItemList list_new() {
    auto* head = static_cast<ListNode*>(mem_alloc(sizeof(ListNode)));
    if (head == nullptr) return nullptr;
    head->prev = head->next = head;
    head->data = nullptr;
    return head;
}

ListNode* list_append(ListNode* after, u16 size) {
    auto* node = static_cast<ListNode*>(mem_alloc(sizeof(ListNode)));
    if (node == nullptr) return nullptr;
    node->data = nullptr;
    if (size != 0) {
        node->data = mem_alloc(size);
        if (node->data == nullptr) {
            mem_free(node);
            return nullptr;
        }
    }
    // after->next must still name the old follower here, so after's own link is changed last. In
    // an empty list the follower is the head, whose prev becomes the new node.
    if (after->next->prev == after) after->next->prev = node;
    node->next = after->next;
    node->prev = after;
    after->next = node;
    return node;
}

// For items only: given the head, it would free the node that the whole list hangs on.
void list_remove(ListNode* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    if (node->data != nullptr) mem_free(node->data);
    mem_free(node);
}

ListNode* list_nth(i16 index, ItemList list) {
    if (index < 0) return nullptr;
    ListNode* node = list->next;
    for (i16 position = 0; position <= index; ++position) {
        if (position == index) return node;
        if (node == list->prev) return nullptr;
        node = node->next;
    }
    return nullptr;
}

i16 list_index_of(const ListNode* node, ItemList list) {
    const ListNode* current = list->next;
    for (i16 position = 0;; ++position) {
        if (current == node) return position;
        // The last item has been compared; walking on would circle through the head for ever.
        if (current == list->prev) return -1;
        current = current->next;
    }
}

void list_destroy(ItemList list) {
    ListNode* node = list->prev;
    while (node != list) {
        // prev has to be read before the node is freed.
        ListNode* before = node->prev;
        if (node->data != nullptr) mem_free(node->data);
        mem_free(node);
        node = before;
    }
    mem_free(list);
}
