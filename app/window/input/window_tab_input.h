// What a tab sets up and frees of its input.
#pragma once

#include "window/window_internal.h"

void qb_window_connect_find_bar(qb_window *tab);
// Frees what the input keeps in a tab that closes.
void qb_window_free_input(qb_window *tab);
