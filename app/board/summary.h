#pragma once
// What `xpromo board` prints when the pass has ended: a summary for people or one JSON object.
#include <nlohmann/json.hpp>
#include <ostream>

#include "app/board/board_pass.h"

namespace xpromo::app {

nlohmann::json ToJson(const BoardPassResult& result);
void PrintSummary(const BoardPassResult& result, std::ostream& out);

}  // namespace xpromo::app
