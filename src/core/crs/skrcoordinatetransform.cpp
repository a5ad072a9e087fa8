/*
 * Converts points, rectangles, polygons and coordinate arrays between two coordinate reference
 * systems through a PROJ operation. Each constructor and setter ends in initialise(), which builds
 * that operation, or marks the transform as a short circuit that returns coordinates unchanged.
 * The coordinate methods then hand their data to transformArrays(), which runs PROJ under a mutex,
 * writes results back in place and reports failures by exception or by per-point flags. The
 * operation, its context and the last failure text are shared state in Private, so any change of a
 * CRS has to be followed by initialise() before the next conversion.
 */
#include "skrcoordinatetransform.h"

#include "skrcsexception.h"
#include "skrlogger.h"
#include "skrprojcontext.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNode>
#include <QMutex>
#include <QMutexLocker>

#include <cmath>
#include <vector>

namespace
{
  //! Points taken along each edge of a rectangle by transformBoundingBox().
  const int kPointsPerEdge = 21;
}

struct SkrCoordinateTransform::Private
{
  // Created on the first initialise() that needs PROJ, then kept for later rebuilds of the
  // operation.
  PJ_CONTEXT *ctx = nullptr;
  // Null while the transform is a short circuit or when no operation could be made;
  // transformArrays() tells the two apart by testing mShortCircuit first.
  PJ *pj = nullptr;
  //! Why no operation could be made, for the exceptions of later transforms.
  QString failure;
  // Held while the operation is replaced or run, because a PJ and its context must not be used by
  // two threads at once.
  QMutex mutex;

  ~Private()
  {
    // The operation goes before the context it was created in, since destroying it still uses that
    // context.
    if ( pj )
      proj_destroy( pj );
    if ( ctx )
      proj_context_destroy( ctx );
  }
};

SkrCoordinateTransform::SkrCoordinateTransform()
  : d( new Private )
{
  // Both CRSs are still invalid here, so this gives a short circuit until CRSs are set.
  initialise();
}

SkrCoordinateTransform::SkrCoordinateTransform( const SkrCoordinateReferenceSystem &theSource, const SkrCoordinateReferenceSystem &theDest )
  : mSourceCRS( theSource )
  , mDestCRS( theDest )
  , d( new Private )
{
  initialise();
}

SkrCoordinateTransform::SkrCoordinateTransform( long theSourceSrsId, long theDestSrsId )
  : d( new Private )
{
  // An id that cannot be loaded leaves that CRS invalid, which makes the transform pass
  // coordinates through instead of failing.
  mSourceCRS.createFromSrsId( theSourceSrsId );
  mDestCRS.createFromSrsId( theDestSrsId );
  initialise();
}

SkrCoordinateTransform::SkrCoordinateTransform( const QString &theSourceWkt, const QString &theDestWkt )
  : d( new Private )
{
  // Read as user input, so "EPSG:4326" or a PROJ string works here as well as WKT.
  mSourceCRS.createFromUserInput( theSourceWkt );
  mDestCRS.createFromUserInput( theDestWkt );
  initialise();
}

SkrCoordinateTransform::SkrCoordinateTransform( long theSourceSrid, const QString &theDestWkt, SkrCoordinateReferenceSystem::CrsType theSourceCRSType )
  : d( new Private )
{
  mSourceCRS.createFromId( theSourceSrid, theSourceCRSType );
  mDestCRS.createFromUserInput( theDestWkt );
  initialise();
}

SkrCoordinateTransform::~SkrCoordinateTransform() = default;

// Rebuilds the operation at once. Changing both CRSs through the setters therefore builds twice,
// the first time for the new source paired with the old destination, and that passing pair can log
// a warning of its own.
void SkrCoordinateTransform::setSourceCrs( const SkrCoordinateReferenceSystem &theCRS )
{
  mSourceCRS = theCRS;
  initialise();
}

void SkrCoordinateTransform::setDestCRS( const SkrCoordinateReferenceSystem &theCRS )
{
  mDestCRS = theCRS;
  initialise();
}

void SkrCoordinateTransform::setDestCRSID( long theCRSID )
{
  mDestCRS.createFromSrsId( theCRSID );
  initialise();
}

// Picks the first non-empty text of authority id, description and PROJ string, for use in
// messages.
QString SkrCoordinateTransform::crsLabel( const SkrCoordinateReferenceSystem &crs ) const
{
  if ( !crs.authid().isEmpty() )
    return crs.authid();
  if ( !crs.description().isEmpty() )
    return crs.description();
  return crs.toProj4();
}

