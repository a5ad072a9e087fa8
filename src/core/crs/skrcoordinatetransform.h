#ifndef SKRCOORDINATETRANSFORM_H
#define SKRCOORDINATETRANSFORM_H

#include <QObject>
#include <QPolygonF>
#include <QVector>

#include <memory>

#include "skrcoordinatereferencesystem.h"
#include "skrpoint.h"
#include "skrrectangle.h"
#include "skerry_core_export.h"

class QDomDocument;
class QDomNode;

/**
 * Converts coordinates between a source and a destination CRS with PROJ.
 *
 * Coordinates are always in the traditional GIS order: x is the longitude or easting,
 * y the latitude or northing, whatever axis order the authority defines.
 *
 * When both CRSs are the same, or either is invalid, the transform is short-circuited and
 * passes coordinates through unchanged. A failed transformation (a point outside the
 * domain of a projection, a non-finite coordinate, no operation between the CRSs) throws
 * SkrCsException; the coordinates handed in are then left as they were.
 *
 * Every transform object keeps its own PROJ context, and its transforming methods may be
 * called from several threads at once.
 */
class SKERRY_CORE_EXPORT SkrCoordinateTransform : public QObject
{
    Q_OBJECT

  public:
    enum TransformDirection
    {
      ForwardTransform,
      ReverseTransform
    };

    //! A transform without CRSs (short-circuited until both are set).
    SkrCoordinateTransform();

    SkrCoordinateTransform( const SkrCoordinateReferenceSystem &theSource, const SkrCoordinateReferenceSystem &theDest );

    //! A transform between two internal CRS ids (srsid).
    SkrCoordinateTransform( long theSourceSrsId, long theDestSrsId );

    //! A transform between two definition texts (WKT, PROJ strings, authority ids...).
    SkrCoordinateTransform( const QString &theSourceWkt, const QString &theDestWkt );

    //! A transform from an identifier of kind \a theSourceCRSType to a definition text.
    SkrCoordinateTransform( long theSourceSrid, const QString &theDestWkt,
                            SkrCoordinateReferenceSystem::CrsType theSourceCRSType = SkrCoordinateReferenceSystem::PostgisCrsId );

    ~SkrCoordinateTransform() override;

    void setSourceCrs( const SkrCoordinateReferenceSystem &theCRS );
    void setDestCRS( const SkrCoordinateReferenceSystem &theCRS );
    //! Sets the destination CRS from its internal id.
    void setDestCRSID( long theCRSID );

    const SkrCoordinateReferenceSystem &sourceCrs() const { return mSourceCRS; }
    const SkrCoordinateReferenceSystem &destCRS() const { return mDestCRS; }

    //! Transforms a point; throws SkrCsException on failure.
    SkrPoint transform( const SkrPoint &p, TransformDirection direction = ForwardTransform ) const;
    SkrPoint transform( const double x, const double y, TransformDirection direction = ForwardTransform ) const;

    //! Transforms the two corners of \a theRect (see transformBoundingBox() for a true extent).
    SkrRectangle transform( const SkrRectangle &theRect, TransformDirection direction = ForwardTransform ) const;

    /**
     * The extent of \a theRect after transformation: 21 points along each edge are
     * transformed and their bounds taken. Points that cannot be transformed are left out;
     * SkrCsException is thrown when none can.
     */
    SkrRectangle transformBoundingBox( const SkrRectangle &theRect, TransformDirection direction = ForwardTransform ) const;

    void transformInPlace( double &x, double &y, double &z, TransformDirection direction = ForwardTransform ) const;
    //! Transforms the arrays in place; \a z may be empty (heights of 0 are used), otherwise it has the size of \a x.
    void transformInPlace( QVector<double> &x, QVector<double> &y, QVector<double> &z, TransformDirection direction = ForwardTransform ) const;
    void transformPolygon( QPolygonF &poly, TransformDirection direction = ForwardTransform ) const;

    //! Transforms \a numPoint coordinate triples in place; \a z may be null.
    void transformCoords( const int &numPoint, double *x, double *y, double *z, TransformDirection direction = ForwardTransform ) const;

    //! Whether the transform is ready: short-circuited or with a PROJ operation between the CRSs.
    bool isInitialised() const { return mInitialisedFlag; }
    //! Whether coordinates pass through unchanged.
    bool isShortCircuited() const { return mShortCircuit; }

    //! Reads the CRSs from a "coordinatetransform" element below \a theNode (or \a theNode itself).
    bool readXML( QDomNode &theNode );
    //! Appends a "coordinatetransform" element with "sourcesrs" and "destinationsrs" to \a theNode.
    bool writeXML( QDomNode &theNode, QDomDocument &theDoc );

  public slots:
    //! Prepares the PROJ operation between the current CRSs.
    void initialise();

  signals:
    //! Emitted when coordinates are to be transformed but no operation between the CRSs exists.
    void invalidTransformInput() const;

  private:
    struct Private;

    /**
     * Transforms the arrays in place (\a z may be null). With \a throwOnFailure a failing point throws
     * and leaves every array unchanged; without it only the points that transform are written and
     * \a okFlags tells which. Returns whether every point transformed.
     */
    bool transformArrays( int count, double *x, double *y, double *z, TransformDirection direction, bool throwOnFailure, QVector<bool> *okFlags ) const;
    QString crsLabel( const SkrCoordinateReferenceSystem &crs ) const;

    SkrCoordinateReferenceSystem mSourceCRS;
    SkrCoordinateReferenceSystem mDestCRS;
    bool mInitialisedFlag = false;
    bool mShortCircuit = false;
    std::unique_ptr<Private> d;
};

#endif
