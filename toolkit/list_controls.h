// The controls that show a document's texts in lists, and the track bar
// beside them: one header for the forms that use them all.
#pragma once

#include "toolkit/combo_box.h"
#include "toolkit/list_box.h"
#include "toolkit/track_bar.h"
