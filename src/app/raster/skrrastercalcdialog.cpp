/*
 * Collects what a raster calculation needs (expression, output file and format, extent and size)
 * without computing anything itself; the caller reads it through the getters. The constructor
 * fills the format list and the band list, and each list item carries an index into
 * mRasterBandEntries, which the extent button, the search for used bands and the check against the
 * inputs all work on. Edits of the expression or the output path run the checks again and switch
 * the OK button. Accepting asks before a file is replaced and then remembers the format and
 * folder.
 */
#include "skrrastercalcdialog.h"

#include "skrmaplayerregistry.h"
#include "skrrastercalcnode.h"
#include "skrrasterdataprovider.h"
#include "skrrasterlayer.h"
#include "skrshowntext.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

#include <gdal.h>

#include <memory>

namespace
{
  // Brings two spellings of a path to one form. A canonical path resolves links but is empty for a
  // file that does not exist, as an output often does not yet; then the cleaned absolute path
  // stands in, with "a/../b.tif" reduced to "b.tif" in its folder.
  QString calcComparablePath( const QString &path )
  {
    const QFileInfo fi( path );
    const QString canonical = fi.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath( fi.absoluteFilePath() ) : canonical;
  }
}

SkrRasterCalcDialog::SkrRasterCalcDialog( QWidget *parent, Qt::WindowFlags f )
  : QDialog( parent, f )
{
  // Creates the widgets the two fill methods write to, so it comes first. It also connects the
  // on_<widget>_<signal> slots by object name, so renaming a widget or a slot breaks the
  // connection without a compile error.
  setupUi( this );
  fillOutputFormatList();
  fillRasterBandList();
}

void SkrRasterCalcDialog::fillOutputFormatList()
{
  // GDAL lists only registered drivers, so this has to precede the count.
  SkrRasterLayer::registerGdalDrivers();
  for ( int i = 0; i < GDALGetDriverCount(); ++i )
  {
    GDALDriverH driver = GDALGetDriver( i );
    if ( !driver )
      continue;
    // raster drivers that can create files
    if ( !GDALGetMetadataItem( driver, GDAL_DCAP_RASTER, nullptr ) || !GDALGetMetadataItem( driver, GDAL_DCAP_CREATE, nullptr ) )
      continue;
    const QString shortName = QString::fromUtf8( GDALGetDriverShortName( driver ) );
    // The long name is what the user sees; the short name travels as item data and is also the key
    // into mDriverExtensions.
    mOutputFormatComboBox->addItem( QString::fromUtf8( GDALGetDriverLongName( driver ) ), shortName );
    const char *extension = GDALGetMetadataItem( driver, GDAL_DMD_EXTENSION, nullptr );
    mDriverExtensions.insert( shortName, extension ? QString::fromUtf8( extension ) : QString() );
  }
  QSettings settings;
  // The setting holds the long name shown in the list, not the short one. When GDAL does not offer
  // that format here, nothing is found and the selection stays as it was.
  const QString last = settings.value( QStringLiteral( "/RasterCalculator/lastOutputFormat" ), QStringLiteral( "GeoTIFF" ) ).toString();
  const int index = mOutputFormatComboBox->findText( last, Qt::MatchExactly | Qt::MatchCaseSensitive );
  if ( index >= 0 )
    mOutputFormatComboBox->setCurrentIndex( index );
}

