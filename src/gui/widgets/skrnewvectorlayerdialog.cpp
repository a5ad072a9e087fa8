/*
 * Asks for the format, geometry type, CRS and fields of a new vector layer and writes it as an
 * empty file. The widgets hold the choices: combo box item data carries the driver name and the
 * index into the field type table, and each row of the attribute list describes one field.
 * runAndCreateLayer() drives the whole path, from the dialog through the file name prompt to
 * createFile(), which reads the choices back through the getters. The dialog object has to outlive
 * its exec() for that.
 */
#include "skrnewvectorlayerdialog.h"

#include "skrgenericprojectionselector.h"
#include "skrshowntext.h"
#include "skrvectordataprovider.h"
#include "skrvectorfilewriter.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

namespace
{
  //! One field type the dialog offers: its variant type, the OGR type name, default and largest width and precision.
  struct NewLayerFieldType
  {
    const char *label;
    QVariant::Type type;
    const char *typeName;
    int width;
    int maxWidth;
    int precision;
    int maxPrecision;
  };

  // Combo box items and attribute rows refer to these entries by index. The labels are only marked
  // for translation here and translated by tr() when the box is filled, so their context must stay
  // the class name. A largest width or precision of 0 means that the type has none, and its spin
  // box is disabled.
  const NewLayerFieldType NEW_LAYER_FIELD_TYPES[] =
  {
    { QT_TRANSLATE_NOOP( "SkrNewVectorLayerDialog", "Text data" ), QVariant::String, "String", 80, 254, 0, 0 },
    { QT_TRANSLATE_NOOP( "SkrNewVectorLayerDialog", "Whole number" ), QVariant::Int, "Integer", 10, 10, 0, 0 },
    { QT_TRANSLATE_NOOP( "SkrNewVectorLayerDialog", "Decimal number" ), QVariant::Double, "Real", 20, 32, 6, 15 },
    { QT_TRANSLATE_NOOP( "SkrNewVectorLayerDialog", "Date" ), QVariant::Date, "Date", 0, 0, 0, 0 },
  };
  constexpr int NEW_LAYER_FIELD_TYPE_COUNT = sizeof( NEW_LAYER_FIELD_TYPES ) / sizeof( NEW_LAYER_FIELD_TYPES[0] );

  const QString SHAPEFILE_DRIVER = QStringLiteral( "ESRI Shapefile" );
  const QString GEOPACKAGE_DRIVER = QStringLiteral( "GPKG" );
}

SkrNewVectorLayerDialog::SkrNewVectorLayerDialog( QWidget *parent, Qt::WindowFlags fl )
  : QDialog( parent, fl )
{
  setupUi( this );
  QSettings settings;
  restoreGeometry( settings.value( QStringLiteral( "/Windows/NewVectorLayer/geometry" ), QByteArray() ).toByteArray() );

  // The visible name may be translated; code compares the driver name in the item data.
  mFileFormatComboBox->addItem( tr( "ESRI Shapefile" ), SHAPEFILE_DRIVER );
  mFileFormatComboBox->addItem( tr( "GeoPackage" ), GEOPACKAGE_DRIVER );

  for ( int i = 0; i < NEW_LAYER_FIELD_TYPE_COUNT; ++i )
    mTypeBox->addItem( tr( NEW_LAYER_FIELD_TYPES[i].label ), i );

  mFileEncoding->addItems( SkrVectorDataProvider::availableEncodings() );
  const QString encoding = settings.value( QStringLiteral( "/UI/encoding" ), QStringLiteral( "System" ) ).toString();
  int index = mFileEncoding->findText( encoding );
  // A remembered encoding that is not in the list is added at the top, so that it stays selected
  // instead of being replaced silently.
  if ( index < 0 )
  {
    mFileEncoding->insertItem( 0, encoding );
    index = 0;
  }
  mFileEncoding->setCurrentIndex( index );

  SkrCoordinateReferenceSystem crs;
  crs.createFromOgcWmsCrs( settings.value( QStringLiteral( "/Projections/layerDefaultCrs" ), QStringLiteral( "EPSG:4326" ) ).toString() );
  setSelectedCrs( crs );

  mTypeBox->setCurrentIndex( 0 );
  // setCurrentIndex() emits nothing when the index is current already, so the limits for the first
  // type are set by a direct call.
  on_mTypeBox_currentIndexChanged( 0 );
  mAddAttributeButton->setEnabled( false );
  mRemoveAttributeButton->setEnabled( false );
  mAttributeView->setColumnCount( 4 );
}

// Saves the geometry however the dialog was closed, cancelling included; the constructor restores
// it from the same key.
SkrNewVectorLayerDialog::~SkrNewVectorLayerDialog()
{
  QSettings settings;
  settings.setValue( QStringLiteral( "/Windows/NewVectorLayer/geometry" ), saveGeometry() );
}

