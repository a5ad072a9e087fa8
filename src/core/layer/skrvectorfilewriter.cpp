#include "skrvectorfilewriter.h"
#include "skrvectorfilewriter_internal.h"

#include "skrapplication.h"
#include "skrgeometry.h"
#include "skrheldfiles.h"
#include "skrlistvalue.h"
#include "skrlogger.h"
#include "skrmaplayerregistry.h"
#include "skrogrconversions.h"
#include "skrvalueconversion.h"
#include "skrvectorlayer.h"
#include "skrwriteverifier.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QTextCodec>
#include <QThread>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_api.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace SkrVectorFileWriterDetail
{
  // this file's own
  namespace
  {
    //! Whether \a driver can create vector data sets worth saving to.
    bool isVectorWriter( GDALDriverH driver )
    {
      if ( !driver || !driverFlag( driver, GDAL_DCAP_VECTOR ) || !driverFlag( driver, GDAL_DCAP_CREATE ) )
        return false;
      // a data set in memory is gone once the writer closes it
      const QString name = QString::fromUtf8( GDALGetDriverShortName( driver ) );
      return name != QLatin1String( "Memory" ) && name != QLatin1String( "MEM" );
    }

    //! The file extensions of \a driver, the main one first.
    QStringList driverExtensions( GDALDriverH driver )
    {
      // shapefiles are always written as .shp (with their sidecars)
      if ( QString::fromUtf8( GDALGetDriverShortName( driver ) ) == QLatin1String( SHAPEFILE_DRIVER ) )
        return QStringList() << QStringLiteral( "shp" );
      QStringList extensions = metadataList( driver, GDAL_DMD_EXTENSIONS );
      const QString main = QString::fromUtf8( GDALGetMetadataItem( driver, GDAL_DMD_EXTENSION, nullptr ) );
      if ( !main.isEmpty() )
      {
        extensions.removeAll( main );
        extensions.prepend( main );
      }
      return extensions;
    }

    //! Display name of \a driver in the format lists.
    QString driverDisplayName( GDALDriverH driver )
    {
      const QString shortName = QString::fromUtf8( GDALGetDriverShortName( driver ) );
      // the SQLite driver is offered twice: plain, and as SpatiaLite
      if ( shortName == QLatin1String( "SQLite" ) )
        return QStringLiteral( "SQLite" );
      const QString longName = QString::fromUtf8( GDALGetDriverLongName( driver ) );
      return longName.isEmpty() ? shortName : longName;
    }

    /**
     * Whether \a value, given for the whole-number field \a given that the driver made a field
     * of decimal numbers \a made (a format without 64-bit integers), is a whole number \a given
     * holds: 1e20 or 2**63 would be stored as a real no 64-bit field holds. False with the reason.
     */
    bool wholeNumberKept( const QVariant &value, const SkrField &given, const SkrField &made, QString &reason )
    {
      const bool whole = given.type() == QVariant::Int || given.type() == QVariant::LongLong || given.type() == QVariant::UInt
                         || given.type() == QVariant::ULongLong;
      if ( !whole || made.type() != QVariant::Double || !value.isValid() || value.isNull() )
        return true;
      QVariant converted;
      if ( SkrValueConversion::convert( value, given, converted, reason ) )
        return true;
      reason = QObject::tr( "%1 (the field is one of whole numbers, which the format stores as decimal numbers)" ).arg( reason );
      return false;
    }

    /**
     * The layers of the program that are the holders \a holders (SkrHeldFiles) of the data
     * sets \a sources (one each), as the layer registry names them, else by their data source.
     */
    QString heldLayerNames( const QStringList &sources, const QList<const void *> &holders )
    {
      // the registry is read on its own thread only
      SkrMapLayerRegistry *registry = SkrMapLayerRegistry::instance();
      const bool named = QThread::currentThread() == registry->thread();
      const QMap<QString, SkrMapLayer *> registered = named ? registry->mapLayers() : QMap<QString, SkrMapLayer *>();
      QStringList layers;
      for ( int i = 0; i < holders.size(); ++i )
      {
        QString layer = QObject::tr( "of %1" ).arg( sources.at( i ) );
        for ( SkrMapLayer *candidate : registered )
        {
          const SkrVectorLayer *vector = qobject_cast<SkrVectorLayer *>( candidate );
          if ( vector && vector->dataProvider() == holders.at( i ) )
          {
            layer = QStringLiteral( "\"%1\"" ).arg( vector->name() );
            break;
          }
        }
        layers << layer;
      }
      layers.removeDuplicates();
      return layers.join( QStringLiteral( ", " ) );
    }

    //! A text as the bytes the layer takes.
    QByteArray encodeText( const QString &text, bool utf8, QTextCodec *codec )
    {
      if ( utf8 || !codec )
        return text.toUtf8();
      return codec->fromUnicode( text );
    }

    /**
     * Whether \a written, a feature just written to \a layer of the OGR driver \a driverName,
     * reads back with the same values as the format keeps them (a shapefile's empty text as
     * NULL); false with the first value it altered, or when the layer cannot be read back while
     * it is written.
     */
    bool writtenAsGiven( OGRLayerH layer, OGRFeatureH written, QTextCodec *codec, const QString &driverName, QString &difference, bool readBackLater )
    {
      if ( !OGR_L_TestCapability( layer, OLCRandomRead ) || OGR_F_GetFID( written ) == OGRNullFID )
      {
        // the whole file is read back before it takes its name (SkrWriteVerifier)
        if ( readBackLater )
          return true;
        difference = QObject::tr( "the format cannot read it back to check" );
        return false;
      }
      GdalErrorCapture capture;
      OGRFeatureH back = OGR_L_GetFeature( layer, OGR_F_GetFID( written ) );
      if ( !back )
      {
        // not while the file is written (a MapInfo table): the whole file is read back before it takes its name
        if ( readBackLater )
          return true;
        difference = QObject::tr( "it cannot be read back" );
        return false;
      }
      bool same = true;
      const int count = std::min( OGR_F_GetFieldCount( written ), OGR_F_GetFieldCount( back ) );
      for ( int i = 0; same && i < count; ++i )
      {
        const QVariant given = SkrOgrConversions::fieldValue( written, i, codec );
        const QVariant stored = SkrOgrConversions::fieldValue( back, i, codec );
        // as the format keeps it (a shapefile's empty text is NULL): only a value it altered is at fault
        if ( !SkrWriteVerifier::sameByFormat( driverName, given, stored ) )
        {
          QString givenText;
          QString storedText;
          SkrValueConversion::toText( given, givenText );
          SkrValueConversion::toText( stored, storedText );
          difference = QObject::tr( "field %1 holds %2 instead of %3" )
                       .arg( QString::fromUtf8( OGR_Fld_GetNameRef( OGR_F_GetFieldDefnRef( written, i ) ) ),
                             stored.isNull() ? QStringLiteral( "NULL" ) : storedText, given.isNull() ? QStringLiteral( "NULL" ) : givenText );
          same = false;
        }
      }
      OGR_F_Destroy( back );
      return same;
    }

    //! What the z and m values of a geometry become in a layer (see fitDimensions()).
    struct DimensionRule
    {
      //! Whether the format holds m values.
      bool formatHoldsM;
      //! Whether m values were asked for that the format does not hold (said as the writer was made).
      bool measuresSaidLeftOut;
      //! Whether z and m values the layer has not are left out (a whole layer's), rather than refused.
      bool leavesOut;
      //! Whether the format keeps a missing m value as such (SkrWriteVerifier::keepsMissingMeasures()).
      bool keepsMissingM;
    };

    //! What was made of the z and m values of a geometry written.
    struct Dimensions
    {
      bool zLeftOut = false;
      bool mLeftOut = false;
      //! Written with m 0 for its missing m values.
      bool missingMAsZero = false;
    };

    //! Sets every m value of \a geometry (one with m values) to NaN: missing.
    void setMeasuresMissing( OGRGeometryH geometry )
    {
      const int parts = OGR_G_GetGeometryCount( geometry );
      for ( int i = 0; i < parts; ++i )
        setMeasuresMissing( OGR_G_GetGeometryRef( geometry, i ) );
      const int points = parts > 0 ? 0 : OGR_G_GetPointCount( geometry );
      const bool z = OGR_G_Is3D( geometry );
      for ( int i = 0; i < points; ++i )
      {
        double x = 0;
        double y = 0;
        double height = 0;
        double m = 0;
        OGR_G_GetPointZM( geometry, i, &x, &y, &height, &m );
        // (a point set with a z value takes z, one without leaves the geometry as flat as it is)
        if ( z )
          OGR_G_SetPointZM( geometry, i, x, y, height, std::numeric_limits<double>::quiet_NaN() );
        else
          OGR_G_SetPointM( geometry, i, x, y, std::numeric_limits<double>::quiet_NaN() );
      }
    }

    /**
     * Puts \a geometry into the dimensions of a layer of the type \a type by \a rule: z and m
     * values the layer has not are refused (the reason is returned) or left out, a missing z
     * becomes 0 and a missing m missing (NaN) where the format keeps that, else 0. A layer of
     * any type keeps what its geometries have (but m values its format does not hold).
     * \a dimensions says what was made of them.
     */
    QString fitDimensions( OGRGeometryH geometry, OGRwkbGeometryType type, const DimensionRule &rule, Dimensions &dimensions )
    {
      const bool anyType = wkbFlatten( type ) == wkbUnknown;
      const bool z = OGR_G_Is3D( geometry );
      const bool m = OGR_G_IsMeasured( geometry );
      dimensions.zLeftOut = z && !anyType && !OGR_GT_HasZ( type );
      dimensions.mLeftOut = m && ( anyType ? !rule.formatHoldsM : !OGR_GT_HasM( type ) ) && !rule.measuresSaidLeftOut;
      if ( ( dimensions.zLeftOut || dimensions.mLeftOut ) && !rule.leavesOut )
      {
        const QString values = dimensions.zLeftOut && dimensions.mLeftOut ? QObject::tr( "z and m values" )
                               : dimensions.zLeftOut ? QObject::tr( "z values" ) : QObject::tr( "m values" );
        return QObject::tr( "its geometry has %1, which the layer (%2) does not have: they would not be written" )
               .arg( values, QString::fromUtf8( OGRGeometryTypeToName( type ) ) );
      }
      if ( type != wkbUnknown )
        OGR_G_Set3D( geometry, OGR_GT_HasZ( type ) ? TRUE : FALSE );
      if ( !anyType )
        OGR_G_SetMeasured( geometry, OGR_GT_HasM( type ) ? TRUE : FALSE );
      else if ( !rule.formatHoldsM )
        OGR_G_SetMeasured( geometry, FALSE );
      if ( !m && !anyType && OGR_GT_HasM( type ) )
      {
        if ( rule.keepsMissingM )
          setMeasuresMissing( geometry );
        else
          dimensions.missingMAsZero = true;
      }
      return QString();
    }

    //! What is said of geometries without m values written with m 0 into the format of \a driverName (of the layer \a layerName, where named).
    QString missingMeasuresNote( const QString &driverName, const QString &layerName )
    {
      return layerName.isEmpty()
             ? QObject::tr( "Features without m values were written with m 0: the format %1 cannot tell a missing m value." ).arg( driverName )
             : QObject::tr( "Features of layer %1 without m values were written with m 0: the format %2 cannot tell a missing m value." ).arg( layerName, driverName );
    }
  }

  // those the writer's other files use too (skrvectorfilewriter_internal.h)

  GDALDriverH vectorWriterDriver( const QString &driverName )
  {
    SkrApplication::registerOgrDrivers();
    if ( driverName.isEmpty() )
      return nullptr;
    GDALDriverH driver = GDALGetDriverByName( driverName.toUtf8().constData() );
    return isVectorWriter( driver ) ? driver : nullptr;
  }

  QStringList metadataList( GDALDriverH driver, const char *item )
  {
    const char *value = GDALGetMetadataItem( driver, item, nullptr );
    if ( !value )
      return QStringList();
    return QString::fromUtf8( value ).split( QLatin1Char( ' ' ), Qt::SkipEmptyParts );
  }

  const QStringList &shapefileSidecarExtensions()
  {
    static const QStringList sExtensions
    {
      QStringLiteral( "shp" ), QStringLiteral( "shx" ), QStringLiteral( "dbf" ), QStringLiteral( "prj" ),
      QStringLiteral( "qpj" ), QStringLiteral( "cpg" ), QStringLiteral( "sbn" ), QStringLiteral( "sbx" ),
      QStringLiteral( "idx" ), QStringLiteral( "qix" ), QStringLiteral( "fbn" ), QStringLiteral( "fbx" ),
      QStringLiteral( "ain" ), QStringLiteral( "aih" ), QStringLiteral( "atx" ), QStringLiteral( "ixs" ),
      QStringLiteral( "mxs" ), QStringLiteral( "shp.xml" ),
    };
    return sExtensions;
  }

  bool isLocalPath( const QString &name )
  {
    if ( name.startsWith( QLatin1String( "/vsi" ) ) )
      return false;
    const int colon = name.indexOf( QLatin1Char( ':' ) );
    const int slash = name.indexOf( QLatin1Char( '/' ) );
    return colon < 0 || ( slash >= 0 && slash < colon );
  }

  QString writerOutputPath( const QString &fileName, GDALDriverH driver )
  {
    QString path = fileName;
    const bool shapefile = QString::fromUtf8( GDALGetDriverShortName( driver ) ) == QLatin1String( SHAPEFILE_DRIVER );
    if ( shapefile )
    {
      // a zipped shapefile (".shz", ".shp.zip") is written as GDAL writes it: one archive of its files
      if ( !path.endsWith( QLatin1String( ".shp" ), Qt::CaseInsensitive ) && !path.endsWith( QLatin1String( ".shz" ), Qt::CaseInsensitive )
           && !path.endsWith( QLatin1String( ".shp.zip" ), Qt::CaseInsensitive ) )
        path += QLatin1String( ".shp" );
    }
    else if ( isLocalPath( path ) )
    {
      const QStringList extensions = driverExtensions( driver );
      bool found = extensions.isEmpty();
      for ( const QString &ext : extensions )
      {
        if ( path.endsWith( QLatin1Char( '.' ) + ext, Qt::CaseInsensitive ) )
          found = true;
      }
      if ( !found )
        path += QLatin1Char( '.' ) + extensions.first();
    }
    return path;
  }

  QString heldByLayers( const QString &output, const QStringList &paths )
  {
    QList<const void *> holders;
    const QStringList sources = SkrHeldFiles::holdersOf( paths, &holders );
    if ( sources.isEmpty() )
      return QString();
    return QObject::tr( "%1 was not written: it would take the place of the data the layer %2 of this program reads, whose edits name the records of those files. "
                        "Remove the layer first, or choose another name." ).arg( output, heldLayerNames( sources, holders ) );
  }

  QString tableHeldByLayers( const QString &path, const QString &table )
  {
    QList<const void *> holders;
    const QStringList sources = SkrHeldFiles::holdersOfTable( path, table, &holders );
    if ( sources.isEmpty() )
      return QString();
    return QObject::tr( "The layer %1 of %2 was not replaced: it is the data the layer %3 of this program reads, whose edits name its records. "
                        "Remove the layer first, or choose another name." ).arg( table, path, heldLayerNames( sources, holders ) );
  }
}

