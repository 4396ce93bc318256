// The tables through which the front end reaches the game program above it.
// They stand in a file of their own: a game file that fills one links in
// nothing else of the front end.
#include "ui/ui.h"

menu_game_steps_table menu_game_steps;
console_game_steps_table console_game_steps;
