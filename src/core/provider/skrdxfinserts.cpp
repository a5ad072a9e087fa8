#include "skrdxfinserts.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <ogr_api.h>

#include <algorithm>

namespace
{
  //! How deep GDAL inserts blocks into blocks (deeper ones it leaves out).
  const int MAX_INSERT_DEPTH = 128;

  //! Sets a configuration option of GDAL on this thread while it lives.
  class DxfConfigOption
  {
    public:
      DxfConfigOption( const char *key, const char *value )
        : mKey( key )
        , mHad( CPLGetThreadLocalConfigOption( key, nullptr ) != nullptr )
        , mOld( CPLGetThreadLocalConfigOption( key, "" ) )
      {
        CPLSetThreadLocalConfigOption( key, value );
      }
      ~DxfConfigOption()
      {
        CPLSetThreadLocalConfigOption( mKey, mHad ? mOld.constData() : nullptr );
      }
      DxfConfigOption( const DxfConfigOption & ) = delete;
      DxfConfigOption &operator=( const DxfConfigOption & ) = delete;

    private:
      const char *mKey;
      bool mHad;
      QByteArray mOld;
  };

  //! A block as it is defined: the bytes of its own features, and the blocks it inserts (each so many times).
  struct DxfBlock
  {
    qint64 ownBytes = 0;
    QList<QPair<QString, qint64> > inserts;
  };

  //! \a a + \a b, no more than \a cap.
  qint64 saturatedSum( qint64 a, qint64 b, qint64 cap )
  {
    return a >= cap - b ? cap : a + b;
  }

  //! \a a times \a times (at least 1), no more than \a cap.
  qint64 saturatedProduct( qint64 a, qint64 times, qint64 cap )
  {
    return times > 1 && a > cap / times ? cap : a * std::max<qint64>( 1, times );
  }

  //! What the feature \a feature makes when it is read: its geometry and its share.
  qint64 featureBytes( OGRFeatureH feature )
  {
    OGRGeometryH geometry = OGR_F_GetGeometryRef( feature );
    return SkrDxfInserts::FEATURE_BYTES + ( geometry ? OGR_G_WkbSize( geometry ) : 0 );
  }

  class DxfInsertMeasure
  {
    public:
      DxfInsertMeasure( const QHash<QString, DxfBlock> &blocks, qint64 cap )
        : mBlocks( blocks )
        , mCap( cap )
      {}

      //! The bytes one insert of \a name makes (no more than the cap).
      qint64 insertBytes( const QString &name, int depth = 0 )
      {
        const auto known = mMade.constFind( name );
        if ( known != mMade.constEnd() )
          return known.value();
        const auto block = mBlocks.constFind( name );
        // a block missing, inserted into itself or too deep is left out, as GDAL leaves it out
        if ( block == mBlocks.constEnd() || mInserting.contains( name ) || depth > MAX_INSERT_DEPTH )
          return SkrDxfInserts::FEATURE_BYTES;
        mInserting.insert( name );
        qint64 bytes = block->ownBytes;
        for ( const auto &inner : block->inserts )
        {
          bytes = saturatedSum( bytes, saturatedProduct( insertBytes( inner.first, depth + 1 ), inner.second, mCap ), mCap );
          if ( bytes >= mCap )
            break;
        }
        mInserting.remove( name );
        mMade.insert( name, bytes );
        return bytes;
      }

    private:
      const QHash<QString, DxfBlock> &mBlocks;
      const qint64 mCap;
      QHash<QString, qint64> mMade;
      QSet<QString> mInserting;
  };

  QString insertsTr( const char *text )
  {
    return QCoreApplication::translate( "SkrDxfInserts", text );
  }
}

bool SkrDxfInserts::withinBudget( const QByteArray &gdalName, QString *reason, qint64 limit )
{
  // the drawing with its blocks as features of their own, each feature by itself: nothing is inserted
  const DxfConfigOption notInlined( "DXF_INLINE_BLOCKS", "FALSE" );
  const DxfConfigOption notMerged( "DXF_MERGE_BLOCK_GEOMETRIES", "FALSE" );
  const char *const dxf[] = { "DXF", nullptr };
  CPLPushErrorHandler( CPLQuietErrorHandler );
  GDALDatasetH dataset = GDALOpenEx( gdalName.constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, dxf, nullptr, nullptr );
  CPLPopErrorHandler();
  if ( !dataset )
    return true;

  const qint64 cap = limit + 1;
  QHash<QString, DxfBlock> blocks;
  if ( OGRLayerH layer = GDALDatasetGetLayerByName( dataset, "blocks" ) )
  {
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn( layer );
    const int blockField = OGR_FD_GetFieldIndex( defn, "Block" );
    const int insertField = OGR_FD_GetFieldIndex( defn, "BlockName" );
    OGR_L_ResetReading( layer );
    while ( OGRFeatureH feature = OGR_L_GetNextFeature( layer ) )
    {
      DxfBlock &block = blocks[QString::fromUtf8( blockField >= 0 ? OGR_F_GetFieldAsString( feature, blockField ) : "" )];
      const QString inserted = QString::fromUtf8( insertField >= 0 && OGR_F_IsFieldSetAndNotNull( feature, insertField ) ? OGR_F_GetFieldAsString( feature, insertField ) : "" );
      if ( inserted.isEmpty() )
        block.ownBytes = saturatedSum( block.ownBytes, featureBytes( feature ), cap );
      else
        block.inserts << qMakePair( inserted, qint64( 1 ) );
      OGR_F_Destroy( feature );
    }
  }

  bool within = true;
  if ( !blocks.isEmpty() )
  {
    DxfInsertMeasure measure( blocks, cap );
    qint64 total = 0;
    QString largest;
    qint64 largestBytes = -1;
    OGRLayerH entities = GDALDatasetGetLayerByName( dataset, "entities" );
    const int insertField = entities ? OGR_FD_GetFieldIndex( OGR_L_GetLayerDefn( entities ), "BlockName" ) : -1;
    if ( insertField >= 0 )
    {
      OGR_L_ResetReading( entities );
      while ( total <= limit )
      {
        OGRFeatureH feature = OGR_L_GetNextFeature( entities );
        if ( !feature )
          break;
        if ( OGR_F_IsFieldSetAndNotNull( feature, insertField ) )
        {
          const QString name = QString::fromUtf8( OGR_F_GetFieldAsString( feature, insertField ) );
          const qint64 bytes = measure.insertBytes( name );
          if ( bytes > largestBytes )
          {
            largest = name;
            largestBytes = bytes;
          }
          total = saturatedSum( total, bytes, cap );
        }
        OGR_F_Destroy( feature );
      }
    }
    within = total <= limit;
    if ( !within && reason )
    {
      *reason = largestBytes > limit
                ? insertsTr( "one insert of its block \"%1\" would make more than %2 MB of features (its blocks insert blocks in turn)" )
                .arg( largest.left( 128 ) ).arg( limit / ( 1024 * 1024 ) )
                : insertsTr( "the inserts of its blocks would make more than %1 MB of features in one read" ).arg( limit / ( 1024 * 1024 ) );
    }
  }
  GDALClose( dataset );
  return within;
}

