/*
 * Tests SignalProducer: the events of its ready-made factories, that each start reruns the start
 * function, that disposal and terminal events end the start's Lifetime once, producers built from
 * a Signal, and startWithResult. A table at the end runs Producer::value(1) beside a start
 * function sending the same events and requires both to be seen alike. The helper eventsOf starts
 * a producer and returns the events it has delivered by the time the start returns.
 */
#include "Reactive/SignalProducer.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Reactive;

namespace {

// Collects only events delivered before startWithEvents returns, so it fits producers that end
// during their start; the returned disposable is not kept.
template<class V, class E>
std::vector<Event<V, E>> eventsOf(const SignalProducer<V, E>& producer)
{
    std::vector<Event<V, E>> events;
    producer.startWithEvents([&](const Event<V, E>& event) { events.push_back(event); });
    return events;
}

using IntEvent = Event<int, std::string>;

}

TEST(SignalProducerTests, FactoriesSendTheirEvents)
{
    // value, error, empty and fromValues each produce exactly their documented events.
    using Producer = SignalProducer<int, std::string>;
    EXPECT_EQ(eventsOf(Producer::value(5)), (std::vector { IntEvent::makeValue(5), IntEvent::makeCompleted() }));
    EXPECT_EQ(eventsOf(Producer::error("x")), (std::vector { IntEvent::makeFailed("x") }));
    EXPECT_EQ(eventsOf(Producer::empty()), (std::vector { IntEvent::makeCompleted() }));
    EXPECT_EQ(eventsOf(Producer::fromValues({ 1, 2 })),
        (std::vector { IntEvent::makeValue(1), IntEvent::makeValue(2), IntEvent::makeCompleted() }));
    // A result holding an error fails with "r" and sends no value.
    EXPECT_EQ(eventsOf(Producer::fromResult(Result<int, std::string>(std::unexpect, "r"))), (std::vector { IntEvent::makeFailed("r") }));
    std::vector<IntEvent> fromNever;
    // never sends nothing while started; disposing it delivers exactly one interrupted event.
    auto disposable = Producer::never().startWithEvents([&](const IntEvent& event) { fromNever.push_back(event); });
    EXPECT_TRUE(fromNever.empty());
    disposable.dispose();
    EXPECT_EQ(fromNever, (std::vector { IntEvent::makeInterrupted() }));
}

TEST(SignalProducerTests, EachStartRunsTheStartFunctionAnew)
{
    // A producer is cold: two starts run the work twice, each with its own observer.
    int starts = 0;
    // The start function sends the count after incrementing, so the first start sends 1 and the
    // second 2, proving two separate runs with separate observers.
    SignalProducer<int, NoError> producer([&](Observer<int, NoError> observer, Lifetime) {
        ++starts;
        observer.send(starts);
        observer.sendCompleted();
    });
    std::vector<int> first;
    std::vector<int> second;
    producer.startWithValues([&](int value) { first.push_back(value); });
    producer.startWithValues([&](int value) { second.push_back(value); });
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(first, (std::vector<int> { 1 }));
    EXPECT_EQ(second, (std::vector<int> { 2 }));
}

TEST(SignalProducerTests, DisposingInterruptsAndEndsTheLifetimeOnce)
{
    // Disposal delivers interrupted, stops later values and ends the start's lifetime exactly once.
    std::optional<Observer<int, NoError>> input;
    int ended = 0;
    SignalProducer<int, NoError> producer([&](Observer<int, NoError> observer, Lifetime lifetime) {
        // Keeping the observer lets the test send through it after disposal.
        input = observer;
        lifetime.observeEnded([&] { ++ended; });
    });
    std::vector<Event<int, NoError>> events;
    auto disposable = producer.startWithEvents([&](const Event<int, NoError>& event) { events.push_back(event); });
    input->send(1);
    disposable.dispose();
    // The second dispose must not end the lifetime again; ended stays 1.
    disposable.dispose();
    // Value 2 and completed sent after disposal are dropped, so events holds only value 1 and
    // interrupted.
    input->send(2);
    input->sendCompleted();
    EXPECT_EQ(ended, 1);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].value(), 1);
    EXPECT_TRUE(events[1].isInterrupted());
}

TEST(SignalProducerTests, TerminalEventEndsTheLifetime)
{
    // Completing by itself also ends the start's lifetime, so clean-up runs without a disposal.
    int ended = 0;
    SignalProducer<int, NoError> producer([&](Observer<int, NoError> observer, Lifetime lifetime) {
        // The end handler is registered before sendCompleted, so the completion runs it while the
        // start is still running; ended is already 1 when start returns.
        lifetime.observeEnded([&] { ++ended; });
        observer.sendCompleted();
    });
    auto disposable = producer.start();
    EXPECT_EQ(ended, 1);
    // Disposing after completion leaves ended at 1.
    disposable.dispose();
    EXPECT_EQ(ended, 1);
}

