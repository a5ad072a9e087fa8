#ifndef SKRCOLORBREWERPALETTE_H
#define SKRCOLORBREWERPALETTE_H

#include <QColor>
#include <QList>
#include <QStringList>

#include "skerry_core_export.h"

/**
 * The ColorBrewer colour schemes (sequential, diverging and qualitative), each in the
 * class counts it was designed for.
 */
class SKERRY_CORE_EXPORT SkrColorBrewerPalette
{
  public:
    //! Names of the schemes, sorted.
    static QStringList listSchemes();
    //! The colours of \a schemeName for \a colors classes; empty when there is no such variant.
    static QList<QColor> listSchemeColors( const QString &schemeName, int colors );
    //! The class counts of \a schemeName, ascending.
    static QList<int> listSchemeVariants( const QString &schemeName );
};

#endif // SKRCOLORBREWERPALETTE_H
