/*
 * Moves one symbol's properties between an SkrSymbol and the form controls, in both directions.
 * set() loads the controls and enables them, updateSet() switches off those that disagree with a
 * further symbol, and apply( SkrSymbol * ) writes back what is still enabled, so a control's
 * enabled state doubles as the mark that its value may be written. The lists have to be filled
 * before a symbol is loaded, because set() finds combo entries by their data; refreshMarkers()
 * keeps that order. Edits reach the owner as settingsChanged().
 */
#include "skrsinglesymboldialog.h"

#include <QAction>
#include <QColorDialog>
#include <QFileDialog>
#include <QKeyEvent>
#include <QScrollArea>
#include <QStyle>

#include <algorithm>

#include "skrlogger.h"
#include "skrmarkercatalogue.h"
#include "skrmarkerlistmodel.h"
#include "skrrenderer.h"
#include "skrsinglesymbolrenderer.h"
#include "skrsymbol.h"
#include "skrsymbologyutils.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

namespace
{
  //! Whether two values of a spin box count as the same: −ε < a − b ≤ ε.
  bool singleSymbolNear( double a, double b )
  {
    const double epsilon = 8.881784197001252e-16;
    // The tolerance absorbs rounding only: 0.1 + 0.2 and 0.3 are about 5.6e-17 apart and count as
    // equal, 0.26 and 0.27 do not.
    const double diff = a - b;
    return diff > -epsilon && diff <= epsilon;
  }

  //! Selects the entry of \a box whose data is \a value; false (nothing changed) when there is none.
  bool singleSymbolSelectByData( QComboBox *box, const QVariant &value )
  {
    // findData() gives -1 without a match. The caller then picks the fallback: set() goes to entry
    // 0 for the field boxes and leaves the style boxes as they are.
    const int idx = box->findData( value );
    if ( idx < 0 )
      return false;
    box->setCurrentIndex( idx );
    return true;
  }
}

SkrSingleSymbolDialog::SkrSingleSymbolDialog( SkrVectorLayer *layer, bool disabled )
  : mLayer( layer )
  , mDisabled( disabled )
{
  setupUi( this );
  SkrDebug( QStringLiteral( "entered." ) );

  QAction *refreshAction = new QAction( tr( "Refresh markers" ), lstSymbols );
  lstSymbols->addAction( refreshAction );
  lstSymbols->setContextMenuPolicy( Qt::ActionsContextMenu );
  // The action does not rebuild this list directly. That happens when the catalogue emits
  // markersRefreshed(), which reaches each page connected below, not only the one whose menu was
  // used.
  connect( refreshAction, &QAction::triggered, SkrMarkerCatalogue::instance(), &SkrMarkerCatalogue::refreshList );
  connect( SkrMarkerCatalogue::instance(), &SkrMarkerCatalogue::markersRefreshed, this, &SkrSingleSymbolDialog::refreshMarkers );

  connect( btnOutlineColor, &QAbstractButton::clicked, this, &SkrSingleSymbolDialog::selectOutlineColor );
  connect( btnFillColor, &QAbstractButton::clicked, this, &SkrSingleSymbolDialog::selectFillColor );
  // Changes made by code count as well: setValue(), setText() or setCurrentIndex() with a new
  // value ends in settingsChanged(). An owner that writes the page back into symbols therefore has
  // to block this page's signals while it loads one.
  connect( outlinewidthspinbox, qOverload<double>( &QDoubleSpinBox::valueChanged ), this, &SkrSingleSymbolDialog::resendSettingsChanged );
  connect( mLabelEdit, &QLineEdit::textChanged, this, &SkrSingleSymbolDialog::resendSettingsChanged );
  connect( mPointSizeSpinBox, qOverload<double>( &QDoubleSpinBox::valueChanged ), this, &SkrSingleSymbolDialog::resendSettingsChanged );
  connect( mPointSizeUnitsCheckBox, &QAbstractButton::toggled, this, &SkrSingleSymbolDialog::resendSettingsChanged );
  for ( QComboBox *box : { mRotationClassificationComboBox, mScaleClassificationComboBox, mSymbolComboBox, cboOutlineStyle, cboFillStyle } )
    connect( box, qOverload<int>( &QComboBox::currentIndexChanged ), this, &SkrSingleSymbolDialog::resendSettingsChanged );
  // This slot still runs while an owner blocks the page's signals, since blocking silences
  // settingsChanged() but not the child controls. The texture button thus follows a fill style
  // loaded by set().
  connect( cboFillStyle, qOverload<int>( &QComboBox::currentIndexChanged ), this, &SkrSingleSymbolDialog::fillStyleChanged );
  connect( toolSelectTexture, &QAbstractButton::clicked, this, &SkrSingleSymbolDialog::selectTextureImage );

  refreshMarkers();

  // the page scrolls up and down only (a point's marker list makes it tall): it is never
  // narrower than its rows beside the scroll bar
  scrollArea->setMinimumWidth( scrollAreaWidgetContents->minimumSizeHint().width() + 2 * scrollArea->frameWidth()
                               + scrollArea->style()->pixelMetric( QStyle::PM_ScrollBarExtent, nullptr, scrollArea )
                               + std::max( 0, scrollArea->style()->pixelMetric( QStyle::PM_ScrollView_ScrollBarSpacing, nullptr, scrollArea ) ) );
}

