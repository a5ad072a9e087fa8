#ifndef SKRWRITECOMPARISON_H
#define SKRWRITECOMPARISON_H

// The write verifier's own (SkrWriteVerifier): not exported, not installed, not in the Python module.

#include "skrwriteverifier.h"
#include "skrgivenrecords.h"
#include "skrwriteformats.h"
#include "skrwriteshapes.h"
#include "skrwritevalues.h"

#include "skrogrconversions.h"

#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

//! What a comparison needs of the layer read back, made once per verify().
struct SkrWriteVerifier::Comparison
{
  explicit Comparison( const QString &driver )
    : forms( SkrWriteVerifierDetail::formsOf( driver ) )
    , precision( SkrWriteVerifierDetail::precisionOf( forms ) )
  {}

  //! The forms of the format read back.
  const SkrWriteVerifierDetail::FormatForms &forms;
  SkrWriteVerifierDetail::Precision precision;
  //! The field read back of each field given; -1 when it did not read back.
  QVector<int> storedFields;
  //! The kind of each of those fields, for a layer OGR reads (empty otherwise).
  QVector<SkrWriteVerifierDetail::StoredKind> storedKinds;
  //! By field given: whether the driver writes it from the geometry (see SkrWriteVerifierDetail::Derived).
  QVector<bool> geometryText;
  //! The transformation of the geometries given into the reference system read back; null when they agree.
  OGRCoordinateTransformationH transform = nullptr;
  OGRSpatialReferenceH given = nullptr;
  OGRSpatialReferenceH stored = nullptr;
  //! Coordinates of a MapInfo table: its grid, when it could be read.
  double gridX = 0;
  double gridY = 0;
  SkrWriteVerifierDetail::Shape givenShape;
  SkrWriteVerifierDetail::Shape storedShape;
  //! The geometry read back as WKB.
  QByteArray wkb;
  //! Reads the values given as they were handed to the driver.
  SkrWriteVerifierDetail::Scratch scratch;
  //! Where the numbers of the features that differ go, the comparison going on past them; null: the first difference ends it.
  std::vector<qint64> *differing = nullptr;

  Comparison( const Comparison & ) = delete;
  Comparison &operator=( const Comparison & ) = delete;
  ~Comparison()
  {
    if ( transform )
      OCTDestroyCoordinateTransformation( transform );
    if ( given )
      OSRDestroySpatialReference( given );
    if ( stored )
      OSRDestroySpatialReference( stored );
  }

  bool sameCoordinate( double a, double b, double grid ) const
  {
    if ( a == b )
      return true;
    if ( std::isnan( a ) || std::isnan( b ) )
      return std::isnan( a ) && std::isnan( b );
    double tolerance = precision.relative * std::max( std::fabs( a ), std::fabs( b ) ) + precision.absolute;
    if ( precision.grid )
      tolerance = std::max( tolerance, grid > 0 ? grid : 1e-6 * std::max( 1.0, std::max( std::fabs( a ), std::fabs( b ) ) ) );
    return std::fabs( a - b ) <= tolerance;
  }
};

//! A feature read back: by OGR, or handed over by a ReadBack.
struct SkrWriteVerifier::Stored
{
  qint64 fid = OGRNullFID;
  //! The feature OGR read; null for one a ReadBack handed over.
  OGRFeatureH feature = nullptr;
  //! The values a ReadBack handed over, by the index of its fields.
  QVector<QVariant> values;
  //! Its geometry (the feature's, or made from the WKB handed over); null for none.
  OGRGeometryH geometry = nullptr;
  //! Whether \a wkb holds the geometry as ISO WKB (empty for none), where its pairing made it.
  bool wkbKnown = false;
  std::vector<char> wkb;

  QVariant value( int index, QTextCodec *codec ) const
  {
    return feature ? SkrOgrConversions::fieldValue( feature, index, codec ) : values.value( index );
  }
};

//! Whether the geometry of \a given is \a wkb (ISO WKB read back), within the precision of \a comparison.
inline bool SkrWriteVerifier::sameWkb( const Given &given, const std::string &wkb, const Comparison &comparison )
{
  using namespace SkrWriteVerifierDetail;
  if ( static_cast<size_t>( given.wkbSize ) == wkb.size() && ( wkb.empty() || std::memcmp( given.wkb, wkb.data(), wkb.size() ) == 0 ) )
    return true;
  const auto sameCoordinate = [&comparison]( double a, double b ) { return comparison.sameCoordinate( a, b, 0 ); };
  const char *at = given.wkb;
  const char *back = wkb.data();
  return given.wkbSize != 0 && !wkb.empty() && sameLayout( at, given.wkb + given.wkbSize, back, wkb.data() + wkb.size(), sameCoordinate )
         && at == given.wkb + given.wkbSize && back == wkb.data() + wkb.size();
}

#endif // SKRWRITECOMPARISON_H
