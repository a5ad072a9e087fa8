#include "skrvectorfilewriter.h"
#include "skrvectorfilewriter_internal.h"

#include "skrcoordinatereferencesystem.h"
#include "skrcoordinatetransform.h"
#include "skrcsexception.h"
#include "skrexportcrs.h"
#include "skrgeometry.h"
#include "skrrectangle.h"
#include "skrreplacingfile.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>

#include <gdal.h>

namespace SkrVectorFileWriterDetail
{
  namespace
  {
    /**
     * Whether writing \a output with \a driver replaces the file \a source (a layer's data
     * source; a "|" suffix naming a sublayer is left out): the same file, or for a
     * shapefile output any file of that shapefile.
     */
    bool writerReplacesSource( const QString &output, GDALDriverH driver, const QString &source )
    {
      const QString sourcePath = source.section( QLatin1Char( '|' ), 0, 0 );
      if ( sourcePath.isEmpty() || !isLocalPath( sourcePath ) || !isLocalPath( output ) )
        return false;
      const QFileInfo sourceInfo( sourcePath );
      if ( !sourceInfo.isFile() )
        return false;
      const QString sourceFile = sourceInfo.canonicalFilePath();

      const QFileInfo outputInfo( output );
      if ( outputInfo.exists() && outputInfo.canonicalFilePath() == sourceFile )
        return true;
      if ( QString::fromUtf8( GDALGetDriverShortName( driver ) ) != QLatin1String( SHAPEFILE_DRIVER ) )
        return false;

      // the shapefile "dir/base.shp" replaces every "dir/base.<shapefile extension>"
      const QString outputDir = QFileInfo( outputInfo.absolutePath() ).canonicalFilePath();
      if ( outputDir.isEmpty() || QFileInfo( sourceFile ).absolutePath() != outputDir )
        return false;
      QString base = outputInfo.fileName();
      if ( !base.endsWith( QLatin1String( ".shp" ), Qt::CaseInsensitive ) )
        return false; // a zipped shapefile is a file of its own
      base.chop( 4 ); // ".shp"
      const QString prefix = base + QLatin1Char( '.' );
      const QString sourceName = QFileInfo( sourceFile ).fileName();
      if ( !sourceName.startsWith( prefix ) )
        return false;
      const QString ext = sourceName.mid( prefix.length() );
      for ( const QString &known : shapefileSidecarExtensions() )
      {
        if ( ext.compare( known, Qt::CaseInsensitive ) == 0 )
          return true;
      }
      return false;
    }

    /**
     * Whether a layer of the OGR driver \a driverName takes single and multi parts alike,
     * whatever the one type it was made with: a copy keeps the layer's own type there.
     */
    bool takesSingleAndMultiParts( const QString &driverName )
    {
      static const QStringList sDrivers { QString::fromLatin1( SHAPEFILE_DRIVER ), QStringLiteral( "GeoJSON" ), QStringLiteral( "GeoJSONSeq" ),
                                          QStringLiteral( "CSV" ), QStringLiteral( "KML" ), QStringLiteral( "LIBKML" ), QString::fromLatin1( MAPINFO_DRIVER ) };
      return sDrivers.contains( driverName );
    }

    //! The multi type of the single type \a flat (a flat type); WKBUnknown for another.
    Skerry::WkbType multiOf( Skerry::WkbType flat )
    {
      switch ( flat )
      {
        case Skerry::WKBPoint:
          return Skerry::WKBMultiPoint;
        case Skerry::WKBLineString:
          return Skerry::WKBMultiLineString;
        case Skerry::WKBPolygon:
          return Skerry::WKBMultiPolygon;
        default:
          return Skerry::WKBUnknown;
      }
    }

    //! The flat type of \a type, of either form of its dimensions (the bit of z, or ISO's codes).
    Skerry::WkbType flatOf( Skerry::WkbType type )
    {
      unsigned int code = static_cast<unsigned int>( type ) & 0x7fffffffu;
      if ( code >= 1000 && code < 4000 )
        code %= 1000;
      return static_cast<Skerry::WkbType>( code );
    }

    //! The name of the geometry type \a type as GDAL gives it ("3D Multi Polygon"): its values are OGR's.
    QString geometryTypeName( Skerry::WkbType type )
    {
      return QString::fromUtf8( OGRGeometryTypeToName( static_cast<OGRwkbGeometryType>( type ) ) );
    }

    //! The files the data set \a path replaces or removes as it takes its name: the file and those beside it that belong to it.
    QStringList namesTaken( const QString &path )
    {
      const QFileInfo info( path );
      QStringList paths { info.absoluteFilePath() };
      for ( const QString &name : SkrVectorFileWriter::filesBeside( path ) )
        paths << info.absoluteDir().filePath( name );
      return paths;
    }
  }
}

//
// Geometry types
//

