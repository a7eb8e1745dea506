/*
 * Tests URLSessionTaskOperation objects made by makeFinishing, checking when they report finished
 * or executing. makeFinishing calls its maker at once, before start: the maker receives a finish
 * callback and returns a data task from the fixture's session. The cases vary the order of finish,
 * cancel, task release and start. Each case uses its own task and operation, so nothing carries
 * over between cases.
 */
#include "ClientTestSupport.hpp"

#include "Platform/Network/URLSession.hpp"
#include "Quarlink/Client/Operations/URLSessionTaskOperation.hpp"

using namespace Quarlink;
using namespace Quarlink::Testing;
using TaskState = Platform::URLSessionTaskState;

namespace {

class URLSessionTaskOperationTests : public ::testing::Test {
protected:
    std::shared_ptr<Platform::URLSessionTask> makeTask()
    {
        // Port from closedLoopbackPort() on the loopback address; the tests only look at task
        // state, never at a response.
        auto url = "http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/v2.0/status";
        // Completion handler does nothing, so the outcome depends on the operation alone.
        return m_session->dataTask({ .url = url }, [](Platform::URLSessionTask&, auto) {});
    }

    std::shared_ptr<Platform::URLSession> m_session = Platform::URLSession::create({});
};

} // namespace

TEST_F(URLSessionTaskOperationTests, releasedTaskOrCancelFinishesAtStartWithoutResuming)
{
    // An operation whose task is gone, or that was cancelled while waiting, finishes at its start
    // and touches no task.
    std::shared_ptr<Platform::URLSessionTask> task;
    auto orphaned = URLSessionTaskOperation::makeFinishing([&](std::function<void()>) { return task = makeTask(); });
    std::weak_ptr<Platform::URLSessionTask> weakTask = task;
    task->cancel();
    task.reset();
    // start must come only after the session and the test have both dropped the task, so the
    // operation meets an already expired task.
    ASSERT_TRUE(eventually([&] { return weakTask.expired(); }));
    orphaned->start();
    EXPECT_TRUE(orphaned->isFinished());

    std::shared_ptr<Platform::URLSessionTask> kept;
    auto cancelled = URLSessionTaskOperation::makeFinishing([&](std::function<void()>) { return kept = makeTask(); });
    cancelled->cancel();
    cancelled->start();
    EXPECT_TRUE(cancelled->isFinished());
    EXPECT_FALSE(cancelled->isExecuting());
}

TEST_F(URLSessionTaskOperationTests, operationMadeBeforeItsTaskFinishesWhenTheTaskCallsFinish)
{
    // The finish handed to the task's maker ends the operation: at once when it runs after the start,
    // at the start when it ran while the operation waited, never while the task still runs.
    struct Case {
        const char* name;
        bool finishBeforeStart;
        bool finishAfterStart;
        bool finished;
    };
    const Case cases[] = {
        { "finished while running", false, true, true },
        { "finished while waiting", true, false, true },
        { "still running", false, false, false },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::function<void()> finish;
        std::shared_ptr<Platform::URLSessionTask> task;
        auto operation = URLSessionTaskOperation::makeFinishing([&](std::function<void()> given) {
            finish = std::move(given);
            task = makeTask();
            return task;
        });
        // Proves the maker ran during makeFinishing, before start.
        ASSERT_TRUE(finish);
        if (testCase.finishBeforeStart)
            finish();
        EXPECT_FALSE(operation->isFinished());
        operation->start();
        if (testCase.finishAfterStart) {
            EXPECT_TRUE(operation->isExecuting());
            finish();
        }
        EXPECT_EQ(operation->isFinished(), testCase.finished);
        EXPECT_EQ(operation->isExecuting(), !testCase.finished);
        // Task stays suspended only when finish came before start, i.e. start did not resume it;
        // in the other two cases start resumed it.
        EXPECT_EQ(task->state() == TaskState::suspended, testCase.finishBeforeStart);
        // Cancelled so the resumed task does not keep running after this case.
        task->cancel();
    }
}
