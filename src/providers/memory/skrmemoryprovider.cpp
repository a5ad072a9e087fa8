/*
 * Holds a vector layer in memory, with fields and features in maps keyed by index and id. A URI
 * parsed in the constructor sets the geometry type, CRS, fields, optional spatial index and first
 * feature id. Reading goes through select(), which lists the candidate ids, and nextFeature(),
 * which tests each one and copies it out through fillFeature(). Each edit method checks its whole
 * input before it changes anything, so a refused call leaves the layer as it was. Edits to
 * features also have to keep the spatial index, the cached extent and the count of measured
 * geometries in step with the feature map.
 */
#include "skrmemoryprovider.h"
#include "skrdatasourceuri.h"
#include "skrgeometry.h"
#include "skrlogger.h"
#include "skrspatialindex.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <limits>

namespace
{
  // Shared by name() and the exported providerKey(), so the key a provider reports and the key of
  // its library cannot drift apart.
  const QString PROVIDER_KEY = QStringLiteral( "memory" );
  const QString PROVIDER_DESCRIPTION = QStringLiteral( "Memory provider" );

  struct TypeInfo
  {
    const char *name;
    QVariant::Type type;
  };

  //! Type names of the field parameter; the first of each variant type is its canonical name.
  const TypeInfo TYPES[] =
  {
    { "integer", QVariant::Int },
    { "int", QVariant::Int },
    { "long", QVariant::LongLong },
    { "int8", QVariant::LongLong },
    { "integer64", QVariant::LongLong },
    { "double", QVariant::Double },
    { "real", QVariant::Double },
    { "string", QVariant::String },
    { "text", QVariant::String },
    { "date", QVariant::Date },
    { "time", QVariant::Time },
    { "datetime", QVariant::DateTime },
  };

  // Takes the first table entry of the type, so the order of TYPES matters: LongLong gives "long",
  // not "int8" or "integer64". An empty result means the type is not in the table, which
  // addAttributes() uses as its test for unsupported types.
  QString canonicalTypeName( QVariant::Type type )
  {
    for ( const TypeInfo &info : TYPES )
    {
      if ( info.type == type )
        return QString::fromLatin1( info.name );
    }
    return QString();
  }

  // Percent-decoding leaves a plus sign as it is; a space has to come as %20 or as a literal
  // space.
  QString decode( const QString &text )
  {
    return QUrl::fromPercentEncoding( text.toUtf8() );
  }
}

SkrMemoryProvider::SkrMemoryProvider( QString uri )
  : SkrVectorDataProvider( uri )
{
  // The type names here equal the canonical names in TYPES, so a field made from this list and one
  // parsed from the URI carry the same type name.
  mNativeTypes
      << NativeType( tr( "Whole number (integer)" ), QStringLiteral( "integer" ), QVariant::Int, 0, 10 )
      << NativeType( tr( "Whole number (64 bit)" ), QStringLiteral( "long" ), QVariant::LongLong, 0, 20 )
      << NativeType( tr( "Decimal number (double)" ), QStringLiteral( "double" ), QVariant::Double, 0, 20, 0, 15 )
      << NativeType( tr( "Text (string)" ), QStringLiteral( "string" ), QVariant::String, 0, 65535 )
      << NativeType( tr( "Date" ), QStringLiteral( "date" ), QVariant::Date )
      << NativeType( tr( "Time" ), QStringLiteral( "time" ), QVariant::Time )
      << NativeType( tr( "Date & time" ), QStringLiteral( "datetime" ), QVariant::DateTime );

  parseUri( uri );
}

SkrMemoryProvider::~SkrMemoryProvider() = default;

