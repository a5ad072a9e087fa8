// Raster sources with several data sets (sublayers), the raster file dialog and rasters
// built by a named data provider.

#include "skerryapp.h"

#include "skerrygui.h"
#include "skrmapcanvas.h"
#include "skrogrsublayersdialog.h"
#include "skrrastercalcdialog.h"
#include "skrrastercalculator.h"
#include "skrrasterlayer.h"
#include "skrrectangle.h"
#include "skrshowntext.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QFileInfo>
#include <QSettings>
#include <QStatusBar>

namespace
{
  //! "/skerry/promptForRasterSublayers": 0 always, 1 when the raster has no band, 2 never, 3 load all.
  int rasterSublayerPromptMode()
  {
    QSettings settings;
    // Without a stored value the answer is 1, so by default only a source with no band of its own
    // leads to a prompt.
    return settings.value( QStringLiteral( "/skerry/promptForRasterSublayers" ), 1 ).toInt();
  }

  //! The layer name of the sublayer \a entry of the raster source \a sourcePath.
  QString rasterSublayerName( const QString &entry, const QString &sourcePath )
  {
    // Only the path inside the entry is shortened: with the source /data/a.b.nc,
    // NETCDF:"/data/a.b.nc":temp becomes NETCDF:"a.b":temp. An empty path is skipped because
    // replacing an empty text would insert the base name between all the characters.
    QString name = entry;
    if ( !sourcePath.isEmpty() )
      name.replace( sourcePath, QFileInfo( sourcePath ).completeBaseName(), Qt::CaseSensitive );
    return name;
  }
}

// Mode 3 also answers true although no dialog follows: the caller must still go through
// askUserForGDALSublayers(), which then loads everything. An unknown mode counts as 2.
bool SkerryApp::shouldPromptForRasterSublayers( SkrRasterLayer *layer ) const
{
  if ( !layer || layer->providerType() != QLatin1String( "gdal" ) || layer->subLayers().isEmpty() )
    return false;

  switch ( rasterSublayerPromptMode() )
  {
    case 0:
    case 3:
      return true;
    case 1:
      return layer->bandCount() == 0;
    default:
      return false;
  }
}

// The layer only supplies its source and its sublayer list. It stays the caller's to delete, and
// must live until this returns. The outcome is left in mSublayerOutcome, not returned.
void SkerryApp::askUserForGDALSublayers( SkrRasterLayer *layer )
{
  if ( !layer )
    return;
  const QStringList sublayers = layer->subLayers();
  if ( sublayers.isEmpty() )
    return;

  // unattended, every sublayer is taken
  if ( rasterSublayerPromptMode() == 3 || mBatchMode )
  {
    loadGDALSublayers( layer->source(), sublayers );
    return;
  }

  // Each row reads index|name|1|type, for example 0|NETCDF:"a.nc":temp|1|Raster. The two texts go
  // in with one arg() call, so a percent sign and digit in a name are not taken for a placeholder.
  QStringList rows;
  for ( int i = 0; i < sublayers.size(); ++i )
    rows << QStringLiteral( "%1|%2|1|%3" ).arg( i ).arg( sublayers.at( i ), tr( "Raster" ) );

  SkrOGRSublayersDialog dialog( this );
  dialog.setWindowTitle( tr( "Select raster layers to add..." ) );
  dialog.fillSublayerTable( rows, QStringLiteral( "|" ) );
  if ( dialog.exec() != QDialog::Accepted )
  {
    // Only a dismissed dialog counts as declined; accepting it with nothing selected leaves the
    // outcome unchanged.
    mSublayerOutcome.declined = true;
    return;
  }

  const QStringList chosen = dialog.selectedSublayerNames();
  for ( const QString &entry : chosen )
  {
    // an invalid sublayer is deleted by addRasterLayer()
    if ( addRasterLayer( new SkrRasterLayer( entry, rasterSublayerName( entry, layer->source() ), true ) ) )
      ++mSublayerOutcome.added;
  }
}

