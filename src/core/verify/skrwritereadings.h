#ifndef SKRWRITEREADINGS_H
#define SKRWRITEREADINGS_H

// The write verifier's own (SkrWriteVerifier): not exported, not installed, not in the Python module.

#include "skrwriteverifier.h"
#include "skrwritecomparison.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cpl_error.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

//! Reads the features back one after the other, for compare().
class SkrWriteVerifier::Reader
{
  public:
    virtual ~Reader() = default;
    //! The next feature into \a stored (released first); false at the end.
    virtual bool next( Stored &stored ) = 0;
    //! Lets go of what next() made.
    virtual void release( Stored &stored ) = 0;
    //! Why the reading ended before its end; empty when it did not.
    virtual QString error() const = 0;
};

//! The features of an OGR layer.
class SkrWriteVerifier::OgrReader : public SkrWriteVerifier::Reader
{
  public:
    explicit OgrReader( OGRLayerH layer ) : mLayer( layer ) {}
    bool next( SkrWriteVerifier::Stored &stored ) override;
    void release( SkrWriteVerifier::Stored &stored ) override;
    QString error() const override
    {
      return QString::fromUtf8( CPLGetLastErrorType() >= CE_Failure ? CPLGetLastErrorMsg() : "" );
    }

  private:
    OGRLayerH mLayer;
};

//! Features read already, handed over in their order (they stay their owner's).
class SkrWriteVerifier::FeatureListReader : public SkrWriteVerifier::Reader
{
  public:
    explicit FeatureListReader( const QVector<OGRFeatureH> &features ) : mFeatures( features ) {}
    bool next( SkrWriteVerifier::Stored &stored ) override;
    void release( SkrWriteVerifier::Stored &stored ) override;
    QString error() const override { return QString(); }

  private:
    const QVector<OGRFeatureH> &mFeatures;
    int mNext = 0;
};

//! The features a ReadBack hands over.
class SkrWriteVerifier::HandedReader : public SkrWriteVerifier::Reader
{
  public:
    explicit HandedReader( SkrWriteVerifier::ReadBack &readBack ) : mReadBack( readBack ) {}
    bool next( SkrWriteVerifier::Stored &stored ) override;
    void release( SkrWriteVerifier::Stored &stored ) override;
    QString error() const override { return mReadBack.error(); }

  private:
    SkrWriteVerifier::ReadBack &mReadBack;
    QByteArray mWkb;
};

namespace SkrWriteVerifierDetail
{
  /**
   * Lets the layer \a layer of a data set read back leave out the fields of none of the names
   * \a names (as the layer finds them: a CSV file's column of the geometry's text): nothing is
   * compared with them. A driver that does not leave fields out reads them all the same.
   */
  void leaveOutUncompared( OGRLayerH layer, const QStringList &names );

  /**
   * The fields of the layer \a defn read back that a CSV driver fills from the geometry: the
   * column named WKT it reads the geometry from, or the one its .csvt types WKT (whose
   * geometry it names geom_ and the column's name).
   */
  QStringList geometryTextFields( OGRFeatureDefnH defn );

  /**
   * The step of the coordinate grid of the MapInfo table \a tabPath, from the scales in the
   * header of its .map file; 0 where it cannot be read.
   */
  void mapInfoGrid( const QString &tabPath, double &gridX, double &gridY );

  /**
   * Whether \a given and \a stored (both in GIS order: x east, y north) are one reference
   * system: EPSG:4326 and OGC's CRS84 differ only in the order of their axes, which GIS order
   * sets aside, and are not transformed one into the other.
   */
  bool sameReferenceSystem( OGRSpatialReferenceH given, OGRSpatialReferenceH stored );
}

#endif // SKRWRITEREADINGS_H