// Lists the bands of the loaded rasters that GDAL reads. The first such layer, in the key order of
// the registry's map, also presets the size and extent of the output.
void SkrRasterCalcDialog::fillRasterBandList()
{
  const QMap<QString, SkrMapLayer *> layers = SkrMapLayerRegistry::instance()->mapLayers();
  bool first = true;
  for ( SkrMapLayer *layer : layers )
  {
    SkrRasterLayer *raster = qobject_cast<SkrRasterLayer *>( layer );
    if ( !raster || !raster->dataProvider() || raster->dataProvider()->name() != QLatin1String( "gdal" ) )
      continue;
    if ( first )
    {
      mNColumnsSpinBox->setValue( raster->width() );
      mNRowsSpinBox->setValue( raster->height() );
      const SkrRectangle extent = raster->extent();
      mXMinSpinBox->setValue( extent.xMinimum() );
      mXMaxSpinBox->setValue( extent.xMaximum() );
      mYMinSpinBox->setValue( extent.yMinimum() );
      mYMaxSpinBox->setValue( extent.yMaximum() );
      first = false;
    }
    for ( unsigned int b = 1; b <= raster->bandCount(); ++b )
    {
      SkrRasterCalculatorEntry entry;
      // Bands count from 1, as in GDAL: the second band of a layer "dem" is "dem@2".
      entry.ref = raster->name() + QLatin1Char( '@' ) + QString::number( b );
      entry.raster = raster;
      entry.bandNumber = static_cast<int>( b );
      mRasterBandEntries << entry;
      // written as the expression must read it: quoted when the name holds blanks, "@" or operators
      QListWidgetItem *item = new QListWidgetItem( SkrRasterCalcNode::quotedReference( entry.ref ), mRasterBandsListWidget );
      // The index leads back to the entry, since the shown text may be quoted and then differs
      // from the entry's reference.
      item->setData( Qt::UserRole, mRasterBandEntries.size() - 1 );
    }
  }
}

QString SkrRasterCalcDialog::expressionText() const
{
  return mExpressionTextEdit->toPlainText();
}

// The path that will really be written. With an extension of "tif", "out" becomes "out.tif", while
// "out.img" keeps the suffix the user typed, even if the format has another one.
QString SkrRasterCalcDialog::outputFilePath() const
{
  const QString text = mOutputLayerLineEdit->text();
  if ( !QFileInfo( text ).suffix().isEmpty() || mOutputFormatComboBox->currentIndex() < 0 )
    return text;
  const QString driver = outputDriverName();
  if ( !mDriverExtensions.contains( driver ) )
    return text;
  const QString extension = mDriverExtensions.value( driver );
  // a format without an extension of its own takes the name as it is
  return extension.isEmpty() ? text : text + QLatin1Char( '.' ) + extension;
}

QString SkrRasterCalcDialog::outputDriverName() const
{
  return mOutputFormatComboBox->currentIndex() < 0 ? QString() : mOutputFormatComboBox->currentData().toString();
}

bool SkrRasterCalcDialog::addResultToProjectChecked() const
{
  return mAddResultToProjectCheckBox->isChecked();
}

// Parses the current expression anew; one that does not parse gives an empty list. Entries come in
// the order of the band list, not of the expression, and a band named several times is returned
// once.
QVector<SkrRasterCalculatorEntry> SkrRasterCalcDialog::entriesUsedInExpression() const
{
  QVector<SkrRasterCalculatorEntry> used;
  QString error;
  std::unique_ptr<SkrRasterCalcNode> tree( SkrRasterCalcNode::parseRasterCalcString( expressionText(), error ) );
  if ( !tree )
    return used;
  const QStringList refs = tree->referencedRasters();
  for ( const SkrRasterCalculatorEntry &entry : mRasterBandEntries )
  {
    if ( refs.contains( entry.ref ) )
      used << entry;
  }
  return used;
}

SkrRectangle SkrRasterCalcDialog::outputExtent() const
{
  // The rectangle takes both minima first, then both maxima.
  return SkrRectangle( mXMinSpinBox->value(), mYMinSpinBox->value(), mXMaxSpinBox->value(), mYMaxSpinBox->value() );
}

int SkrRasterCalcDialog::outputColumnCount() const
{
  return mNColumnsSpinBox->value();
}

int SkrRasterCalcDialog::outputRowCount() const
{
  return mNRowsSpinBox->value();
}

bool SkrRasterCalcDialog::checkExpression() const
{
  QString error;
  std::unique_ptr<SkrRasterCalcNode> tree( SkrRasterCalcNode::parseRasterCalcString( expressionText(), error ) );
  // Only the outcome counts here; the parser's error text is dropped and the tree is freed on
  // return.
  return tree != nullptr;
}

