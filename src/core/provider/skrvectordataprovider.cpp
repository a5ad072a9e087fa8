/*
 * Supplies the default behaviour of a vector provider on top of the few operations a subclass must
 * implement. Searches and statistics run select() and then nextFeature() on the subclass, so they
 * replace whatever selection was being read and cost a pass over the features unless they can stop
 * early. Editing operations refuse by default, while the conversion helpers check values against
 * fields() and the limits valueStorage() reports. Type lookups depend on the subclass having
 * filled mNativeTypes, and failures recorded through pushError() gather in one list until
 * clearErrors(). The two static functions at the end decide order and identity for the statistics.
 */
#include "skrvectordataprovider.h"
#include "skrgeometry.h"
#include "skrlogger.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTextCodec>
#include <QTime>

#include <algorithm>
#include <cmath>

namespace
{
  // Booleans are not counted as whole numbers here, so compareAttributeValues() orders them by
  // their texts, "false" before "true".
  bool isIntegerType( QVariant::Type t )
  {
    return t == QVariant::Int || t == QVariant::UInt || t == QVariant::LongLong || t == QVariant::ULongLong;
  }

  bool isNumericType( QVariant::Type t )
  {
    return isIntegerType( t ) || t == QVariant::Double;
  }
}

SkrVectorDataProvider::SkrVectorDataProvider( QString uri )
  : SkrDataProvider( uri )
{
  QSettings settings;
  // Virtual dispatch does not reach subclasses during construction, so this runs the setEncoding()
  // of this class even when a subclass overrides it. A subclass that needs its own handling has to
  // call it from its own constructor.
  setEncoding( settings.value( QStringLiteral( "/UI/encoding" ), QStringLiteral( "System" ) ).toString() );
}

SkrVectorDataProvider::~SkrVectorDataProvider() = default;

QString SkrVectorDataProvider::storageType() const
{
  return QStringLiteral( "Generic vector file" );
}

long SkrVectorDataProvider::updateFeatureCount()
{
  return featureCount();
}

// Searches linearly and stops at the first match, so the cost grows with the position of the
// feature. When the id is not found, the caller's feature is left untouched, because results are
// read into a local one first.
bool SkrVectorDataProvider::featureAtId( SkrFeatureId featureId, SkrFeature &feature, bool fetchGeometry,
                                         SkrAttributeList fetchAttributes )
{
  select( fetchAttributes, SkrRectangle(), fetchGeometry, false );
  SkrFeature f;
  while ( nextFeature( f ) )
  {
    if ( f.id() == featureId )
    {
      feature = f;
      return true;
    }
  }
  return false;
}

QString SkrVectorDataProvider::dataComment() const
{
  return QString();
}

bool SkrVectorDataProvider::hasM()
{
  return false;
}

Skerry::WkbType SkrVectorDataProvider::featureGeometryType()
{
  return geometryType();
}

// Feeds the values to the visitor one at a time until it returns false. Stopping early still
// counts as success; the result is false only when the field is unknown, and then no selection is
// started.
bool SkrVectorDataProvider::collectValues( int index, const std::function<bool( const QVariant & )> &visitor )
{
  if ( !fields().contains( index ) )
    return false;

  // Only the one attribute is requested and geometries are left out, which keeps a full pass over
  // the data as cheap as the provider allows.
  select( SkrAttributeList() << index, SkrRectangle(), false, false );
  SkrFeature f;
  while ( nextFeature( f ) )
  {
    if ( !visitor( f.attribute( index ) ) )
      break;
  }
  return true;
}

QVariant SkrVectorDataProvider::minimumValue( int index )
{
  QVariant result;
  collectValues( index, [&result]( const QVariant & v )
  {
    // Returning true skips the null and goes on reading; false would end the scan at the first
    // null.
    if ( v.isNull() || !v.isValid() )
      return true;
    // An invalid result means no value has been met yet, so the first non-null value is taken
    // without a comparison. With 3, null, 1 the result goes from 3 to 1; on a tie the value met
    // first stays.
    if ( !result.isValid() || compareAttributeValues( v, result ) < 0 )
      result = v;
    return true;
  } );
  return result;
}

QVariant SkrVectorDataProvider::maximumValue( int index )
{
  QVariant result;
  collectValues( index, [&result]( const QVariant & v )
  {
    if ( v.isNull() || !v.isValid() )
      return true;
    if ( !result.isValid() || compareAttributeValues( v, result ) > 0 )
      result = v;
    return true;
  } );
  return result;
}

