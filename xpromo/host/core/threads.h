#pragma once
// The name each thread carries into log and journal records: "main" for the engine's thread
// (and any thread that names itself nothing), "sdk" for an SDK's delivery thread, "ui" for
// Android's UI thread.
#include <string>

namespace xpromo::host {

const std::string& CurrentThreadName();
// Names the calling thread for the rest of its life.
void SetCurrentThreadName(std::string name);

}  // namespace xpromo::host
