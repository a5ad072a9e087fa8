#ifndef SKRCURSORS_H
#define SKRCURSORS_H

#include "skerry_gui_export.h"

// Cursor images of the map tools (16 x 16 pixels).

//! Magnifier with a plus (XPM); hot spot at the lens centre (6, 6).
extern SKERRY_GUI_EXPORT const char *zoom_in[];
//! Magnifier with a minus (XPM); hot spot at the lens centre (6, 6).
extern SKERRY_GUI_EXPORT const char *zoom_out[];
//! Cross hair with an open centre for capturing points (XPM); hot spot (8, 8).
extern SKERRY_GUI_EXPORT const char *capture_point_cursor[];
//! Arrow with a question mark for identifying features (XPM); hot spot (1, 1).
extern SKERRY_GUI_EXPORT const char *identify_cursor[];
//! Arrow with a dashed rectangle for selecting features (XPM); hot spot (1, 1).
extern SKERRY_GUI_EXPORT const char *select_cursor[];
//! Thin cross hair for measuring (XPM); hot spot (8, 8).
extern SKERRY_GUI_EXPORT const char *cross_hair_cursor[];
//! Open hand for panning: one-bit image, least significant bit first in each byte.
extern SKERRY_GUI_EXPORT const unsigned char pan_bits[];
//! Mask of pan_bits.
extern SKERRY_GUI_EXPORT const unsigned char pan_mask_bits[];

#endif // SKRCURSORS_H
