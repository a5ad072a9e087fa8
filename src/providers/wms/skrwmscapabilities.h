#ifndef SKRWMSCAPABILITIES_H
#define SKRWMSCAPABILITIES_H

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "skrowscapabilities.h"
#include "skrrectangle.h"

/**
 * What a web map service says of itself in its GetCapabilities answer (versions 1.1.1 and
 * 1.3.0): its layers (nested, with what a layer inherits from its parents), their styles,
 * reference systems, extents and whether they can be queried, the image formats of GetMap,
 * the formats of GetFeatureInfo, and the tile sets of a tiling server (TileSet of the
 * vendor capabilities).
 *
 * Extents are kept with x first (easting, longitude) whatever order the version writes them in.
 */
class SkrWmsCapabilities : public SkrOwsCapabilities
{
  public:
    struct Style
    {
      QString name;
      QString title;
    };

    struct Layer
    {
      //! Empty for a layer that only groups others.
      QString name;
      QString title;
      QString abstract;
      //! Authority identifiers of the reference systems, its own and its parents'.
      QStringList crs;
      //! Extents by reference system.
      QMap<QString, SkrRectangle> boundingBoxes;
      //! Longitude and latitude extent; empty when not given (here or above).
      SkrRectangle geographicBox;
      QList<Style> styles;
      bool queryable = false;
      QList<Layer> children;
    };

    struct TileSet
    {
      QStringList layers;
      QStringList styles;
      QString crs;
      QString format;
      SkrRectangle boundingBox;
      int tileWidth = 256;
      int tileHeight = 256;
      QList<double> resolutions;
    };

    bool parse( const QByteArray &xml, QString &error ) override;

    QString version;
    QString title;
    QString abstract;
    QStringList getMapFormats;
    QStringList featureInfoFormats;
    //! The address of GetMap (HTTP GET) the service names; empty when it names none.
    QString getMapUrl;
    QString featureInfoUrl;
    //! The top layer (it may have no name and only hold the others).
    Layer root;
    QList<TileSet> tileSets;

    //! Every layer with a name, parents before children.
    QList<const Layer *> namedLayers() const;
    //! The layer named \a name; null when there is none.
    const Layer *layer( const QString &name ) const;

    //! The image format a layer is asked in when none is chosen: PNG where offered (or nothing is said), else the first.
    QString defaultFormat() const;
    //! The reference system a layer offering \a offered is asked in when none is chosen: EPSG:4326 where offered (or none is), else the first.
    static QString defaultCrs( const QStringList &offered );

    /**
     * Whether version \a version writes coordinates of \a crs with the northing (latitude)
     * first: version 1.3.0 follows the axis order of the reference system's authority.
     */
    static bool invertedAxis( const QString &version, const QString &crs );
};

#endif // SKRWMSCAPABILITIES_H
