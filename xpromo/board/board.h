#pragma once
// The trigger the game's state-machine graphs call to open the cross-promotion board.
#include "xpromo/platform/component.h"

namespace xpromo::board {

class Board : public platform::Component {
public:
    // Shows the single active board; logs an error when the scenes hold none.
    void Show();

    static void Describe(platform::TypeInfo<Board>& t);
};

}  // namespace xpromo::board