SkrSingleSymbolDialog::~SkrSingleSymbolDialog()
{
  SkrDebug( QStringLiteral( "entered." ) );
}

int SkrSingleSymbolDialog::layerGeometryType() const
{
  return mLayer ? mLayer->geometryType() : Skerry::UnknownGeometry;
}

// Also does the first load, from the constructor. The marker model is replaced on each call, while
// the field and style lists are filled only once. Without a data provider it stops after the
// marker list.
void SkrSingleSymbolDialog::refreshMarkers()
{
  // setModel() deletes neither the previous model nor its selection model, so both are remembered
  // here and freed once the view has let go of them.
  QAbstractItemModel *oldModel = lstSymbols->model();
  QItemSelectionModel *oldSelection = lstSymbols->selectionModel();
  SkrMarkerListModel *model = new SkrMarkerListModel( SkrMarkerCatalogue::instance()->list(), lstSymbols );
  lstSymbols->setModel( model );
  // The view makes a new selection model for each model, so the connection has to follow every
  // setModel(); an earlier one would stay with the old selection model.
  connect( lstSymbols->selectionModel(), &QItemSelectionModel::currentChanged, this, &SkrSingleSymbolDialog::symbolChanged );
  if ( oldSelection && oldSelection != lstSymbols->selectionModel() )
    oldSelection->deleteLater();
  if ( oldModel && oldModel != model )
    oldModel->deleteLater();

  SkrVectorDataProvider *provider = mLayer ? mLayer->dataProvider() : nullptr;
  if ( !provider )
  {
    SkrDebug( QStringLiteral( "Warning, data provider is null" ) );
    return;
  }

  fillLists();

  if ( layerGeometryType() != Skerry::Point )
  {
    // Hiding alone would not be enough: apply( SkrSymbol * ) goes by the enabled state. Qt reports
    // a widget inside a disabled group as disabled even after setEnabled( true ), so whatever lies
    // in these groups is not written.
    mGroupPoint->hide();
    mGroupPoint->setEnabled( false );
    mGroupDrawingByField->hide();
    mGroupDrawingByField->setEnabled( false );
  }

  if ( mDisabled )
  {
    // An embedded page has no symbol of its own to show and waits for its owner to call set().
    unset();
  }
  else if ( const SkrSingleSymbolRenderer *renderer = dynamic_cast<const SkrSingleSymbolRenderer *>( mLayer->renderer() ) )
  {
    set( renderer->symbols().value( 0 ) );
  }
  else
  {
    // Another kind of renderer has no single symbol to take over, so the page starts from the one
    // a new single-symbol renderer brings. set() takes the values into the page, so the temporary
    // may go right afterwards.
    const SkrSingleSymbolRenderer temporary( static_cast<Skerry::GeometryType>( layerGeometryType() ) );
    set( temporary.symbols().value( 0 ) );
  }
}

