#include "skrmapcanvaslayer.h"

// The record is header-only; this unit keeps the class's pair of files complete.
