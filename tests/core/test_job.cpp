/*
 * Checks the job scheduler by comparing text: a job's update appends its name to a shared log and
 * its clean function appends the name with a tilde, so one string shows what ran and in which
 * order. The fixture empties the job library around each test, creates jobs and runs single
 * frames. A job made while another is the manager's current job becomes its child; some tests set
 * the current job by hand to build such trees.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/job.h"
#include "core/jobmgr.h"
#include "platform/os/ostime.h"

namespace {

// Each test job carries its name and an optional action run inside its update.
struct TestData {
  char name[8];
  // A plain pointer, because this record lives in a job's raw user bytes, where no destructor runs
  // for it; the fixture owns the function object.
  std::function<void(Job*)>* action;
};

std::string gLog;

void LogUpdate(Job* job, void* user) {
  TestData* d = static_cast<TestData*>(user);
  gLog += d->name;
  gLog += ' ';
  // Nothing is touched after the action, since it may delete the job and this record with it.
  if (d->action) (*d->action)(job);
}

void LogClean(Job*, void* user) {
  gLog += "~";
  gLog += static_cast<TestData*>(user)->name;
  gLog += ' ';
}

struct Jobs : testing::Test {
  void SetUp() override {
    // The flush comes first because it can run clean functions that write to the log.
    JobLib_Flush();
    gLog.clear();
  }
  void TearDown() override {
    // Jobs still point at their actions, so the jobs have to go first.
    JobLib_Flush();
    for (auto* a : actions) delete a;
  }
  Job* New(const char* name, std::function<void(Job*)> action = nullptr) {
    Job* job = Job__New(LogUpdate, sizeof(TestData));
    EXPECT_NE(job, nullptr);
    TestData* d = static_cast<TestData*>(job->userData);
    std::strncpy(d->name, name, sizeof d->name - 1);
    d->name[sizeof d->name - 1] = 0;
    d->action = nullptr;
    if (action) {
      d->action = new std::function<void(Job*)>(std::move(action));
      actions.push_back(d->action);
    }
    job->clean = LogClean;
    return job;
  }
  std::string Frame(float dt = 1.0f / 60) {
    gLog.clear();
    JobLib_ExecuteUpdateJobs(dt);
    return gLog;
  }
  static std::string Names(List_t* list) {
    std::string s;
    // The node with a null next is the list's end node, not a job, so an empty list gives an empty
    // string. Children are not visited.
    for (Node_t* n = list->head; n->next; n = n->next) s += static_cast<TestData*>(Job_FromNode(n)->userData)->name;
    return s;
  }
  std::vector<std::function<void(Job*)>*> actions;
};

}  // namespace

TEST_F(Jobs, NewJobHasDefaultsAndAlignedUserData) {
  Job* job = Job__New(nullptr, 0);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ((uintptr_t)job % 64, 0u);
  EXPECT_EQ(job->userData, nullptr);
  EXPECT_EQ(job->priority, 2000);
  EXPECT_EQ(job->sleepTimer, 0.0f);
  EXPECT_EQ(job->flags, 0u);
  EXPECT_EQ(job->parent, nullptr);
  EXPECT_TRUE(List_IsEmpty(&job->children));
  EXPECT_EQ(JobLib_pActiveMgr, JobLib_pUpdateMgr);
  Job* withData = Job__New(nullptr, 40);
  EXPECT_EQ(withData->userData, static_cast<void*>(withData + 1));
  // A job without an update function still gets the frame time and the expired flag.
  Frame(0.25f);
  EXPECT_EQ(job->frameTime, 0.25f);
  EXPECT_EQ(job->flags, kJobTimerExpired);
}

TEST_F(Jobs, InsertionKeepsPriorityOrderNewestFirstAmongEquals) {
  New("a");
  New("b");
  New("c");
  EXPECT_EQ(Names(JobMgr_Jobs(JobLib_pUpdateMgr)), "cba");
  EXPECT_EQ(Frame(), "c b a ");

  // Priorities 1000, 2000, 3000 in place; a job added with priority p goes in front
  // of the first job whose priority is p or more.
  struct Case {
    int priority;
    const char* expect;
  };
  // Priority 2000 passes c (1000) and stops at b (2000), giving cxba; 9000 finds no job to stop at
  // and lands at the end.
  for (const Case& c : {Case{500, "xcba"}, Case{1000, "xcba"}, Case{2000, "cxba"}, Case{2500, "cbxa"},
                        Case{3000, "cbxa"}, Case{9000, "cbax"}}) {
    JobLib_Flush();
    Job* a = New("a");
    Job* b = New("b");
    Job* cj = New("c");
    a->priority = 3000;
    b->priority = 2000;
    cj->priority = 1000;
    Job* x = New("x");
    // New has already linked x, so it is unlinked and given its priority before it is added again;
    // the place is chosen when adding.
    Node_Remove(&x->node);
    x->priority = c.priority;
    JobMgr_Add(JobLib_pUpdateMgr, x);
    EXPECT_EQ(Names(JobMgr_Jobs(JobLib_pUpdateMgr)), c.expect) << "priority " << c.priority;
  }
}

// A job created during another job's update becomes its child and runs right after
// it in the same frame; the parent's ticks include its children's.
TEST_F(Jobs, JobCreatedDuringAnUpdateIsAChildAndRunsInTheSameFrame) {
  // With the clock set by hand the ticks are exact: 3 for the grandchild, 20 + 3 = 23 for the
  // child, 100 + 23 = 123 for the parent.
  OSSetManualTime(true, 0);
  Job* child = nullptr;
  Job* grandchild = nullptr;
  New("late");
  Job* parent = New("parent", [&](Job*) {
    OSAdvanceManualTime(100);
    // Created only once, so the second frame repeats the same log.
    if (!child)
      child = New("child", [&](Job*) {
        OSAdvanceManualTime(20);
        if (!grandchild) grandchild = New("grand", [](Job*) { OSAdvanceManualTime(3); });
      });
  });
  New("first");
  EXPECT_EQ(Frame(), "first parent child grand late ");
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->parent, parent);
  EXPECT_EQ(grandchild->parent, child);
  EXPECT_EQ(Names(JobMgr_Jobs(JobLib_pUpdateMgr)), "firstparentlate");
  EXPECT_EQ(Names(&parent->children), "child");
  EXPECT_EQ(grandchild->ticks, 3u);
  EXPECT_EQ(child->ticks, 23u);
  EXPECT_EQ(parent->ticks, 123u);
  EXPECT_EQ(JobMgr_Current(JobLib_pUpdateMgr), nullptr);
  EXPECT_EQ(Frame(), "first parent child grand late ");

  // Deleting a job deletes its children after its own clean function.
  gLog.clear();
  Job_Delete(parent);
  EXPECT_EQ(gLog, "~parent ~child ~grand ");
  EXPECT_EQ(Frame(), "first late ");
  OSSetManualTime(false);
}

TEST_F(Jobs, SleepingJobRunsWhenTheFrameTimesReachItsTimer) {
  struct Case {
    std::vector<float> frames;
    size_t runsIn;  // 1-based frame
  };
  // The timer starts at 0.5 and counts down by the frame time. 0.375 then 0.25 overshoots in frame
  // 2, yet the timer must read 0 and not go negative. All times are exact in binary, so rounding
  // cannot shift the frame.
  const Case cases[] = {
      {{0.25f, 0.25f, 0.25f}, 2},
      {{0.125f, 0.125f, 0.125f, 0.125f, 0.125f}, 4},
      {{0.375f, 0.25f, 0.25f}, 2},
      {{0.5f, 0.25f}, 1},
  };
  for (const Case& c : cases) {
    JobLib_Flush();
    Job* job = New("s");
    job->flags |= kJobSleeping;
    job->sleepTimer = 0.5f;
    for (size_t f = 1; f <= c.frames.size(); ++f) {
      const std::string ran = Frame(c.frames[f - 1]);
      SCOPED_TRACE(f);
      if (f < c.runsIn) {
        EXPECT_EQ(ran, "");
        EXPECT_EQ(job->flags & (kJobSleeping | kJobTimerExpired), kJobSleeping);
        EXPECT_GT(job->sleepTimer, 0.0f);
      } else {
        EXPECT_EQ(ran, "s ");
        EXPECT_EQ(job->flags & (kJobSleeping | kJobTimerExpired), kJobTimerExpired);
        EXPECT_EQ(job->sleepTimer, 0.0f);
      }
    }
  }
}

// A job may delete itself during its update; execution stops cleanly for it (its
// children go with it) and the next job still runs.
TEST_F(Jobs, JobDeletingItselfDoesNotStopTheNextOne) {
  struct Case {
    const char* name;
    bool asChild;
  };
  for (const Case& c : {Case{"top level", false}, Case{"child", true}}) {
    SCOPED_TRACE(c.name);
    JobLib_Flush();
    Job* host = c.asChild ? New("host") : nullptr;
    auto underHost = [&](auto make) {
      if (!host) return make();
      // The current job becomes the parent of whatever make creates; it is reset so that later
      // jobs do not land under host as well.
      JobMgr_SetCurrent(JobLib_pUpdateMgr, host);
      Job* j = make();
      JobMgr_SetCurrent(JobLib_pUpdateMgr, nullptr);
      return j;
    };
    // Made before self, so it ends up behind it and shows whether the walk goes on after the
    // deletion.
    underHost([&] { return New("next"); });
    Job* self = underHost([&] { return New("self", [](Job* j) { Job_Delete(j); }); });
    JobMgr_SetCurrent(JobLib_pUpdateMgr, self);
    New("kid");
    JobMgr_SetCurrent(JobLib_pUpdateMgr, nullptr);
    // kid is cleaned without having run, because its parent is gone before the children's turn.
    EXPECT_EQ(Frame(), std::string(c.asChild ? "host " : "") + "self ~self ~kid next ");
    EXPECT_EQ(Frame(), std::string(c.asChild ? "host " : "") + "next ");
  }
}

TEST_F(Jobs, SkipChildrenFlagRunsTheJobButNotItsChildren) {
  Job* parent = New("p");
  JobMgr_SetCurrent(JobLib_pUpdateMgr, parent);
  New("c1");
  New("c2");
  JobMgr_SetCurrent(JobLib_pUpdateMgr, nullptr);
  EXPECT_EQ(Frame(), "p c2 c1 ");
  parent->flags |= kJobSkipChildren;
  EXPECT_EQ(Frame(), "p ");
  gLog.clear();
  // The skip flag holds back updates only; a flush still cleans the children, after their parent.
  // It also leaves the manager pointer null, so a manager must not be kept across a flush.
  JobLib_Flush();
  EXPECT_EQ(gLog, "~p ~c2 ~c1 ");
  EXPECT_EQ(JobLib_pUpdateMgr, nullptr);
}

TEST_F(Jobs, RenderListRunsOnItsOwnManager) {
  New("u");
  // Running a list makes its manager the active one, even with no jobs in it, and it stays active
  // afterwards.
  JobLib_ExecuteRenderJobs(0.0f);
  EXPECT_EQ(JobLib_pActiveMgr, JobLib_pRenderMgr);
  New("r");  // outside any job: goes to the list that ran last
  EXPECT_EQ(Names(JobMgr_Jobs(JobLib_pRenderMgr)), "r");
  gLog.clear();
  JobLib_ExecuteRenderJobs(0.0f);
  EXPECT_EQ(gLog, "r ");
  EXPECT_EQ(Frame(), "u ");
  EXPECT_EQ(JobLib_pActiveMgr, JobLib_pUpdateMgr);
}
