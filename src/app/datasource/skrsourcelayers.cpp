/*
 * Finds the raster and vector layers inside one data source and makes map layers of them. of()
 * probes the source as a raster, then as vector data, and records an entry for each layer found;
 * ofVectorSubLayers() builds the entries from a list the caller already has. A position in
 * mEntries is the row number that descriptions() prints and makeLayers() accepts, so the entries
 * must keep their order between the two calls. The encoding given at the start is kept and applied
 * again when the vector layers are made.
 */
#include "skrsourcelayers.h"

#include "skrapplication.h"
#include "skrdataprovider.h"
#include "skrgdalguard.h"
#include "skrogrconnectionstring.h"
#include "skrogrsublayersdialog.h"
#include "skrrasterlayer.h"
#include "skrsourceaccess.h"
#include "skrsqliteguard.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include <cpl_error.h>
#include <gdal.h>

namespace
{
  //! The name of the raster data set \a entry of \a source: the source's path shown as its base name.
  QString rasterEntryName( const QString &entry, const QString &source )
  {
    QString name = entry;
    // Replacing an empty string would insert the base name between all the characters. With source
    // "/data/a.gpkg", the entry "GPKG:/data/a.gpkg:tiles" becomes "GPKG:a:tiles".
    if ( !source.isEmpty() )
      name.replace( source, QFileInfo( source ).completeBaseName(), Qt::CaseSensitive );
    return name;
  }

  //! Where a layer goes among those of one source, the lowest drawn first.
  int drawingRank( const SkrMapLayer *layer )
  {
    const SkrVectorLayer *vector = qobject_cast<const SkrVectorLayer *>( layer );
    if ( !vector )
      return 0;
    switch ( vector->geometryType() )
    {
      case Skerry::Polygon:
        return 1;
      case Skerry::UnknownGeometry:
        return 2;
      case Skerry::Line:
        return 3;
      case Skerry::Point:
        return 4;
      case Skerry::NoGeometry:
        break;
    }
    return 5;
  }
}

bool SkrSourceLayers::isOpenSyntax( const QString &source )
{
  // Two characters are required before the colon so that a Windows drive is not taken for a
  // driver: "C:/data/a.shp" does not match, "GPKG:/data/a.gpkg:tiles" does. A file that really has
  // such a name counts as a file.
  static const QRegularExpression sOpenSyntax( QStringLiteral( "^[A-Za-z][A-Za-z0-9_]+:" ) );
  return sOpenSyntax.match( source ).hasMatch() && !QFileInfo::exists( source );
}

bool SkrSourceLayers::isWholeSource( const QString &source )
{
  // a driver's open syntax names one data set of its file
  return !source.isEmpty() && SkrOgrConnectionString::optionsStart( source ) < 0
         && !SkrOgrConnectionString::isConnectionString( source ) && !SkrSourceAccess::isRemote( source )
         && !isOpenSyntax( source );
}

QString SkrSourceLayers::tableNamedBy( const QString &source )
{
  if ( !isOpenSyntax( source ) || SkrOgrConnectionString::optionsStart( source ) >= 0 || SkrOgrConnectionString::isConnectionString( source ) )
    return QString();
  QString table = source.section( QLatin1Char( ':' ), -1 );
  // The length test keeps a lone quote, which both starts and ends the text, from being cut.
  if ( table.size() > 1 && table.startsWith( QLatin1Char( '"' ) ) && table.endsWith( QLatin1Char( '"' ) ) )
    table = table.mid( 1, table.size() - 2 );
  return table.contains( QLatin1Char( '/' ) ) ? QString() : table;
}

bool SkrSourceLayers::holdsVectorLayers( const QString &source )
{
  if ( !isWholeSource( source ) )
    return false;
  QString refused;
  if ( !SkrSourceAccess::check( source, &refused ) )
    return false;
  SkrApplication::registerOgrDrivers();

  const QByteArray name = QFile::encodeName( source );
  const SkrSourceAccess::Confinement confinement( name, SkrSourceAccess::untrustedNamingFile() );
  const SkrSourceAccess::ConfinementScope confined( confinement );
  // looking writes nothing, as a layer's provider reads the file
  const char *immutable[] = { "IMMUTABLE=YES", nullptr };
  const bool sqlite = QFileInfo( source ).isFile() && SkrSqliteGuard::opensImmutable( source );
  // A null list lets GDAL try all its registered drivers.
  const char *const *drivers = confinement.driverChoice() == SkrSourceAccess::ListedDrivers ? SkrGdalGuard::listedDrivers() : nullptr;
  // Probing a file that is not vector data is an ordinary case, so GDAL's messages are silenced.
  // The handler must be popped on every path: do not return between here and CPLPopErrorHandler().
  CPLPushErrorHandler( CPLQuietErrorHandler );
  GDALDatasetH dataset = GDALOpenEx( name.constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, sqlite ? immutable : nullptr, nullptr );
  const bool holds = dataset && GDALDatasetGetLayerCount( dataset ) > 0;
  if ( dataset )
    GDALClose( dataset );
  CPLPopErrorHandler();
  return holds;
}