// Compares against every listed raster, not just those in the expression, so an output over an
// unused but loaded layer is refused too.
bool SkrRasterCalcDialog::outputIsInput() const
{
  const QString output = calcComparablePath( outputFilePath() );
  for ( const SkrRasterCalculatorEntry &entry : mRasterBandEntries )
  {
    if ( entry.raster && calcComparablePath( entry.raster->source() ) == output )
      return true;
  }
  return false;
}

bool SkrRasterCalcDialog::checkOutputPath() const
{
  // The typed text is tested rather than outputFilePath(), which could turn an empty field into a
  // bare ".tif". A path that ends in a slash has no file name and is refused as well.
  const QString text = mOutputLayerLineEdit->text();
  if ( text.trimmed().isEmpty() || QFileInfo( text ).fileName().isEmpty() )
    return false;
  const QFileInfo dir( QFileInfo( text ).absolutePath() );
  // The folder must exist already, as it is not created here. The path with its extension is the
  // one tested for being a folder or an input.
  return dir.isDir() && dir.isWritable() && !QFileInfo( outputFilePath() ).isDir() && !outputIsInput();
}

// Applies the same rule to the OK button as setAcceptButtonState(), but parses the expression only
// once and updates the label with the result.
void SkrRasterCalcDialog::on_mExpressionTextEdit_textChanged()
{
  QPushButton *ok = mButtonBox->button( QDialogButtonBox::Ok );
  if ( checkExpression() )
  {
    mExpressionValidLabel->setText( tr( "Expression valid" ) );
    ok->setEnabled( checkOutputPath() );
  }
  else
  {
    mExpressionValidLabel->setText( tr( "Expression invalid" ) );
    ok->setEnabled( false );
  }
}

void SkrRasterCalcDialog::on_mOutputLayerLineEdit_textChanged( const QString & )
{
  setAcceptButtonState();
}

void SkrRasterCalcDialog::setAcceptButtonState()
{
  mButtonBox->button( QDialogButtonBox::Ok )->setEnabled( checkExpression() && checkOutputPath() );
  // Gives the reason for this one refusal; an empty text takes the tooltip away again once the
  // path is changed.
  mOutputLayerLineEdit->setToolTip( outputIsInput() ? tr( "The output must not be one of the input rasters." ) : QString() );
}

void SkrRasterCalcDialog::on_mCurrentLayerExtentButton_clicked()
{
  QListWidgetItem *item = mRasterBandsListWidget->currentItem();
  if ( !item )
    return;
  bool ok = false;
  const int index = item->data( Qt::UserRole ).toInt( &ok );
  // Covers item data that is no number or points outside the entries, and an entry whose layer is
  // null.
  if ( !ok || index < 0 || index >= mRasterBandEntries.size() || !mRasterBandEntries.at( index ).raster )
    return;
  SkrRasterLayer *layer = mRasterBandEntries.at( index ).raster;
  const SkrRectangle extent = layer->extent();
  mXMinSpinBox->setValue( extent.xMinimum() );
  mXMaxSpinBox->setValue( extent.xMaximum() );
  mYMinSpinBox->setValue( extent.yMinimum() );
  mYMaxSpinBox->setValue( extent.yMaximum() );
  mNColumnsSpinBox->setValue( layer->width() );
  mNRowsSpinBox->setValue( layer->height() );
}

void SkrRasterCalcDialog::on_mOutputLayerPushButton_clicked()
{
  QSettings settings;
  const QString name = QFileDialog::getSaveFileName( nullptr, tr( "Enter result file" ),
                       settings.value( QStringLiteral( "/RasterCalculator/lastOutputDir" ), QString() ).toString() );
  // A cancelled dialog returns a null string, and the typed path stays. Setting a new text fires
  // textChanged, which runs the checks again.
  if ( !name.isNull() )
    mOutputLayerLineEdit->setText( name );
}

void SkrRasterCalcDialog::on_mRasterBandsListWidget_itemDoubleClicked( QListWidgetItem *item )
{
  // The item's text is already quoted where needed, so it can go into the expression as it is.
  if ( item )
    insert( item->text() );
}