void SkrSingleSymbolDialog::fillLists()
{
  // The flag stays false while there is no data provider, so a later refresh can still fill the
  // lists. Once it is set, a marker refresh does not append every entry a second time.
  if ( mListsFilled || !mLayer || !mLayer->dataProvider() )
    return;
  mListsFilled = true;

  // The data -1 means that no field drives the property. The entry comes first because set() falls
  // back to index 0.
  mRotationClassificationComboBox->addItem( tr( "<off>" ), -1 );
  mScaleClassificationComboBox->addItem( tr( "<off>" ), -1 );
  mSymbolComboBox->addItem( tr( "<off>" ), -1 );
  const SkrFieldMap fields = mLayer->dataProvider()->fields();
  for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
  {
    // Rotation and scale are offered the numeric fields of these three types, the marker choice
    // the text fields. A field of another type, such as a date, appears in none of the lists.
    const QVariant::Type type = it->type();
    if ( type == QVariant::Int || type == QVariant::LongLong || type == QVariant::Double )
    {
      mRotationClassificationComboBox->addItem( it->name(), it.key() );
      mScaleClassificationComboBox->addItem( it->name(), it.key() );
    }
    else if ( type == QVariant::String )
    {
      mSymbolComboBox->addItem( it->name(), it.key() );
    }
  }

  const Qt::PenStyle penStyles[] = { Qt::SolidLine, Qt::NoPen, Qt::DashLine, Qt::DotLine, Qt::DashDotLine, Qt::DashDotDotLine };
  for ( Qt::PenStyle style : penStyles )
  {
    // The style's name is the data of the entry, and loading, comparing and writing all go through
    // that name. Reordering the array therefore does not change which style a symbol gets.
    const QString name = SkrSymbologyUtils::penStyle2QString( style );
    cboOutlineStyle->addItem( QIcon( SkrSymbologyUtils::qString2LinePixmap( name ) ), style == Qt::NoPen ? tr( "None" ) : QString(), name );
  }

  const Qt::BrushStyle brushStyles[] =
  {
    Qt::SolidPattern, Qt::NoBrush, Qt::HorPattern, Qt::VerPattern, Qt::CrossPattern, Qt::BDiagPattern, Qt::FDiagPattern,
    Qt::DiagCrossPattern, Qt::Dense1Pattern, Qt::Dense2Pattern, Qt::Dense3Pattern, Qt::Dense4Pattern, Qt::Dense5Pattern,
    Qt::Dense6Pattern, Qt::Dense7Pattern, Qt::TexturePattern
  };
  for ( Qt::BrushStyle style : brushStyles )
  {
    // apply( SkrSymbol * ) and fillStyleChanged() compare this data with the literal
    // "TexturePattern", so the conversion and that literal have to agree.
    const QString name = SkrSymbologyUtils::brushStyle2QString( style );
    const QString text = style == Qt::NoBrush ? tr( "None" ) : style == Qt::TexturePattern ? tr( "Texture" ) : QString();
    cboFillStyle->addItem( QIcon( SkrSymbologyUtils::qString2PatternPixmap( name ) ), text, name );
  }
}

void SkrSingleSymbolDialog::setLabel( QString label )
{
  mLabelEdit->setText( label );
}

// Afterwards apply( SkrSymbol * ) writes nothing, because every control it checks is in this list.
// A control added there has to be added here too.
void SkrSingleSymbolDialog::unset()
{
  for ( QWidget *w : std::initializer_list<QWidget *> { mLabelEdit, lstSymbols, mPointSizeSpinBox, mPointSizeUnitsCheckBox,
                     mRotationClassificationComboBox, mScaleClassificationComboBox, mSymbolComboBox, outlinewidthspinbox,
                     btnOutlineColor, cboOutlineStyle, cboFillStyle, btnFillColor } )
    w->setEnabled( false );
}