void SkerryApp::loadGDALSublayers( const QString &uri, const QStringList &list )
{
  // The list is walked from its end, so the first sublayer is added last, unlike the dialog's
  // choice, which is added in list order.
  for ( int i = list.size() - 1; i >= 0; --i )
  {
    const QString &entry = list.at( i );
    if ( addRasterLayer( new SkrRasterLayer( entry, rasterSublayerName( entry, uri ), true ) ) )
      ++mSublayerOutcome.added;
  }
}

void SkerryApp::addRasterLayer()
{
  QStringList files;
  QString encoding;
  // the formats are gathered when first offered
  if ( mRasterFileFilter.isEmpty() )
    SkrRasterLayer::buildSupportedRasterFileFilter( mRasterFileFilter );
  SkerryGui::openFilesRememberingFilter( QStringLiteral( "lastRasterFileFilter" ), mRasterFileFilter, files, encoding,
                                         tr( "Open a GDAL Supported Raster Data Source" ), false );
  if ( !files.isEmpty() )
    addRasterLayers( files, true );
}

// A null result does not always mean failure: a source that was split into sublayers also returns
// null, and mSublayerOutcome tells what came of it.
SkrRasterLayer *SkerryApp::addRasterLayer( const QString &rasterLayerPath, const QString &baseName, const QString &providerKey,
                                           const QStringList &layers, const QStringList &styles, const QString &format,
                                           const QString &crs )
{
  // Every path below must reach the matching freeze( false ), so do not return early from the
  // branches.
  mMapCanvas->freeze();

  SkrRasterLayer *layer = new SkrRasterLayer( 0, baseName, rasterLayerPath, providerKey, layers, styles, format, crs );
  SkrRasterLayer *result = nullptr;
  if ( shouldPromptForRasterSublayers( layer ) )
  {
    askUserForGDALSublayers( layer );
    delete layer;
  }
  else if ( layer->isValid() )
  {
    if ( addRasterLayer( layer ) )
      result = layer;
    statusBar()->showMessage( mMapCanvas->extent().toString( 2 ) );
  }
  else
  {
    // An invalid layer is not handed back: nobody would own it.
    criticalMessage( tr( "Layer is not valid" ), tr( "The layer is not a valid layer and can not be added to the map" ) );
    delete layer;
  }

  QCoreApplication::processEvents();
  mMapCanvas->freeze( false );
  mMapCanvas->refresh();
  return result;
}

void SkerryApp::showRasterCalculator()
{
  SkrRasterCalcDialog dialog( this );
  if ( dialog.exec() != QDialog::Accepted )
    return;

  SkrRasterCalculator calculator( dialog.expressionText(), dialog.outputFilePath(), dialog.outputDriverName(), dialog.outputExtent(),
                                  dialog.outputColumnCount(), dialog.outputRowCount(), dialog.entriesUsedInExpression() );
  // The range 0 to 0 shows a busy indicator until the calculation sets a real one.
  QProgressDialog progress( tr( "Calculating..." ), tr( "Abort..." ), 0, 0 );
  progress.setWindowModality( Qt::WindowModal );
  const int result = calculator.processCalculation( &progress );
  progress.close();
  if ( result == SkrRasterCalculator::Success )
  {
    if ( dialog.addResultToProjectChecked() )
    {
      // baseName() cuts at the first dot, so /tmp/slope.v2.tif is added as slope.
      const QString path = dialog.outputFilePath();
      addRasterLayer( path, QFileInfo( path ).baseName(), true );
    }
    return;
  }
  // a cancelled run says so too: nothing was written
  const QString detail = calculator.lastError();
  SkrShownText::warning( this, tr( "Raster calculator" ),
                         SkrRasterCalculator::resultText( result ) + ( detail.isEmpty() ? QString() : QStringLiteral( "\n\n" ) + detail ) );
}
