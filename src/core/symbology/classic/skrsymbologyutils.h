#ifndef SKRSYMBOLOGYUTILS_H
#define SKRSYMBOLOGYUTILS_H

#include <QPixmap>
#include <QString>

#include "skerry_core_export.h"

/**
 * Names of pen and brush styles as the classic symbology stores them ("SolidLine",
 * "DashDotLine", "Dense4Pattern", "TexturePattern", ...) and small preview pixmaps of them.
 *
 * Reading an unknown name gives the solid style; styles without a name (custom dashes,
 * gradients) give a null name. The pixmaps need a GUI application and its thread.
 */
namespace SkrSymbologyUtils
{
  SKERRY_CORE_EXPORT QString penStyle2QString( Qt::PenStyle penstyle );
  //! The name of \a penstyle as a static C string; null for a style without a name.
  SKERRY_CORE_EXPORT const char *penStyle2Char( Qt::PenStyle penstyle );
  SKERRY_CORE_EXPORT Qt::PenStyle qString2PenStyle( const QString &penString );
  SKERRY_CORE_EXPORT Qt::PenStyle char2PenStyle( const char *penString );

  SKERRY_CORE_EXPORT QString brushStyle2QString( Qt::BrushStyle brushstyle );
  //! The name of \a brushstyle as a static C string; null for a style without a name.
  SKERRY_CORE_EXPORT const char *brushStyle2Char( Qt::BrushStyle brushstyle );
  SKERRY_CORE_EXPORT Qt::BrushStyle qString2BrushStyle( const QString &brushString );
  SKERRY_CORE_EXPORT Qt::BrushStyle char2BrushStyle( const char *brushString );

  //! A preview of a line drawn in the pen style named \a lineString.
  SKERRY_CORE_EXPORT QPixmap qString2LinePixmap( const QString &lineString );
  SKERRY_CORE_EXPORT QPixmap char2LinePixmap( const char *lineString );
  SKERRY_CORE_EXPORT QPixmap penStyle2Pixmap( Qt::PenStyle penstyle );

  //! A preview of a square filled with the brush style named \a patternString.
  SKERRY_CORE_EXPORT QPixmap qString2PatternPixmap( const QString &patternString );
  SKERRY_CORE_EXPORT QPixmap char2PatternPixmap( const char *patternString );
  SKERRY_CORE_EXPORT QPixmap brushStyle2Pixmap( Qt::BrushStyle brushstyle );
}

#endif // SKRSYMBOLOGYUTILS_H
