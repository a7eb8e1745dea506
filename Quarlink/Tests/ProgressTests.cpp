#include "Quarlink/Client/Progress.hpp"

#include <gtest/gtest.h>

using namespace Quarlink;

TEST(Progress, childrenMadeWhileCurrentCountForTheirPendingShare)
{
    // A child made while its parent is current stands for the pending units; the parent's fraction
    // follows the child's, and an unknown total keeps the fraction at zero.
    auto parent = Progress::make(4);
    parent->becomeCurrent(2);
    auto child = Progress::makeWithCurrentParent(100);
    parent->resignCurrent();
    EXPECT_EQ(Progress::current(), nullptr);
    auto unrelated = Progress::makeWithCurrentParent(10);

    child->setCompletedUnitCount(50);
    EXPECT_DOUBLE_EQ(parent->fractionCompleted(), 0.25);
    parent->setCompletedUnitCount(2);
    child->setCompletedUnitCount(100);
    EXPECT_DOUBLE_EQ(parent->fractionCompleted(), 1.0);
    unrelated->setCompletedUnitCount(10);
    EXPECT_DOUBLE_EQ(parent->fractionCompleted(), 1.0);

    auto unknown = Progress::make(-1);
    unknown->setCompletedUnitCount(500);
    EXPECT_DOUBLE_EQ(unknown->fractionCompleted(), 0.0);
}

TEST(Progress, cancellingReachesChildrenOnce)
{
    // Cancelling a parent cancels its children; observers see the flag change once.
    auto parent = Progress::make(1);
    auto child = Progress::make(1);
    parent->addChild(child, 1);
    std::vector<bool> seen;
    auto observation = child->cancelledProducer().startWithValues([&](const bool& cancelled) { seen.push_back(cancelled); });
    parent->cancel();
    parent->cancel();
    EXPECT_TRUE(child->isCancelled());
    EXPECT_EQ(seen, (std::vector<bool> { false, true }));
    observation.dispose();
}

TEST(Progress, changesClimbToEveryAncestorAndAnAddedChildCountsAtOnce)
{
    // A grandchild's units reach the top through the middle; a child that already made progress counts from
    // its adding on; the top's observers see every step; a parent that is gone stops nothing below it.
    auto top = Progress::make(2);
    auto middle = Progress::make(1);
    top->addChild(middle, 2);
    std::vector<double> seen;
    auto observation = top->fractionCompletedProducer().startWithValues([&](const double& fraction) { seen.push_back(fraction); });
    auto leaf = Progress::make(4);
    leaf->setCompletedUnitCount(2);
    middle->addChild(leaf, 1);
    EXPECT_DOUBLE_EQ(middle->fractionCompleted(), 0.5);
    EXPECT_DOUBLE_EQ(top->fractionCompleted(), 0.5);
    leaf->setCompletedUnitCount(4);
    EXPECT_DOUBLE_EQ(top->fractionCompleted(), 1.0);
    ASSERT_FALSE(seen.empty());
    EXPECT_DOUBLE_EQ(seen.front(), 0.0);
    EXPECT_DOUBLE_EQ(seen.back(), 1.0);
    observation.dispose();

    auto orphan = Progress::make(1);
    {
        auto gone = Progress::make(1);
        gone->addChild(orphan, 1);
    }
    orphan->setCompletedUnitCount(1);
    EXPECT_DOUBLE_EQ(orphan->fractionCompleted(), 1.0);
}