// An error does not stop the parsing: it is pushed, mValid goes false and stays so, and the
// remaining parameters are still applied. Several mistakes in one URI are therefore all reported.
void SkrMemoryProvider::parseUri( const QString &uri )
{
  mValid = true;

  // The text before the first question mark is the geometry type, the rest the parameters.
  // "Point?crs=X&field=a:int" gives "Point" and two parameters; a URI that starts with the
  // question mark has an empty type and makes a layer without geometry.
  const int question = uri.indexOf( '?' );
  const QString geometryPart = decode( ( question < 0 ? uri : uri.left( question ) ).trimmed() );
  const QString query = question < 0 ? QString() : uri.mid( question + 1 );

  if ( geometryPart.isEmpty() )
  {
    mWkbType = Skerry::WKBNoGeometry;
  }
  else
  {
    mWkbType = SkrDataSourceURI::wkbTypeFromName( geometryPart );
    if ( mWkbType == Skerry::WKBUnknown )
    {
      pushError( tr( "Unknown geometry type %1" ).arg( geometryPart ) );
      mValid = false;
    }
  }

  // The greedy first group splits at the last colon, so a field name may hold colons itself:
  // "a:b:integer" gives the name "a:b" and the type "integer". Text without a colon does not match
  // and is taken as the name of a string field.
  static const QRegularExpression fieldRe( QStringLiteral( "^(.*):([^:]*)$" ) );

  const QStringList params = query.split( '&', Qt::SkipEmptyParts );
  for ( const QString &param : params )
  {
    // The parts are split at the separators first and decoded afterwards, so an encoded %26 or %3D
    // inside a value does not break it up. Just the first equals sign separates: "field=a=b" has
    // the value "a=b".
    const int eq = param.indexOf( '=' );
    const QString key = decode( eq < 0 ? param : param.left( eq ) ).trimmed().toLower();
    const QString value = eq < 0 ? QString() : decode( param.mid( eq + 1 ) );

    if ( key == QLatin1String( "crs" ) )
    {
      SkrCoordinateReferenceSystem crs;
      // The second parser is a fallback, tried when the first refuses the text; the CRS is invalid
      // if both do.
      if ( !crs.createFromString( value ) && !crs.createFromUserInput( value ) )
      {
        pushError( tr( "Invalid CRS %1" ).arg( value ) );
        mValid = false;
      }
      else
      {
        mCrs = crs;
      }
    }
    else if ( key == QLatin1String( "field" ) )
    {
      QString fieldName = value;
      QString typeText = QStringLiteral( "string" );
      const QRegularExpressionMatch match = fieldRe.match( value );
      if ( match.hasMatch() )
      {
        fieldName = match.captured( 1 );
        typeText = match.captured( 2 );
      }

      SkrField field;
      if ( fieldName.isEmpty() )
      {
        pushError( tr( "Field without a name: %1" ).arg( value ) );
        mValid = false;
      }
      else if ( fieldNameIndex( fieldName ) >= 0 )
      {
        pushError( tr( "Duplicate field %1" ).arg( fieldName ) );
        mValid = false;
      }
      else if ( !fieldFromDefinition( fieldName, typeText, field ) )
      {
        pushError( tr( "Field %1: unknown type %2" ).arg( fieldName, typeText ) );
        mValid = false;
      }
      else
      {
        // New fields go after the highest index in use, not into gaps, so the indexes of existing
        // fields stay put. With fields 0 and 2 left after a deletion, the next one gets 3.
        const int index = mFields.isEmpty() ? 0 : mFields.lastKey() + 1;
        mFields.insert( index, field );
      }
    }
    else if ( key == QLatin1String( "index" ) )
    {
      const QString v = value.trimmed().toLower();
      // No features exist yet at this point, so the index starts out empty and addFeatures() fills
      // it.
      if ( v == QLatin1String( "yes" ) || v == QLatin1String( "true" ) || v == QLatin1String( "1" ) )
        createSpatialIndex();
    }
    else if ( key == QLatin1String( "startid" ) )
    {
      bool ok = false;
      const qlonglong id = value.trimmed().toLongLong( &ok );
      if ( !ok || id < 0 )
      {
        pushError( tr( "Invalid start id %1" ).arg( value ) );
        mValid = false;
      }
      else
      {
        // The first feature added gets exactly this id, and later ones count up from it.
        mNextFeatureId = id;
      }
    }
    else
    {
      SkrDebugLevel( QStringLiteral( "memory provider: unknown parameter %1 ignored" ).arg( key ), 2 );
    }
  }
}

