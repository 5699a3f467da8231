// The intrusive doubly linked list link, embedded in the record it links.
//
// A list head is a Node linked to itself with no owner; a list is empty when the head's
// next is the head. A linked node has a non-null owner (the list operations set it to the
// node itself).
#pragma once

struct Node {
    Node* next = nullptr;
    Node* previous = nullptr;
    void* owner = nullptr;

    Node() = default;
    // A list head that points to itself from the start.
    constexpr Node(Node* self_next, Node* self_previous) : next(self_next), previous(self_previous) {}
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    ~Node() { unlink(); }

    bool linked() const { return owner != nullptr; }

    // Stores the three fields. Linking a linked node is reported on standard error with
    // the current task's name, and then done all the same.
    void link(Node* new_next, Node* new_previous, void* new_owner);

    // Joins the neighbours and clears the owner; returns the former next node, or
    // nullptr (changing nothing) when the node was not linked.
    Node* unlink();

    // Makes this node an empty list head.
    void make_head() {
        next = previous = this;
        owner = nullptr;
    }
    bool empty() const { return next == this; }
};

// Appends the node at the tail of the list (before the head).
void list_append(Node* head, Node* node);

// Inserts the node before an existing member (or before the head, which is the tail).
void list_insert_before(Node* position, Node* node);

// Unlinks every node after the head, then the head itself.
void list_clear(Node* head);