//
// Writer
//

SkrVectorFileWriter::SkrVectorFileWriter( const QString &vectorFileName,
    const QString &fileEncoding,
    const SkrFieldMap &fields,
    Skerry::WkbType geometryType,
    const SkrCoordinateReferenceSystem *srs,
    const QString &driverName,
    const QStringList &datasourceOptions,
    const QStringList &layerOptions,
    QString *newFilename,
    bool hasM )
  : mFields( fields )
  , mDriverName( driverName )
  , mWkbType( geometryType )
{
  create( vectorFileName, fileEncoding, fields, geometryType, srs, driverName, datasourceOptions, layerOptions, newFilename, hasM, nullptr );
}

SkrVectorFileWriter::SkrVectorFileWriter( const QString &vectorFileName,
    const QString &fileEncoding,
    const SkrFieldMap &fields,
    Skerry::WkbType geometryType,
    const SkrCoordinateReferenceSystem *srs,
    const QString &driverName,
    bool hasM,
    Placement &placement )
  : mFields( fields )
  , mDriverName( driverName )
  , mWkbType( geometryType )
{
  create( vectorFileName, fileEncoding, fields, geometryType, srs, driverName, QStringList(), QStringList(), nullptr, hasM, &placement );
}

SkrVectorFileWriter::SkrVectorFileWriter( const SkrVectorFileWriter &other ) = default;

