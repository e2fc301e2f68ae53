/*
 * Decides for each file operation whether a planned fault strikes. SetFaultPlan stores a plan and
 * restarts both counts; FaultAt advances them and answers with 0 or the planned error. The plan,
 * counts and hook are shared by the whole process, without a lock.
 */
#include "platform/fault.h"

#include <signal.h>

namespace qc {
namespace {

FaultPlan g_plan;
long g_matching = 0;  // operations that matched the plan so far
long g_counted = 0;   // every counted operation

TestHook g_hook = nullptr;

}  // namespace

void SetFaultPlan(const FaultPlan& plan) {
  g_plan = plan;
  g_matching = 0;
  g_counted = 0;
}

void ClearFaultPlan() { SetFaultPlan(FaultPlan()); }

long CountedOperations() { return g_counted; }

int FaultAt(OpKind kind, const std::string& path) {
  ++g_counted;
  if (g_plan.nth <= 0) return 0;
  if (g_plan.kind != OpKind::kAny && g_plan.kind != kind) return 0;
  if (!g_plan.pathPart.empty() && path.find(g_plan.pathPart) == std::string::npos) return 0;
  ++g_matching;
  // With nth 3, persist strikes from the third match on; otherwise only the third is struck.
  if (g_plan.persist ? g_matching < g_plan.nth : g_matching != g_plan.nth) return 0;
  // If the signal is caught, raise returns and the planned error is given.
  if (g_plan.kill) raise(g_plan.killSignal);
  return g_plan.error;
}

bool NoReplaceFlagRefused() { return g_plan.refuseNoReplaceFlag; }

void SetTestHook(TestHook hook) { g_hook = hook; }

void CallTestHook(const char* point) {
  if (g_hook) g_hook(point);
}

}  // namespace qc
