#include "skrvectorlayerimport.h"

#include "skrcoordinatereferencesystem.h"
#include "skrcoordinatetransform.h"
#include "skrcsexception.h"
#include "skrdataprovider.h"
#include "skrexportcrs.h"
#include "skrgeometry.h"
#include "skrlogger.h"
#include "skrproviderregistry.h"
#include "skrrectangle.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

#include <QObject>

//
// The new layer an import (and its copies) writes to
//

struct SkrVectorLayerImport::Target
{
  std::unique_ptr<SkrVectorDataProvider> provider;
  QString providerKey;
  //! Field index of the source mapped to the field index of the new layer.
  QMap<int, int> oldToNewAttrIdx;
  SkrFeatureList buffer;
  //! Features handed to the provider so far (written or refused).
  int flushed = 0;
  //! Features the provider refused.
  int failed = 0;

  Target() = default;
  Target( const Target & ) = delete;
  Target &operator=( const Target & ) = delete;

  //! Writes the queued features; false with the reason in \a error.
  bool flush( QString &error )
  {
    if ( buffer.isEmpty() || !provider )
      return true;
    const int first = flushed + 1;
    const int count = buffer.size();
    provider->clearErrors();
    const bool ok = provider->addFeatures( buffer );
    flushed += count;
    buffer.clear();
    if ( !ok )
    {
      failed += count;
      error = QObject::tr( "Creation error for features from #%1 to #%2. Provider errors:\n%3" )
              .arg( first ).arg( first + count - 1 ).arg( provider->errors().join( QLatin1Char( '\n' ) ) );
    }
    return ok;
  }

  ~Target()
  {
    QString error;
    if ( !flush( error ) )
      SkrDebug( error );
  }
};

//
// Import
//

SkrVectorLayerImport::SkrVectorLayerImport( const QString &uri,
    const QString &provider,
    const SkrFieldMap &fields,
    Skerry::WkbType geometryType,
    const SkrCoordinateReferenceSystem *crs,
    bool overwrite,
    const QMap<QString, QVariant> *options )
{
  SkrProviderRegistry *registry = SkrProviderRegistry::instance();
  if ( provider.isEmpty() || !registry->providerMetadata( provider ) )
  {
    setError( ErrInvalidProvider, QObject::tr( "Unable to load the %1 provider." ).arg( provider ) );
    return;
  }

  SkrCreateEmptyLayerFunction *createEmptyLayer =
    reinterpret_cast<SkrCreateEmptyLayerFunction *>( registry->function( provider, QStringLiteral( "createEmptyLayer" ) ) );
  if ( !createEmptyLayer )
  {
    setError( ErrProviderUnsupportedFeature, QObject::tr( "The %1 provider cannot create layers." ).arg( provider ) );
    return;
  }

  QMap<int, int> oldToNew;
  QString message;
  const ImportError result = createEmptyLayer( uri, fields, geometryType, crs && crs->isValid() ? crs : nullptr,
                             overwrite, &oldToNew, &message, options );
  if ( result != NoError )
  {
    setError( result, message.isEmpty() ? QObject::tr( "Creation of the layer %1 failed." ).arg( uri ) : message );
    return;
  }

  std::unique_ptr<SkrDataProvider> dataProvider( registry->provider( provider, uri ) );
  SkrVectorDataProvider *vectorProvider = qobject_cast<SkrVectorDataProvider *>( dataProvider.get() );
  if ( !vectorProvider || !vectorProvider->isValid() )
  {
    setError( ErrInvalidLayer, QObject::tr( "Loading of the new layer %1 failed." ).arg( uri ) );
    return;
  }
  if ( !( vectorProvider->capabilities() & SkrVectorDataProvider::AddFeatures ) )
  {
    setError( ErrProviderUnsupportedFeature, QObject::tr( "The %1 provider cannot add features to %2." ).arg( provider, uri ) );
    return;
  }

  mTarget = std::make_shared<Target>();
  dataProvider.release();
  mTarget->provider.reset( vectorProvider );
  mTarget->providerKey = provider;
  mTarget->oldToNewAttrIdx = oldToNew;
}

SkrVectorLayerImport::SkrVectorLayerImport( const SkrVectorLayerImport &other ) = default;

SkrVectorLayerImport &SkrVectorLayerImport::operator=( const SkrVectorLayerImport &other ) = default;

SkrVectorLayerImport::~SkrVectorLayerImport() = default;

void SkrVectorLayerImport::setError( ImportError error, const QString &message )
{
  mError = error;
  mErrorMessage = message;
  SkrDebug( message );
}

SkrVectorLayerImport::ImportError SkrVectorLayerImport::hasError()
{
  return mError;
}

QString SkrVectorLayerImport::errorMessage()
{
  return mErrorMessage;
}