void SkrVectorDataProvider::uniqueValues( int index, QList<QVariant> &values, int limit )
{
  // Clearing comes first so that a limit of 0 or an unknown field gives an empty list rather than
  // the caller's old contents.
  values.clear();
  if ( limit == 0 )
    return;

  QSet<QString> seen;
  collectValues( index, [&]( const QVariant & v )
  {
    const QString key = distinctValueKey( v );
    if ( !seen.contains( key ) )
    {
      seen.insert( key );
      values.append( v );
    }
    // Tested after the append, so the scan ends with the value that fills the list: with a limit
    // of 2 and the values 7, 7, 8, 9 it stops at 8 and does not read 9.
    return limit < 0 || values.size() < limit;
  } );
}

void SkrVectorDataProvider::enumValues( int index, QStringList &enumList )
{
  Q_UNUSED( index )
  enumList.clear();
}

bool SkrVectorDataProvider::addFeatures( SkrFeatureList &flist )
{
  Q_UNUSED( flist )
  return false;
}

bool SkrVectorDataProvider::deleteFeatures( const SkrFeatureIds &id )
{
  Q_UNUSED( id )
  return false;
}

// Fields are built in the order of the map, which sorts them by name, not in the order the caller
// inserted them. All type names are resolved before the other overload is called, so an unknown
// type adds no field at all.
bool SkrVectorDataProvider::addAttributes( const QMap<QString, QString> &attributes )
{
  // Splits a type name from its size: "numeric(10,3)" gives "numeric", 10 and 3, and "varchar(20)"
  // gives "varchar", 20 and a precision of 0, since an absent group converts to 0. A name without
  // parentheses does not match and is looked up whole with both sizes 0.
  static const QRegularExpression sizedType( QStringLiteral( "^(.+?)\\s*\\(\\s*(\\d+)\\s*(?:,\\s*(\\d+)\\s*)?\\)$" ) );

  QList<SkrField> fieldList;
  for ( auto it = attributes.constBegin(); it != attributes.constEnd(); ++it )
  {
    QString typeName = it.value().trimmed();
    int length = 0;
    int precision = 0;
    const QRegularExpressionMatch match = sizedType.match( typeName );
    if ( match.hasMatch() )
    {
      typeName = match.captured( 1 );
      length = match.captured( 2 ).toInt();
      precision = match.captured( 3 ).toInt();
    }

    const NativeType *found = nullptr;
    for ( const NativeType &type : mNativeTypes )
    {
      if ( type.mTypeName.compare( typeName, Qt::CaseInsensitive ) == 0 )
      {
        found = &type;
        break;
      }
    }
    if ( !found )
    {
      pushError( tr( "Field %1: unknown type %2" ).arg( it.key(), it.value() ) );
      return false;
    }
    // The field takes the spelling of the native type's name, not the caller's, as the lookup
    // ignores case.
    fieldList << SkrField( it.key(), found->mType, found->mTypeName, length, precision );
  }
  return addAttributes( fieldList );
}

bool SkrVectorDataProvider::addAttributes( const QList<SkrField> &attributes )
{
  Q_UNUSED( attributes )
  return false;
}

bool SkrVectorDataProvider::deleteAttributes( const SkrAttributeIds &attributes )
{
  Q_UNUSED( attributes )
  return false;
}

bool SkrVectorDataProvider::changeAttributeValues( const SkrChangedAttributesMap &attr_map )
{
  Q_UNUSED( attr_map )
  return false;
}

QVariant SkrVectorDataProvider::defaultValue( int fieldId )
{
  Q_UNUSED( fieldId )
  return QVariant();
}

SkrAttributeList SkrVectorDataProvider::pkAttributeIndexes()
{
  return SkrAttributeList();
}

bool SkrVectorDataProvider::changeGeometryValues( SkrGeometryMap &geometry_map )
{
  Q_UNUSED( geometry_map )
  return false;
}

bool SkrVectorDataProvider::createSpatialIndex()
{
  return false;
}

bool SkrVectorDataProvider::createAttributeIndex( int field )
{
  Q_UNUSED( field )
  return false;
}

int SkrVectorDataProvider::capabilities() const
{
  return NoCapabilities;
}

bool SkrVectorDataProvider::beginCommit()
{
  return false;
}