// Keeps the stored CRS and the text shown in step, so changes should go through here. An invalid
// CRS is allowed and makes createFile() pass none to the writer.
void SkrNewVectorLayerDialog::setSelectedCrs( const SkrCoordinateReferenceSystem &crs )
{
  mCrs = crs;
  leSpatialRefSys->setText( crs.isValid() ? crs.displayName() : tr( "No CRS" ) );
}

void SkrNewVectorLayerDialog::on_mTypeBox_currentIndexChanged( int index )
{
  const int i = mTypeBox->itemData( index ).toInt();
  if ( i < 0 || i >= NEW_LAYER_FIELD_TYPE_COUNT )
    return;
  const NewLayerFieldType &t = NEW_LAYER_FIELD_TYPES[i];
  // The maximum comes before the value, because the spin box clamps to its current range. Going
  // from whole number (at most 10) to text, a value of 80 set first would end up as 10.
  mWidth->setMaximum( t.maxWidth );
  mWidth->setValue( t.width );
  mWidth->setEnabled( t.maxWidth > 0 );
  mPrecision->setMaximum( t.maxPrecision );
  mPrecision->setValue( t.precision );
  mPrecision->setEnabled( t.maxPrecision > 0 );
}

void SkrNewVectorLayerDialog::on_mNameEdit_textChanged( const QString &text )
{
  mAddAttributeButton->setEnabled( !text.trimmed().isEmpty() );
}

void SkrNewVectorLayerDialog::on_mAttributeView_itemSelectionChanged()
{
  mRemoveAttributeButton->setEnabled( !mAttributeView->selectedItems().isEmpty() );
}

void SkrNewVectorLayerDialog::on_mFileFormatComboBox_currentIndexChanged( int )
{
  // the encoding is a shapefile's own: a GeoPackage is always UTF-8
  mFileEncoding->setEnabled( selectedFileFormat() == SHAPEFILE_DRIVER );
}

void SkrNewVectorLayerDialog::on_mAddAttributeButton_clicked()
{
  const QString name = mNameEdit->text().trimmed();
  if ( name.isEmpty() )
    return;
  // The length is counted in UTF-8 bytes, not letters: "Größe" has five letters but counts as 7.
  if ( selectedFileFormat() == SHAPEFILE_DRIVER && name.toUtf8().size() > 10 )
  {
    SkrShownText::warning( this, tr( "New attribute" ), tr( "A shapefile field name has at most 10 characters: %1 is too long." ).arg( name ) );
    return;
  }
  // Names differing only in case count as duplicates, so "Name" is refused when "name" is listed.
  for ( int i = 0; i < mAttributeView->topLevelItemCount(); ++i )
  {
    if ( mAttributeView->topLevelItem( i )->text( 0 ).compare( name, Qt::CaseInsensitive ) == 0 )
    {
      SkrShownText::warning( this, tr( "New attribute" ), tr( "There is a field %1 already." ).arg( name ) );
      return;
    }
  }
  const int typeIndex = mTypeBox->currentData().toInt();
  // Made with the list as parent, the item is appended to it and owned by it.
  QTreeWidgetItem *item = new QTreeWidgetItem( mAttributeView );
  item->setText( 0, name );
  item->setText( 1, QString::fromLatin1( NEW_LAYER_FIELD_TYPES[typeIndex].typeName ) );
  // fields() looks the type up by this index; the type name in the same column is for display.
  item->setData( 1, Qt::UserRole, typeIndex );
  // A disabled box stores 0 whatever it shows, as for a date.
  item->setText( 2, QString::number( mWidth->isEnabled() ? mWidth->value() : 0 ) );
  item->setText( 3, QString::number( mPrecision->isEnabled() ? mPrecision->value() : 0 ) );
  // Clearing the name emits textChanged, which disables the Add button until another name is
  // typed.
  mNameEdit->clear();
}

void SkrNewVectorLayerDialog::on_mRemoveAttributeButton_clicked()
{
  // Deleting an item also takes it out of the list. selectedItems() returns a list of its own, so
  // it does not change during the deletion.
  qDeleteAll( mAttributeView->selectedItems() );
}

void SkrNewVectorLayerDialog::on_pbnChangeSpatialRefSys_clicked()
{
  SkrGenericProjectionSelector selector( this );
  selector.setMessage();
  if ( mCrs.isValid() )
    selector.setSelectedAuthId( mCrs.authid() );
  // Cancelling keeps the CRS chosen before.
  if ( selector.exec() != QDialog::Accepted )
    return;
  SkrCoordinateReferenceSystem crs;
  crs.createFromOgcWmsCrs( selector.selectedAuthId() );
  setSelectedCrs( crs );
}

// Point is the fallback when neither the line nor the polygon button is checked.
Skerry::WkbType SkrNewVectorLayerDialog::selectedType() const
{
  if ( mLineRadioButton->isChecked() )
    return Skerry::WKBLineString;
  if ( mPolygonRadioButton->isChecked() )
    return Skerry::WKBPolygon;
  return Skerry::WKBPoint;
}

