/*
 * Checks linking, unlinking and clearing of list nodes that live on each test's own stack, reading
 * the neighbour pointers directly after the steps. A head needs make_head before the first
 * list_append.
 */
#include "core/node.h"

#include <gtest/gtest.h>

namespace {

TEST(Node, UnlinkOfAnUnlinkedNodeChangesNothing) {
    Node node;
    EXPECT_EQ(node.unlink(), nullptr);
    EXPECT_EQ(node.next, nullptr);
}

TEST(Node, AppendUnlinkAndClear) {
    Node head;
    head.make_head();
    Node a, b, c;
    list_append(&head, &a);
    list_append(&head, &b);
    list_append(&head, &c);
    EXPECT_EQ(head.next, &a);
    EXPECT_EQ(head.previous, &c);
    EXPECT_EQ(a.owner, &a);
    // unlink returns the node that followed, so b, sitting between a and c, yields c; a and c must
    // then point at each other.
    EXPECT_EQ(b.unlink(), &c);
    EXPECT_EQ(a.next, &c);
    EXPECT_EQ(c.previous, &a);
    {
        Node temporary;
        list_append(&head, &temporary);
    } // the destructor unlinks it
    EXPECT_EQ(head.previous, &c);
    list_clear(&head);
    EXPECT_FALSE(a.linked());
    EXPECT_FALSE(c.linked());
}

TEST(Node, LinkingALinkedNodeIsReportedAndDone) {
    Node head;
    head.make_head();
    Node a;
    list_append(&head, &a);
    // Capture has to start before the second link, because the report goes to standard error.
    testing::internal::CaptureStderr();
    a.link(&head, &head, &a);
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("Node::link()"), std::string::npos);
    EXPECT_NE(message.find("already linked (_Kernel_)"), std::string::npos);
    a.owner = nullptr; // the list still points at it; leave it alone
    head.make_head();
}

} // namespace
