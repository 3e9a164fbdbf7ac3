/*
 * Puts the board's two classes into a registry, BoardAdsVesmora before Board.
 */
#include "board/register.h"

#include "board/board.h"
#include "board/board_ads_vesmora.h"

namespace board {

void Register(platform::Registry& registry) {
    registry.Add<BoardAdsVesmora>();
    registry.Add<Board>();
}

}  // namespace board