SkrVectorFileWriter &SkrVectorFileWriter::operator=( const SkrVectorFileWriter &other ) = default;

SkrVectorFileWriter::~SkrVectorFileWriter() = default;

void SkrVectorFileWriter::setError( WriterError error, const QString &message )
{
  mError = error;
  // a change the file system layer refused (SkrLocalWrites) is said with it: it is why
  const QString refused = mOutput ? mOutput->takeRefusedWrites() : QString();
  mErrorMessage = refused.isEmpty() ? message : QStringLiteral( "%1 %2" ).arg( message, refused );
  SkrDebug( message );
}

void SkrVectorFileWriter::discardOutput()
{
  using namespace SkrVectorFileWriterDetail;
  if ( !mOutput )
    return;
  // what was made goes; an earlier data set of the name was never touched (a database's
  // transaction is rolled back)
  if ( mOutput->database )
    mOutput->rollBack();
  mOutput->inTransaction = false;
  mOutput->dropFeature();
  if ( mOutput->dataset )
  {
    GdalErrorCapture quiet;
    GDALClose( mOutput->dataset );
  }
  mOutput->dataset = nullptr;
  mOutput->layer = nullptr;
  mOutput->closed = true;
  // the message log says why nothing was written
  mOutput->closeError = mErrorMessage;
  if ( mOutput->group )
    mOutput->group->discard();
  mOutput.reset();
  mAttrIdxToOgrIdx.clear();
  mFieldWrites.clear();
}

