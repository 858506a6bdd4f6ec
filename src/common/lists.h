// A small doubly linked list kit (music buffers, sprites and other libraries). Nodes begin
// with {successor, predecessor}; the header holds two boundary nodes, so that a walk from
// the first node stops at the node whose successor is null (the end boundary).
#pragma once

struct ListNode {
    ListNode *successor;
    ListNode *predecessor;
};

struct ListHeader {
    ListNode start; // start.successor is the first node; start.predecessor is always null
    ListNode end;   // end.successor is always null; end.predecessor is the last node
};

// Empty: the start leads to the end and the end back to the start.
void ListInit(ListHeader *list);
void ListAddTail(ListHeader *list, ListNode *node);
// Unlinks and returns the first node; nullptr when the list is empty.
ListNode *ListRemHead(ListHeader *list);
// Links node directly behind predecessor.
void ListInsertAfter(ListNode *predecessor, ListNode *node);
// Null predecessor: node becomes the first node; a predecessor whose successor is null (the
// end): appended; otherwise linked directly behind predecessor.
void ListInsert(ListHeader *list, ListNode *node, ListNode *predecessor);
// Unlinks node from its list.
void ListRemove(ListNode *node);

inline bool ListIsEmpty(const ListHeader *list)
{
    return list->start.successor == &list->end;
}
// The first node, or nullptr when the list is empty.
inline ListNode *ListFirst(ListHeader *list)
{
    return ListIsEmpty(list) ? nullptr : list->start.successor;
}
// The last node, or nullptr when the list is empty.
inline ListNode *ListLast(ListHeader *list)
{
    return ListIsEmpty(list) ? nullptr : list->end.predecessor;
}
