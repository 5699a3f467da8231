// An intrusive doubly linked list over plain heap records that carry their own `next` and
// `prev` links. The list owns nothing: callers allocate and free the records.
#pragma once

#include <cstddef>

template <typename T> struct DlList {
    T* head = nullptr;
    T* tail = nullptr;
    size_t count = 0;

    bool empty() const { return head == nullptr; }

    void push_front(T* item) {
        item->prev = nullptr;
        item->next = head;
        if (head)
            head->prev = item;
        else
            tail = item;
        head = item;
        ++count;
    }

    void push_back(T* item) {
        item->next = nullptr;
        item->prev = tail;
        if (tail)
            tail->next = item;
        else
            head = item;
        tail = item;
        ++count;
    }

    // Links item in front of position (at the end for nullptr).
    void insert_before(T* position, T* item) {
        if (!position) return push_back(item);
        item->next = position;
        item->prev = position->prev;
        if (position->prev)
            position->prev->next = item;
        else
            head = item;
        position->prev = item;
        ++count;
    }

    void unlink(T* item) {
        if (item->prev)
            item->prev->next = item->next;
        else
            head = item->next;
        if (item->next)
            item->next->prev = item->prev;
        else
            tail = item->prev;
        item->next = item->prev = nullptr;
        --count;
    }

    // Unlinks and returns the first record, or nullptr.
    T* pop_front() {
        T* item = head;
        if (item) unlink(item);
        return item;
    }
};