bool SkrVectorLayerImport::addFeature( SkrFeature &feature )
{
  if ( !mTarget )
  {
    if ( mError == NoError )
      setError( ErrFeatureWriteFailed, QObject::tr( "The import has no layer to write to." ) );
    return false;
  }

  SkrFeature newFeature( feature.id() );
  if ( feature.geometry() )
    newFeature.setGeometry( *feature.geometry() );
  const SkrAttributeMap &attributes = feature.attributeMap();
  for ( SkrAttributeMap::const_iterator it = attributes.constBegin(); it != attributes.constEnd(); ++it )
  {
    // attributes of fields the new layer did not get are dropped
    const QMap<int, int>::const_iterator target = mTarget->oldToNewAttrIdx.constFind( it.key() );
    if ( target != mTarget->oldToNewAttrIdx.constEnd() )
      newFeature.addAttribute( target.value(), it.value() );
  }
  mTarget->buffer.append( newFeature );

  if ( mTarget->buffer.size() >= FEATURE_BUFFER_SIZE )
    return flushBuffer();
  return true;
}

bool SkrVectorLayerImport::flushBuffer()
{
  if ( !mTarget )
    return mError == NoError;
  QString error;
  if ( !mTarget->flush( error ) )
  {
    setError( ErrFeatureWriteFailed, error );
    return false;
  }
  return true;
}

SkrVectorLayerImport::ImportError SkrVectorLayerImport::importLayer( SkrVectorLayer *layer,
    const QString &uri,
    const QString &providerKey,
    const SkrCoordinateReferenceSystem *destCRS,
    bool onlySelected,
    QString *errorMessage,
    bool skipAttributeCreation,
    QMap<QString, QVariant> *options )
{
  auto fail = [errorMessage]( ImportError error, const QString &message )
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

  // the caller's options stay as they are
  QMap<QString, QVariant> providerOptions = options ? *options : QMap<QString, QVariant>();
  const bool overwrite = providerOptions.take( QStringLiteral( "overwrite" ) ).toBool();

  // the reference system of the new layer, and the transformation into it
  const SkrCoordinateReferenceSystem layerCrs = layer->crs();
  SkrCoordinateReferenceSystem outputCrs;
  std::unique_ptr<SkrCoordinateTransform> transform;
  QString crsError;
  if ( !SkrExportCrs::resolve( layerCrs, destCRS, outputCrs, transform, crsError ) )
    return fail( ErrProjection, crsError );

  const SkrFieldMap fields = skipAttributeCreation ? SkrFieldMap() : layer->pendingFields();
  const Skerry::WkbType wkbType = layer->wkbType();

  SkrVectorLayerImport writer( uri, providerKey, fields, wkbType, outputCrs.isValid() ? &outputCrs : nullptr,
                               overwrite, providerOptions.isEmpty() ? nullptr : &providerOptions );
  if ( writer.hasError() != NoError )
    return fail( writer.hasError(), writer.errorMessage() );

  layer->select( fields.keys(), SkrRectangle(), wkbType != Skerry::WKBNoGeometry, false );
  const SkrFeatureIds selected = onlySelected ? layer->selectedFeaturesIds() : SkrFeatureIds();

  int transformFailures = 0;
  int total = 0;
  QStringList problems; // the first few, for the message
  const int maxProblems = 5;
  SkrFeature feature;
  while ( layer->nextFeature( feature ) )
  {
    if ( onlySelected && !selected.contains( feature.id() ) )
      continue;
    ++total;

    if ( transform && feature.geometry() )
    {
      try
      {
        feature.geometry()->transform( *transform );
      }
      catch ( SkrCsException &e )
      {
        ++transformFailures;
        if ( problems.size() < maxProblems )
          problems << QObject::tr( "Feature %1 could not be transformed: %2" ).arg( feature.id() ).arg( e.what() );
        continue;
      }
    }
    if ( skipAttributeCreation )
      feature.clearAttributeMap();

    if ( !writer.addFeature( feature ) && problems.size() < maxProblems )
      problems << writer.errorMessage();
  }
  if ( !writer.flushBuffer() && problems.size() < maxProblems )
    problems << writer.errorMessage();

  const int writeFailures = writer.mTarget->failed;
  if ( transformFailures == 0 && writeFailures == 0 )
    return NoError;

  QString message = QObject::tr( "%1 of %2 features could not be imported (%3 not transformed, %4 refused by the provider)." )
                    .arg( transformFailures + writeFailures ).arg( total ).arg( transformFailures ).arg( writeFailures );
  message += QLatin1Char( '\n' ) + problems.join( QLatin1Char( '\n' ) );
  return fail( writeFailures > 0 ? ErrFeatureWriteFailed : ErrProjection, message );
}
