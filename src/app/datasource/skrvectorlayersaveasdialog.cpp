/*
 * Collects the choices for writing a vector layer to a new data set; the writing itself is left to
 * the caller, who reads the output...() methods and the option getters. The constructor restores
 * the last format, encoding and window geometry from the settings, and accept() stores the format,
 * encoding and directory for the next time. The chosen format drives the other inputs: its slot
 * locks or frees the encoding and the attribute box. The CRS is held as an internal id in mCRS,
 * which counts only while the third CRS choice is selected.
 */
#include "skrvectorlayersaveasdialog.h"

#include "skrcontexthelp.h"
#include "skrcoordinatereferencesystem.h"
#include "skrgenericprojectionselector.h"
#include "skrvectordataprovider.h"
#include "skrvectorfilewriter.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QSettings>

#include <memory>

namespace
{
  const char *SAVE_AS_GEOMETRY_KEY = "/Windows/VectorLayerSaveAs/geometry";
  const char *FORMAT_KEY = "/UI/lastVectorFormat";
  const char *ENCODING_KEY = "/UI/encoding";
  const char *DIR_KEY = "/UI/lastVectorFileFilterDir";

  //! Indexes of the CRS choices.
  enum CrsChoice
  {
    // The values are combo box positions and must match the order in which the constructor adds
    // the three texts.
    LayerCrs = 0,
    ProjectCrs = 1,
    SelectedCrs = 2
  };
}

SkrVectorLayerSaveAsDialog::SkrVectorLayerSaveAsDialog( long srsid, QWidget *parent, Qt::WindowFlags fl )
  : SkrVectorLayerSaveAsDialog( SkrCoordinateReferenceSystem( srsid, SkrCoordinateReferenceSystem::InternalCrsId ), parent, fl )
{
}

SkrVectorLayerSaveAsDialog::SkrVectorLayerSaveAsDialog( const SkrCoordinateReferenceSystem &layerCrs, QWidget *parent, Qt::WindowFlags fl )
  : QDialog( parent, fl )
  , mCRS( layerCrs.srsid() )
{
  setupUi( this );

  setWhatsThis( tr( "Writes the layer to a new data set. Choose the format and the file, the text encoding "
                    "and the coordinate reference system of the output; creation options are passed to the "
                    "OGR driver as KEY=VALUE, one per line." ) );

  QSettings settings;
  restoreGeometry( settings.value( SAVE_AS_GEOMETRY_KEY ).toByteArray() );

  // The format slot changes the encoding box, which is still empty here, so it must not run yet.
  // It is called by hand at the end of the constructor, once the remembered encoding is set, so
  // that KML can override that encoding.
  mFormatComboBox->blockSignals( true );
  const QMap<QString, QString> drivers = SkrVectorFileWriter::ogrDriverList();
  for ( auto it = drivers.constBegin(); it != drivers.constEnd(); ++it )
  {
    // The key is the text shown and the value is the item data; outputFormat() and the saved
    // setting use the data.
    mFormatComboBox->addItem( it.key(), it.value() );
    // a SQLite data set with SpatiaLite's metadata, written through the same driver
    if ( it.key() == QLatin1String( "SQLite" ) )
      mFormatComboBox->addItem( tr( "SpatiaLite" ), QStringLiteral( "SpatiaLite" ) );
  }

  const QString format = settings.value( FORMAT_KEY, QStringLiteral( "ESRI Shapefile" ) ).toString();
  mFormatComboBox->setCurrentIndex( mFormatComboBox->findData( format, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive ) );
  mFormatComboBox->blockSignals( false );

  mEncodingComboBox->addItems( SkrVectorDataProvider::availableEncodings() );
  const QString encoding = settings.value( ENCODING_KEY, QStringLiteral( "System" ) ).toString();
  int encodingIndex = mEncodingComboBox->findText( encoding, Qt::MatchExactly | Qt::MatchCaseSensitive );
  if ( encodingIndex < 0 )
  {
    mEncodingComboBox->insertItem( 0, encoding );
    encodingIndex = 0;
  }

  mCRSSelection->clear();
  // Filling the empty box selects its first row, so the layer's CRS is the default, and the change
  // signal disables leCRS.
  mCRSSelection->addItems( QStringList() << tr( "Layer CRS" ) << tr( "Project CRS" ) << tr( "Selected CRS" ) );

  leCRS->setText( crsText( layerCrs ) );

  mEncodingComboBox->setCurrentIndex( encodingIndex );
  on_mFormatComboBox_currentIndexChanged( mFormatComboBox->currentIndex() );
}

