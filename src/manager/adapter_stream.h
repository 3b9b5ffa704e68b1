#ifndef TANDOR_MANAGER_ADAPTER_STREAM_H_
#define TANDOR_MANAGER_ADAPTER_STREAM_H_

#include <memory>

#include "base/blocking_queue.h"
#include "manager/adapter.h"

namespace tandor {

// The adapters handed to one listener (the stage executor): at registration
// every adapter accepted so far, then each adapter the manager accepts later,
// in acceptance order. Without a capacity limit, so that the manager loop
// never waits for a listener. The listener closes it when it is done
// (CloseIfDone, so that an adapter pushed meanwhile is never lost); the
// manager closes it when it stops. Never holds a null adapter.
using AdapterStream = BlockingQueue<std::shared_ptr<Adapter>>;

}  // namespace tandor

#endif  // TANDOR_MANAGER_ADAPTER_STREAM_H_