bool SkrMemoryProvider::fieldFromDefinition( const QString &name, const QString &typeText, SkrField &field ) const
{
  // Matches a type word with up to two numbers in parentheses: "double(10,3)" captures "double",
  // 10 and 3, and "string(20)" captures 20 and no second number. A number left out is an empty
  // capture, which toInt() turns into 0.
  static const QRegularExpression typeRe( QStringLiteral( "^\\s*(\\w+)\\s*(?:\\(\\s*(\\d+)\\s*(?:,\\s*(\\d+)\\s*)?\\))?\\s*$" ) );
  const QRegularExpressionMatch match = typeRe.match( typeText );
  if ( !match.hasMatch() )
    return false;

  const QString typeName = match.captured( 1 ).toLower();
  for ( const TypeInfo &info : TYPES )
  {
    if ( typeName == QLatin1String( info.name ) )
    {
      // The field takes the canonical type name rather than the alias given: "real" is stored as
      // "double".
      field = SkrField( name, info.type, canonicalTypeName( info.type ),
                        match.captured( 2 ).toInt(), match.captured( 3 ).toInt() );
      return true;
    }
  }
  return false;
}

SkrCoordinateReferenceSystem SkrMemoryProvider::crs()
{
  return mCrs;
}

// The extent is worked out on demand and cached until an edit sets mExtentDirty, so a run of edits
// costs one scan at the next call. A layer without geometries yields a default-constructed
// rectangle.
SkrRectangle SkrMemoryProvider::extent()
{
  if ( mExtentDirty )
  {
    bool first = true;
    SkrRectangle extent;
    for ( const SkrFeature &f : qAsConst( mFeatures ) )
    {
      const SkrGeometry *geom = f.geometry();
      if ( !geom || geom->isNull() )
        continue;
      const SkrRectangle box = geom->boundingBox();
      // The first box replaces the default rectangle instead of being combined with it, so the
      // default coordinates cannot stretch the result.
      if ( first )
      {
        extent = box;
        first = false;
      }
      else
      {
        extent.combineExtentWith( box );
      }
    }
    mExtent = extent;
    mExtentDirty = false;
  }
  return mExtent;
}

bool SkrMemoryProvider::isValid()
{
  return mValid;
}

void SkrMemoryProvider::updateExtents()
{
  mExtentDirty = true;
}

QString SkrMemoryProvider::name()
{
  return PROVIDER_KEY;
}

QString SkrMemoryProvider::description()
{
  return PROVIDER_DESCRIPTION;
}

QString SkrMemoryProvider::storageType() const
{
  return QStringLiteral( "Memory storage" );
}

void SkrMemoryProvider::select( SkrAttributeList fetchAttributes, SkrRectangle rect, bool fetchGeometry, bool useIntersect )
{
  // The criteria are kept in members because nextFeature() tests against them and rewind() builds
  // the id list again from them.
  selectionStarted();
  mSelectAttributes = fetchAttributes;
  mSelectRect = rect;
  mSelectGeometry = fetchGeometry;
  mSelectUseIntersect = useIntersect;
  prepareSelection();
}

// Takes a snapshot of ids, not of features. Features added later do not appear until the next
// select() or rewind(), while changes to a listed feature show when nextFeature() reaches it.
void SkrMemoryProvider::prepareSelection()
{
  mSelectPosition = 0;
  // An empty rectangle means no spatial filter. Without an index all ids are listed even when
  // there is a rectangle, and nextFeature() does the filtering alone.
  if ( !mSelectRect.isEmpty() && mSpatialIndex )
  {
    mSelectIds = mSpatialIndex->intersects( mSelectRect );
    std::sort( mSelectIds.begin(), mSelectIds.end() );
    if ( mFetchFeaturesWithoutGeom )
    {
      // features without geometry are not in the index
      for ( auto it = mFeatures.constBegin(); it != mFeatures.constEnd(); ++it )
      {
        if ( !it->geometry() || it->geometry()->isNull() )
          mSelectIds << it.key();
      }
      // The ids just appended stand after the sorted ones, so a second sort is needed to return
      // the features in ascending id order.
      std::sort( mSelectIds.begin(), mSelectIds.end() );
    }
  }
  else
  {
    mSelectIds = mFeatures.keys();
  }
}