SkrVectorLayerSaveAsDialog::~SkrVectorLayerSaveAsDialog()
{
  QSettings settings;
  settings.setValue( SAVE_AS_GEOMETRY_KEY, saveGeometry() );
}

void SkrVectorLayerSaveAsDialog::accept()
{
  QSettings settings;
  // an empty name points nowhere: keep the directory remembered before
  if ( !outputFileName().isEmpty() )
    settings.setValue( DIR_KEY, QFileInfo( outputFileName() ).absolutePath() );
  // Saved only here, so cancelling the dialog leaves the remembered format and encoding alone.
  settings.setValue( FORMAT_KEY, outputFormat() );
  settings.setValue( ENCODING_KEY, outputEncoding() );
  QDialog::accept();
}

void SkrVectorLayerSaveAsDialog::on_mFormatComboBox_currentIndexChanged( int idx )
{
  Q_UNUSED( idx )

  browseFilename->setEnabled( true );
  leFilename->setEnabled( true );

  const QString format = outputFormat();
  if ( format == QLatin1String( "KML" ) )
  {
    // KML is UTF-8 by definition
    const int utf8 = mEncodingComboBox->findText( QStringLiteral( "UTF-8" ), Qt::MatchExactly | Qt::MatchCaseSensitive );
    if ( utf8 >= 0 )
      mEncodingComboBox->setCurrentIndex( utf8 );
    else
    {
      // Inserted if the provider does not list it, so that outputEncoding() gives UTF-8 for KML in
      // either case.
      mEncodingComboBox->insertItem( 0, QStringLiteral( "UTF-8" ) );
      mEncodingComboBox->setCurrentIndex( 0 );
    }
    mEncodingComboBox->setEnabled( false );
    mSkipAttributeCreation->setEnabled( true );
  }
  else if ( format == QLatin1String( "DXF" ) )
  {
    // DXF has no attribute table
    mSkipAttributeCreation->setChecked( true );
    mSkipAttributeCreation->setEnabled( false );
  }
  else
  {
    // Only frees the two inputs. The encoding set by KML and the tick set by DXF stay until the
    // user changes them.
    mEncodingComboBox->setEnabled( true );
    mSkipAttributeCreation->setEnabled( true );
  }
}

void SkrVectorLayerSaveAsDialog::on_mCRSSelection_currentIndexChanged( int idx )
{
  leCRS->setEnabled( idx == SelectedCrs );
}

void SkrVectorLayerSaveAsDialog::on_browseFilename_clicked()
{
  QString dirName = leFilename->text();
  // A name already typed is where browsing starts; otherwise the last directory is used, or the
  // current one if none was stored.
  if ( dirName.isEmpty() )
  {
    QSettings settings;
    dirName = settings.value( DIR_KEY, QStringLiteral( "." ) ).toString();
  }

  const QString fileName = QFileDialog::getSaveFileName( nullptr, tr( "Save layer as..." ), dirName,
                           SkrVectorFileWriter::filterForDriver( outputFormat() ) );
  // A cancelled file dialog returns a null string, and the name entered before is kept.
  if ( !fileName.isNull() )
    leFilename->setText( fileName );
}

