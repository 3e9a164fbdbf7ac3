#pragma once
// The simulated Android bridge in a play run (Android under --platform android, else a
// desktop), and its script command:
//   android fail STEP   the next call of STEP fails with an error; STEP is open_class,
//                       get_static_field, getWindow, getDecorView or runOnUiThread
// The --json report gains android: {system_ui_visibility}, null on a desktop.
#include <memory>

#include "app/play/sdks/play_sdk.h"

namespace xpromo::app {

std::unique_ptr<PlaySdk> MakeAndroidPlaySdk(const PlayEnvironment& env);

}  // namespace xpromo::app