void SkrMemoryProvider::rewind()
{
  prepareSelection();
}

void SkrMemoryProvider::fillFeature( const SkrFeature &in, SkrFeature &out, const SkrAttributeList &attributes, bool fetchGeometry ) const
{
  out.setFeatureId( in.id() );
  out.setTypeName( in.typeName() );
  out.setFields( mFields );

  SkrAttributeMap values;
  const SkrAttributeMap &stored = in.attributeMap();
  // Indexes that are not fields of the layer are skipped. A field the feature has no value for,
  // such as one added after the feature was stored, reads as a null variant of the field's type.
  for ( int index : attributes )
  {
    auto field = mFields.constFind( index );
    if ( field == mFields.constEnd() )
      continue;
    auto value = stored.constFind( index );
    values.insert( index, value == stored.constEnd() ? QVariant( field->type() ) : value.value() );
  }
  out.setAttributeMap( values );

  // The geometry is cleared explicitly, since callers may pass the same feature to nextFeature()
  // again and it would otherwise keep the geometry of the one before. The cast selects the pointer
  // overload.
  if ( fetchGeometry && in.geometry() )
    out.setGeometry( *in.geometry() );
  else
    out.setGeometry( static_cast<SkrGeometry *>( nullptr ) );

  out.setValid( true );
  out.clean();
}

bool SkrMemoryProvider::nextFeature( SkrFeature &feature )
{
  const bool filter = !mSelectRect.isEmpty();
  while ( mSelectPosition < mSelectIds.size() )
  {
    // The position moves on before any test, so each way of skipping a feature still makes
    // progress.
    const SkrFeatureId id = mSelectIds.at( mSelectPosition++ );
    auto it = mFeatures.constFind( id );
    if ( it == mFeatures.constEnd() )
      continue; // deleted since the selection began

    if ( filter )
    {
      const SkrGeometry *geom = it->geometry();
      if ( !geom || geom->isNull() )
      {
        if ( !mFetchFeaturesWithoutGeom )
          continue;
      }
      else
      {
        // Runs for index hits too, because a feature's geometry may have changed since the ids
        // were listed. The box test comes first as the cheap one; the exact test follows only on
        // request, so without it a diagonal line whose box touches the rectangle is returned even
        // if the line itself misses it.
        if ( !geom->boundingBox().intersects( mSelectRect ) )
          continue;
        if ( mSelectUseIntersect && !geom->intersects( mSelectRect ) )
          continue;
      }
    }

    fillFeature( *it, feature, mSelectAttributes, mSelectGeometry );
    return true;
  }

  feature.setValid( false );
  return false;
}

bool SkrMemoryProvider::featureAtId( SkrFeatureId featureId, SkrFeature &feature, bool fetchGeometry, SkrAttributeList fetchAttributes )
{
  auto it = mFeatures.constFind( featureId );
  if ( it == mFeatures.constEnd() )
    return false;
  fillFeature( *it, feature, fetchAttributes, fetchGeometry );
  return true;
}

Skerry::WkbType SkrMemoryProvider::geometryType()
{
  return mWkbType;
}

Skerry::WkbType SkrMemoryProvider::featureGeometryType()
{
  // a layer of points, lines or polygons takes their multi-parts as well: one among its features makes it of the multi type
  const unsigned int flat = static_cast<unsigned int>( Skerry::flatType( mWkbType ) );
  // Types outside the range from point to polygon, multi types and no geometry among them, are
  // returned as declared.
  if ( flat < Skerry::WKBPoint || flat > Skerry::WKBPolygon )
    return mWkbType;
  for ( const SkrFeature &f : qAsConst( mFeatures ) )
  {
    // In WKB codes the multi type is the single type plus 3: point 1 becomes multipoint 4, polygon
    // 3 becomes multipolygon 6. Adding to the full value rather than the flat one keeps its
    // dimension part. The scan stops at the first multi-part feature.
    if ( f.geometry() && f.geometry()->isMultipart() && f.geometry()->type() == Skerry::geometryType( mWkbType ) )
      return static_cast<Skerry::WkbType>( static_cast<unsigned int>( mWkbType ) + 3 );
  }
  return mWkbType;
}

