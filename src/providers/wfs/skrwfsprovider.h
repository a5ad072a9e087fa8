#ifndef SKRWFSPROVIDER_H
#define SKRWFSPROVIDER_H

#include "skrdatasourceuri.h"
#include "skrogrprovider.h"

/**
 * Vector data provider on a web feature service, through OGR's WFS driver. It reads one
 * feature type, read-only: a rectangle of a selection becomes a BBOX filter of the request,
 * the filter ("sql", the subset string) an OGR attribute filter that the driver hands to the
 * server as a filter where it can, and features come in pages of "pagesize" (1000 unless
 * the data source says otherwise) from servers that page. The features are read once as
 * the layer is read: their count is the service's ("hits"), and unknown (-1) for a service
 * that cannot count, until the count is asked for (updateFeatureCount()).
 *
 * The data source is a SkrDataSourceURI text with the parameters "url" (the service's
 * address), "typename", and optionally "srsname" (the reference system of the requests),
 * "version", "pagesize" and "bbox" (xmin,ymin,xmax,ymax in the layer's reference system:
 * only features meeting it are ever requested), for example
 *
 *   srsname='EPSG:4326' typename='countries' url='http://srv/wfs?map=x' sql="pop" > 1000
 */
class SkrWfsProvider : public SkrOgrProvider
{
    Q_OBJECT

  public:
    explicit SkrWfsProvider( const QString &uri = QString() );
    ~SkrWfsProvider() override;

    //! The OGR data source of a WFS data source: "WFS:" with the request's parameters, and the layer.
    static QString ogrSource( const SkrDataSourceURI &uri );

    QString name() override;
    QString description() override;
    QString storageType() const override;
    bool setSubsetString( QString subset, bool updateFeatureCount = true ) override;
    //! Counts anew when asked: the service's count where it gives one, else by reading the features.
    long updateFeatureCount() override;
    void select( SkrAttributeList fetchAttributes = SkrAttributeList(),
                 SkrRectangle rect = SkrRectangle(),
                 bool fetchGeometry = true,
                 bool useIntersect = false ) override;
    bool nextFeature( SkrFeature &feature ) override;
    //! The type the service declares; for a generic one, the type of the first feature.
    Skerry::WkbType geometryType() override;

  private:
    SkrDataSourceURI mUri;
    //! The extent every request keeps to; empty for none.
    SkrRectangle mRequestBox;
    //! The current selection lies outside mRequestBox: it has no features.
    bool mEmptySelection = false;
    //! The geometry type found in the data for a generic declaration; unknown before it is looked for.
    Skerry::WkbType mDataType = Skerry::WKBUnknown;
    bool mDataTypeRead = false;
    /**
     * Whether the service counts features without sending them: only then is the count
     * known from the opening and after a filter is set; else it is unknown (-1) until asked for.
     */
    bool mServiceCounts = false;
};

#endif // SKRWFSPROVIDER_H
