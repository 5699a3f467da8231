/*
 * Keeps circular doubly linked lists through links embedded in the records. Insertion goes through
 * link() and removal through unlink(), which set and clear the owner that marks a node as linked.
 */
#include "core/node.h"

#include "core/task.h"

#include <cstdio>

void Node::link(Node* new_next, Node* new_previous, void* new_owner) {
    if (linked())
        fprintf(stderr, "Node::%s()%p: %p,%p,%p (%p,%p,%p) already linked (%s)\n", "link",
                static_cast<void*>(this), static_cast<void*>(next), static_cast<void*>(previous),
                owner, static_cast<void*>(new_next), new_owner, static_cast<void*>(new_previous),
                task_name(task_current()));
    next = new_next;
    previous = new_previous;
    owner = new_owner;
}

Node* Node::unlink() {
    if (!linked())
        return nullptr;
    Node* former_next = next;
    previous->next = next;
    next->previous = previous;
    next = previous = nullptr;
    owner = nullptr;
    return former_next;
}

void list_insert_before(Node* position, Node* node) {
    // In an empty list the head is its own previous, so before is the head and the node ends up
    // linked to it both ways.
    Node* before = position->previous;
    node->link(position, before, node);
    before->next = node;
    position->previous = node;
}

void list_append(Node* head, Node* node) { list_insert_before(head, node); }

void list_clear(Node* head) {
    while (head->next != head && head->next != nullptr)
        head->next->unlink();
    // A head without an owner is left pointing to itself, ready for use as an empty list.
    head->unlink();
}