Skerry::WkbType SkrVectorFileWriter::copyGeometryType( SkrVectorLayer *layer, const QString &driverName )
{
  using namespace SkrVectorFileWriterDetail;
  if ( !layer || !layer->dataProvider() )
    return Skerry::WKBUnknown;
  const Skerry::WkbType own = layer->wkbType();
  const QString ogrDriverName = driverName == QLatin1String( SPATIALITE_FORMAT ) ? QStringLiteral( "SQLite" ) : driverName;
  if ( own == Skerry::WKBNoGeometry || takesSingleAndMultiParts( ogrDriverName ) )
    return own;
  // the multi type of the layer's own, where its features may have several parts
  const Skerry::WkbType held = layer->dataProvider()->featureGeometryType();
  if ( Skerry::flatType( held ) != multiOf( Skerry::flatType( own ) ) )
    return own;
  return static_cast<Skerry::WkbType>( static_cast<unsigned int>( Skerry::flatType( held ) ) | ( static_cast<unsigned int>( own ) & 0x80000000u ) );
}

QString SkrVectorFileWriter::geometryKindRefusal( Skerry::WkbType geometryType, Skerry::WkbType layerType, bool multiIntoSingle )
{
  using namespace SkrVectorFileWriterDetail;
  const Skerry::WkbType flat = flatOf( geometryType );
  const Skerry::WkbType layerFlat = flatOf( layerType );
  if ( layerFlat == Skerry::WKBUnknown || layerFlat == Skerry::WKBNoGeometry || flat == Skerry::WKBNoGeometry || flat == layerFlat
       || multiOf( flat ) == layerFlat || ( multiIntoSingle && multiOf( layerFlat ) == flat ) )
    return QString();
  return QObject::tr( "its geometry is a %1, which a layer of the geometry type %2 cannot hold: the layer mixes kinds of geometry. "
                      "Write the features of each kind apart (select them, and write the selected features only), or into a format "
                      "whose layers hold any geometry (GeoPackage, PostGIS) from a layer of no one geometry type." )
         .arg( geometryTypeName( geometryType ), geometryTypeName( layerType ) );
}

//
// Whole layers
//

SkrVectorFileWriter::WriterError SkrVectorFileWriter::writeAsShapefile( SkrVectorLayer *layer,
    const QString &shapefileName,
    const QString &fileEncoding,
    const SkrCoordinateReferenceSystem *destCRS,
    bool onlySelected,
    QString *errorMessage,
    const QStringList &datasourceOptions,
    const QStringList &layerOptions )
{
  using namespace SkrVectorFileWriterDetail;
  return writeAsVectorFormat( layer, shapefileName, fileEncoding, destCRS, QString::fromLatin1( SHAPEFILE_DRIVER ),
                              onlySelected, errorMessage, datasourceOptions, layerOptions );
}

