// The root etag a run asks as it begins: the answer is handed over once,
// whether it came before the remote phase wanted it or after, and giving it
// up lets go of the request and of whatever waited for it.

#include "Sync/Run/RootEtagAhead.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace Sync;
using Reactive::AnyError;
using Reactive::Lifetime;
using Reactive::Observer;
using Reactive::SignalProducer;

namespace {

struct Refused {
    [[nodiscard]] std::string description() const { return "refused"; }
};

// A request that answers when the test says so, and tells whether it was given up.
struct HeldRequest {
    std::optional<Observer<std::string, AnyError>> observer;
    int starts = 0;
    bool disposed = false;

    SignalProducer<std::string, AnyError> producer()
    {
        return SignalProducer<std::string, AnyError>([this](Observer<std::string, AnyError> started, Lifetime lifetime) {
            ++starts;
            observer = started;
            lifetime.observeEnded([this] { disposed = true; });
        });
    }
    void answer(const std::string& etag) const
    {
        observer->send(etag);
        observer->sendCompleted();
    }
};

// What `take` handed over, in order.
struct Taken {
    std::vector<RootEtagAhead::Answer> answers;
    auto handler()
    {
        return [this](RootEtagAhead::Answer answer) { answers.push_back(std::move(answer)); };
    }
};

} // namespace

TEST(RootEtagAhead, AnAnswerThatCameFirstIsHandedOverWhenTaken)
{
    HeldRequest request;
    auto ahead = std::make_shared<RootEtagAhead>();
    ahead->ask(request.producer());
    request.answer("etag-7");

    Taken taken;
    ASSERT_TRUE(ahead->take(taken.handler()));

    ASSERT_EQ(taken.answers.size(), 1u);
    EXPECT_EQ(taken.answers[0], std::optional<std::string>("etag-7"));
    EXPECT_EQ(request.starts, 1);
}

TEST(RootEtagAhead, ATakerWaitsForAnAnswerThatComesLater)
{
    HeldRequest request;
    auto ahead = std::make_shared<RootEtagAhead>();
    ahead->ask(request.producer());
    Taken taken;
    ASSERT_TRUE(ahead->take(taken.handler()));
    EXPECT_TRUE(taken.answers.empty());

    request.answer("etag-8");

    ASSERT_EQ(taken.answers.size(), 1u);
    EXPECT_EQ(taken.answers[0], std::optional<std::string>("etag-8"));
}

TEST(RootEtagAhead, AFailedOrEmptyRequestAnswersNone)
{
    for (bool failed : { true, false }) {
        SCOPED_TRACE(failed ? "failed" : "completed without a value");
        HeldRequest request;
        auto ahead = std::make_shared<RootEtagAhead>();
        ahead->ask(request.producer());
        Taken taken;
        ASSERT_TRUE(ahead->take(taken.handler()));
        if (failed)
            request.observer->sendFailed(AnyError(Refused {}));
        else
            request.observer->sendCompleted();

        ASSERT_EQ(taken.answers.size(), 1u);
        EXPECT_EQ(taken.answers[0], std::nullopt);
    }
}

TEST(RootEtagAhead, TheAnswerIsTakenOnceAndOnlyWhenAsked)
{
    auto unasked = std::make_shared<RootEtagAhead>();
    Taken taken;
    EXPECT_FALSE(unasked->take(taken.handler()));

    HeldRequest request;
    auto ahead = std::make_shared<RootEtagAhead>();
    ahead->ask(request.producer());
    ahead->ask(request.producer());
    EXPECT_EQ(request.starts, 1);
    request.answer("etag-9");
    ASSERT_TRUE(ahead->take(taken.handler()));
    EXPECT_FALSE(ahead->take(taken.handler()));
    EXPECT_EQ(taken.answers.size(), 1u);
}

TEST(RootEtagAhead, GivingUpDisposesTheRequestAndLetsTheWaitingTakerGo)
{
    HeldRequest request;
    auto ahead = std::make_shared<RootEtagAhead>();
    ahead->ask(request.producer());
    // What waits holds what it needs, as a run's step holds the run.
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watched = held;
    bool called = false;
    ASSERT_TRUE(ahead->take([held, &called](RootEtagAhead::Answer) { called = true; }));
    held.reset();
    ASSERT_FALSE(watched.expired());

    ahead->stop();

    EXPECT_TRUE(request.disposed);
    EXPECT_TRUE(watched.expired());
    EXPECT_FALSE(called);
    Taken taken;
    EXPECT_FALSE(ahead->take(taken.handler()));
    // Nothing is asked once given up.
    HeldRequest later;
    ahead->ask(later.producer());
    EXPECT_EQ(later.starts, 0);
}

TEST(RootEtagAhead, AnAnswerThatOutlivesItsAskerIsDropped)
{
    HeldRequest request;
    auto ahead = std::make_shared<RootEtagAhead>();
    ahead->ask(request.producer());
    ahead.reset();

    request.answer("etag-10");

    SUCCEED();
}