// Each control that takes a new value from code emits its signal, so settingsChanged() may fire
// several times while only part of the symbol is loaded. A null symbol leaves the page unchanged.
void SkrSingleSymbolDialog::set( const SkrSymbol *sy )
{
  if ( !sy )
    return;
  mLabelEdit->setText( sy->label() );

  QAbstractItemModel *model = lstSymbols->model();
  for ( int row = 0; model && row < model->rowCount(); ++row )
  {
    const QModelIndex idx = model->index( row, 0 );
    // The model has no display text, so the name is compared through Qt::UserRole.
    if ( model->data( idx, Qt::UserRole ).toString() == sy->pointSymbolName() )
    {
      lstSymbols->setCurrentIndex( idx );
      break;
    }
  }

  mPointSizeSpinBox->setValue( sy->pointSize() );
  mPointSizeUnitsCheckBox->setChecked( sy->pointSizeUnits() );

  // A field index of -1 finds the <off> entry by itself. The fallback is for an index that is not
  // listed, for example that of a date field.
  if ( !singleSymbolSelectByData( mRotationClassificationComboBox, sy->rotationClassificationField() ) )
    mRotationClassificationComboBox->setCurrentIndex( 0 );
  if ( !singleSymbolSelectByData( mScaleClassificationComboBox, sy->scaleClassificationField() ) )
    mScaleClassificationComboBox->setCurrentIndex( 0 );
  if ( !singleSymbolSelectByData( mSymbolComboBox, sy->symbolField() ) )
    mSymbolComboBox->setCurrentIndex( 0 );

  const QPen pen = sy->pen();
  const QBrush brush = sy->brush();
  outlinewidthspinbox->setValue( pen.widthF() );
  outlinewidthspinbox->setMinimum( 0 );
  btnFillColor->setColor( brush.color() );
  btnOutlineColor->setColor( pen.color() );
  singleSymbolSelectByData( cboOutlineStyle, SkrSymbologyUtils::penStyle2QString( pen.style() ) );
  singleSymbolSelectByData( cboFillStyle, SkrSymbologyUtils::brushStyle2QString( brush.style() ) );
  // No control holds the texture's path. It is kept in members, from which apply( SkrSymbol * )
  // writes it along with a texture fill and the file dialog takes its starting point.
  mTextureFile = sy->customTexture();
  mTexturePlace = sy->texturePlace();

  for ( QWidget *w : std::initializer_list<QWidget *> { mLabelEdit, lstSymbols, mPointSizeSpinBox, mPointSizeUnitsCheckBox,
                     mRotationClassificationComboBox, mScaleClassificationComboBox, mSymbolComboBox, outlinewidthspinbox,
                     btnOutlineColor, cboOutlineStyle } )
    w->setEnabled( true );
  // Lines have no fill, so the fill controls are not switched on for them.
  if ( layerGeometryType() != Skerry::Line )
  {
    btnFillColor->setEnabled( true );
    cboFillStyle->setEnabled( true );
  }
}