bool SkrMemoryProvider::hasM()
{
  // what the features carry goes with them (an export keeps the m values of the features)
  return mMeasured > 0;
}

// Keeps mMeasured equal to the number of stored geometries with m values, so hasM() needs no scan.
// Each geometry stored must be counted with 1 and each one removed or replaced with -1.
void SkrMemoryProvider::countMeasured( const SkrGeometry *geometry, int sign )
{
  if ( geometry && !geometry->isNull() && geometry->hasM() )
    mMeasured += sign;
}

long SkrMemoryProvider::featureCount()
{
  return static_cast<long>( mFeatures.size() );
}

uint SkrMemoryProvider::fieldCount()
{
  return static_cast<uint>( mFields.size() );
}

const SkrFieldMap &SkrMemoryProvider::fields()
{
  return mFields;
}

// A missing or null geometry fits any layer, even one without geometry. Otherwise the kinds are
// compared, not the exact WKB types, so multi-parts pass in a layer of single parts. The error
// text is set only when the geometry is refused.
bool SkrMemoryProvider::acceptsGeometry( const SkrGeometry *geometry, QString &error ) const
{
  if ( !geometry || geometry->isNull() )
    return true;

  if ( Skerry::flatType( mWkbType ) == Skerry::WKBNoGeometry )
  {
    error = tr( "the layer has no geometry" );
    return false;
  }
  if ( mWkbType == Skerry::WKBUnknown )
    return true;

  if ( geometry->type() != Skerry::geometryType( mWkbType ) )
  {
    error = tr( "geometry %1 does not fit the layer's geometry type" ).arg( SkrDataSourceURI::wkbTypeName( geometry->wkbType() ) );
    return false;
  }
  return true;
}

bool SkrMemoryProvider::addFeatures( SkrFeatureList &flist )
{
  if ( flist.isEmpty() )
    return true;

  // Written as a subtraction because adding the list size to a high id could overflow. For two
  // features the next id may be at most max - 2: they take max - 2 and max - 1, and the counter
  // ends at max.
  if ( mNextFeatureId > std::numeric_limits<SkrFeatureId>::max() - flist.size() )
  {
    pushError( tr( "No feature ids left" ) );
    return false;
  }

  // check everything first, so a bad feature leaves the layer unchanged
  QList<SkrAttributeMap> attributes;
  for ( int i = 0; i < flist.size(); ++i )
  {
    const SkrFeature &f = flist.at( i );
    QString error;
    if ( !acceptsGeometry( f.geometry(), error ) )
    {
      pushError( tr( "Feature %1 not added: %2" ).arg( i ).arg( error ) );
      return false;
    }

    SkrAttributeMap values;
    const SkrAttributeMap &given = f.attributeMap();
    for ( auto it = given.constBegin(); it != given.constEnd(); ++it )
    {
      QVariant converted;
      if ( !convertToField( it.key(), it.value(), converted, error ) )
      {
        pushError( tr( "Feature %1 not added: the value of field %2 was refused: %3" ).arg( i ).arg( mFields.value( it.key() ).name(), error ) );
        return false;
      }
      values.insert( it.key(), converted );
    }
    // This list runs parallel to flist; the second loop picks the converted values by the same
    // position.
    attributes << values;
  }

  for ( int i = 0; i < flist.size(); ++i )
  {
    SkrFeature &f = flist[i];
    const SkrFeatureId id = mNextFeatureId++;
    // The new id is also written into the caller's feature, which is how the caller learns it.
    f.setFeatureId( id );

    SkrFeature stored( id, f.typeName() );
    stored.setAttributeMap( attributes.at( i ) );
    if ( f.geometry() && !f.geometry()->isNull() )
      stored.setGeometry( *f.geometry() );
    stored.setValid( true );
    stored.clean();

    // The index is given the feature as stored in the map, already carrying its final id and its
    // own geometry.
    auto it = mFeatures.insert( id, stored );
    if ( mSpatialIndex && it->geometry() )
      mSpatialIndex->insertFeature( *it );
    countMeasured( it->geometry(), 1 );
  }

  mExtentDirty = true;
  return true;
}

