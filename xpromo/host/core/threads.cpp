/*
 * Keeps one name for each thread in thread-local storage, so reading and naming need no lock.
 */
#include "xpromo/host/core/threads.h"

namespace xpromo::host {

namespace {
thread_local std::string threadName = "main";
}

const std::string& CurrentThreadName() {
    return threadName;
}

void SetCurrentThreadName(std::string name) {
    threadName = std::move(name);
}

}  // namespace xpromo::host