// With no transaction to close there is nothing to commit or roll back here, so the caller's own
// verdict is passed back.
bool SkrVectorDataProvider::endCommit( bool success )
{
  return success;
}

// An empty name means the locale's codec, as "System" does in any case. The codec belongs to Qt
// and must not be deleted.
void SkrVectorDataProvider::setEncoding( const QString &e )
{
  QTextCodec *codec = nullptr;
  if ( e.isEmpty() || e.compare( QLatin1String( "System" ), Qt::CaseInsensitive ) == 0 )
    codec = QTextCodec::codecForLocale();
  else
    codec = QTextCodec::codecForName( e.toLatin1() );

  if ( !codec )
  {
    SkrDebug( QStringLiteral( "Codec %1 not found; using the locale's" ).arg( e ) );
    codec = QTextCodec::codecForLocale();
  }
  mEncoding = codec;
}

// Gives the codec's own name, which can differ from the text passed to setEncoding(), for instance
// when that was an alias or an unknown name replaced by the locale's codec.
QString SkrVectorDataProvider::encoding() const
{
  if ( mEncoding )
    return QString::fromLatin1( mEncoding->name() );
  return QString();
}

bool SkrVectorDataProvider::convertToField( int index, const QVariant &value, QVariant &converted, QString &reason )
{
  const SkrFieldMap &fieldMap = fields();
  auto field = fieldMap.constFind( index );
  if ( field == fieldMap.constEnd() )
  {
    reason = tr( "there is no field %1" ).arg( index );
    return false;
  }
  // Both fields() and valueStorage() are virtual, so a subclass tightens the conversion by
  // describing its storage, without overriding this method.
  return SkrValueConversion::convert( value, field.value(), converted, reason, valueStorage( index ) );
}

SkrValueConversion::Storage SkrVectorDataProvider::valueStorage( int index )
{
  Q_UNUSED( index )
  return SkrValueConversion::Storage();
}

// Stops at the first refused value. The map then still holds the values converted before it, so
// callers should use it only when the result is true.
bool SkrVectorDataProvider::convertValues( SkrFeatureId fid, const SkrAttributeMap &attributes, SkrAttributeMap &converted, QString &error )
{
  converted.clear();
  const SkrFieldMap &fieldMap = fields();
  for ( auto it = attributes.constBegin(); it != attributes.constEnd(); ++it )
  {
    auto field = fieldMap.constFind( it.key() );
    // Skipped before convertToField() is called, which would refuse an unknown index and so fail
    // the whole feature.
    if ( field == fieldMap.constEnd() )
      continue;
    QVariant value;
    QString reason;
    if ( !convertToField( it.key(), it.value(), value, reason ) )
    {
      error = SkrValueConversion::refusal( fid, field.value().name(), reason );
      return false;
    }
    converted.insert( it.key(), value );
  }
  return true;
}

SkrAttributeList SkrVectorDataProvider::attributeIndexes()
{
  return fields().keys();
}

QStringList SkrVectorDataProvider::geometryFormsChanged() const
{
  return QStringList();
}

SkrVectorDataProvider::GeometryFormCount::GeometryFormCount( SkrVectorDataProvider *provider )
  : mProvider( provider )
{
  if ( !mProvider )
    return;
  // Remembering the earlier setting lets these objects nest: an inner one restores true, and only
  // the outermost turns counting off again. They must therefore end in the reverse order of their
  // creation.
  mWasCounting = mProvider->mCountGeometryForms;
  mProvider->mCountGeometryForms = true;
}

SkrVectorDataProvider::GeometryFormCount::~GeometryFormCount()
{
  // The guarded pointer becomes null when the provider is destroyed first, in which case there is
  // nothing left to restore.
  if ( mProvider )
    mProvider->mCountGeometryForms = mWasCounting;
}

bool SkrVectorDataProvider::doesStrictFeatureTypeCheck() const
{
  return true;
}

