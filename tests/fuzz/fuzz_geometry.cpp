// libFuzzer target: untrusted WKB and WKT into SkrGeometry, then every read-only query and
// a few edits on whatever was accepted.

#include "skrgeometry.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace
{
  // Results are thrown away because only a crash, a sanitizer report or the trap below counts as
  // failure. The input bytes serve here just to choose an index.
  void exercise( SkrGeometry &g, const uint8_t *data, size_t size )
  {
    ( void ) g.exportToWkt();
    ( void ) g.boundingBox();
    ( void ) g.area();
    ( void ) g.length();
    ( void ) g.isGeosValid();
    ( void ) g.isGeosEmpty();
    ( void ) g.asPoint();
    ( void ) g.asPolyline();
    ( void ) g.asPolygon();
    ( void ) g.asMultiPoint();
    ( void ) g.asMultiPolyline();
    ( void ) g.asMultiPolygon();
    // The collection's geometries are heap objects handed to the caller, so they are freed here
    // and do not show up as leaks.
    qDeleteAll( g.asGeometryCollection() );

    QList<SkrGeometry::Error> errors;
    g.validateGeometry( errors );

    // The last byte gives an index from 0 to 15, which may lie past the last vertex. Byte 37 gives
    // 5, so the edits below use 5, 5 / 2 = 2 and 5 / 3 = 1. Empty input must not index data.
    const int pick = size > 0 ? data[size - 1] % 16 : 0;
    int at, before, after;
    double d;
    ( void ) g.closestVertex( SkrPoint( 1, 1 ), at, before, after, d );
    SkrPoint onSegment;
    ( void ) g.closestSegmentWithContext( SkrPoint( 1, 1 ), onSegment, after );
    g.adjacentVertices( pick, before, after );
    ( void ) g.vertexAt( pick );

    // the stored form must read back
    SkrGeometry again;
    // Only acceptance is asked for; the two geometries are not compared.
    if ( !again.fromWkbCopy( g.asWkb(), g.wkbSize() ) )
      __builtin_trap();

    std::unique_ptr<SkrGeometry> square( SkrGeometry::fromRect( SkrRectangle( 0, 0, 2, 2 ) ) );
    ( void ) g.intersects( square.get() );
    delete g.intersection( square.get() );

    // Edits go to a copy and build on one another, so a later call meets whatever shape the
    // earlier ones left.
    SkrGeometry edited( g );
    edited.insertVertex( 0.5, 0.5, pick );
    edited.moveVertex( 3, 3, pick / 2 );
    edited.deleteVertex( pick / 3 );
    edited.reshapeGeometry( QList<SkrPoint>() << SkrPoint( -1, 1 ) << SkrPoint( 3, 1 ) << SkrPoint( 3, 5 ) );
    QList<SkrGeometry *> pieces;
    QList<SkrPoint> testPoints;
    edited.splitGeometry( QList<SkrPoint>() << SkrPoint( 1, -10 ) << SkrPoint( 1, 10 ), pieces, true, testPoints );
    qDeleteAll( pieces );
    edited.addRing( QList<SkrPoint>() << SkrPoint( 0.2, 0.2 ) << SkrPoint( 0.4, 0.2 ) << SkrPoint( 0.4, 0.4 ) << SkrPoint( 0.2, 0.2 ) );
    edited.addPart( QList<SkrPoint>() << SkrPoint( 9, 9 ) << SkrPoint( 9, 10 ) << SkrPoint( 10, 10 ) << SkrPoint( 9, 9 ) );
    edited.deleteRing( 1, pick % 2 );
    edited.deletePart( pick % 3 );
    edited.convertToMultiType();
  }
}

extern "C" int LLVMFuzzerTestOneInput( const uint8_t *data, size_t size )
{
  // libFuzzer hands over a buffer of exactly size bytes: any over-read shows
  SkrGeometry g;
  if ( g.fromWkbCopy( data, size ) )
    exercise( g, data, size );

  // Latin-1 maps each byte to one character, so no input is lost in decoding.
  const QString text = QString::fromLatin1( reinterpret_cast<const char *>( data ), static_cast<int>( size ) );
  std::unique_ptr<SkrGeometry> w( SkrGeometry::fromWkt( text ) );
  if ( w )
    exercise( *w, data, size );
  return 0;
}