bool SkrMemoryProvider::deleteFeatures( const SkrFeatureIds &id )
{
  for ( SkrFeatureId fid : id )
  {
    if ( !mFeatures.contains( fid ) )
    {
      pushError( tr( "Feature %1 not deleted: there is no such feature" ).arg( fid ) );
      return false;
    }
  }

  for ( SkrFeatureId fid : id )
  {
    auto it = mFeatures.find( fid );
    // The index and the measured count both need the stored geometry, so they are updated before
    // the erase, which invalidates the iterator.
    if ( mSpatialIndex && it->geometry() )
      mSpatialIndex->deleteFeature( *it );
    countMeasured( it->geometry(), -1 );
    mFeatures.erase( it );
  }

  mExtentDirty = true;
  return true;
}

bool SkrMemoryProvider::addAttributes( const QList<SkrField> &attributes )
{
  // Collects the names of the existing fields and, as the loop runs, of the new ones, so two new
  // fields with the same name are refused as well.
  QSet<QString> names;
  for ( const SkrField &field : qAsConst( mFields ) )
    names.insert( field.name() );

  for ( const SkrField &field : attributes )
  {
    if ( field.name().isEmpty() )
    {
      pushError( tr( "Field without a name not added" ) );
      return false;
    }
    if ( names.contains( field.name() ) )
    {
      pushError( tr( "Field %1 not added: the name is taken" ).arg( field.name() ) );
      return false;
    }
    if ( canonicalTypeName( field.type() ).isEmpty() )
    {
      pushError( tr( "Field %1 not added: unsupported type %2" ).arg( field.name(), QString::fromLatin1( QVariant::typeToName( static_cast<int>( field.type() ) ) ) ) );
      return false;
    }
    names.insert( field.name() );
  }

  // Iterates over copies because a missing type name is filled in before storing. The features are
  // not touched: fillFeature() supplies nulls for the new fields.
  for ( SkrField field : attributes )
  {
    if ( field.typeName().isEmpty() )
      field.setTypeName( canonicalTypeName( field.type() ) );
    const int index = mFields.isEmpty() ? 0 : mFields.lastKey() + 1;
    mFields.insert( index, field );
  }
  return true;
}

bool SkrMemoryProvider::deleteAttributes( const SkrAttributeIds &attributes )
{
  for ( int index : attributes )
  {
    if ( !mFields.contains( index ) )
    {
      pushError( tr( "Field %1 not deleted: there is no such field" ).arg( index ) );
      return false;
    }
  }

  for ( int index : attributes )
    mFields.remove( index );

  // The stored values have to go too. Deleting the last field frees its index for the next one
  // added, which would otherwise show the old values.
  for ( SkrFeature &f : mFeatures )
  {
    SkrAttributeMap values = f.attributeMap();
    bool changed = false;
    for ( int index : attributes )
      changed |= values.remove( index ) > 0;
    if ( changed )
      f.setAttributeMap( values );
  }
  return true;
}