void SkrVectorLayerSaveAsDialog::on_browseCRS_clicked()
{
  std::unique_ptr<SkrGenericProjectionSelector> selector( new SkrGenericProjectionSelector() );
  if ( mCRS >= 0 )
    selector->setSelectedCrsId( mCRS );
  selector->setMessage( tr( "Select the coordinate reference system for the vector file. "
                            "The data points will be transformed from the layer coordinate reference system." ) );

  if ( selector->exec() == QDialog::Accepted )
  {
    const SkrCoordinateReferenceSystem crs( selector->selectedCrsId(), SkrCoordinateReferenceSystem::InternalCrsId );
    mCRS = crs.srsid();
    leCRS->setText( crsText( crs ) );
    // Without this the picked CRS would have no effect, because outputCrsId() reads mCRS only for
    // this choice. The change also enables leCRS through its slot.
    mCRSSelection->setCurrentIndex( SelectedCrs );
  }
}

void SkrVectorLayerSaveAsDialog::on_buttonBox_helpRequested()
{
  SkrContextHelp::run( metaObject()->className() );
}

QString SkrVectorLayerSaveAsDialog::outputFileName() const
{
  return leFilename->text();
}

QString SkrVectorLayerSaveAsDialog::outputEncoding() const
{
  return mEncodingComboBox->currentText();
}

QString SkrVectorLayerSaveAsDialog::outputFormat() const
{
  const int idx = mFormatComboBox->currentIndex();
  if ( idx < 0 )
    return QString();
  return mFormatComboBox->itemData( idx ).toString();
}

// Returns an internal CRS id or one of two markers: -1 for the layer's CRS and -2 for the
// project's. With the third choice an mCRS of 3452 is returned as it is, while 0 gives -1. Callers
// must test for the negative values before looking up an id.
long SkrVectorLayerSaveAsDialog::outputCrsId() const
{
  switch ( mCRSSelection->currentIndex() )
  {
    case LayerCrs:
      return -1;
    case ProjectCrs:
      return -2;
    default:
      // the layer's own CRS that has no id (none was picked since)
      return mCRS > 0 ? mCRS : -1;
  }
}

// A CRS known by an authority or internal id is shown by its name, or by its authority id if it
// has no name. Any other is shown with its definition, as in "My grid (+proj=utm +zone=33)", since
// the name alone would not identify it. An invalid CRS gives an empty text.
QString SkrVectorLayerSaveAsDialog::crsText( const SkrCoordinateReferenceSystem &crs )
{
  if ( !crs.isValid() )
    return QString();
  const QString name = crs.description();
  if ( !crs.authid().isEmpty() || crs.srsid() > 0 )
    return name.isEmpty() ? crs.authid() : name;
  const QString definition = crs.toProj4().trimmed();
  return name.isEmpty() ? definition : tr( "%1 (%2)" ).arg( name, definition );
}

QStringList SkrVectorLayerSaveAsDialog::optionLines( const QString &text )
{
  // blank lines (and the line ends of text pasted from elsewhere) are no options for OGR
  QStringList lines;
  const QStringList parts = text.split( QLatin1Char( '\n' ) );
  for ( const QString &part : parts )
  {
    // Trimming also removes the "\r" of Windows line ends: "A=1\r\n\n B=2" gives "A=1" and "B=2".
    // Spaces within a line are kept.
    const QString line = part.trimmed();
    if ( !line.isEmpty() )
      lines << line;
  }
  return lines;
}

QStringList SkrVectorLayerSaveAsDialog::datasourceOptionLines() const
{
  return optionLines( mOgrDatasourceOptions->toPlainText() );
}

QStringList SkrVectorLayerSaveAsDialog::layerOptionLines() const
{
  return optionLines( mOgrLayerOptions->toPlainText() );
}

bool SkrVectorLayerSaveAsDialog::skipsAttributeCreation() const
{
  // True whenever DXF is the format, because its slot ticks the box and locks it.
  return mSkipAttributeCreation->isChecked();
}

bool SkrVectorLayerSaveAsDialog::addsToCanvas() const
{
  // This tick is not saved by accept(), so each new dialog starts from the form's default.
  return mAddToCanvas->isChecked();
}