QString SkrVectorDataProvider::capabilitiesString() const
{
  const int caps = capabilities();
  QStringList abilities;

  if ( caps & AddFeatures )
    abilities << tr( "Add Features" );
  if ( caps & DeleteFeatures )
    abilities << tr( "Delete Features" );
  if ( caps & ChangeAttributeValues )
    abilities << tr( "Change Attribute Values" );
  if ( caps & AddAttributes )
    abilities << tr( "Add Attributes" );
  if ( caps & DeleteAttributes )
    abilities << tr( "Delete Attributes" );
  if ( caps & SaveAsShapefile )
    abilities << tr( "Save as Shapefile" );
  if ( caps & CreateSpatialIndex )
    abilities << tr( "Create Spatial Index" );
  if ( caps & CreateAttributeIndex )
    abilities << tr( "Create Attribute Indexes" );
  if ( caps & SelectAtId )
    abilities << tr( "Fast Access to Features at ID" );
  if ( caps & ChangeGeometries )
    abilities << tr( "Change Geometries" );
  // The access mode only refines this flag: random access is named in preference to sequential
  // when both are set, and neither is mentioned without SelectGeometryAtId.
  if ( caps & SelectGeometryAtId )
  {
    if ( caps & RandomSelectGeometryAtId )
      abilities << tr( "Select Geometries by ID (random access)" );
    else if ( caps & SequentialSelectGeometryAtId )
      abilities << tr( "Select Geometries by ID (sequential access)" );
    else
      abilities << tr( "Select Geometries by ID" );
  }
  if ( caps & SetEncoding )
    abilities << tr( "Set Encoding" );

  return abilities.join( QStringLiteral( ", " ) );
}

// The match is case-sensitive, and the first field met wins when several share a name.
int SkrVectorDataProvider::fieldNameIndex( const QString &fieldName )
{
  const SkrFieldMap &fieldMap = fields();
  for ( auto it = fieldMap.constBegin(); it != fieldMap.constEnd(); ++it )
  {
    if ( it.value().name() == fieldName )
      return it.key();
  }
  return -1;
}

QMap<QString, int> SkrVectorDataProvider::fieldNameMap()
{
  QMap<QString, int> map;
  const SkrFieldMap &fieldMap = fields();
  // Inserting replaces an earlier entry, so of several fields with one name the last one met is
  // kept.
  for ( auto it = fieldMap.constBegin(); it != fieldMap.constEnd(); ++it )
    map.insert( it.value().name(), it.key() );
  return map;
}

void SkrVectorDataProvider::enableGeometrylessFeatures( bool fetch )
{
  mFetchFeaturesWithoutGeom = fetch;
}

const QList<SkrVectorDataProvider::NativeType> &SkrVectorDataProvider::nativeTypes() const
{
  return mNativeTypes;
}

QMap<QString, QVariant::Type> SkrVectorDataProvider::supportedNativeTypes() const
{
  QMap<QString, QVariant::Type> map;
  for ( const NativeType &type : mNativeTypes )
    map.insert( type.mTypeName, type.mType );
  return map;
}

// One native type has to satisfy type, length and precision together; limits are not combined
// across entries. A length or precision of 0 in the field means unspecified and is not checked,
// and a maximum of 0 in the native type means no upper bound. With a length range of 1 to 10, a
// field of length 12 fails and one of length 0 passes.
bool SkrVectorDataProvider::supportedType( const SkrField &field ) const
{
  for ( const NativeType &type : mNativeTypes )
  {
    if ( type.mType != field.type() )
      continue;

    if ( field.length() > 0 )
    {
      if ( field.length() < type.mMinLen )
        continue;
      if ( type.mMaxLen > 0 && field.length() > type.mMaxLen )
        continue;
    }
    if ( field.precision() > 0 )
    {
      if ( field.precision() < type.mMinPrec )
        continue;
      if ( type.mMaxPrec > 0 && field.precision() > type.mMaxPrec )
        continue;
    }
    return true;
  }
  return false;
}

const QStringList &SkrVectorDataProvider::availableEncodings()
{
  // Built once, on the first call, and shared from then on, so the returned reference stays valid
  // until the program's static objects are destroyed.
  static const QStringList sEncodings = []
  {
    QStringList names;
    QSet<QString> seen;
    const QList<QByteArray> codecs = QTextCodec::availableCodecs();
    for ( const QByteArray &alias : codecs )
    {
      QTextCodec *codec = QTextCodec::codecForName( alias );
      if ( !codec )
        continue;
      // Qt lists aliases as well, several of which lead to the same codec; keeping the codec's own
      // name reduces them to one entry.
      const QString name = QString::fromLatin1( codec->name() );
      if ( name.isEmpty() || seen.contains( name ) )
        continue;
      seen.insert( name );
      names << name;
    }
    std::sort( names.begin(), names.end(), []( const QString & a, const QString & b )
    {
      return a.compare( b, Qt::CaseInsensitive ) < 0;
    } );
    // Removed before being put in front, so the entry appears exactly once even if a codec carries
    // that name.
    names.removeAll( QStringLiteral( "System" ) );
    names.prepend( QStringLiteral( "System" ) );
    return names;
  }();
  return sEncodings;
}

