// The web-link check lives in gui/ (the updater's wizard uses it too);
// the main program's code keeps including it from here.
#pragma once

#include "gui/links.h"
