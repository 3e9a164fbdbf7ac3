/*
 * Keeps a separate name for each thread, "main" until that thread sets one.
 */
#include "host/threads.h"

namespace host {

namespace {
thread_local std::string threadName = "main";
}

const std::string& CurrentThreadName() {
    return threadName;
}

void SetCurrentThreadName(std::string name) {
    threadName = std::move(name);
}

}  // namespace host