bool SkrVectorDataProvider::makeWritable()
{
  return true;
}

bool SkrVectorDataProvider::hasErrors()
{
  return !mErrors.isEmpty();
}

void SkrVectorDataProvider::clearErrors()
{
  mErrors.clear();
}

QStringList SkrVectorDataProvider::errors()
{
  return mErrors;
}

void SkrVectorDataProvider::pushError( const QString &msg )
{
  SkrDebug( msg );
  mErrors << msg;
}

bool SkrVectorDataProvider::setAttributeFilter( const QString &filter )
{
  // Lifting a filter succeeds because none is ever set here; any real condition is refused.
  return filter.isEmpty();
}

int SkrVectorDataProvider::compareAttributeValues( const QVariant &a, const QVariant &b )
{
  const QVariant::Type ta = a.type();
  const QVariant::Type tb = b.type();
  // Signed 64-bit comparison is exact, whereas a double merges neighbours such as 2^53 and 2^53 +
  // 1. Unsigned 64-bit values are left out because those above 2^63 - 1 do not fit a qlonglong.
  if ( isIntegerType( ta ) && isIntegerType( tb ) && ta != QVariant::ULongLong && tb != QVariant::ULongLong )
  {
    const qlonglong x = a.toLongLong();
    const qlonglong y = b.toLongLong();
    return x < y ? -1 : ( x > y ? 1 : 0 );
  }
  if ( isNumericType( ta ) && isNumericType( tb ) )
  {
    const double x = a.toDouble();
    const double y = b.toDouble();
    return x < y ? -1 : ( x > y ? 1 : 0 );
  }
  if ( ta == QVariant::Date && tb == QVariant::Date )
  {
    const QDate x = a.toDate();
    const QDate y = b.toDate();
    return x < y ? -1 : ( x > y ? 1 : 0 );
  }
  if ( ta == QVariant::Time && tb == QVariant::Time )
  {
    const QTime x = a.toTime();
    const QTime y = b.toTime();
    return x < y ? -1 : ( x > y ? 1 : 0 );
  }
  if ( ta == QVariant::DateTime && tb == QVariant::DateTime )
  {
    const QDateTime x = a.toDateTime();
    const QDateTime y = b.toDateTime();
    // Qt compares instants, not clock readings: 08:30+02:00 comes before 08:30Z.
    return x < y ? -1 : ( x > y ? 1 : 0 );
  }
  // Mixed kinds, such as a date with a date-time, also end here. The order is by character code,
  // so the text "10" comes before "9" and capitals before small letters.
  return a.toString().compare( b.toString() );
}

QString SkrVectorDataProvider::distinctValueKey( const QVariant &v )
{
  if ( !v.isValid() || v.isNull() )
    return QStringLiteral( "\x01null" );
  const QVariant::Type t = v.type();
  // numbers compare by value whatever their type: 5, 5LL and 5.0 are one value
  if ( isIntegerType( t ) && t != QVariant::ULongLong )
    return QStringLiteral( "n:" ) + QString::number( v.toLongLong() );
  if ( t == QVariant::Double )
  {
    const double d = v.toDouble();
    // The finiteness and size tests must precede the cast, which is undefined for values outside
    // the range of qlonglong; 9.2e18 lies just below 2^63. Whole values thus share the integer
    // form: 5.0 gives "n:5", and -0.0 gives "n:0".
    if ( std::isfinite( d ) && d == std::floor( d ) && std::fabs( d ) < 9.2e18 )
      return QStringLiteral( "n:" ) + QString::number( static_cast<qlonglong>( d ) );
    // Seventeen significant digits are enough to tell any two different doubles apart.
    return QStringLiteral( "n:" ) + QString::number( d, 'g', 17 );
  }
  // The type number in front keeps kinds apart, so the text "5" does not collide with the number
  // 5, whose key is "n:5".
  return QString::number( static_cast<int>( t ) ) + QChar( 0x1f ) + v.toString();
}
