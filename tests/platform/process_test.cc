// Signal holds nest: the commit holds the signals and calls code that holds
// them too; the inner hold's end must leave them held until the outer one
// ends. Tried with SIGHUP caught by a counting handler in this process, the
// handler put back afterwards.
#include "platform/process.h"

#include <signal.h>

#include <gtest/gtest.h>

namespace qc {
namespace {

volatile sig_atomic_t g_delivered = 0;
extern "C" void CountDelivery(int) { g_delivered = g_delivered + 1; }

// SIGHUP caught by CountDelivery while it lives, unblocked as it starts.
struct CountedHangUp {
  struct sigaction old = {};
  CountedHangUp() {
    g_delivered = 0;
    struct sigaction action = {};
    action.sa_handler = CountDelivery;
    sigemptyset(&action.sa_mask);
    sigaction(SIGHUP, &action, &old);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGHUP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
  }
  ~CountedHangUp() { sigaction(SIGHUP, &old, nullptr); }
};

TEST(SignalHold, InnerHoldsEndLeaveTheSignalsHeldUntilTheOutermostEnds) {
  const CountedHangUp counted;
  {
    const SignalHold outer;
    {
      const SignalHold inner;
      raise(SIGHUP);
      EXPECT_EQ(g_delivered, 0) << "held";
      {
        const SignalHold innermost;
      }
      EXPECT_EQ(g_delivered, 0) << "still held after the innermost hold ended";
    }
    EXPECT_EQ(g_delivered, 0) << "still held after the inner hold ended";
  }
  EXPECT_EQ(g_delivered, 1) << "let through once the outermost hold ended";

  // Unheld, a signal comes at once; and the free functions count as the
  // holds do.
  raise(SIGHUP);
  EXPECT_EQ(g_delivered, 2);
  HoldSignals();
  HoldSignals();
  raise(SIGHUP);
  ReleaseSignals();
  EXPECT_EQ(g_delivered, 2);
  ReleaseSignals();
  EXPECT_EQ(g_delivered, 3);
}

TEST(SignalHold, ReleaseWithoutAHoldLeavesTheNextHoldInForce) {
  const CountedHangUp counted;
  ReleaseSignals();  // nothing held: nothing to let through, no count below zero
  {
    const SignalHold hold;
    raise(SIGHUP);
    EXPECT_EQ(g_delivered, 0) << "the hold after a stray release still holds";
  }
  EXPECT_EQ(g_delivered, 1);
}

}  // namespace
}  // namespace qc
