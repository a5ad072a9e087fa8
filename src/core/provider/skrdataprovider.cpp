#include "skrdataprovider.h"
#include "skrsourceaccess.h"

SkrDataProvider::SkrDataProvider( const QString &uri )
  : mDataSourceURI( uri )
  , mTimestamp( QDateTime::currentDateTime() )
  , mUntrustedNamingFile( SkrSourceAccess::untrustedNamingFile() )
{
}

SkrDataProvider::~SkrDataProvider() = default;

void SkrDataProvider::setDataSourceUri( const QString &uri )
{
  mDataSourceURI = uri;
}

QString SkrDataProvider::dataSourceUri() const
{
  return mDataSourceURI;
}

void SkrDataProvider::updateExtents()
{
}

bool SkrDataProvider::setSubsetString( QString subset, bool updateFeatureCount )
{
  Q_UNUSED( subset )
  Q_UNUSED( updateFeatureCount )
  return false;
}

bool SkrDataProvider::supportsSubsetString()
{
  return false;
}

QString SkrDataProvider::subsetString()
{
  return QString();
}

QStringList SkrDataProvider::subLayers() const
{
  return QStringList();
}

QStringList SkrDataProvider::subLayerStyles() const
{
  return QStringList();
}

uint SkrDataProvider::subLayerCount() const
{
  return static_cast<uint>( subLayers().count() );
}

void SkrDataProvider::setLayerOrder( const QStringList &layers )
{
  Q_UNUSED( layers )
}

void SkrDataProvider::setSubLayerVisibility( const QString &name, bool vis )
{
  Q_UNUSED( name )
  Q_UNUSED( vis )
}

QString SkrDataProvider::fileVectorFilters() const
{
  return QString();
}

QString SkrDataProvider::fileRasterFilters() const
{
  return QString();
}

void SkrDataProvider::reloadData()
{
}

QDateTime SkrDataProvider::timestamp() const
{
  return mTimestamp;
}

QDateTime SkrDataProvider::dataTimestamp() const
{
  return QDateTime();
}
