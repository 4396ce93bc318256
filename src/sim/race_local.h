// Private steps of the race tick, reachable by the simulation's own tests.
#pragma once

// 1 when the network rider of slot s takes part in this tick's collision
// tests online: it has a fresh state (the local bike's own slot always has),
// and once the off-course grace time has passed since the drop, it is neither
// finished, without gates nor off course, unless the local bike is.
int network_rider_touchable(int s);

// The tick the history riders are placed at: 127 ticks behind the clock while
// watching a server's race, else the clock itself.
int history_tick();

// The bikes fastest first (by their frames' speeds), in the very order
// heap_sort with compare_bike_speed leaves them.
struct bike;
void sort_by_speed(bike** bikes, int count);