bool SkrVectorFileWriter::close()
{
  if ( !mOutput )
    return mError == NoError;
  QString error;
  if ( mOutput->close( &error ) )
    return true;
  setError( ErrFeatureWriteFailed, error );
  return false;
}

SkrVectorFileWriter::WriterError SkrVectorFileWriter::hasError()
{
  return mError;
}

QString SkrVectorFileWriter::errorMessage()
{
  // without an error, what was said of what the writer leaves out
  if ( mError == NoError && mErrorMessage.isEmpty() )
    return mNotes.join( QLatin1Char( ' ' ) );
  return mErrorMessage;
}

void SkrVectorFileWriter::writeWholeLayer()
{
  mWholeLayer = true;
  if ( mOutput )
    mOutput->keepsAgreeing = false;
}

QStringList SkrVectorFileWriter::dimensionsLeftOut( const QString &layerName ) const
{
  using namespace SkrVectorFileWriterDetail;
  QStringList said;
  if ( !mOutput )
    return said;
  if ( mOutput->zLeftOut > 0 )
    said << QObject::tr( "Features of layer %1 carry z values its geometry type does not have: they were written without them." ).arg( layerName );
  if ( mOutput->mLeftOut > 0 )
    said << QObject::tr( "Features of layer %1 carry m values its geometry type does not have: they were written without them." ).arg( layerName );
  if ( mOutput->missingMAsZero > 0 )
    said << missingMeasuresNote( mDriverName, layerName );
  return said;
}

