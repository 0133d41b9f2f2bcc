// The job owner: what a job posts reaches the window thread only while the job is the
// owner's current one and the owner lives; how the owner ends its jobs when it goes.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/job_owner.h"
#include "gui_fixture.h"

using namespace lumavex;
using namespace lumavex::test;

namespace {

// A gate a job waits at until the test opens it (or the job is cancelled).
struct Gate {
    std::atomic<bool> open{false};
    void wait(const Job& job) const
    {
        while (!open && !job.cancelled())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

// A job that posts `value` into `*out` once its gate opens; the job ignores its cancel when
// `ignores_cancel`, as a job in the middle of a step does.
std::function<JobHandle(JobOwner::Delivery)> posting(JobRunner& runner, const std::shared_ptr<Gate>& gate,
                                                     const std::shared_ptr<int>& out, int value, bool ignores_cancel = false)
{
    return [&runner, gate, out, value, ignores_cancel](JobOwner::Delivery deliver) {
        return runner.start([gate, out, value, ignores_cancel, deliver](Job& job) {
            if (ignores_cancel)
                while (!gate->open)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            else
                gate->wait(job);
            deliver([out, value] { *out = value; });
        });
    };
}

void run_posted_work(JobRunner& runner)
{
    ASSERT_TRUE(wait_until([&] { return runner.idle(); }));
    QCoreApplication::processEvents();
}

} // namespace

// A job replaced while it runs delivers nothing, also when it ends after the one that replaced
// it; the current job's results land.
TEST(JobOwner, AReplacedJobDeliversNothing)
{
    JobRunner runner;
    JobOwner owner;
    auto shown = std::make_shared<int>(0);
    auto first_gate = std::make_shared<Gate>();
    auto second_gate = std::make_shared<Gate>();
    owner.start(posting(runner, first_gate, shown, 1, true));
    owner.start(posting(runner, second_gate, shown, 2));
    EXPECT_TRUE(owner.busy());

    second_gate->open = true;
    ASSERT_TRUE(wait_until([&] { return *shown == 2; }));
    EXPECT_FALSE(owner.busy());
    first_gate->open = true; // the replaced job ends last
    run_posted_work(runner);
    EXPECT_EQ(*shown, 2);

    // Posted and not run yet when the job is cancelled: dropped too.
    auto third_gate = std::make_shared<Gate>();
    third_gate->open = true;
    owner.start(posting(runner, third_gate, shown, 3));
    ASSERT_TRUE(owner.job()->wait_for(std::chrono::seconds(20)));
    owner.cancel();
    EXPECT_FALSE(owner.busy());
    QCoreApplication::processEvents();
    EXPECT_EQ(*shown, 2);
}

// An owner that lets its jobs go returns at once; a job that ends after the owner is gone,
// and what it posted just before, run nowhere.
TEST(JobOwner, AJobThatEndsAfterItsOwnerIsGonePostsNowhere)
{
    JobRunner runner;
    auto shown = std::make_shared<int>(0);
    auto gate = std::make_shared<Gate>();
    JobHandle job;
    auto posted_before = std::make_shared<int>(0);
    {
        JobOwner owner(JobOwner::Ending::let_go);
        owner.start(posting(runner, gate, shown, 1, true));
        job = owner.job();
        // Work posted and still queued when its owner goes.
        JobOwner other(JobOwner::Ending::let_go);
        other.delivery()([posted_before] { *posted_before = 1; });
    }
    EXPECT_FALSE(job->finished()) << "the owner did not wait";
    EXPECT_TRUE(job->cancelled());
    gate->open = true;
    run_posted_work(runner);
    EXPECT_EQ(*shown, 0);
    EXPECT_EQ(*posted_before, 0);
}

// An owner that waits cancels its jobs, the replaced ones too, and returns once they ended.
TEST(JobOwner, AnOwnerThatWaitsReturnsOnceItsJobsEnded)
{
    JobRunner runner;
    auto shown = std::make_shared<int>(0);
    JobHandle replaced;
    JobHandle current;
    {
        JobOwner owner;
        owner.start(posting(runner, std::make_shared<Gate>(), shown, 1));
        replaced = owner.job();
        owner.start(posting(runner, std::make_shared<Gate>(), shown, 2));
        current = owner.job();
    }
    EXPECT_TRUE(replaced->finished());
    EXPECT_TRUE(current->finished());
    QCoreApplication::processEvents();
    EXPECT_EQ(*shown, 0);
}
