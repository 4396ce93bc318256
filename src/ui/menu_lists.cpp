// The points series and the demos the menus list, which the game program
// fills. They stand in a file of their own: a game file that fills them
// links in nothing else of the front end.
#include "ui/ui.h"

series* series_table;
int series_count;
int pending_series = -1;
int pending_series_event = -1;

const char** demo_list;
const char** demo_list_names;
int demo_count;
