#ifndef SKRWFSCAPABILITIES_H
#define SKRWFSCAPABILITIES_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "skrowscapabilities.h"
#include "skrrectangle.h"

/**
 * What a web feature service says of itself in its GetCapabilities answer (versions 1.0.0,
 * 1.1.0 and 2.0): its feature types with their reference systems and extents, and whether
 * it hands features out in pages.
 *
 * Reference systems are written as "EPSG:<code>" where the service names an EPSG code in
 * any of its forms (URN, URL), as they are otherwise.
 */
class SkrWfsCapabilities : public SkrOwsCapabilities
{
  public:
    struct FeatureType
    {
      QString name;
      QString title;
      QString abstract;
      //! The default reference system first, then the others.
      QStringList crs;
      //! Longitude and latitude extent; empty when not given.
      SkrRectangle geographicBox;
    };

    bool parse( const QByteArray &xml, QString &error ) override;

    QString version;
    QString title;
    QList<FeatureType> featureTypes;
    bool supportsPaging = false;
    /**
     * Whether the service counts the features of a request without sending them (the
     * GetFeature result type "hits"): a 2.0 service that says it implements the basic
     * service, or one that lists "hits" among the values of GetFeature's resultType.
     */
    bool supportsHits = false;

    //! The feature type named \a name; null when there is none.
    const FeatureType *featureType( const QString &name ) const;

    //! "EPSG:<code>" for the forms services write EPSG codes in; other names as they are.
    static QString normalizedCrs( const QString &crs );
};

#endif // SKRWFSCAPABILITIES_H
