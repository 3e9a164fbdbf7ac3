/*
 * Passes a trigger's Show call on to the board that BoardAdsVesmora::Instance finds; without one
 * it logs an error and returns, so the calling graph carries on.
 */
#include "xpromo/board/board.h"

#include "xpromo/board/board_ads_vesmora.h"

namespace xpromo::board {

void Board::Show() {
    BoardAdsVesmora* board = BoardAdsVesmora::Instance();
    if (!board) {
        Log().Error("Board.Show: the loaded scenes hold no active BoardAdsVesmora");
        return;
    }
    board->ShowAds();
}

void Board::Describe(platform::TypeInfo<Board>& t) {
    t.Name("Board").Operation("Show", &Board::Show);
}

}  // namespace xpromo::board