TEST(SignalProducerTests, ProducerFromSignalForwardsFromItsStart)
{
    // A producer made from a signal sees the signal's events sent after it was started.
    auto [signal, input] = Signal<int, NoError>::pipe();
    SignalProducer<int, NoError> producer(signal);
    // Value 1 is sent before start and is not seen, since the producer forwards only events sent
    // after it was started.
    input.send(1);
    std::vector<int> values;
    bool completed = false;
    producer.start(Observer<int, NoError>({ .value = [&](int value) { values.push_back(value); }, .completed = [&] { completed = true; } }));
    input.send(2);
    input.sendCompleted();
    EXPECT_EQ(values, (std::vector<int> { 2 }));
    EXPECT_TRUE(completed);
}

TEST(SignalProducerTests, StartWithResultReportsValuesAndFailure)
{
    // startWithResult turns values and the failure into results.
    std::vector<Result<int, std::string>> results;
    SignalProducer<int, std::string>([](Observer<int, std::string> observer, Lifetime) {
        observer.send(1);
        observer.sendFailed("no");
    }).startWithResult([&](Result<int, std::string> result) { results.push_back(result); });
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].value(), 1);
    EXPECT_EQ(results[1].error(), "no");
}

TEST(SignalProducerTests, ReadyMadeStartsEndAsAGeneratorsStartWould)
{
    // `value` sends straight into its start, with no signal of its own: each
    // case runs it beside a start function sending the same events, and the
    // two must be seen alike.
    using Producer = SignalProducer<int, NoError>;
    using Seen = std::vector<Event<int, NoError>>;
    // Reference start function: sends 1 then completed, the same events Producer::value(1) sends.
    const Producer generated([](Observer<int, NoError> observer, Lifetime) {
        observer.send(1);
        observer.sendCompleted();
    });
    // name labels failures; run returns what the step in front of the observer saw and what the
    // observer saw; step and observer hold the expected vectors.
    struct Case {
        const char* name;
        // What the step in front of the observer saw, and what the observer saw.
        std::function<std::pair<Seen, Seen>(const Producer&)> run;
        Seen step;
        Seen observer;
    };
    const std::vector<Case> cases {
        { "a step that completes with the value is sent nothing after it",
            [](const Producer& producer) {
                Seen step;
                // The transform forwards the value, then completes downstream itself. The expected
                // step vector holds only the value, so the upstream completed must not reach the
                // step once downstream has completed.
                const auto taken = producer.lift<int, NoError>([&](Observer<int, NoError> down) {
                    return Observer<int, NoError>::makeTransform([&step, down](Event<int, NoError>&& event) {
                        step.push_back(event);
                        if (event.isValue()) {
                            down.send(event.value());
                            down.sendCompleted();
                        }
                    });
                });
                return std::pair(step, eventsOf(taken));
            },
            { Event<int, NoError>::makeValue(1) },
            { Event<int, NoError>::makeValue(1), Event<int, NoError>::makeCompleted() } },
        { "disposed while the value is delivered, the start ends interrupted",
            [](const Producer& producer) {
                Seen seen;
                // Calls core()->start directly with its own ProducerInstance and disposes that
                // instance from inside the value callback; the observer must then see interrupted,
                // not completed.
                auto instance = std::make_shared<Detail::ProducerInstance>();
                const auto keep = producer.core()->start(Observer<int, NoError>::make([&](Event<int, NoError>&& event) {
                    seen.push_back(event);
                    if (event.isValue()) {
                        instance->dispose();
                    }
                }),
                    instance);
                return std::pair(Seen {}, seen);
            },
            {},
            { Event<int, NoError>::makeValue(1), Event<int, NoError>::makeInterrupted() } },
        { "a kept handle does not keep the observer",
            [](const Producer& producer) {
                // The observer lambda owns held. If held is still alive after startWithEvents
                // returns, while handle is still kept, something still holds the observer, and an
                // extra interrupted event is appended so the comparison fails.
                auto held = std::make_shared<int>(0);
                std::weak_ptr<int> watched = held;
                Seen seen;
                const auto handle = producer.startWithEvents([&seen, held = std::move(held)](const Event<int, NoError>& event) {
                    seen.push_back(event);
                });
                if (!watched.expired()) {
                    seen.push_back(Event<int, NoError>::makeInterrupted());
                }
                return std::pair(Seen {}, seen);
            },
            {},
            { Event<int, NoError>::makeValue(1), Event<int, NoError>::makeCompleted() } },
    };
    for (const auto& testCase : cases) {
        // Every case runs against both producers with one set of expectations.
        for (const auto& producer : { generated, Producer::value(1) }) {
            const auto [step, observer] = testCase.run(producer);
            EXPECT_EQ(step, testCase.step) << testCase.name;
            EXPECT_EQ(observer, testCase.observer) << testCase.name;
        }
    }
}