void SkrCoordinateTransform::initialise()
{
  QMutexLocker locker( &d->mutex );
  if ( d->pj )
  {
    proj_destroy( d->pj );
    d->pj = nullptr;
  }
  // Stays false if no operation is found below, while the cleared short circuit makes later
  // transforms throw instead of returning their input.
  mInitialisedFlag = false;
  mShortCircuit = false;
  d->failure.clear();

  // An invalid CRS on either side counts as nothing to do, just like two equal CRSs: coordinates
  // come back unchanged and no exception is thrown.
  if ( !mSourceCRS.isValid() || !mDestCRS.isValid() || mSourceCRS == mDestCRS )
  {
    mShortCircuit = true;
    mInitialisedFlag = true;
    return;
  }

  if ( !d->ctx )
    d->ctx = SkrProjContext::create();
  SkrProjObject source( proj_create( d->ctx, mSourceCRS.projDefinition().toUtf8().constData() ) );
  SkrProjObject dest( proj_create( d->ctx, mDestCRS.projDefinition().toUtf8().constData() ) );
  SkrProjObject operation;
  if ( source && dest )
    operation.reset( proj_create_crs_to_crs_from_pj( d->ctx, source.get(), dest.get(), nullptr, nullptr ) );
  // Makes the operation take and give x as easting or longitude and y as northing or latitude,
  // whatever axis order the authority defines; EPSG:4326, for one, is latitude first. The call
  // returns a new object, and reset() frees the one it was made from.
  if ( operation )
    operation.reset( proj_normalize_for_visualization( d->ctx, operation.get() ) );
  if ( !operation )
  {
    d->failure = SkrProjContext::lastErrorMessage();
    SkrLogger::warning( tr( "No coordinate operation from %1 to %2: %3" ).arg( crsLabel( mSourceCRS ), crsLabel( mDestCRS ), d->failure ) );
    return;
  }
  // Ownership passes to Private, which destroys the operation on the next initialise() or at the
  // end.
  d->pj = operation.release();
  mInitialisedFlag = true;
}

// Converts count points held in parallel arrays, where z may be null. With throwOnFailure the
// first bad point raises an exception and the arrays keep their input; without it, okFlags marks
// the bad points, which alone keep their input, and the result is false.
bool SkrCoordinateTransform::transformArrays( int count, double *x, double *y, double *z, TransformDirection direction,
    bool throwOnFailure, QVector<bool> *okFlags ) const
{
  // Sized before the early return, so that a caller can index the flags after a short circuit too.
  if ( okFlags )
    okFlags->fill( true, count );
  if ( mShortCircuit || count <= 0 )
    return true;

  if ( !d->pj )
  {
    // A missing operation throws even when throwOnFailure is false, as no point could be
    // converted.
    emit invalidTransformInput();
    throw SkrCsException( tr( "No transformation is available from %1 to %2: %3" ).arg( crsLabel( mSourceCRS ), crsLabel( mDestCRS ), d->failure ) );
  }

  const PJ_DIRECTION pjDirection = direction == ForwardTransform ? PJ_FWD : PJ_INV;
  std::vector<PJ_COORD> out( static_cast<size_t>( count ) );
  int firstFailure = -1;
  QString failureReason;
  {
    QMutexLocker locker( &d->mutex );
    // Clears an error left by earlier use, which would otherwise be read as a failure of the first
    // point.
    proj_errno_reset( d->pj );
    for ( int i = 0; i < count; ++i )
    {
      const double zi = z ? z[i] : 0.0;
      bool ok = std::isfinite( x[i] ) && std::isfinite( y[i] ) && std::isfinite( zi );
      QString reason;
      if ( ok )
      {
        PJ_COORD in;
        in.xyzt.x = x[i];
        in.xyzt.y = y[i];
        in.xyzt.z = zi;
        // PROJ's mark for an unspecified time.
        in.xyzt.t = HUGE_VAL;
        out[i] = proj_trans( d->pj, pjDirection, in );
        // The error number stays 0 on success: only a failure needs it read and reset.
        const int err = proj_errno( d->pj );
        // A result can be infinite without an error number, so both are tested.
        ok = err == 0 && std::isfinite( out[i].xyz.x ) && std::isfinite( out[i].xyz.y ) && std::isfinite( out[i].xyz.z );
        if ( !ok )
          reason = err ? SkrProjContext::errorString( d->ctx, err ) : tr( "the result is not a finite number" );
        if ( err )
          proj_errno_reset( d->pj );
      }
      else
      {
        reason = tr( "the coordinates are not finite numbers" );
      }
      if ( !ok )
      {
        if ( okFlags )
          ( *okFlags )[i] = false;
        if ( firstFailure < 0 )
        {
          firstFailure = i;
          failureReason = reason;
        }
        // Stopping early is fine because nothing has been written back yet: if point 1 of 3 fails,
        // point 0 is not changed either.
        if ( throwOnFailure )
          break;
      }
    }
  }

  if ( firstFailure >= 0 && throwOnFailure )
  {
    const QString what = direction == ForwardTransform ? tr( "Forward transform" ) : tr( "Inverse transform" );
    const SkrCoordinateReferenceSystem &from = direction == ForwardTransform ? mSourceCRS : mDestCRS;
    const SkrCoordinateReferenceSystem &to = direction == ForwardTransform ? mDestCRS : mSourceCRS;
    // The arrays still hold the input here, so the message shows the coordinates that failed; 17
    // digits identify a double exactly. The last arg() call fills its three texts in one pass, so
    // a "%1" inside a CRS name is not taken for a placeholder.
    throw SkrCsException( tr( "%1 of (%2, %3) from %4 to %5 failed: %6" )
                          .arg( what )
                          .arg( x[firstFailure], 0, 'g', 17 )
                          .arg( y[firstFailure], 0, 'g', 17 )
                          .arg( crsLabel( from ), crsLabel( to ), failureReason ) );
  }

  for ( int i = 0; i < count; ++i )
  {
    if ( okFlags && !( *okFlags )[i] )
      continue;
    x[i] = out[i].xyz.x;
    y[i] = out[i].xyz.y;
    if ( z )
      z[i] = out[i].xyz.z;
  }
  return firstFailure < 0;
}