SkrVectorFileWriter::WriterError SkrVectorFileWriter::writeAsVectorFormat( SkrVectorLayer *layer,
    const QString &fileName,
    const QString &fileEncoding,
    const SkrCoordinateReferenceSystem *destCRS,
    const QString &driverName,
    bool onlySelected,
    QString *errorMessage,
    const QStringList &datasourceOptions,
    const QStringList &layerOptions,
    bool skipAttributeCreation,
    QString *newFilename )
{
  using namespace SkrVectorFileWriterDetail;
  auto fail = [errorMessage]( WriterError error, const QString &message )
  {
    if ( errorMessage )
      *errorMessage = message;
    return error;
  };
  if ( errorMessage )
    errorMessage->clear();
  if ( !layer || !layer->isValid() )
    return fail( ErrInvalidLayer, QObject::tr( "The layer is not valid." ) );
  if ( !layer->dataProvider() )
    return fail( ErrInvalidLayer, QObject::tr( "The layer has no data provider." ) );

  // the reference system to write in, and the transformation into it
  const SkrCoordinateReferenceSystem layerCrs = layer->crs();
  SkrCoordinateReferenceSystem outputCrs;
  std::unique_ptr<SkrCoordinateTransform> transform;
  QString crsError;
  // a table without geometries has no coordinates to transform: a destination system asked
  // for (KML's WGS 84) is no reason to refuse it
  const SkrCoordinateReferenceSystem *asked = layer->wkbType() == Skerry::WKBNoGeometry ? nullptr : destCRS;
  if ( !SkrExportCrs::resolve( layerCrs, asked, outputCrs, transform, crsError ) )
    return fail( ErrProjection, crsError );

  // The writer replaces what is there: written onto the layer's own data, it would delete
  // the data before reading it.
  {
    const QString ogrDriverName = driverName == QLatin1String( SPATIALITE_FORMAT ) ? QStringLiteral( "SQLite" ) : driverName;
    GDALDriverH driver = vectorWriterDriver( ogrDriverName );
    if ( driver && !fileName.trimmed().isEmpty() && writerReplacesSource( writerOutputPath( fileName, driver ), driver, layer->source() ) )
    {
      return fail( ErrCreateDataSource,
                   QObject::tr( "%1 holds the data of the layer %2 itself: the layer cannot be saved over its own data source. Choose another file." )
                   .arg( writerOutputPath( fileName, driver ), layer->name() ) );
    }
    // nor over the data of another layer (checked again as the file takes its name)
    const QString output = driver && !fileName.trimmed().isEmpty() ? writerOutputPath( fileName, driver ) : QString();
    const QString held = !output.isEmpty() && isLocalPath( output ) ? heldByLayers( output, namesTaken( output ) ) : QString();
    if ( !held.isEmpty() )
      return fail( ErrCreateDataSource, held );
  }

  const SkrFieldMap fields = skipAttributeCreation ? SkrFieldMap() : layer->pendingFields();
  // a shapefile's polygons of several parts among those of one go into a format of one type as multi-polygons
  const Skerry::WkbType wkbType = copyGeometryType( layer, driverName );
  const bool hasM = wkbType != Skerry::WKBNoGeometry && layer->dataProvider()->hasM();

  SkrVectorFileWriter writer( fileName, fileEncoding, fields, wkbType, outputCrs.isValid() ? &outputCrs : nullptr,
                              driverName, datasourceOptions, layerOptions, newFilename, hasM );
  if ( writer.hasError() != NoError )
    return fail( writer.hasError(), writer.errorMessage() );
  // all or nothing, and what the layer's type does not hold of its features' geometries is left out and said
  writer.writeWholeLayer();

  const bool fetchGeometry = wkbType != Skerry::WKBNoGeometry;
  // what the layer's reading changes of the geometries is counted for this read, to be said
  const SkrVectorDataProvider::GeometryFormCount countForms( layer->dataProvider() );
  layer->select( fields.keys(), SkrRectangle(), fetchGeometry, false );
  const SkrFeatureIds selected = onlySelected ? layer->selectedFeaturesIds() : SkrFeatureIds();

  // all or nothing: the first feature that cannot be written ends the write, and nothing
  // takes the name (an earlier file of that name stays as it was, no new file is left)
  auto abandon = [&]( WriterError error, const QString &reason )
  {
    QString message = reason;
    message += QLatin1Char( '\n' ) + ( writer.mFileName.isEmpty() ? QObject::tr( "Nothing was written." )
                                       : QObject::tr( "%1 was not written. %2" ).arg( writer.mFileName, SkrReplacingFile::unwrittenNote( writer.mFileName ) ) );
    writer.setError( error, message );
    writer.discardOutput();
    return fail( error, message );
  };
  SkrFeature feature;
  while ( layer->nextFeature( feature ) )
  {
    if ( onlySelected && !selected.contains( feature.id() ) )
      continue;

    if ( transform && feature.geometry() )
    {
      try
      {
        feature.geometry()->transform( *transform );
      }
      catch ( SkrCsException &e )
      {
        return abandon( ErrProjection, QObject::tr( "Feature %1 could not be transformed: %2" ).arg( feature.id() ).arg( e.what() ) );
      }
    }
    if ( skipAttributeCreation )
      feature.clearAttributeMap();

    if ( !writer.addFeature( feature ) )
      return abandon( ErrFeatureWriteFailed, writer.errorMessage() );
  }

  // what was read must be the layer's data: a read refused, or cut by another's write, writes nothing
  const QString readRefused = layer->dataProvider()->readRefusal();
  if ( !readRefused.isEmpty() )
    return abandon( ErrFeatureWriteFailed, readRefused );

  // the file takes its name once it is whole, closed and read back; until then an earlier one stays
  if ( !writer.close() )
    return fail( ErrFeatureWriteFailed, writer.errorMessage() );

  // written whole, but for what the format cannot hold: that is said
  QStringList leftOut;
  GDALDriverH written = vectorWriterDriver( driverName == QLatin1String( SPATIALITE_FORMAT ) ? QStringLiteral( "SQLite" ) : driverName );
  if ( Skerry::hasZ( wkbType ) && written && !driverFlag( written, GDAL_DCAP_Z_GEOMETRIES ) )
    leftOut << QObject::tr( "The format %1 holds no z values: the z values of layer %2 were not written." ).arg( driverName, layer->name() );
  if ( writer.mMeasuresLeftOut )
    leftOut << QObject::tr( "The format %1 holds no m values: the m values of layer %2 were not written." ).arg( driverName, layer->name() );
  if ( writer.mReferenceNotNamed )
    leftOut << QObject::tr( "The format %1 names a reference system by its EPSG code only: %2 has none, so the file names no reference system "
                            "(a reader takes its coordinates as those of the system it assumes). Give a reference system with an EPSG code to have it named." )
            .arg( driverName, outputCrs.description().isEmpty() ? QObject::tr( "the reference system written" ) : outputCrs.description() );
  leftOut << writer.dimensionsLeftOut( layer->name() );
  leftOut << writer.mRenamedFields;
  if ( fetchGeometry )
    leftOut << layer->dataProvider()->geometryFormsChanged();
  if ( errorMessage && !leftOut.isEmpty() )
    *errorMessage = leftOut.join( QLatin1Char( ' ' ) );
  return NoError;
}