// Meant to follow set(), once for each further symbol. It compares with what the controls show and
// only ever disables, so one disagreement lasts until the next set(): with point sizes 2, 2 and 3
// the size box survives the second symbol and goes off at the third.
void SkrSingleSymbolDialog::updateSet( const SkrSymbol *sy )
{
  if ( !sy )
    return;
  auto disableUnless = []( QWidget * w, bool same )
  {
    if ( w->isEnabled() && !same )
      w->setEnabled( false );
  };

  disableUnless( mLabelEdit, mLabelEdit->text() == sy->label() );
  const QModelIndex current = lstSymbols->currentIndex();
  // Without a current marker there is nothing to compare, so the list keeps its state.
  if ( current.isValid() )
    disableUnless( lstSymbols, current.data( Qt::UserRole ).toString() == sy->pointSymbolName() );
  disableUnless( mPointSizeSpinBox, singleSymbolNear( mPointSizeSpinBox->value(), sy->pointSize() ) );
  disableUnless( mPointSizeUnitsCheckBox, mPointSizeUnitsCheckBox->isChecked() == sy->pointSizeUnits() );
  disableUnless( mRotationClassificationComboBox, mRotationClassificationComboBox->currentData().toInt() == sy->rotationClassificationField() );
  disableUnless( mScaleClassificationComboBox, mScaleClassificationComboBox->currentData().toInt() == sy->scaleClassificationField() );
  disableUnless( mSymbolComboBox, mSymbolComboBox->currentData().toInt() == sy->symbolField() );
  const QPen pen = sy->pen();
  const QBrush brush = sy->brush();
  disableUnless( outlinewidthspinbox, singleSymbolNear( outlinewidthspinbox->value(), pen.widthF() ) );
  disableUnless( btnFillColor, btnFillColor->color() == brush.color() );
  disableUnless( btnOutlineColor, btnOutlineColor->color() == pen.color() );
  disableUnless( cboOutlineStyle, cboOutlineStyle->currentData().toString() == SkrSymbologyUtils::penStyle2QString( pen.style() ) );
  disableUnless( cboFillStyle, cboFillStyle->currentData().toString() == SkrSymbologyUtils::brushStyle2QString( brush.style() ) );
}

// A property whose control is disabled keeps each symbol's own value. If outline widths 1 and 2
// were merged by updateSet() and a new fill colour is picked, both symbols get the colour and keep
// their widths.
void SkrSingleSymbolDialog::apply( SkrSymbol *sy )
{
  if ( !sy )
    return;
  if ( btnFillColor->isEnabled() )
    sy->setFillColor( btnFillColor->color() );
  if ( outlinewidthspinbox->isEnabled() )
    sy->setLineWidth( outlinewidthspinbox->value() );
  if ( btnOutlineColor->isEnabled() )
    sy->setColor( btnOutlineColor->color() );
  // a marker or texture the user did not change keeps the place of whoever named it
  if ( lstSymbols->isEnabled() && lstSymbols->currentIndex().isValid() && lstSymbols->currentIndex().data( Qt::UserRole ).toString() != sy->pointSymbolName() )
    sy->setNamedPointSymbol( lstSymbols->currentIndex().data( Qt::UserRole ).toString() );
  if ( mPointSizeSpinBox->isEnabled() )
    sy->setPointSize( mPointSizeSpinBox->value() );
  if ( mPointSizeUnitsCheckBox->isEnabled() )
    sy->setPointSizeUnits( mPointSizeUnitsCheckBox->isChecked() );
  // An empty box has no current data, and toInt() on an invalid variant gives 0, which would name
  // the field with index 0. The check turns that case into -1, no field; the two boxes below do
  // the same.
  if ( mRotationClassificationComboBox->isEnabled() )
    sy->setRotationClassificationField( mRotationClassificationComboBox->currentData().isValid() ? mRotationClassificationComboBox->currentData().toInt() : -1 );
  if ( mScaleClassificationComboBox->isEnabled() )
    sy->setScaleClassificationField( mScaleClassificationComboBox->currentData().isValid() ? mScaleClassificationComboBox->currentData().toInt() : -1 );
  if ( mSymbolComboBox->isEnabled() )
    sy->setSymbolField( mSymbolComboBox->currentData().isValid() ? mSymbolComboBox->currentData().toInt() : -1 );
  // With no entry selected there is no style name to convert, so the symbol keeps its line style.
  if ( cboOutlineStyle->isEnabled() && cboOutlineStyle->currentIndex() >= 0 )
    sy->setLineStyle( SkrSymbologyUtils::qString2PenStyle( cboOutlineStyle->currentData().toString() ) );
  // The texture belongs to the fill style: it reaches a symbol only with a texture fill the
  // page may write, so merged classes do not all take the first one's image.
  const bool textureFill = cboFillStyle->isEnabled() && cboFillStyle->currentData().toString() == QLatin1String( "TexturePattern" );
  if ( textureFill )
    sy->setCustomTexture( mTextureFile, mTexturePlace );
  if ( cboFillStyle->isEnabled() && cboFillStyle->currentIndex() >= 0 )
    sy->setFillStyle( SkrSymbologyUtils::qString2BrushStyle( cboFillStyle->currentData().toString() ) );
  if ( mLabelEdit->isEnabled() )
    sy->setLabel( mLabelEdit->text() );
}