SkrPoint SkrCoordinateTransform::transform( const SkrPoint &p, TransformDirection direction ) const
{
  return transform( p.x(), p.y(), direction );
}

SkrPoint SkrCoordinateTransform::transform( const double theX, const double theY, TransformDirection direction ) const
{
  double x = theX;
  double y = theY;
  double z = 0.0;
  transformArrays( 1, &x, &y, &z, direction, true, nullptr );
  return SkrPoint( x, y );
}

// Converts two opposite corners only, so edges that curve in the target CRS may reach outside the
// result; transformBoundingBox() samples the edges as well.
SkrRectangle SkrCoordinateTransform::transform( const SkrRectangle &theRect, TransformDirection direction ) const
{
  if ( mShortCircuit )
    return theRect;
  double x[2] = { theRect.xMinimum(), theRect.xMaximum() };
  double y[2] = { theRect.yMinimum(), theRect.yMaximum() };
  double z[2] = { 0.0, 0.0 };
  transformArrays( 2, x, y, z, direction, true, nullptr );
  SkrRectangle result( x[0], y[0], x[1], y[1] );
  // The conversion can swap the order of the corners, for example where an axis is reversed.
  result.normalize();
  return result;
}

SkrRectangle SkrCoordinateTransform::transformBoundingBox( const SkrRectangle &theRect, TransformDirection direction ) const
{
  if ( mShortCircuit )
    return theRect;

  const int count = 4 * kPointsPerEdge;
  QVector<double> x( count ), y( count ), z( count, 0.0 );
  // 21 points leave 20 steps: a width of 100 gives dx = 5, with points at 0, 5, ... 100 from the
  // minimum.
  const double dx = ( theRect.xMaximum() - theRect.xMinimum() ) / ( kPointsPerEdge - 1 );
  const double dy = ( theRect.yMaximum() - theRect.yMinimum() ) / ( kPointsPerEdge - 1 );
  for ( int i = 0; i < kPointsPerEdge; ++i )
  {
    // The last step is set exactly so that rounding never misses a corner.
    const double xi = i == kPointsPerEdge - 1 ? theRect.xMaximum() : theRect.xMinimum() + i * dx;
    const double yi = i == kPointsPerEdge - 1 ? theRect.yMaximum() : theRect.yMinimum() + i * dy;
    // Each step fills four slots, one per edge: bottom, top, left, right. Step 20 fills slots 80
    // to 83, the last of 84.
    x[4 * i] = xi;
    y[4 * i] = theRect.yMinimum();
    x[4 * i + 1] = xi;
    y[4 * i + 1] = theRect.yMaximum();
    x[4 * i + 2] = theRect.xMinimum();
    y[4 * i + 2] = yi;
    x[4 * i + 3] = theRect.xMaximum();
    y[4 * i + 3] = yi;
  }

  QVector<bool> ok;
  // Failures are tolerated here, so a rectangle reaching beyond the area where the projection
  // works still gets the extent of its convertible points.
  transformArrays( count, x.data(), y.data(), z.data(), direction, false, &ok );

  SkrRectangle result;
  result.setMinimal();
  bool any = false;
  for ( int i = 0; i < count; ++i )
  {
    if ( !ok[i] )
      continue;
    result.combineExtentWith( x[i], y[i] );
    any = true;
  }
  // Without a single converted point the rectangle is still in its setMinimal() state, which is no
  // usable extent.
  if ( !any )
  {
    const SkrCoordinateReferenceSystem &from = direction == ForwardTransform ? mSourceCRS : mDestCRS;
    const SkrCoordinateReferenceSystem &to = direction == ForwardTransform ? mDestCRS : mSourceCRS;
    throw SkrCsException( tr( "Could not transform the bounding box %1 from %2 to %3: no point of it can be transformed" )
                          .arg( theRect.toString(), crsLabel( from ), crsLabel( to ) ) );
  }
  return result;
}