bool SkrMemoryProvider::changeAttributeValues( const SkrChangedAttributesMap &attr_map )
{
  // Holds the converted values of the whole request until every feature and value has been
  // checked; the layer is written from it afterwards.
  SkrChangedAttributesMap converted;
  for ( auto it = attr_map.constBegin(); it != attr_map.constEnd(); ++it )
  {
    if ( !mFeatures.contains( it.key() ) )
    {
      pushError( tr( "Attributes of feature %1 not changed: there is no such feature" ).arg( it.key() ) );
      return false;
    }
    SkrAttributeMap &values = converted[it.key()];
    for ( auto v = it->constBegin(); v != it->constEnd(); ++v )
    {
      QVariant value;
      QString error;
      if ( !convertToField( v.key(), v.value(), value, error ) )
      {
        pushError( tr( "Attributes of feature %1 not changed: the value of field %2 was refused: %3" ).arg( it.key() ).arg( mFields.value( v.key() ).name(), error ) );
        return false;
      }
      values.insert( v.key(), value );
    }
  }

  for ( auto it = converted.constBegin(); it != converted.constEnd(); ++it )
  {
    SkrFeature &f = mFeatures[it.key()];
    // The changes are merged into the stored map, so attributes not named in the request keep
    // their values.
    SkrAttributeMap values = f.attributeMap();
    for ( auto v = it->constBegin(); v != it->constEnd(); ++v )
      values.insert( v.key(), v.value() );
    f.setAttributeMap( values );
  }
  return true;
}

bool SkrMemoryProvider::changeGeometryValues( SkrGeometryMap &geometry_map )
{
  for ( auto it = geometry_map.constBegin(); it != geometry_map.constEnd(); ++it )
  {
    if ( !mFeatures.contains( it.key() ) )
    {
      pushError( tr( "Geometry of feature %1 not changed: there is no such feature" ).arg( it.key() ) );
      return false;
    }
    QString error;
    if ( !acceptsGeometry( &it.value(), error ) )
    {
      pushError( tr( "Geometry of feature %1 not changed: %2" ).arg( it.key() ).arg( error ) );
      return false;
    }
  }

  for ( auto it = geometry_map.constBegin(); it != geometry_map.constEnd(); ++it )
  {
    SkrFeature &f = mFeatures[it.key()];
    // The old geometry leaves the index and the count while the feature still holds it; the new
    // one is entered after the replacement. Swapping these steps would remove the wrong geometry
    // and leave the old entry behind.
    if ( mSpatialIndex && f.geometry() )
      mSpatialIndex->deleteFeature( f );
    countMeasured( f.geometry(), -1 );
    // A null geometry is stored as no geometry, as addFeatures() does, so the pointer tests that
    // guard the index skip the feature.
    if ( it.value().isNull() )
      f.setGeometry( static_cast<SkrGeometry *>( nullptr ) );
    else
      f.setGeometry( it.value() );
    countMeasured( f.geometry(), 1 );
    f.clean();
    if ( mSpatialIndex && f.geometry() )
      mSpatialIndex->insertFeature( f );
  }

  mExtentDirty = true;
  return true;
}

// Builds the index from the features present; a repeated call keeps the existing one and still
// reports success. From then on the edit methods keep it current, and the next select() or
// rewind() with a rectangle uses it.
bool SkrMemoryProvider::createSpatialIndex()
{
  if ( !mSpatialIndex )
  {
    mSpatialIndex.reset( new SkrSpatialIndex() );
    for ( SkrFeature &f : mFeatures )
    {
      if ( f.geometry() )
        mSpatialIndex->insertFeature( f );
    }
  }
  return true;
}

int SkrMemoryProvider::capabilities() const
{
  return EditingCapabilities | CreateSpatialIndex | SelectAtId | SelectGeometryAtId | RandomSelectGeometryAtId;
}

// Functions the provider registry resolves in this library.

extern "C"
{
  // A null pointer is treated like an empty URI, which makes a valid layer without geometry or
  // fields. Nothing here keeps the new provider, so deleting it is up to the caller.
  Q_DECL_EXPORT SkrDataProvider *classFactory( const QString *uri )
  {
    return new SkrMemoryProvider( uri ? *uri : QString() );
  }

  Q_DECL_EXPORT QString providerKey()
  {
    return PROVIDER_KEY;
  }

  Q_DECL_EXPORT QString description()
  {
    return PROVIDER_DESCRIPTION;
  }

  Q_DECL_EXPORT bool isProvider()
  {
    return true;
  }
}
