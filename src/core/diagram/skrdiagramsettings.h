#ifndef SKRDIAGRAMSETTINGS_H
#define SKRDIAGRAMSETTINGS_H

#include <QColor>
#include <QDomDocument>
#include <QDomElement>
#include <QFont>
#include <QList>
#include <QSizeF>

#include "skerry_core_export.h"

/**
 * How the diagrams of one class look: the categories (an attribute index and its colour,
 * two parallel lists), the size and its unit, the colours of background and pen, the pen
 * width, the font of text diagrams and the range of scales in which they are drawn.
 *
 * A scale bound of -1 means no limit on that side.
 */
class SKERRY_CORE_EXPORT SkrDiagramSettings
{
  public:
    //! Unit of the diagram size.
    enum SizeType
    {
      MM,
      MapUnits
    };

    SkrDiagramSettings() = default;

    QFont font;
    //! Colour of each category, parallel to categoryIndices.
    QList<QColor> categoryColors;
    //! Field index (pending fields of the layer) of each category.
    QList<int> categoryIndices;
    QSizeF size = QSizeF( 30, 30 );
    SizeType sizeType = MM;
    QColor backgroundColor = QColor( 255, 255, 255 );
    QColor penColor = QColor( 0, 0, 0 );
    //! Width of the outline, in the unit of the size.
    double penWidth = 0.0;
    //! Smallest scale denominator at which the diagrams are drawn; -1: no limit.
    double minScaleDenominator = -1;
    //! Largest scale denominator at which the diagrams are drawn; -1: no limit.
    double maxScaleDenominator = -1;

    //! Whether diagrams are drawn at the scale denominator \a scale.
    bool isVisibleAtScale( double scale ) const;

    //! Reads the settings from a "DiagramCategory" element; unreadable values keep their defaults.
    void readXML( const QDomElement &elem );
    //! Appends a "DiagramCategory" element to \a rendererElem.
    void writeXML( QDomElement &rendererElem, QDomDocument &doc ) const;
};

#endif // SKRDIAGRAMSETTINGS_H
