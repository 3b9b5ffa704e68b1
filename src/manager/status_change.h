#ifndef TANDOR_MANAGER_STATUS_CHANGE_H_
#define TANDOR_MANAGER_STATUS_CHANGE_H_

#include "manager/adapter.h"

namespace tandor {

// Every change of an adapter's status once it is on its way to the manager.
// The status is read by several threads (the adapter's own task, the manager
// loop, the front end), so each change is a named step, applied under the
// record's lock only when the status it finds is one the step starts from.
// Which thread may take which step:
//
//   step          from                 to        taken by
//   kLoad         any                  loaded    whoever offers the adapter, before the manager has it
//   kQueue        loaded, skipped      queued    the loop (stage enabling) or the adapter's task
//   kQueueDefault any                  queued    the loop, starting a default adapter
//   kUnqueue      queued               loaded    the loop, when no listener took that default adapter
//   kKill         any                  killed    the loop, on a read the adapter may not make
//   kFailCycle    any                  failed    the loop, at the adapter that closes a cycle
//   kStart        any                  running   the adapter's task, just before Execute
//   kWait         any                  waiting   the adapter's task, before each read
//   kResume       waiting              running   the adapter's task, after each read (a kill stays)
//   kSkip         any                  skipped   the adapter's task, inputs missing
//   kFinish       any                  done      the adapter's task, Execute succeeded
//   kFail         any                  failed    the adapter's task, Execute failed or it never ran
//
// Only the loop moves an adapter it does not run, and only the adapter's task
// moves it while it runs, except for kKill, which kResume never undoes.
enum class StatusChange {
  kLoad,
  kQueue,
  kQueueDefault,
  kUnqueue,
  kKill,
  kFailCycle,
  kStart,
  kWait,
  kResume,
  kSkip,
  kFinish,
  kFail,
};

// Applies `change` to `adapter` when its current status is one the change
// starts from, reading and writing under the record's lock; returns whether
// it applied.
bool ChangeStatus(Adapter& adapter, StatusChange change);

}  // namespace tandor

#endif  // TANDOR_MANAGER_STATUS_CHANGE_H_