// Starts from a new symbol with empty bounds and label, not from the one in the layer's renderer.
// A property whose control is disabled therefore has the new symbol's default.
void SkrSingleSymbolDialog::apply()
{
  if ( !mLayer )
    return;
  const Skerry::GeometryType type = mLayer->geometryType();
  SkrSymbol *sy = new SkrSymbol( type, QString(), QString(), QString() );
  apply( sy );
  SkrSingleSymbolRenderer *renderer = new SkrSingleSymbolRenderer( type );
  renderer->addSymbol( sy );
  renderer->updateSymbolAttributes();
  // The symbol went to the renderer and the renderer goes to the layer; neither is freed here.
  mLayer->setRenderer( renderer );
}

void SkrSingleSymbolDialog::resendSettingsChanged()
{
  emit settingsChanged();
}

void SkrSingleSymbolDialog::fillStyleChanged( int theIndex )
{
  // For index -1 itemData() is invalid and reads as an empty text, so a box without a selection
  // disables the button too.
  toolSelectTexture->setEnabled( cboFillStyle->itemData( theIndex ).toString() == QLatin1String( "TexturePattern" ) );
}

void SkrSingleSymbolDialog::selectOutlineColor()
{
  // getColor() returns an invalid colour on cancel; the button then keeps its colour and no change
  // is reported.
  const QColor c = QColorDialog::getColor( btnOutlineColor->color(), this );
  if ( c.isValid() )
  {
    btnOutlineColor->setColor( c );
    emit settingsChanged();
  }
  // Also runs after a cancel, so that the window with this page is active again once the colour
  // dialog has closed.
  activateWindow();
}

void SkrSingleSymbolDialog::selectFillColor()
{
  const QColor c = QColorDialog::getColor( btnFillColor->color(), this );
  if ( c.isValid() )
  {
    btnFillColor->setColor( c );
    emit settingsChanged();
  }
  activateWindow();
}

void SkrSingleSymbolDialog::selectTextureImage()
{
  // A cancelled dialog gives an empty name, which leaves the present texture as it is.
  const QString fileName = QFileDialog::getOpenFileName( this, tr( "Open File" ), mTextureFile, tr( "Images" ) + QStringLiteral( " (*.png *.xpm *.jpg)" ) );
  if ( !fileName.isEmpty() )
  {
    // Path and place change together, here as in set(), because the old place belongs to whoever
    // named the previous file.
    mTextureFile = fileName;
    mTexturePlace = SkrPicturePlace(); // the user's pick
    emit settingsChanged();
  }
}

// Which row became current does not matter here, since apply( SkrSymbol * ) reads the list itself.
void SkrSingleSymbolDialog::symbolChanged( const QModelIndex &current, const QModelIndex &previous )
{
  Q_UNUSED( current )
  Q_UNUSED( previous )
  emit settingsChanged();
}

// QDialog's own handler is not called: it would reject this page on Escape and could click a
// default button on Return.
void SkrSingleSymbolDialog::keyPressEvent( QKeyEvent *e )
{
  if ( e->key() == Qt::Key_Escape )
    e->ignore();
  else
    e->accept();
}
