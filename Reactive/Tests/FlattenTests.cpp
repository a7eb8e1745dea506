/*
 * Tests flatMap under the latest, concat and merge strategies, and the free merge function. Each
 * test drives an outer pipe by hand and builds its inner producers with ManualInner, which records
 * every inner start's observer, how often each key started and how often its lifetime ended. The
 * checks read those maps to tell which inner producers ran, in what order, and whether the
 * operator ended them. Results are gathered by observers that collect values and set a completed
 * flag.
 */
#include "Reactive/SignalProducer.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace Reactive;

namespace {

// Inner producers the test controls by hand: each start is recorded with its input and whether it has ended.
struct ManualInner {
    // Holds the observer of the latest start per key; insert_or_assign lets a restart replace it.
    // at() throws for a key that never started, so each test only reads keys it has sent on the
    // outer pipe.
    std::map<int, Observer<int, std::string>> inputs;
    // Read with operator[], which inserts zero for an unseen key, so a key that never started
    // reads 0 here rather than failing.
    std::map<int, int> starts;
    std::map<int, int> ended;

    SignalProducer<int, std::string> make(int key)
    {
        // The start function captures this, so the ManualInner must outlive every producer it
        // made; each test keeps it alive for the whole test.
        return SignalProducer<int, std::string>([this, key](Observer<int, std::string> observer, Lifetime lifetime) {
            inputs.insert_or_assign(key, observer);
            ++starts[key];
            lifetime.observeEnded([this, key] { ++ended[key]; });
        });
    }
};

}

// After key 2 arrives, inner 1 has ended once and inner 2 still runs. Value 11 goes into inner 1's
// stale observer and is dropped, so values ends as {10, 20}. Completion needs both the outer and
// the current inner to complete.
TEST(FlattenTests, LatestDisposesThePreviousInnerProducer)
{
    // flatMap(latest) ends the running inner producer when a new outer value arrives and ignores its late values.
    ManualInner inner;
    auto [outer, outerInput] = Signal<int, std::string>::pipe();
    std::vector<int> values;
    bool completed = false;
    SignalProducer<int, std::string>(outer)
        .flatMap(FlattenStrategy::latest, [&](int key) { return inner.make(key); })
        .start(Observer<int, std::string>({ .value = [&](int value) { values.push_back(value); }, .completed = [&] { completed = true; } }));
    outerInput.send(1);
    inner.inputs.at(1).send(10);
    outerInput.send(2);
    EXPECT_EQ(inner.ended[1], 1);
    EXPECT_EQ(inner.ended[2], 0);
    inner.inputs.at(1).send(11);
    inner.inputs.at(2).send(20);
    outerInput.sendCompleted();
    EXPECT_FALSE(completed);
    inner.inputs.at(2).sendCompleted();
    EXPECT_TRUE(completed);
    EXPECT_EQ(values, (std::vector<int> { 10, 20 }));
}

TEST(FlattenTests, ConcatQueuesInnerProducersInArrivalOrder)
{
    // flatMap(concat) starts an inner producer only when the one before it has completed.
    ManualInner inner;
    auto [outer, outerInput] = Signal<int, std::string>::pipe();
    std::vector<int> values;
    bool completed = false;
    SignalProducer<int, std::string>(outer)
        .flatMap(FlattenStrategy::concat, [&](int key) { return inner.make(key); })
        .start(Observer<int, std::string>({ .value = [&](int value) { values.push_back(value); }, .completed = [&] { completed = true; } }));
    // All three keys arrive, and the outer completes, before any inner completes. Only key 1 has
    // started; keys 2 and 3 wait in arrival order, and the pending queue keeps the result from
    // completing.
    outerInput.send(1);
    outerInput.send(2);
    outerInput.send(3);
    outerInput.sendCompleted();
    EXPECT_EQ(inner.starts[1], 1);
    EXPECT_EQ(inner.starts[2], 0);
    inner.inputs.at(1).send(10);
    inner.inputs.at(1).sendCompleted();
    EXPECT_EQ(inner.starts[2], 1);
    EXPECT_EQ(inner.starts[3], 0);
    inner.inputs.at(2).sendCompleted();
    inner.inputs.at(3).send(30);
    EXPECT_FALSE(completed);
    inner.inputs.at(3).sendCompleted();
    EXPECT_TRUE(completed);
    // Inner 2 completes without sending, so only 10 and 30 are collected.
    EXPECT_EQ(values, (std::vector<int> { 10, 30 }));
}

TEST(FlattenTests, ConcatOfManySynchronousProducersDoesNotNest)
{
    // Ten thousand inner producers that complete during their start run in order without deep recursion.
    std::vector<int> keys(10000);
    for (int index = 0; index < 10000; ++index) {
        keys[static_cast<std::size_t>(index)] = index;
    }
    long long sum = 0;
    bool completed = false;
    SignalProducer<int, NoError>::fromValues(keys)
        .flatMap(FlattenStrategy::concat, [](int key) { return SignalProducer<int, NoError>::value(key); })
        .start(Observer<int, NoError>({ .value = [&](int value) { sum += value; }, .completed = [&] { completed = true; } }));
    // 0 + 1 + … + 9999 = 9999 × 10000 / 2 = 49995000, so each key arrived exactly once. Each inner
    // completes inside its own start; starting the next inner from within that completion would
    // nest ten thousand calls deep.
    EXPECT_EQ(sum, 49995000);
    EXPECT_TRUE(completed);
}