bool SkrVectorFileWriter::addFeature( SkrFeature &feature )
{
  using namespace SkrVectorFileWriterDetail;
  if ( !mOutput || !mOutput->layer )
  {
    if ( mError == NoError )
      setError( ErrFeatureWriteFailed, QObject::tr( "The writer has no layer to write to." ) );
    return false;
  }
  if ( !mOutput->broken.isEmpty() )
  {
    setError( ErrFeatureWriteFailed, QObject::tr( "Feature %1 could not be written: %2" ).arg( feature.id() ).arg( mOutput->broken ) );
    return false;
  }

  OGRLayerH layer = mOutput->layer;
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn( layer );
  // one OGR feature for all (made and let go of for each, it cost what writing a point costs):
  // what a feature has besides its fields is cleared, every field written is set below, and
  // the others are kept unset (whatever a driver may have done with them); it is made anew
  // should the layer's fields change under it
  if ( mOutput->feature && mOutput->featureFields != OGR_FD_GetFieldCount( defn ) )
    mOutput->dropFeature();
  if ( !mOutput->feature )
  {
    mOutput->feature = OGR_F_Create( defn );
    mOutput->featureFields = OGR_FD_GetFieldCount( defn );
    mOutput->fieldsNotSet.clear();
    QVector<bool> set( OGR_FD_GetFieldCount( defn ) );
    for ( const FieldWrite &field : qAsConst( mFieldWrites ) )
    {
      if ( field.ogrIndex >= 0 && field.ogrIndex < set.size() )
        set[field.ogrIndex] = true;
    }
    for ( int i = 0; i < set.size(); ++i )
    {
      if ( !set.at( i ) )
        mOutput->fieldsNotSet << i;
    }
  }
  OGRFeatureH ogrFeature = mOutput->feature;
  OGR_F_SetFID( ogrFeature, OGRNullFID );
  OGR_F_SetGeometryDirectly( ogrFeature, nullptr );
  OGR_F_SetStyleString( ogrFeature, nullptr );
  for ( int index : qAsConst( mOutput->fieldsNotSet ) )
  {
    if ( OGR_F_IsFieldSet( ogrFeature, index ) )
      OGR_F_UnsetField( ogrFeature, index );
  }
  QString problem;

  // attributes: converted for the field by the one rule of values, or refused
  QTextCodec *textCodec = mUtf8 ? nullptr : mCodec;
  // the layer's name of a field, for what is said of a value refused
  auto fieldName = [defn]( int index ) { return QString::fromUtf8( OGR_Fld_GetNameRef( OGR_FD_GetFieldDefn( defn, index ) ) ); };
  QVariant converted;
  const SkrAttributeMap &attributes = feature.attributeMap();
  const QVariant none;
  for ( const FieldWrite &field : qAsConst( mFieldWrites ) )
  {
    if ( !problem.isEmpty() )
      break;
    const int ogrIdx = field.ogrIndex;
    // the feature's value as it is (an invalid one where it has none)
    const SkrAttributeMap::const_iterator given = attributes.constFind( field.attribute );
    const QVariant &value = given != attributes.constEnd() ? *given : none;
    const OGRFieldType type = static_cast<OGRFieldType>( field.ogrType );
    const bool null = !value.isValid() || value.isNull();
    if ( !field.list || null )
    {
      QString reason;
      if ( field.wholeAsText && !null )
      {
        // 64-bit whole numbers where the format has none are written as decimal numbers of
        // fifteen significant digits: a number of more would come back as another
        bool whole = false;
        const qlonglong number = value.toLongLong( &whole );
        QString digits = QString::number( number );
        digits.remove( QLatin1Char( '-' ) );
        while ( digits.endsWith( QLatin1Char( '0' ) ) && digits.length() > 1 )
          digits.chop( 1 );
        if ( whole && digits.length() > 15 )
        {
          problem = SkrValueConversion::refusal( feature.id(), fieldName( ogrIdx ),
                                                 QObject::tr( "%1 has more than the fifteen significant digits the format %2 writes whole numbers with" ).arg( number ).arg( mDriverName ) );
          break;
        }
      }
      // a value the rule keeps as it is goes to the driver as it is
      const bool asIs = !null && SkrValueConversion::keptAsIs( value, field.made, mStorage );
      if ( !wholeNumberKept( value, field.given, field.made, reason )
           || ( !asIs && !SkrValueConversion::convert( value, field.made, converted, reason, mStorage ) ) )
      {
        problem = SkrValueConversion::refusal( feature.id(), fieldName( ogrIdx ), reason );
        break;
      }
      const QVariant &written = asIs ? value : converted;
      // a value the format keeps in a form that reads back as another is refused now, not
      // found once the file is read back whole
      reason = SkrWriteVerifier::cannotHold( mOutput->driverName, written );
      if ( !reason.isEmpty() )
      {
        problem = SkrValueConversion::refusal( feature.id(), fieldName( ogrIdx ), reason );
        break;
      }
      if ( !SkrOgrConversions::setFieldValue( ogrFeature, ogrIdx, type, written, textCodec ) )
      {
        QString text;
        SkrValueConversion::toText( written, text );
        problem = SkrValueConversion::refusal( feature.id(), fieldName( ogrIdx ), QObject::tr( "OGR cannot hold %1" ).arg( text.isEmpty() ? written.toString() : text ) );
        break;
      }
      continue;
    }

    bool ok = true;
    switch ( type )
    {
      case OFTStringList:
      {
        QStringList list = value.toStringList();
        if ( value.userType() == QMetaType::QString && !SkrListValue::ogrTextItems( value.toString(), list ) )
        {
          ok = false;
          break;
        }
        QList<QByteArray> bytes;
        for ( const QString &s : list )
          bytes << encodeText( s, mUtf8, mCodec );
        QVector<char *> pointers;
        for ( QByteArray &b : bytes )
          pointers << b.data();
        pointers << nullptr;
        OGR_F_SetFieldStringList( ogrFeature, ogrIdx, pointers.data() );
        break;
      }
      case OFTIntegerList:
      case OFTInteger64List:
      case OFTRealList:
      {
        QVariantList list = value.toList();
        QStringList texts;
        if ( value.userType() == QMetaType::QString )
        {
          list.clear();
          ok = SkrListValue::ogrTextItems( value.toString(), texts );
          for ( const QString &text : qAsConst( texts ) )
            list << text;
        }
        QVector<int> ints;
        QVector<GIntBig> bigs;
        QVector<double> reals;
        // each item by the rule of its kind: 12.7 is no item of a list of whole numbers
        const SkrField item( QString(), type == OFTIntegerList ? QVariant::Int : ( type == OFTInteger64List ? QVariant::LongLong : QVariant::Double ) );
        for ( const QVariant &v : list )
        {
          QVariant converted;
          QString reason;
          ok = ok && !v.isNull() && SkrValueConversion::convert( v, item, converted, reason, mStorage );
          if ( !ok )
            break;
          if ( type == OFTIntegerList )
            ints << converted.toInt();
          else if ( type == OFTInteger64List )
            bigs << converted.toLongLong();
          else
            reals << converted.toDouble();
        }
        if ( ok && type == OFTIntegerList )
          OGR_F_SetFieldIntegerList( ogrFeature, ogrIdx, ints.size(), ints.constData() );
        else if ( ok && type == OFTInteger64List )
          OGR_F_SetFieldInteger64List( ogrFeature, ogrIdx, bigs.size(), bigs.constData() );
        else if ( ok )
          OGR_F_SetFieldDoubleList( ogrFeature, ogrIdx, reals.size(), reals.constData() );
        break;
      }
      default:
        break;
    }
    if ( !ok )
      problem = QObject::tr( "The value '%1' does not fit field %2 (%3): it is no list of such items, or an item holds a comma." )
                .arg( value.toString(), fieldName( ogrIdx ), ogrTypeName( type ) );
  }

  // geometry: of the layer's type, which keeps the z it was made with where its driver
  // reports it flat (GMT does, and writes the z it is given), and the m values it was made
  // with (a format that holds none was given none)
  OGRwkbGeometryType layerType = OGR_FD_GetGeomType( defn );
  const OGRwkbGeometryType createdType = static_cast<OGRwkbGeometryType>( mCreatedType );
  if ( layerType != wkbNone && wkbFlatten( layerType ) != wkbUnknown )
  {
    const bool z = OGR_GT_HasZ( layerType ) || ( OGR_GT_HasZ( createdType ) && wkbFlatten( createdType ) == wkbFlatten( layerType ) );
    layerType = OGR_GT_SetModifier( layerType, z ? TRUE : FALSE, mMeasured ? TRUE : FALSE );
  }
  const SkrGeometry *geometry = feature.geometry();
  // a geometry of another kind than the layer's (a line into a layer of points) is refused,
  // both named; whether a layer of single parts takes several is the driver's to say (below)
  if ( problem.isEmpty() && layerType != wkbNone && geometry && !geometry->isNull() )
    problem = geometryKindRefusal( geometry->wkbType(), mWkbType, true );
  // what is made of the geometry's z and m values, counted once it is written
  SkrVectorFileWriterDetail::Dimensions dimensions;
  // one capture of what GDAL reports for the geometry and then for the write
  GdalErrorCapture capture;
  if ( problem.isEmpty() && layerType != wkbNone && geometry && !geometry->isNull() )
  {
    OGRGeometryH ogrGeometry = nullptr;
    // the stored WKB as it is: OGR reads its type codes (bit 31 for z alone, the ISO codes with m)
    if ( OGR_G_CreateFromWkbEx( geometry->asWkb(), nullptr, &ogrGeometry, geometry->wkbSize() ) != OGRERR_NONE || !ogrGeometry )
    {
      problem = withOgrMessage( QObject::tr( "The geometry could not be read." ), capture.message() );
    }
    else
    {
      if ( layerType != wkbUnknown )
      {
        // put single parts into a multi-type layer
        const OGRwkbGeometryType flatLayer = wkbFlatten( layerType );
        const OGRwkbGeometryType flatGeometry = wkbFlatten( OGR_G_GetGeometryType( ogrGeometry ) );
        if ( flatLayer != flatGeometry && OGR_GT_GetCollection( flatGeometry ) == flatLayer )
          ogrGeometry = OGR_G_ForceTo( ogrGeometry, flatLayer, nullptr );
      }
      // in the layer's dimensions: z and m values it has not are refused (or left out of a whole
      // layer, and counted), a missing m is missing where the format can say so
      if ( ogrGeometry )
      {
        const DimensionRule rule { mFormatHoldsM, mMeasuresLeftOut, mWholeLayer, mKeepsMissingM };
        problem = fitDimensions( ogrGeometry, layerType, rule, dimensions );
      }
      // a geometry the format would write as none, another or several features is refused now:
      // the file keeps every feature accepted
      if ( ogrGeometry && problem.isEmpty() && mGeometryRules != SkrWriteVerifier::GeometriesKept )
        problem = SkrWriteVerifier::geometryRefusal( mGeometryRules, ogrGeometry, mOutput->driverName, mOutput->toDegrees );
      if ( !problem.isEmpty() )
        OGR_G_DestroyGeometry( ogrGeometry );
      else if ( !ogrGeometry || OGR_F_SetGeometryDirectly( ogrFeature, ogrGeometry ) != OGRERR_NONE )
        problem = withOgrMessage( QObject::tr( "The geometry could not be set." ), capture.message() );
    }
  }
  else if ( problem.isEmpty() && layerType != wkbNone && mGeometryRules != SkrWriteVerifier::GeometriesKept )
  {
    problem = SkrWriteVerifier::geometryRefusal( mGeometryRules, nullptr, mOutput->driverName );
  }

  if ( problem.isEmpty() )
  {
    capture.clear();
    CPLErrorReset();
    // a write the disk refused (full, or past a size limit) leaves the data set less than
    // whole, whether the driver noticed or not: it does not take the name
    errno = 0;
    const OGRErr created = OGR_L_CreateFeature( layer, ogrFeature );
    const int writeErrno = errno; // the read back below may set its own
    if ( created != OGRERR_NONE || capture.hasError() )
    {
      // a geometry the layer's type does not take (several parts into a layer of one) is named with it
      const QString kind = geometry && !geometry->isNull() ? geometryKindRefusal( geometry->wkbType(), static_cast<Skerry::WkbType>( OGR_FD_GetGeomType( defn ) ), false )
                           : QString();
      problem = withOgrMessage( kind.isEmpty() ? QObject::tr( "The driver refused the feature." ) : kind, capture.message() );
    }
    else if ( !capture.warnings().isEmpty() )
    {
      // the driver warned: the feature must read back as it was given
      QString difference;
      if ( !writtenAsGiven( layer, ogrFeature, textCodec, mOutput->driverName, difference, mOutput->verifier != nullptr ) )
        problem = withOgrMessage( QObject::tr( "The driver did not write the feature as it was given: %1." ).arg( difference ),
                                  capture.warnings().join( QStringLiteral( "; " ) ) );
    }
    errno = writeErrno;
    if ( problem.isEmpty() && mOutput->verifier )
      mOutput->verifier->addFeature( ogrFeature );
    if ( storageFailed() )
    {
      const QString reason = QString::fromLocal8Bit( std::strerror( errno ) );
      mOutput->breakOff( QObject::tr( "writing failed: %1" ).arg( reason ) );
      if ( problem.isEmpty() )
        problem = reason;
    }
  }

  if ( !problem.isEmpty() )
  {
    // a change the file system layer refused (a link, a file the write did not make) ends the writing: it is why
    const QString refused = mOutput->takeRefusedWrites();
    if ( !refused.isEmpty() )
    {
      mOutput->breakOff( refused );
      problem = refused;
    }
    setError( ErrFeatureWriteFailed, QObject::tr( "Feature %1 could not be written: %2" ).arg( feature.id() ).arg( problem ) );
    return false;
  }
  mOutput->featureWritten();
  mOutput->zLeftOut += dimensions.zLeftOut ? 1 : 0;
  mOutput->mLeftOut += dimensions.mLeftOut ? 1 : 0;
  if ( dimensions.missingMAsZero && mOutput->missingMAsZero++ == 0 && !mWholeLayer )
    mNotes << missingMeasuresNote( mDriverName, QString() );
  // a feature refused before this one is not in the file: the writer takes features again
  if ( mError == ErrFeatureWriteFailed && mOutput->broken.isEmpty() )
  {
    mError = NoError;
    mErrorMessage.clear();
  }
  return true;
}

