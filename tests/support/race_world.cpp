#include "support/race_world.h"

#include "shipped_race.h"

namespace race_test {

void open_world() { shipped_race::open_world(); }

void close_world() { shipped_race::close_world(); }

} // namespace race_test