bool SkrDxfInserts::dimensionsWithinBudget( const QByteArray &gdalName, QString *reason, qint64 limit )
{
  VSILFILE *file = VSIFOpenL( gdalName.constData(), "rb" );
  if ( !file )
    return true;

  // The drawing read as GDAL reads it, pairs of a group code and a value: the blocks with
  // their entities and the blocks they insert, and the blocks the dimensions draw. Names are
  // compared without case or blanks, so that no spelling GDAL takes for a block goes unseen.
  const qint64 cap = limit + 1;
  const auto key = []( const char *value ) { return QString::fromUtf8( value ).trimmed().toLower(); };
  QHash<QString, DxfBlock> blocks;
  QStringList dimensions;
  QByteArray section;
  QByteArray entity;
  QString block;       // the block being defined
  QString referenced;  // the block the entity inserts or draws
  qint64 columns = 1;
  qint64 rows = 1;
  bool inBlock = false;
  bool readable = true;
  const auto endEntity = [&]()
  {
    const bool inserts = entity.compare( "INSERT", Qt::CaseInsensitive ) == 0;
    const bool dimension = entity.compare( "DIMENSION", Qt::CaseInsensitive ) == 0;
    if ( dimension && !referenced.isEmpty() )
      dimensions << referenced;
    if ( inBlock && !entity.isEmpty() && entity.compare( "BLOCK", Qt::CaseInsensitive ) != 0 )
    {
      DxfBlock &definition = blocks[block];
      if ( ( inserts || dimension ) && !referenced.isEmpty() )
        definition.inserts << qMakePair( referenced, inserts ? saturatedProduct( columns, rows, cap ) : qint64( 1 ) );
      else
        definition.ownBytes = saturatedSum( definition.ownBytes, FEATURE_BYTES, cap );
    }
    referenced.clear();
    columns = rows = 1;
  };
  while ( const char *codeLine = CPLReadLine2L( file, 1024 * 1024, nullptr ) )
  {
    bool isCode = false;
    const int code = QByteArray( codeLine ).trimmed().toInt( &isCode );
    const char *value = isCode ? CPLReadLine2L( file, 1024 * 1024, nullptr ) : nullptr;
    if ( !value )
    {
      readable = false;
      break;
    }
    if ( code == 0 )
    {
      endEntity();
      entity = QByteArray( value ).trimmed();
      if ( entity.compare( "ENDBLK", Qt::CaseInsensitive ) == 0 || entity.compare( "ENDSEC", Qt::CaseInsensitive ) == 0 )
      {
        inBlock = false;
        if ( entity.compare( "ENDSEC", Qt::CaseInsensitive ) == 0 )
          section.clear();
        entity.clear();
      }
    }
    else if ( code == 2 && entity.compare( "SECTION", Qt::CaseInsensitive ) == 0 && section.isEmpty() )
    {
      section = QByteArray( value ).trimmed().toUpper();
    }
    else if ( code == 2 && entity.compare( "BLOCK", Qt::CaseInsensitive ) == 0 && section == "BLOCKS" )
    {
      block = key( value );
      inBlock = true;
      blocks[block];
    }
    else if ( code == 2 )
    {
      referenced = key( value );
    }
    else if ( ( code == 70 || code == 71 ) && entity.compare( "INSERT", Qt::CaseInsensitive ) == 0 )
    {
      ( code == 70 ? columns : rows ) = std::max( 1, QByteArray( value ).trimmed().toInt() );
    }
  }
  endEntity();
  const bool complete = readable || VSIFEofL( file );
  VSIFCloseL( file );
  if ( !complete )
  {
    if ( reason )
      *reason = insertsTr( "a line of it is longer than a drawing's lines are" );
    return false;
  }

  DxfInsertMeasure measure( blocks, cap );
  qint64 total = 0;
  for ( const QString &name : qAsConst( dimensions ) )
  {
    total = saturatedSum( total, measure.insertBytes( name ), cap );
    if ( total > limit )
    {
      if ( reason )
        *reason = insertsTr( "the blocks its dimensions draw would make more than %1 MB of features (block \"%2\" inserts blocks in turn)" )
                  .arg( limit / ( 1024 * 1024 ) ).arg( name.left( 128 ) );
      return false;
    }
  }
  return true;
}