//
// Formats
//

bool SkrVectorFileWriter::addsLayersInPlace( const QString &driverName )
{
  using namespace SkrVectorFileWriterDetail;
  // SQLite's own transactions: a file of theirs is as it was until one commits
  return driverName == QLatin1String( "GPKG" ) || driverName == QLatin1String( "SQLite" ) || driverName == QLatin1String( SPATIALITE_FORMAT );
}

bool SkrVectorFileWriter::driverMetadata( const QString &driverName, QString &longName, QString &glob, QStringList &extensions )
{
  using namespace SkrVectorFileWriterDetail;
  const bool spatialite = driverName == QLatin1String( SPATIALITE_FORMAT );
  GDALDriverH driver = vectorWriterDriver( spatialite ? QStringLiteral( "SQLite" ) : driverName );
  if ( !driver )
    return false;
  longName = spatialite ? QString::fromLatin1( SPATIALITE_FORMAT ) : driverDisplayName( driver );
  extensions = driverExtensions( driver );
  QStringList globs;
  for ( const QString &ext : qAsConst( extensions ) )
  {
    globs << QStringLiteral( "*.%1" ).arg( ext );
    if ( ext.toUpper() != ext )
      globs << QStringLiteral( "*.%1" ).arg( ext.toUpper() );
  }
  glob = globs.join( QLatin1Char( ' ' ) );
  return true;
}