SkrSourceLayers SkrSourceLayers::of( const QString &source, const QString &encoding )
{
  SkrSourceLayers layers;
  layers.mEncoding = encoding;
  const QString baseName = QFileInfo( source ).completeBaseName();

  if ( SkrRasterLayer::isValidRasterFileName( source ) )
  {
    const SkrRasterLayer raster( source, baseName, false );
    const QStringList subLayers = raster.subLayers();
    // A raster with bands of its own gives one entry, even if it also lists subdatasets. With no
    // bands and four subdatasets, each of the four gives an entry instead; an invalid raster
    // without any gives none.
    if ( raster.isValid() && ( raster.bandCount() > 0 || subLayers.isEmpty() ) )
    {
      Entry entry;
      entry.raster = true;
      entry.source = source;
      entry.name = baseName;
      entry.geometry = QStringLiteral( "Raster" );
      layers.mEntries << entry;
    }
    else
    {
      for ( const QString &subLayer : subLayers )
      {
        Entry entry;
        entry.raster = true;
        entry.source = subLayer;
        entry.name = rasterEntryName( subLayer, source );
        entry.geometry = QStringLiteral( "Raster" );
        layers.mEntries << entry;
      }
    }
  }

  // Tested whatever the raster part found, since one file can hold both kinds.
  if ( holdsVectorLayers( source ) )
  {
    SkrVectorLayer vector( source, baseName, QStringLiteral( "ogr" ), false );
    if ( vector.isValid() && vector.dataProvider() )
    {
      // Set before the provider is asked for its layers, so that the list is read with this
      // encoding.
      if ( !encoding.isEmpty() )
        vector.setProviderEncoding( encoding );
      layers.addVectorEntries( source, vector.dataProvider()->subLayers() );
    }
  }
  return layers;
}

SkrSourceLayers SkrSourceLayers::ofVectorSubLayers( const QString &source, const QStringList &subLayers, const QString &encoding )
{
  SkrSourceLayers layers;
  layers.mEncoding = encoding;
  layers.addVectorEntries( source, subLayers );
  return layers;
}

// From "0:roads:12:LineString" in "a.gpkg" comes the source "a.gpkg|layername=roads" with 12
// features. The leading index is dropped, and a description with fewer than four fields is
// skipped.
void SkrSourceLayers::addVectorEntries( const QString &source, const QStringList &subLayers )
{
  for ( const QString &subLayer : subLayers )
  {
    const QStringList fields = SkrOGRSublayersDialog::splitDescription( subLayer, QStringLiteral( ":" ) );
    if ( fields.size() < 4 )
      continue;
    Entry entry;
    entry.source = source + QStringLiteral( "|layername=" ) + fields.at( 1 );
    entry.name = fields.at( 1 );
    entry.features = fields.at( 2 );
    entry.geometry = fields.at( 3 );
    mEntries << entry;
  }
}

bool SkrSourceLayers::isMixed() const
{
  bool raster = false;
  bool vector = false;
  for ( const Entry &entry : mEntries )
  {
    raster = raster || entry.raster;
    vector = vector || !entry.raster;
  }
  return raster && vector;
}

QStringList SkrSourceLayers::descriptions() const
{
  QStringList rows;
  for ( int i = 0; i < mEntries.size(); ++i )
  {
    const Entry &entry = mEntries.at( i );
    // The three texts are filled in by one call, so a "%3" inside a layer name is not taken for a
    // placeholder.
    rows << QStringLiteral( "%1|%2|%3|%4" ).arg( i ).arg( entry.name, entry.features, entry.geometry );
  }
  return rows;
}

QList<SkrMapLayer *> SkrSourceLayers::makeLayers( const QList<int> &rows, QStringList *failed ) const
{
  QList<int> chosen = rows;
  if ( chosen.isEmpty() )
  {
    for ( int i = 0; i < mEntries.size(); ++i )
      chosen << i;
  }

  QList<SkrMapLayer *> made;
  for ( int row : qAsConst( chosen ) )
  {
    // A row outside the list is passed over and is not reported in failed; a row given twice makes
    // two layers.
    if ( row < 0 || row >= mEntries.size() )
      continue;
    const Entry &entry = mEntries.at( row );
    SkrMapLayer *layer = nullptr;
    if ( entry.raster )
    {
      layer = new SkrRasterLayer( entry.source, entry.name, true );
    }
    else
    {
      SkrVectorLayer *vector = new SkrVectorLayer( entry.source, entry.name, QStringLiteral( "ogr" ), true );
      if ( vector->isValid() && !mEncoding.isEmpty() )
        vector->setProviderEncoding( mEncoding );
      layer = vector;
    }
    if ( !layer->isValid() )
    {
      if ( failed )
        *failed << entry.source;
      delete layer;
      continue;
    }
    made << layer;
  }

  // The sort is stable, so layers of one rank keep the order of their rows. Lines, raster, points
  // and polygons have ranks 3, 0, 4 and 1, and come out as raster, polygons, lines, points.
  std::stable_sort( made.begin(), made.end(), []( const SkrMapLayer * a, const SkrMapLayer * b )
  {
    return drawingRank( a ) < drawingRank( b );
  } );
  return made;
}
