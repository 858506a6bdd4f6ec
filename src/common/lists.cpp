// The doubly linked list kit.
#include "common/lists.h"

// Links and unlinks nodes that the caller owns; nothing is allocated or freed. ListInit must run
// first: its two boundary nodes give each linked node a neighbour on both sides, so linking needs
// no null checks.
void ListInit(ListHeader *list)
{
    list->start.successor = &list->end;
    list->start.predecessor = nullptr;
    list->end.successor = nullptr;
    list->end.predecessor = &list->start;
}

void ListInsertAfter(ListNode *predecessor, ListNode *node)
{
    ListNode *successor = predecessor->successor;
    node->successor = successor;
    node->predecessor = predecessor;
    successor->predecessor = node;
    predecessor->successor = node;
}

void ListAddTail(ListHeader *list, ListNode *node)
{
    ListInsertAfter(list->end.predecessor, node);
}

ListNode *ListRemHead(ListHeader *list)
{
    // Without this the end boundary itself would be unlinked through its null successor.
    if (ListIsEmpty(list)) return nullptr;
    ListNode *node = list->start.successor;
    ListRemove(node);
    return node;
}

void ListInsert(ListHeader *list, ListNode *node, ListNode *predecessor)
{
    if (!predecessor)
        ListInsertAfter(&list->start, node);
    else if (!predecessor->successor)
        ListAddTail(list, node);
    else
        ListInsertAfter(predecessor, node);
}

// The node keeps its old pointers, so it must be linked again before another removal.
void ListRemove(ListNode *node)
{
    node->predecessor->successor = node->successor;
    node->successor->predecessor = node->predecessor;
}
