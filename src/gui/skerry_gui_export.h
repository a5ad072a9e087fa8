/*
 * Exports marked symbols when SKERRY_GUI_BUILD is defined and imports them otherwise.
 */
#ifndef SKERRY_GUI_EXPORT_H
#define SKERRY_GUI_EXPORT_H

#include <QtGlobal>

#ifdef SKERRY_GUI_BUILD
#define SKERRY_GUI_EXPORT Q_DECL_EXPORT
#else
#define SKERRY_GUI_EXPORT Q_DECL_IMPORT
#endif

#endif