QMap<QString, QString> SkrVectorFileWriter::ogrDriverList()
{
  using namespace SkrVectorFileWriterDetail;
  SkrApplication::registerOgrDrivers();
  QMap<QString, QString> result;
  const int count = GDALGetDriverCount();
  for ( int i = 0; i < count; ++i )
  {
    GDALDriverH driver = GDALGetDriver( i );
    if ( !isVectorWriter( driver ) )
      continue;
    const QString shortName = QString::fromUtf8( GDALGetDriverShortName( driver ) );
    QString display = driverDisplayName( driver );
    if ( result.contains( display ) )
      display = QStringLiteral( "%1 (%2)" ).arg( display, shortName );
    result.insert( display, shortName );
  }
  return result;
}

QString SkrVectorFileWriter::filterForDriver( const QString &driverName )
{
  QString longName;
  QString glob;
  QStringList extensions;
  if ( !driverMetadata( driverName, longName, glob, extensions ) || glob.isEmpty() )
    return QString();
  return QStringLiteral( "%1 (%2)" ).arg( longName, glob );
}

QMap<QString, QString> SkrVectorFileWriter::supportedFiltersAndFormats()
{
  using namespace SkrVectorFileWriterDetail;
  QMap<QString, QString> result;
  const QMap<QString, QString> drivers = ogrDriverList();
  for ( const QString &driverName : drivers )
  {
    const QString filter = filterForDriver( driverName );
    if ( !filter.isEmpty() )
      result.insert( filter, driverName );
    if ( driverName == QLatin1String( "SQLite" ) )
    {
      const QString spatialiteFilter = filterForDriver( QString::fromLatin1( SPATIALITE_FORMAT ) );
      if ( !spatialiteFilter.isEmpty() )
        result.insert( spatialiteFilter, QString::fromLatin1( SPATIALITE_FORMAT ) );
    }
  }
  return result;
}

QString SkrVectorFileWriter::fileFilterString()
{
  return supportedFiltersAndFormats().keys().join( QLatin1String( ";;" ) );
}

//
// Shapefiles
//

namespace SkrVectorFileWriterDetail
{
  const QVector<FileFamily> &fileFamilies()
  {
    static const QVector<FileFamily> sFamilies
    {
      { QStringLiteral( "shapefile" ), { QStringLiteral( "shp" ), QStringLiteral( "dbf" ) }, shapefileSidecarExtensions() },
      { QStringLiteral( "MapInfo table" ), { QStringLiteral( "tab" ) }, { QStringLiteral( "dat" ), QStringLiteral( "map" ), QStringLiteral( "id" ), QStringLiteral( "ind" ) } },
      { QStringLiteral( "MapInfo interchange file" ), { QStringLiteral( "mif" ) }, { QStringLiteral( "mid" ) } },
      { QStringLiteral( "GML file" ), { QStringLiteral( "gml" ), QStringLiteral( "xml" ) }, { QStringLiteral( "xsd" ), QStringLiteral( "gfs" ) } },
      // the types of its columns, its reference system
      { QStringLiteral( "CSV file" ), { QStringLiteral( "csv" ) }, { QStringLiteral( "csvt" ), QStringLiteral( "prj" ) } },
    };
    return sFamilies;
  }

  namespace
  {
    bool holdsExtension( const QStringList &extensions, const QString &ext )
    {
      for ( const QString &known : extensions )
      {
        if ( ext.compare( known, Qt::CaseInsensitive ) == 0 )
          return true;
      }
      return false;
    }