TEST(FlattenTests, ConcatEndsTheRunningInnerAndStartsNoQueuedOneWhenItEnds)
{
    // Ending a concatenation (disposed, or its outer producer failing or
    // interrupted) ends the inner producer that runs; one queued behind it never starts.
    enum class Ending { disposed, outerFailed, outerInterrupted };
    for (auto ending : { Ending::disposed, Ending::outerFailed, Ending::outerInterrupted }) {
        // Failures are labelled by the case's integer: 0 disposed, 1 outer failed, 2 outer
        // interrupted.
        SCOPED_TRACE(static_cast<int>(ending));
        ManualInner inner;
        auto [outer, outerInput] = Signal<int, std::string>::pipe();
        std::optional<std::string> error;
        bool interrupted = false;
        auto handle = SignalProducer<int, std::string>(outer)
                          .flatMap(FlattenStrategy::concat, [&](int key) { return inner.make(key); })
                          .start(Observer<int, std::string>({ .failed = [&](const std::string& e) { error = e; },
                              .interrupted = [&] { interrupted = true; } }));
        outerInput.send(1);
        outerInput.send(2);
        if (ending == Ending::disposed)
            handle.dispose();
        else if (ending == Ending::outerFailed)
            outerInput.sendFailed("outer");
        else
            outerInput.sendInterrupted();
        // In every case inner 1 has ended once. Only the outer failure reaches the observer as
        // failed with "outer"; disposal and outer interruption both arrive as interrupted.
        EXPECT_EQ(inner.ended[1], 1);
        EXPECT_EQ(error, ending == Ending::outerFailed ? std::optional<std::string>("outer") : std::nullopt);
        EXPECT_EQ(interrupted, ending != Ending::outerFailed);
        // Completing the ended inner 1 afterwards must not start key 2 from the queue.
        inner.inputs.at(1).sendCompleted();
        EXPECT_EQ(inner.starts[2], 0);
    }
}

TEST(FlattenTests, MergeRunsInnerProducersTogether)
{
    // flatMap(merge) interleaves inner values and completes after the outer and all inner producers.
    ManualInner inner;
    auto [outer, outerInput] = Signal<int, std::string>::pipe();
    std::vector<int> values;
    bool completed = false;
    SignalProducer<int, std::string>(outer)
        .flatMap(FlattenStrategy::merge, [&](int key) { return inner.make(key); })
        .start(Observer<int, std::string>({ .value = [&](int value) { values.push_back(value); }, .completed = [&] { completed = true; } }));
    outerInput.send(1);
    outerInput.send(2);
    // Values arrive in the order the inners send them, 20 then 10, not in outer order.
    inner.inputs.at(2).send(20);
    inner.inputs.at(1).send(10);
    inner.inputs.at(1).sendCompleted();
    // Inner 1 and the outer are done, but inner 2 still runs, so the result stays open.
    outerInput.sendCompleted();
    EXPECT_FALSE(completed);
    inner.inputs.at(2).sendCompleted();
    EXPECT_TRUE(completed);
    EXPECT_EQ(values, (std::vector<int> { 20, 10 }));
}

TEST(FlattenTests, InnerFailureFailsTheResultAndDisposalEndsEveryInner)
{
    // A failing inner producer fails the whole stream; disposing ends the running inner producers.
    ManualInner inner;
    auto [outer, outerInput] = Signal<int, std::string>::pipe();
    std::optional<std::string> error;
    SignalProducer<int, std::string>(outer)
        .flatMap(FlattenStrategy::merge, [&](int key) { return inner.make(key); })
        .startWithFailed([&](const std::string& e) { error = e; });
    outerInput.send(1);
    inner.inputs.at(1).sendFailed("inner");
    EXPECT_EQ(error, "inner");

    ManualInner second;
    auto [outer2, outerInput2] = Signal<int, std::string>::pipe();
    // A fresh ManualInner and pipe; start() without an observer is used only for its disposable.
    auto disposable = SignalProducer<int, std::string>(outer2).flatMap(FlattenStrategy::merge, [&](int key) { return second.make(key); }).start();
    outerInput2.send(1);
    outerInput2.send(2);
    disposable.dispose();
    // Both inners running at the moment of disposal were ended, once each.
    EXPECT_EQ(second.ended[1], 1);
    EXPECT_EQ(second.ended[2], 1);
}

TEST(FlattenTests, MergeFunctionCombinesProducers)
{
    // merge(a, b) delivers both producers' values and completes when both are done.
    auto merged = merge(SignalProducer<int, NoError>::fromValues({ 1, 2 }), SignalProducer<int, NoError>::fromValues({ 3 }));
    std::vector<int> values;
    bool completed = false;
    merged.start(Observer<int, NoError>({ .value = [&](int value) { values.push_back(value); }, .completed = [&] { completed = true; } }));
    // The expected 1, 2, 3 relies on the first producer sending all its values during its start,
    // before the second producer's value.
    EXPECT_EQ(values, (std::vector<int> { 1, 2, 3 }));
    EXPECT_TRUE(completed);
}