void SkrCoordinateTransform::transformInPlace( double &x, double &y, double &z, TransformDirection direction ) const
{
  transformArrays( 1, &x, &y, &z, direction, true, nullptr );
}

void SkrCoordinateTransform::transformInPlace( QVector<double> &x, QVector<double> &y, QVector<double> &z, TransformDirection direction ) const
{
  // transformArrays() gets one count for all the arrays, so a shorter one would be read past its
  // end. An empty z is allowed and means height 0 for each point.
  if ( x.size() != y.size() || ( !z.isEmpty() && z.size() != x.size() ) )
    throw SkrCsException( tr( "Coordinate arrays of different sizes cannot be transformed" ) );
  transformArrays( x.size(), x.data(), y.data(), z.isEmpty() ? nullptr : z.data(), direction, true, nullptr );
}

void SkrCoordinateTransform::transformPolygon( QPolygonF &poly, TransformDirection direction ) const
{
  if ( mShortCircuit || poly.isEmpty() )
    return;
  const int count = poly.size();
  // Working on copies leaves the polygon untouched when a point fails and the call throws.
  QVector<double> x( count ), y( count );
  for ( int i = 0; i < count; ++i )
  {
    x[i] = poly[i].x();
    y[i] = poly[i].y();
  }
  transformArrays( count, x.data(), y.data(), nullptr, direction, true, nullptr );
  for ( int i = 0; i < count; ++i )
    poly[i] = QPointF( x[i], y[i] );
}

void SkrCoordinateTransform::transformCoords( const int &numPoint, double *x, double *y, double *z, TransformDirection direction ) const
{
  // Tested before the pointers, so null arrays are accepted when there are no points.
  if ( numPoint <= 0 )
    return;
  if ( !x || !y )
    throw SkrCsException( tr( "No coordinates to transform" ) );
  transformArrays( numPoint, x, y, z, direction, true, nullptr );
}

bool SkrCoordinateTransform::readXML( QDomNode &theNode )
{
  const QDomNode transformNode = theNode.nodeName() == QLatin1String( "coordinatetransform" ) ? theNode : theNode.namedItem( QStringLiteral( "coordinatetransform" ) );
  if ( transformNode.isNull() )
    return false;
  QDomNode sourceNode = transformNode.namedItem( QStringLiteral( "sourcesrs" ) );
  QDomNode destNode = transformNode.namedItem( QStringLiteral( "destinationsrs" ) );
  // Both CRSs are read into temporaries, so a failure in either leaves this transform and its
  // operation as they were.
  SkrCoordinateReferenceSystem source, dest;
  const bool ok = source.readXML( sourceNode ) && dest.readXML( destNode );
  if ( ok )
  {
    mSourceCRS = source;
    mDestCRS = dest;
    initialise();
  }
  return ok;
}

// Writes the layout readXML() looks up by name: a "coordinatetransform" element holding
// "sourcesrs" and "destinationsrs", each wrapping the element its CRS writes. The PROJ operation
// is not stored, as readXML() rebuilds it from the CRSs.
bool SkrCoordinateTransform::writeXML( QDomNode &theNode, QDomDocument &theDoc )
{
  QDomElement transformElement = theDoc.createElement( QStringLiteral( "coordinatetransform" ) );
  QDomElement sourceElement = theDoc.createElement( QStringLiteral( "sourcesrs" ) );
  QDomElement destElement = theDoc.createElement( QStringLiteral( "destinationsrs" ) );
  mSourceCRS.writeXML( sourceElement, theDoc );
  mDestCRS.writeXML( destElement, theDoc );
  transformElement.appendChild( sourceElement );
  transformElement.appendChild( destElement );
  theNode.appendChild( transformElement );
  return true;
}
