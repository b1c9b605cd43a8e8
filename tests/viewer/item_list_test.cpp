/*
 * Exercises a circular doubly linked list whose head node holds no item: positions, lookup,
 * removal and failed allocations. Each test resets the platform first, then builds its own lists
 * and destroys them at the end.
 */
#include <gtest/gtest.h>

#include "platform/posix/host.h"
#include "viewer/item_list.h"

TEST(ItemList, AppendNthIndexOfRemove) {
    platform_reset_for_tests();
    ItemList list = list_new();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->prev, list);
    EXPECT_EQ(list->next, list);
    EXPECT_EQ(list_nth(0, list), list); // an empty list's position 0 is its head
    EXPECT_EQ(list_nth(1, list), nullptr);
    EXPECT_EQ(list_nth(-1, list), nullptr);

    // list->prev is the tail, or the head itself while the list is empty, so each append lands at
    // the end.
    ListNode* a = list_append(list->prev, 4);
    ListNode* b = list_append(list->prev, 4);
    ListNode* c = list_append(list->prev, 0);
    ASSERT_TRUE(a && b && c);
    EXPECT_NE(a->data, nullptr);
    EXPECT_EQ(c->data, nullptr);
    EXPECT_EQ(list_nth(0, list), a);
    EXPECT_EQ(list_nth(1, list), b);
    EXPECT_EQ(list_nth(2, list), c);
    EXPECT_EQ(list_nth(3, list), nullptr);
    EXPECT_EQ(list_index_of(b, list), 1);
    ItemList other = list_new();
    ListNode* stranger = list_append(other->prev, 1);
    EXPECT_EQ(list_index_of(stranger, list), -1);
    list_destroy(other);
    ItemList empty = list_new();
    EXPECT_EQ(list_index_of(empty, empty), 0); // an empty list's head is its position 0
    EXPECT_EQ(list_index_of(a, empty), -1);
    list_destroy(empty);

    // Removing position 1 of three moves c from 2 to 1 and must relink both its neighbours.
    list_remove(b);
    EXPECT_EQ(list_nth(1, list), c);
    EXPECT_EQ(c->prev, a);
    EXPECT_EQ(list->prev, c);
    list_destroy(list); // the leak checker sees any block left behind
}

TEST(ItemList, AppendWithoutMemoryLeavesTheListAsItWas) {
    platform_reset_for_tests();
    ItemList list = list_new();
    ListNode* a = list_append(list->prev, 8);
    // Whichever allocation fails, a must stay the tail, so no half-built node may be left linked
    // in.
    for (i32 successes : {0, 1}) { // the node, then its data block
        mem_fail_after(successes);
        EXPECT_EQ(list_append(list->prev, 8), nullptr);
        mem_fail_after(-1);
        EXPECT_EQ(list->prev, a);
        EXPECT_EQ(a->next, list);
    }
    // With no allocation allowed, even the head cannot be created.
    mem_fail_after(0);
    EXPECT_EQ(list_new(), nullptr);
    mem_fail_after(-1);
    list_destroy(list);
}