    //! The family whose main files \a path's extension names; null when none.
    const FileFamily *familyOf( const QString &path )
    {
      const QString suffix = QFileInfo( path ).suffix();
      for ( const FileFamily &family : fileFamilies() )
      {
        if ( holdsExtension( family.mains, suffix ) )
          return &family;
      }
      return nullptr;
    }
  }

  OtherDataSets::OtherDataSets( const QString &path )
  {
    const QFileInfo info( path );
    mFolder = info.absoluteDir();
    mPrefix = info.completeBaseName() + QLatin1Char( '.' );
    const FileFamily *written = familyOf( path );
    // no name filter: the base name may hold wildcard characters
    const QStringList entries = mFolder.entryList( QDir::Files | QDir::Hidden | QDir::System );
    for ( const QString &entry : entries )
    {
      if ( entry == info.fileName() || !entry.startsWith( mPrefix ) )
        continue;
      const FileFamily *family = familyOf( entry );
      // a main file of a format of several files, another than the one written
      if ( family && family != written && !entry.midRef( mPrefix.size() ).contains( QLatin1Char( '.' ) ) )
        mOthers << qMakePair( entry, family );
    }
    // named by its first main file (the .shp of a shapefile, before its .dbf)
    std::stable_sort( mOthers.begin(), mOthers.end(), []( const QPair<QString, const FileFamily *> &a, const QPair<QString, const FileFamily *> &b )
    {
      const auto rank = []( const QPair<QString, const FileFamily *> &other )
      {
        const QString suffix = QFileInfo( other.first ).suffix();
        for ( int i = 0; i < other.second->mains.size(); ++i )
        {
          if ( suffix.compare( other.second->mains.at( i ), Qt::CaseInsensitive ) == 0 )
            return i;
        }
        return static_cast<int>( other.second->mains.size() );
      };
      return rank( a ) < rank( b );
    } );
  }

  QString OtherDataSets::holderOf( const QString &name ) const
  {
    if ( !name.startsWith( mPrefix ) )
      return QString();
    const QString ext = name.mid( mPrefix.size() );
    for ( const auto &other : mOthers )
    {
      if ( other.first != name && holdsExtension( other.second->sidecars, ext ) )
        return mFolder.filePath( other.first );
    }
    return QString();
  }

  QString OtherDataSets::refusal( const QString &path, const QStringList &names ) const
  {
    for ( const QString &name : names )
    {
      const QString holder = holderOf( name );
      if ( !holder.isEmpty() )
        return QObject::tr( "%1 was not written: its format writes %2 beside it, which is a file of %3 as well; it was left as it was, and so was "
                            "everything else. Give the file another name, or move %3 away first." )
               .arg( path, mFolder.filePath( name ), holder );
    }
    return QString();
  }
}

QStringList SkrVectorFileWriter::filesBeside( const QString &path )
{
  using namespace SkrVectorFileWriterDetail;
  const QFileInfo info( path );
  const QString name = info.fileName();
  // what a data set of that name has beside it, by the format its extension names
  const FileFamily *family = familyOf( path );
  const QStringList extensions = family ? family->sidecars : QStringList();
  // a file another data set of that base name holds as well stays with it (the .prj of a
  // shapefile beside a CSV file)
  const OtherDataSets others( path );

  QStringList files;
  const QString prefix = info.completeBaseName() + QLatin1Char( '.' );
  const QStringList entries = info.absoluteDir().entryList( QDir::Files | QDir::Hidden | QDir::System );
  for ( const QString &entry : entries )
  {
    if ( entry == name )
      continue;
    if ( entry == name + QLatin1String( "-journal" ) || entry == name + QLatin1String( "-wal" ) || entry == name + QLatin1String( "-shm" ) )
    {
      files << entry;
      continue;
    }
    // the base name matches exactly, the extension regardless of case
    if ( !entry.startsWith( prefix ) || !holdsExtension( extensions, entry.mid( prefix.length() ) ) )
      continue;
    if ( others.holderOf( entry ).isEmpty() )
      files << entry;
  }
  return files;
}

bool SkrVectorFileWriter::deleteShapeFile( const QString &fileName )
{
  using namespace SkrVectorFileWriterDetail;
  const QStringList &sExtensions = shapefileSidecarExtensions();

  if ( fileName.trimmed().isEmpty() )
    return false;
  const QFileInfo info( fileName );
  QString base = info.fileName();
  if ( base.isEmpty() )
    return false;
  // "roads.shp" -> "roads"; naming any other file of the shapefile works the same way
  for ( const QString &ext : sExtensions )
  {
    const QString suffix = QLatin1Char( '.' ) + ext;
    if ( base.length() > suffix.length() && base.endsWith( suffix, Qt::CaseInsensitive ) )
    {
      base.chop( suffix.length() );
      break;
    }
  }

  const QDir dir = info.absoluteDir();
  if ( !dir.exists() )
    return true;

  bool ok = true;
  // no name filter: the base name may hold wildcard characters
  const QStringList entries = dir.entryList( QDir::Files | QDir::Hidden | QDir::System );
  const QString prefix = base + QLatin1Char( '.' );
  for ( const QString &entry : entries )
  {
    // the base name must match exactly, the extension regardless of case
    if ( !entry.startsWith( prefix ) )
      continue;
    const QString ext = entry.mid( prefix.length() );
    bool sidecar = false;
    for ( const QString &known : sExtensions )
    {
      if ( ext.compare( known, Qt::CaseInsensitive ) == 0 )
        sidecar = true;
    }
    if ( !sidecar )
      continue;
    if ( !QFile::remove( dir.filePath( entry ) ) )
    {
      SkrDebug( QStringLiteral( "Could not remove %1" ).arg( dir.filePath( entry ) ) );
      ok = false;
    }
  }
  return ok;
}
