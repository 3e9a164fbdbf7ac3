/*
 * Makes the two board types known to the given registry, BoardAdsVesmora before Board.
 */
#include "xpromo/board/register.h"

#include "xpromo/board/board.h"
#include "xpromo/board/board_ads_vesmora.h"

namespace xpromo::board {

void Register(platform::Registry& registry) {
    registry.Add<BoardAdsVesmora>();
    registry.Add<Board>();
}

}  // namespace xpromo::board