void SkrRasterCalcDialog::on_mButtonBox_accepted()
{
  // a file that is there already is replaced only with the user's word
  const QString output = outputFilePath();
  // Tests the path with its extension added: for a typed "out" the question is about "out.tif",
  // which a file dialog would not have asked about. "No" is the default, and on any answer but
  // "Yes" the dialog stays open.
  if ( QFileInfo::exists( output )
       && SkrShownText::question( this, tr( "Replace file" ), tr( "%1 exists already. Replace it?" ).arg( QDir::toNativeSeparators( output ) ),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No ) != QMessageBox::Yes )
    return;
  QSettings settings;
  // Stored as the shown text because fillOutputFormatList() looks it up by that text.
  settings.setValue( QStringLiteral( "/RasterCalculator/lastOutputFormat" ), mOutputFormatComboBox->currentText() );
  settings.setValue( QStringLiteral( "/RasterCalculator/lastOutputDir" ), QFileInfo( mOutputLayerLineEdit->text() ).absolutePath() );
  accept();
}

void SkrRasterCalcDialog::insert( const QString &text )
{
  // Goes in at the cursor and replaces a selection; the textChanged signal that follows checks the
  // expression again.
  mExpressionTextEdit->insertPlainText( text );
}

// The blanks around each token keep it apart from what stands next to it in the text.
void SkrRasterCalcDialog::on_mPlusPushButton_clicked() { insert( QStringLiteral( " + " ) ); }
void SkrRasterCalcDialog::on_mMinusPushButton_clicked() { insert( QStringLiteral( " - " ) ); }
void SkrRasterCalcDialog::on_mMultiplyPushButton_clicked() { insert( QStringLiteral( " * " ) ); }
void SkrRasterCalcDialog::on_mDividePushButton_clicked() { insert( QStringLiteral( " / " ) ); }
// The function buttons leave the bracket open, for the user to add the argument and the closing
// bracket.
void SkrRasterCalcDialog::on_mSqrtButton_clicked() { insert( QStringLiteral( " sqrt ( " ) ); }
void SkrRasterCalcDialog::on_mCosButton_clicked() { insert( QStringLiteral( " cos ( " ) ); }
void SkrRasterCalcDialog::on_mSinButton_clicked() { insert( QStringLiteral( " sin ( " ) ); }
void SkrRasterCalcDialog::on_mASinButton_clicked() { insert( QStringLiteral( " asin ( " ) ); }
// Inserts the power operator between two operands, not a function call like its neighbours.
void SkrRasterCalcDialog::on_mExpButton_clicked() { insert( QStringLiteral( " ^ " ) ); }
void SkrRasterCalcDialog::on_mTanButton_clicked() { insert( QStringLiteral( " tan ( " ) ); }
void SkrRasterCalcDialog::on_mACosButton_clicked() { insert( QStringLiteral( " acos ( " ) ); }
void SkrRasterCalcDialog::on_mATanButton_clicked() { insert( QStringLiteral( " atan ( " ) ); }
void SkrRasterCalcDialog::on_mOpenBracketPushButton_clicked() { insert( QStringLiteral( " ( " ) ); }
void SkrRasterCalcDialog::on_mCloseBracketPushButton_clicked() { insert( QStringLiteral( " ) " ) ); }
void SkrRasterCalcDialog::on_mLessButton_clicked() { insert( QStringLiteral( " < " ) ); }
void SkrRasterCalcDialog::on_mGreaterButton_clicked() { insert( QStringLiteral( " > " ) ); }
void SkrRasterCalcDialog::on_mEqualButton_clicked() { insert( QStringLiteral( " = " ) ); }
void SkrRasterCalcDialog::on_mLesserEqualButton_clicked() { insert( QStringLiteral( " <= " ) ); }
void SkrRasterCalcDialog::on_mGreaterEqualButton_clicked() { insert( QStringLiteral( " >= " ) ); }
void SkrRasterCalcDialog::on_mAndButton_clicked() { insert( QStringLiteral( " AND " ) ); }
void SkrRasterCalcDialog::on_mOrButton_clicked() { insert( QStringLiteral( " OR " ) ); }
