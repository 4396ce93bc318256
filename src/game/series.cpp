// Points series. No series event can be started yet, so there is never an
// event to close.

#include "game/game.h"

void series_record_event()
{
}