SkrFieldMap SkrNewVectorLayerDialog::fields() const
{
  SkrFieldMap fields;
  for ( int i = 0; i < mAttributeView->topLevelItemCount(); ++i )
  {
    const QTreeWidgetItem *item = mAttributeView->topLevelItem( i );
    const NewLayerFieldType &t = NEW_LAYER_FIELD_TYPES[item->data( 1, Qt::UserRole ).toInt()];
    // The key is the row number, so the fields keep the order of the list and are numbered from 0
    // without gaps, even after a row was removed.
    fields.insert( i, SkrField( item->text( 0 ), t.type, QString::fromLatin1( t.typeName ), item->text( 2 ).toInt(), item->text( 3 ).toInt() ) );
  }
  return fields;
}

QString SkrNewVectorLayerDialog::selectedFileFormat() const
{
  return mFileFormatComboBox->currentData().toString();
}

QString SkrNewVectorLayerDialog::selectedFileEncoding() const
{
  return selectedFileFormat() == SHAPEFILE_DRIVER ? mFileEncoding->currentText() : QStringLiteral( "UTF-8" );
}

QString SkrNewVectorLayerDialog::fileSuffix() const
{
  return selectedFileFormat() == SHAPEFILE_DRIVER ? QStringLiteral( "shp" ) : QStringLiteral( "gpkg" );
}

// Writes the layer to path, adding the format's extension when it is missing: for a shapefile
// "roads" becomes "roads.shp", "roads.v2" becomes "roads.v2.shp", and "ROADS.SHP" stays. On
// failure it returns false with the reason in error; on success createdPath names the file.
bool SkrNewVectorLayerDialog::createFile( const QString &path, bool overwrite, QString &createdPath, QString &error ) const
{
  QString target = path;
  if ( QFileInfo( target ).suffix().compare( fileSuffix(), Qt::CaseInsensitive ) != 0 )
    target += '.' + fileSuffix();
  if ( QFileInfo::exists( target ) && !overwrite )
  {
    error = tr( "%1 exists already." ).arg( QDir::toNativeSeparators( target ) );
    return false;
  }
  // Declared before the writer, which is given its address, so that it is destroyed after it.
  const SkrCoordinateReferenceSystem crs = mCrs;
  // close() is called only when the writer was set up without error, and its own failure counts as
  // well, so success is reported after the file is finished.
  SkrVectorFileWriter writer( target, selectedFileEncoding(), fields(), selectedType(), crs.isValid() ? &crs : nullptr,
                              selectedFileFormat(), QStringList(), QStringList(), &createdPath );
  // the new file takes its name (replacing an earlier one) only once it is whole
  if ( writer.hasError() != SkrVectorFileWriter::NoError || !writer.close() )
  {
    error = writer.errorMessage();
    return false;
  }
  // Falls back to the requested name when the writer reported none.
  if ( createdPath.isEmpty() )
    createdPath = target;
  return true;
}

// Returns the path of the new layer, or an empty string when either dialog is cancelled or the
// file cannot be made; a failure is shown to the user first. The encoding is written only on
// success and may be null.
QString SkrNewVectorLayerDialog::runAndCreateLayer( QWidget *parent, QString *encoding )
{
  SkrNewVectorLayerDialog dialog( parent );
  if ( dialog.exec() != QDialog::Accepted )
    return QString();

  QSettings settings;
  const QString lastDir = settings.value( QStringLiteral( "/UI/lastVectorFileFilterDir" ), QDir::homePath() ).toString();
  const QString filter = dialog.selectedFileFormat() == SHAPEFILE_DRIVER
                         ? tr( "ESRI Shapefile" ) + QStringLiteral( " (*.shp)" )
                         : tr( "GeoPackage" ) + QStringLiteral( " (*.gpkg)" );
  // the file dialog asks before an existing file is replaced
  const QString fileName = QFileDialog::getSaveFileName( parent, tr( "Save layer as..." ), lastDir, filter );
  if ( fileName.isEmpty() )
    return QString();
  // The directory is remembered once a name is chosen, even if creating the file then fails.
  settings.setValue( QStringLiteral( "/UI/lastVectorFileFilterDir" ), QFileInfo( fileName ).absolutePath() );

  // the file dialog confirmed replacing the name as typed; a name that gets its extension
  // added here must not replace a file nobody was asked about
  const bool confirmed = QFileInfo( fileName ).suffix().compare( dialog.fileSuffix(), Qt::CaseInsensitive ) == 0;
  QString created, error;
  // Given "roads" for a shapefile, confirmed is false, and an existing roads.shp makes
  // createFile() fail. Given "roads.shp", it is true and the file is replaced.
  if ( !dialog.createFile( fileName, confirmed, created, error ) )
  {
    SkrShownText::warning( parent, tr( "New Vector Layer" ), tr( "The layer could not be created.\n%1" ).arg( error ) );
    return QString();
  }
  if ( encoding )
    *encoding = dialog.selectedFileEncoding();
  return created;
}
